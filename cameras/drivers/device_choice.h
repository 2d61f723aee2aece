// The device choice: which device driver 0 is, the driver order behind it, the device list,
// and what driver 0 is connected to. The application owns one and hands it to the
// capture-window service as the source of its drivers; the Device menu, the view's switch, the
// remembered camera and --measure all go through it.
//
// Driver 0 is the chosen device (--device, TAVRELTEST_DEVICE, or the one last chosen in File >
// Device): "pattern", "pattern:WxHxBITS[@FPS]" or a camera's path. Without a choice it is the
// remembered camera when it is among the cameras present, else the first camera by node number;
// cameras that can be used now come before those that can not (busy, no permission). Drivers
// 1, 2, ... are the other cameras in the same order. The test pattern is never picked
// implicitly: a machine without a camera has no driver unless the pattern is chosen.
//
// The remembered camera changes only when a camera is chosen (Chosen(), or a chosen camera
// connecting as driver 0), never when one is connected because nothing was chosen.
#pragma once

#include "cameras/drivers/device_backend.h"
#include "platform/capture/driver_source.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cameras::drivers {

class DeviceChoice final : public platform::capture::DriverSource {
 public:
  explicit DeviceChoice(DeviceBackend backend);

  // The device named at start (--device or TAVRELTEST_DEVICE); "" for none.
  void SetChoice(std::string device);
  const std::string& Choice() const { return m_choice; }

  // The user chose `device` and it is connected: it is driver 0 from now on, and a camera is
  // remembered for the next start.
  void Chosen(const std::string& device);

  // The next driver 0 (one only) is made for `device`, whatever the choice: a switch being
  // tried, which becomes the choice through Chosen() once it connected, or a camera connected
  // on arrival without being chosen.
  void TryNext(std::string device);

  // `device` is no more (a network camera removed): it stops being the choice, and the
  // remembered camera, when it is that one.
  void Forget(const std::string& device);

  // The devices in driver order (driver 0 first), as device strings.
  std::vector<std::string> Order() const;

  // The device list: every video capture device of this machine, read anew. The Device menu,
  // --list-devices and the start-up hint all read this one.
  std::vector<CaptureDeviceInfo> Devices() const;
  // The PipeWire camera nodes and the added network cameras, read anew (the Device menu's).
  std::vector<SourceInfo> Sources() const;
  // The node at `path` described, whatever its name; nothing when it is not there.
  std::optional<CaptureDeviceInfo> Describe(const std::string& path) const;
  // `a` and `b` name the same device node.
  bool SameDevice(const std::string& a, const std::string& b) const;

  // What driver 0 is connected to, as a device string; "" while none is.
  std::string ConnectedDevice() const { return m_connected ? m_madeFor : std::string(); }

  // The capture-window service's source.
  std::unique_ptr<platform::capture::CaptureDriver> CreateDriver(int index) override;
  void ConnectionChanged(int index, bool connected) override;

 private:
  void Remember(const std::string& device);

  DeviceBackend m_backend;
  std::string m_choice;
  std::optional<std::string> m_next;
  std::string m_madeFor;  // the device the last driver 0 was made for
  bool m_connected = false;
};

}  // namespace cameras::drivers
