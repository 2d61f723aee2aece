// Device descriptions from the node itself (V4L2 capabilities, a probe for a busy queue) and,
// for nodes that can not be opened, from the kernel's sysfs entry of the node.
#include "cameras/drivers/device_info.h"

#include "cameras/v4l2/device_list.h"
#include "cameras/v4l2/v4l2_device.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace cameras::drivers {

namespace fs = std::filesystem;

namespace {

// The first line of /sys/class/video4linux/<node>/<attribute>, or nothing.
std::optional<std::string> SysfsAttribute(const std::string& path, const char* attribute) {
  std::error_code ec;
  const fs::path node = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  std::ifstream in(fs::path("/sys/class/video4linux") / node.filename() / attribute);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return line;
}

// The kernel's device behind a node: /sys/class/video4linux/<node>/device, resolved.
std::optional<fs::path> SysfsDevice(const std::string& path) {
  std::error_code ec;
  const fs::path node = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  fs::path device = fs::canonical(fs::path("/sys/class/video4linux") / node.filename() / "device", ec);
  if (ec) return std::nullopt;
  return device;
}

// The serial number of the USB device the node belongs to: the first directory above the
// node's device that is a USB device (it has idVendor) holds it, when the device reports one.
// Nodes of other buses have none.
std::string SerialOf(const std::string& path) {
  const std::optional<fs::path> device = SysfsDevice(path);
  if (!device) return {};
  std::error_code ec;
  for (fs::path dir = *device; dir.has_relative_path() && dir != "/sys/devices"; dir = dir.parent_path()) {
    if (!fs::exists(dir / "idVendor", ec)) continue;
    std::ifstream in(dir / "serial");
    std::string line;
    if (in && std::getline(in, line)) return line;
    return {};
  }
  return {};
}

// The name of the kernel driver bound to the node's device, from sysfs.
std::string SysfsDriver(const std::string& path) {
  const std::optional<fs::path> device = SysfsDevice(path);
  if (!device) return {};
  std::error_code ec;
  const fs::path driver = fs::canonical(*device / "driver", ec);
  return ec ? std::string() : driver.filename().string();
}

std::string Reason(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return "no permission";
    case EBUSY:
      return "busy";
    default:
      return std::strerror(error);
  }
}

}  // namespace

std::optional<CaptureDeviceInfo> DescribeCaptureDevice(const std::string& path) {
  const v4l2::NodeStatus status = v4l2::Device::Inspect(path);
  CaptureDeviceInfo info;
  info.path = path;
  if (status.opened) {
    if (!status.capture) return std::nullopt;
    info.card = status.identity.card;
    info.byIdName = status.identity.byIdName;
    info.driver = status.identity.driver;
    info.busInfo = status.identity.busInfo;
    info.serial = SerialOf(path);
    info.usable = !status.busy;
    if (status.busy) info.whyNot = "busy";
    return info;
  }
  if (v4l2::IsDeviceGone(status.openErrno)) return std::nullopt;
  // A node the program may not open: its kernel entry says whether it is its device's first
  // node; without an entry it is listed, greyed, rather than hidden.
  const std::optional<std::string> index = SysfsAttribute(path, "index");
  if (index && *index != "0") return std::nullopt;
  info.card = SysfsAttribute(path, "name").value_or(fs::path(path).filename().string());
  info.byIdName = v4l2::ByIdNameOf(path);
  info.whyNot = Reason(status.openErrno);
  info.driver = SysfsDriver(path);
  info.serial = SerialOf(path);
  return info;
}

std::string DeviceDisplayName(const CaptureDeviceInfo& device) {
  return device.card.empty() ? device.path : device.card + " (" + device.path + ")";
}

std::vector<CaptureDeviceInfo> ListCaptureDeviceInfo() {
  std::vector<CaptureDeviceInfo> out;
  for (const std::string& node : v4l2::ListVideoNodes()) {
    if (std::optional<CaptureDeviceInfo> info = DescribeCaptureDevice(node)) out.push_back(std::move(*info));
  }
  return out;
}

}  // namespace cameras::drivers
