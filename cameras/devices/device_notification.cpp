// WM_DEVICECHANGE from device events: a socket notifier on the event source's descriptor.
#include "cameras/devices/device_notification.h"

#include "platform/base/diagnostics.h"
#include "platform/window/window_service.h"

#include <QSocketNotifier>

#include <string>

namespace cameras::devices {

DeviceNotification::DeviceNotification(HWND target, std::unique_ptr<DeviceEventSource> source)
    : m_target(target), m_source(std::move(source)) {
  m_notifier = std::make_unique<QSocketNotifier>(m_source->Fd(), QSocketNotifier::Read);
  QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { OnReadable(); });
}

DeviceNotification::~DeviceNotification() = default;

void DeviceNotification::OnReadable() {
  for (const DeviceEvent& event : m_source->ReadEvents()) {
    if (event.node.empty() || event.action == DeviceEvent::Action::kChanged) continue;
    const WPARAM what = event.action == DeviceEvent::Action::kAdded ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE;
    if (::IsWindow(m_target)) ::PostMessage(m_target, WM_DEVICECHANGE, what, 0);
  }
}

std::unique_ptr<DeviceNotification> DeviceNotification::ForCaptureDevices(HWND target) {
  std::string error;
  std::unique_ptr<DeviceMonitor> monitor = DeviceMonitor::Open(DeviceMonitor::Source::kAuto, &error);
  if (!monitor) {
    platform::base::ReportOnce("device-notification", "cameras plugged in later are not noticed: " + error);
    return nullptr;
  }
  return std::make_unique<DeviceNotification>(target, std::move(monitor));
}

}  // namespace cameras::devices
