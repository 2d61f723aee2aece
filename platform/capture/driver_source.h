// Where the capture-window service gets its drivers: an interface the application implements
// and hands to the service, so that the service knows no driver and no device.
//
// WM_CAP_DRIVER_CONNECT asks the source for the driver with that index, connects it and tells
// the source whether it connected; a disconnect is told too. The program's source is its device
// choice (cameras/drivers/device_choice.h); tests hand in sources of their own.
#pragma once

#include "platform/capture/capture_driver.h"

#include <memory>

namespace platform::capture {

class DriverSource {
 public:
  virtual ~DriverSource() = default;
  DriverSource() = default;
  DriverSource(const DriverSource&) = delete;
  DriverSource& operator=(const DriverSource&) = delete;

  // The driver with the given index in the source's order, not yet connected; null when there
  // is none.
  virtual std::unique_ptr<CaptureDriver> CreateDriver(int index) = 0;

  // The driver made last for `index` connected (true), or failed to connect or was
  // disconnected (false).
  virtual void ConnectionChanged(int /*index*/, bool /*connected*/) {}
};

// The source every capture window takes its drivers from from now on; null: none, and every
// connect fails. The source must outlive the capture windows that connected through it (set
// it before the first window connects and keep it until the last one is gone).
void SetDriverSource(DriverSource* source);
DriverSource* CurrentDriverSource();

}  // namespace platform::capture
