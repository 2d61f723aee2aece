// Video capture devices coming and going, as udev reports them: a monitor on the video4linux
// subsystem. With a udev daemon running it listens to udev's own events (sent once the
// device node, its permissions and its /dev/v4l links are in place); without one (a small VM,
// a container) to the kernel's uevents directly.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace cameras::devices {

struct DeviceEvent {
  enum class Action { kAdded, kRemoved, kChanged };
  Action action = Action::kChanged;
  std::string node;  // the device node, /dev/videoN; "" when the event named none

  bool operator==(const DeviceEvent&) const = default;
};

// Anything that gives device events through a file descriptor that turns readable.
class DeviceEventSource {
 public:
  virtual ~DeviceEventSource() = default;
  virtual int Fd() const = 0;
  // Every event waiting now; never blocks.
  virtual std::vector<DeviceEvent> ReadEvents() = 0;
};

class DeviceMonitor final : public DeviceEventSource {
 public:
  enum class Source { kAuto, kUdev, kKernel };

  // A monitor of the video4linux subsystem; null (with `error` set) when it can not be made.
  // kAuto: udev's events when its daemon runs, else the kernel's.
  static std::unique_ptr<DeviceMonitor> Open(Source source = Source::kAuto, std::string* error = nullptr);
  ~DeviceMonitor() override;
  DeviceMonitor(const DeviceMonitor&) = delete;
  DeviceMonitor& operator=(const DeviceMonitor&) = delete;

  int Fd() const override;
  std::vector<DeviceEvent> ReadEvents() override;
  Source ActualSource() const { return m_source; }

 private:
  struct Handles;
  DeviceMonitor(std::unique_ptr<Handles> handles, Source source);
  std::unique_ptr<Handles> m_handles;
  Source m_source;
};

}  // namespace cameras::devices
