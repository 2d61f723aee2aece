// The video4linux monitor over libudev.
#include "cameras/devices/device_monitor.h"

#include <libudev.h>
#include <unistd.h>

#include <cstring>
#include <utility>

namespace cameras::devices {

struct DeviceMonitor::Handles {
  udev* context = nullptr;
  udev_monitor* monitor = nullptr;
  ~Handles() {
    if (monitor != nullptr) udev_monitor_unref(monitor);
    if (context != nullptr) udev_unref(context);
  }
};

DeviceMonitor::DeviceMonitor(std::unique_ptr<Handles> handles, Source source)
    : m_handles(std::move(handles)), m_source(source) {}

DeviceMonitor::~DeviceMonitor() = default;

std::unique_ptr<DeviceMonitor> DeviceMonitor::Open(Source source, std::string* error) {
  auto fail = [&](const char* what) -> std::unique_ptr<DeviceMonitor> {
    if (error != nullptr) *error = what;
    return nullptr;
  };
  if (source == Source::kAuto) {
    // udevd's control socket is there exactly while the daemon runs.
    source = access("/run/udev/control", F_OK) == 0 ? Source::kUdev : Source::kKernel;
  }
  auto handles = std::make_unique<Handles>();
  handles->context = udev_new();
  if (handles->context == nullptr) return fail("cannot start libudev");
  handles->monitor = udev_monitor_new_from_netlink(handles->context, source == Source::kUdev ? "udev" : "kernel");
  if (handles->monitor == nullptr) return fail("cannot open the device event socket");
  if (udev_monitor_filter_add_match_subsystem_devtype(handles->monitor, "video4linux", nullptr) < 0) {
    return fail("cannot filter device events");
  }
  if (udev_monitor_enable_receiving(handles->monitor) < 0) return fail("cannot receive device events");
  return std::unique_ptr<DeviceMonitor>(new DeviceMonitor(std::move(handles), source));
}

int DeviceMonitor::Fd() const { return udev_monitor_get_fd(m_handles->monitor); }

std::vector<DeviceEvent> DeviceMonitor::ReadEvents() {
  std::vector<DeviceEvent> events;
  // The socket does not block: receiving answers null once nothing is waiting.
  while (udev_device* device = udev_monitor_receive_device(m_handles->monitor)) {
    DeviceEvent event;
    const char* action = udev_device_get_action(device);
    if (action != nullptr && std::strcmp(action, "add") == 0) {
      event.action = DeviceEvent::Action::kAdded;
    } else if (action != nullptr && std::strcmp(action, "remove") == 0) {
      event.action = DeviceEvent::Action::kRemoved;
    }
    if (const char* node = udev_device_get_devnode(device)) event.node = node;
    udev_device_unref(device);
    events.push_back(std::move(event));
  }
  return events;
}

}  // namespace cameras::devices
