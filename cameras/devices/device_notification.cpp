// WM_DEVICECHANGE from device events: a socket notifier on the event source's descriptor.
#include "cameras/devices/device_notification.h"

#include "platform/base/diagnostics.h"
#include "platform/window/window_service.h"

#ifdef TAVREL_HAVE_GSTREAMER
#include "cameras/gstreamer/pipewire_nodes.h"
#endif

#include <QSocketNotifier>

#include <string>

namespace cameras::devices {

#ifdef TAVREL_HAVE_GSTREAMER
namespace {

class PipeWireDeviceEvents final : public DeviceEventSource {
 public:
  explicit PipeWireDeviceEvents(std::unique_ptr<gstreamer::PipeWireNodeWatch> watch) : m_watch(std::move(watch)) {}
  int Fd() const override { return m_watch->Fd(); }
  std::vector<DeviceEvent> ReadEvents() override {
    std::vector<DeviceEvent> events;
    for (const gstreamer::PipeWireNodeEvent& e : m_watch->ReadEvents()) {
      events.push_back({e.added ? DeviceEvent::Action::kAdded : DeviceEvent::Action::kRemoved,
                        gstreamer::PipeWireDevice({e.serial, "", ""})});
    }
    return events;
  }

 private:
  std::unique_ptr<gstreamer::PipeWireNodeWatch> m_watch;
};

}  // namespace
#endif

std::unique_ptr<DeviceEventSource> OpenPipeWireDeviceEvents(std::string* why) {
#ifdef TAVREL_HAVE_GSTREAMER
  std::unique_ptr<gstreamer::PipeWireNodeWatch> watch = gstreamer::PipeWireNodeWatch::Start(why);
  if (!watch) return nullptr;
  return std::make_unique<PipeWireDeviceEvents>(std::move(watch));
#else
  if (why) *why = "this build of the program was made without GStreamer";
  return nullptr;
#endif
}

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

std::unique_ptr<DeviceNotification> DeviceNotification::ForPipeWireCameras(HWND target) {
  // No daemon is the common case on many machines: nothing to say.
  std::unique_ptr<DeviceEventSource> events = OpenPipeWireDeviceEvents();
  if (!events) return nullptr;
  return std::make_unique<DeviceNotification>(target, std::move(events));
}

}  // namespace cameras::devices
