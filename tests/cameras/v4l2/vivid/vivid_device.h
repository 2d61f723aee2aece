// The test's own handle on the vivid camera: its node, and its fault-injection and
// test-pattern controls, set through a descriptor of the test's own.
#pragma once

#include <cstdint>
#include <string>

namespace tavrel_test {

class VividDevice {
 public:
  // Finds vivid's first single-planar video-capture node, or with `multiPlanar` its first
  // multi-planar-only one; Path() is "" when there is none.
  explicit VividDevice(bool multiPlanar = false);
  // The vivid node at `path` (one of several instances).
  explicit VividDevice(std::string path);
  explicit VividDevice(const char* path) : VividDevice(std::string(path)) {}
  ~VividDevice();
  VividDevice(const VividDevice&) = delete;
  VividDevice& operator=(const VividDevice&) = delete;

  const std::string& Path() const { return m_path; }

  // Opens the test's descriptor (again) and closes it. vivid's "disconnect" fault only
  // ends once every descriptor is closed, the test's included.
  bool Open();
  void Close();

  // A control by the name v4l2-ctl shows ("inject_vidioc_qbuf_error"); 0 when absent.
  std::uint32_t ControlId(const std::string& name);
  bool Set(const std::string& name, std::int32_t value);
  bool Get(const std::string& name, std::int32_t* value);
  bool Press(const std::string& name) { return Set(name, 1); }
  // Index of the menu item called `item` of control `name`, or -1.
  int MenuIndex(const std::string& name, const std::string& item);

  // A real unplug and replug of the whole vivid instance, through the driver's sysfs.
  static bool Unbind();
  static bool Bind();

  int Fd() const { return m_fd; }

 private:
  std::string m_path;
  int m_fd = -1;
};

// "Inject VIDIOC_QBUF Error" -> "inject_vidioc_qbuf_error", as v4l2-ctl names controls.
std::string ControlKey(const std::string& name);

}  // namespace tavrel_test
