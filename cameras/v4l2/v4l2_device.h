// One open V4L2 video-capture node: the file descriptor and the ioctls this driver uses.
//
// A node that only has the multi-planar capture API (V4L2_CAP_VIDEO_CAPTURE_MPLANE, as many
// capture cards and SoC cameras) is used through it: the formats are still handed out as a
// v4l2_pix_format (bytesperline of the first plane, sizeimage of all), and Planes() tells
// each plane's line length and size. A node with both APIs is used single-planar.
#pragma once

#include "cameras/v4l2/device_io.h"
#include "cameras/v4l2/format_model.h"
#include "cameras/v4l2/source_model.h"
#include "cameras/v4l2/v4l2_error.h"

#include <linux/videodev2.h>

#include <cstdint>
#include <string>
#include <vector>

namespace cameras::v4l2 {

// ioctl that retries when a signal interrupts it; errno is kept for the caller.
int Ioctl(int fd, unsigned long request, void* arg);

// What a device is, independently of the node it currently has: after an unplug the same
// camera can come back as another /dev/videoN.
struct DeviceIdentity {
  std::string driver;
  std::string card;
  std::string busInfo;
  std::string byIdName;  // the /dev/v4l/by-id link naming this node, when udev made one

  bool SameDevice(const DeviceIdentity& other) const;
  // The name the per-user settings are kept under: the by-id name where there is one.
  std::string SettingsKey() const;
};

// What opening a node tells about it, without changing anything on the device.
struct NodeStatus {
  bool opened = false;      // open() succeeded
  int openErrno = 0;        // errno of a failed open()
  bool capture = false;     // a streaming video-capture node (known only when it opened)
  bool busy = false;        // another open file owns its buffer queue (it is streaming)
  DeviceIdentity identity;  // when capture
};

// One plane of the negotiated format.
struct PlaneFormat {
  std::uint32_t bytesPerLine = 0;
  std::uint32_t sizeImage = 0;
  friend bool operator==(const PlaneFormat&, const PlaneFormat&) = default;
};

class Device : public FormatSource, public ControlSource {
 public:
  // Every call on the node goes through `io` (the kernel's unless a test gives its own).
  explicit Device(DeviceIo& io = SystemDeviceIo()) : m_io(io) {}
  ~Device() override;
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // Opens `path` (non-blocking) and checks that it is a video-capture node with streaming
  // I/O. On failure the device stays closed and Error() says why.
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return m_fd >= 0; }
  int Fd() const { return m_fd; }
  const std::string& Path() const { return m_path; }
  const DeviceIdentity& Identity() const { return m_identity; }
  bool CanSetFrameRate() const { return m_canSetRate; }
  // V4L2_BUF_TYPE_VIDEO_CAPTURE, or _MPLANE for a multi-planar node.
  std::uint32_t BufferType() const { return m_bufferType; }
  bool IsMultiPlanar() const { return m_bufferType == V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE; }
  // The planes of the format the last GetFormat, SetFormat or TryFormat returned.
  const std::vector<PlaneFormat>& Planes() const { return m_planes; }

  // The last failure: a sentence for people, and the call and errno behind it.
  const std::string& Error() const { return m_error; }
  const Failure& LastFailure() const { return m_failure; }
  int LastErrno() const { return m_failure.err; }
  DeviceIo& Io() const { return m_io; }

  bool GetFormat(v4l2_pix_format* pix);
  bool SetFormat(v4l2_pix_format* pix);  // the device may adjust it
  bool TryFormat(v4l2_pix_format* pix);  // the same, without changing anything
  bool GetInterval(FrameInterval* interval);
  bool SetInterval(FrameInterval* interval);  // the device may adjust it
  bool SetInput(int index);

  // FormatSource
  std::vector<PixelFormatDesc> Formats() override;
  FrameSizes Sizes(std::uint32_t fourcc) override;
  FrameIntervals Intervals(std::uint32_t fourcc, std::uint32_t width, std::uint32_t height) override;
  // From VIDIOC_TRY_FMT; the defaults' meaning when the device does not answer.
  ColourEncoding Encoding(std::uint32_t fourcc, std::uint32_t width, std::uint32_t height) override;
  // ControlSource
  std::vector<ControlInfo> Controls() override;
  bool GetControl(std::uint32_t id, std::int32_t* value) override;
  std::string SetControl(std::uint32_t id, std::int32_t value) override;
  std::vector<InputInfo> Inputs() override;
  int CurrentInput() override;

  // True when `path` is a streaming video-capture node; fills `identity` when given.
  static bool Probe(const std::string& path, DeviceIdentity* identity);
  // Opens `path` briefly and says what it is and whether another program streams from it
  // (a buffer request for no buffers answers EBUSY then, and changes nothing otherwise).
  static NodeStatus Inspect(const std::string& path);

 private:
  // Records errno as `call`'s failure; `what` leads the sentence (the call's name by default).
  bool Fail(Call call, const std::string& what);
  bool Fail(Call call);
  // VIDIOC_G_FMT, S_FMT or TRY_FMT in the node's own API.
  bool FormatIoctl(unsigned long request, Call call, v4l2_pix_format* pix);

  DeviceIo& m_io;
  int m_fd = -1;
  std::string m_path;
  DeviceIdentity m_identity;
  bool m_canSetRate = false;
  std::uint32_t m_bufferType = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  std::vector<PlaneFormat> m_planes;
  std::string m_error;
  Failure m_failure;
};

}  // namespace cameras::v4l2
