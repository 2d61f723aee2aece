/*
 * Finds a vivid capture node and holds a descriptor of its own on it, through which controls are
 * looked up by name and then read or set. Every access by name goes through ControlId(), which
 * walks the driver's controls afresh and compares their ControlKey() form, so no id is cached
 * across a reopen. Unbind() and Bind() need no descriptor, as they write to sysfs.
 */
#include "tests/cameras/v4l2/vivid/vivid_device.h"

#include "cameras/drivers/device_info.h"
#include "cameras/v4l2/v4l2_device.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <utility>

namespace tavrel_test {

using cameras::v4l2::Ioctl;

std::string ControlKey(const std::string& name) {
  std::string key;
  bool gap = false;
  for (const char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      // The underscore is written only when another letter or digit follows, so runs of other
      // characters collapse and those at either end vanish: "Y'CbCr Encoding" becomes
      // "y_cbcr_encoding".
      if (gap && !key.empty()) key += '_';
      gap = false;
      key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      gap = true;
    }
  }
  return key;
}

VividDevice::VividDevice(bool multiPlanar) {
  for (const cameras::drivers::CaptureDeviceInfo& info : cameras::drivers::ListCaptureDeviceInfo()) {
    const std::string& node = info.path;
    cameras::v4l2::DeviceIdentity id;
    if (!cameras::v4l2::Device::Probe(node, &id) || id.driver != "vivid") continue;
    cameras::v4l2::Device device;
    if (device.Open(node) && device.IsMultiPlanar() == multiPlanar) {
      m_path = node;
      break;
    }
  }
  if (!m_path.empty()) Open();
}

VividDevice::VividDevice(std::string path) : m_path(std::move(path)) { Open(); }

VividDevice::~VividDevice() { Close(); }

bool VividDevice::Open() {
  // Closing first keeps a repeated Open() from leaking the earlier descriptor.
  Close();
  m_fd = open(m_path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  return m_fd >= 0;
}

void VividDevice::Close() {
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
}

std::uint32_t VividDevice::ControlId(const std::string& name) {
  v4l2_query_ext_ctrl q{};
  q.id = V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND;
  while (Ioctl(m_fd, VIDIOC_QUERY_EXT_CTRL, &q) == 0) {
    if (ControlKey(q.name) == name) return q.id;
    // The driver overwrites id with that of the control it found, so the flags are added again to
    // ask for the next higher one. The query fails after the last control, which ends the loop.
    q.id |= V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND;
  }
  return 0;
}

bool VividDevice::Set(const std::string& name, std::int32_t value) {
  v4l2_control c{ControlId(name), value};
  return c.id != 0 && Ioctl(m_fd, VIDIOC_S_CTRL, &c) == 0;
}

bool VividDevice::Get(const std::string& name, std::int32_t* value) {
  v4l2_control c{ControlId(name), 0};
  if (c.id == 0 || Ioctl(m_fd, VIDIOC_G_CTRL, &c) != 0) return false;
  *value = c.value;
  return true;
}

int VividDevice::MenuIndex(const std::string& name, const std::string& item) {
  v4l2_queryctrl q{};
  q.id = ControlId(name);
  if (q.id == 0 || Ioctl(m_fd, VIDIOC_QUERYCTRL, &q) != 0) return -1;
  // A menu may have gaps, for which VIDIOC_QUERYMENU fails; the loop skips them, and the index
  // returned is the driver's own, not a position among the valid items.
  for (int i = q.minimum; i <= q.maximum; ++i) {
    v4l2_querymenu m{};
    m.id = q.id;
    m.index = static_cast<__u32>(i);
    if (Ioctl(m_fd, VIDIOC_QUERYMENU, &m) == 0 &&
        std::strcmp(reinterpret_cast<const char*>(m.name), item.c_str()) == 0) {
      return i;
    }
  }
  return -1;
}

static bool WriteSysfs(const char* file) {
  std::ofstream out(file);
  out << "vivid.0\n";
  // The flush makes the write happen now, so that a refusal by the kernel shows in the stream's
  // state before it is returned. A file that did not open gives false too.
  out.flush();
  return static_cast<bool>(out);
}

bool VividDevice::Unbind() { return WriteSysfs("/sys/bus/platform/drivers/vivid/unbind"); }
bool VividDevice::Bind() { return WriteSysfs("/sys/bus/platform/drivers/vivid/bind"); }

}  // namespace tavrel_test
