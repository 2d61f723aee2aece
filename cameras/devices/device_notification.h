// Device-change notices for a window: while a DeviceNotification lives, the window receives
// WM_DEVICECHANGE each time a video capture device comes (wParam DBT_DEVICEARRIVAL) or goes
// (DBT_DEVICEREMOVECOMPLETE), posted through its message queue, lParam 0. The window then looks
// at the device list again (cameras/drivers/device_info.h). The same notices come for the
// PipeWire camera nodes, from a watch of the PipeWire daemon's registry (pipewire_nodes.h).
#pragma once

#include "cameras/devices/device_monitor.h"
#include "platform/base/win_types.h"

#include <memory>
#include <string>

class QSocketNotifier;

namespace cameras::devices {

// The PipeWire camera nodes coming and going, as device events of node "pipewire:SERIAL"; null
// (and why) when no PipeWire daemon answers or the program was built without PipeWire.
std::unique_ptr<DeviceEventSource> OpenPipeWireDeviceEvents(std::string* why = nullptr);

class DeviceNotification {
 public:
  // Watches `source` for `target`; events that name no node and "change" events are dropped.
  DeviceNotification(HWND target, std::unique_ptr<DeviceEventSource> source);
  ~DeviceNotification();
  DeviceNotification(const DeviceNotification&) = delete;
  DeviceNotification& operator=(const DeviceNotification&) = delete;

  // Notices for `target` from the video4linux monitor; null when no monitor can be opened
  // (then the list is only read when the window asks).
  static std::unique_ptr<DeviceNotification> ForCaptureDevices(HWND target);
  // Notices for `target` from the PipeWire camera nodes; null when no PipeWire daemon answers
  // (nothing then runs or waits) or the program was built without PipeWire.
  static std::unique_ptr<DeviceNotification> ForPipeWireCameras(HWND target);

 private:
  void OnReadable();
  HWND m_target;
  std::unique_ptr<DeviceEventSource> m_source;
  std::unique_ptr<QSocketNotifier> m_notifier;
};

}  // namespace cameras::devices
