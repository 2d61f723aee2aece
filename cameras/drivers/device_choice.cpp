// The device choice and the driver order.
#include "cameras/drivers/device_choice.h"

#include "cameras/gstreamer/media_source.h"
#include "cameras/pattern/pattern_driver.h"

#include <algorithm>
#include <utility>

namespace cameras::drivers {

using cameras::pattern::IsPatternDevice;
using platform::capture::CaptureDriver;

DeviceChoice::DeviceChoice(DeviceBackend backend) : m_backend(std::move(backend)) {}

void DeviceChoice::SetChoice(std::string device) { m_choice = std::move(device); }

// The choice keeps the device string whole, password included, so driver 0 can be made again
// during this run; Remember() strips it. Choosing the pattern changes the choice but leaves the
// remembered camera.
void DeviceChoice::Chosen(const std::string& device) {
  m_choice = device;
  Remember(device);
}

// Held until CreateDriver(0) takes it; a second call before that replaces the first.
void DeviceChoice::TryNext(std::string device) { m_next = std::move(device); }

// Compared without passwords on both sides, because the choice may carry one while the remembered
// string never does.
void DeviceChoice::Forget(const std::string& device) {
  const std::string key = gstreamer::WithoutPassword(device);
  if (!m_choice.empty() && gstreamer::WithoutPassword(m_choice) == key) m_choice.clear();
  if (m_next && gstreamer::WithoutPassword(*m_next) == key) m_next.reset();
  // Without the check for an empty key, forgetting "" would match "nothing remembered" and write
  // for no reason.
  if (m_backend.rememberedCamera && m_backend.rememberCamera && !key.empty() && m_backend.rememberedCamera() == key) {
    m_backend.rememberCamera("");
  }
}

void DeviceChoice::Remember(const std::string& device) {
  if (device.empty() || IsPatternDevice(device) || !m_backend.rememberCamera) return;
  // A password in a URL is for this run only: never kept.
  m_backend.rememberCamera(gstreamer::WithoutPassword(device));
}

std::vector<CaptureDeviceInfo> DeviceChoice::Devices() const {
  return m_backend.listDevices ? m_backend.listDevices() : std::vector<CaptureDeviceInfo>{};
}

std::vector<SourceInfo> DeviceChoice::Sources() const {
  return m_backend.listSources ? m_backend.listSources() : std::vector<SourceInfo>{};
}

std::optional<CaptureDeviceInfo> DeviceChoice::Describe(const std::string& path) const {
  if (m_backend.describeDevice) return m_backend.describeDevice(path);
  for (CaptureDeviceInfo& device : Devices()) {
    if (device.path == path) return std::move(device);
  }
  return std::nullopt;
}

bool DeviceChoice::SameDevice(const std::string& a, const std::string& b) const {
  // Equal strings settle it first, so this also works for strings that are no node and for a
  // backend without sameDevice.
  if (a == b) return true;
  return m_backend.sameDevice && m_backend.sameDevice(a, b);
}

std::vector<std::string> DeviceChoice::Order() const {
  std::vector<CaptureDeviceInfo> devices = Devices();
  // Without a choice the remembered camera leads, when it is among those present.
  const std::string remembered = m_choice.empty() && m_backend.rememberedCamera ? m_backend.rememberedCamera() : "";
  // Lower goes first: 0 usable and remembered, 1 usable, 2 remembered but not usable, 3 neither.
  // With /dev/video0 free (1) and a remembered /dev/video2 busy (2), video0 leads.
  const auto rank = [&](const CaptureDeviceInfo& d) {
    const bool isRemembered = !remembered.empty() && SameDevice(d.path, remembered);
    return (d.usable ? 0 : 2) + (isRemembered ? 0 : 1);
  };
  // Cameras that can be used now before those that can not; otherwise by node number.
  std::stable_sort(devices.begin(), devices.end(),
                   [&](const CaptureDeviceInfo& a, const CaptureDeviceInfo& b) { return rank(a) < rank(b); });
  std::vector<std::string> order;
  if (!m_choice.empty()) order.push_back(m_choice);
  // A chosen camera is left out of the rest, even when listed under another path, so it does not
  // appear twice. A chosen pattern removes no camera.
  const bool choseCamera = !m_choice.empty() && !IsPatternDevice(m_choice);
  for (const CaptureDeviceInfo& d : devices) {
    if (!choseCamera || !SameDevice(d.path, m_choice)) order.push_back(d.path);
  }
  return order;
}

std::unique_ptr<CaptureDriver> DeviceChoice::CreateDriver(int index) {
  // Cleared before anything can fail, so ConnectedDevice() gives "" while a new driver 0 is being
  // made and after a failed attempt.
  if (index == 0) {
    m_madeFor.clear();
    m_connected = false;
  }
  if (index < 0) return nullptr;
  std::string device;
  if (index == 0 && m_next) {
    // Used up even when makeDriver then returns null: the following CreateDriver(0) goes back to
    // Order().
    device = std::move(*m_next);
    m_next.reset();
  } else {
    const std::vector<std::string> order = Order();
    if (static_cast<std::size_t>(index) >= order.size()) return nullptr;
    device = order[static_cast<std::size_t>(index)];
  }
  std::unique_ptr<CaptureDriver> driver = m_backend.makeDriver ? m_backend.makeDriver(device) : nullptr;
  if (index == 0 && driver) m_madeFor = device;
  return driver;
}

// A device from TryNext() that is not the choice counts as connected but is not remembered here;
// that waits for Chosen().
void DeviceChoice::ConnectionChanged(int index, bool connected) {
  if (index != 0) return;
  m_connected = connected && !m_madeFor.empty();
  // The camera chosen at start is remembered once it connects; one connected because nothing
  // was chosen is not.
  if (m_connected && !m_choice.empty() && SameDevice(m_madeFor, m_choice)) Remember(m_madeFor);
}

}  // namespace cameras::drivers
