/*
 * Queries and configures one V4L2 capture node and hands the answers out as plain structs. Open
 * has to succeed first, because it picks the buffer type that later format and frame rate requests
 * carry. Instance methods reach the node through m_io, while Probe and Inspect are static, open
 * the path with direct system calls and close it again before returning. The Boolean getters and
 * setters record a refusal through Fail, whereas the enumeration loops take a failed ioctl as the
 * end of the list.
 */
#include "cameras/v4l2/v4l2_device.h"

#include "cameras/v4l2/device_list.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace cameras::v4l2 {

namespace {

// V4L2 strings sit in fixed-size arrays, so the scan stops at the first zero byte or at size,
// whichever comes first; a full array without a terminator is never read past its end.
std::string Text(const __u8* bytes, std::size_t size) {
  std::size_t n = 0;
  while (n < size && bytes[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(bytes), n);
}

// The capabilities field covers the whole physical device, which can have several nodes. When
// V4L2_CAP_DEVICE_CAPS is set, device_caps describes just the opened node, so it is preferred.
std::uint32_t CapsOf(const v4l2_capability& cap) {
  return (cap.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? cap.device_caps : cap.capabilities;
}

// Either capture API will do, but streaming is required. Touch sensors can report video capture as
// well, hence their explicit exclusion.
bool IsStreamingCapture(std::uint32_t caps) {
  return (caps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)) != 0 && (caps & V4L2_CAP_STREAMING) != 0 &&
         (caps & V4L2_CAP_TOUCH) == 0;
}

FrameInterval FromFract(const v4l2_fract& f) { return {f.numerator, f.denominator}; }

class SystemIo final : public DeviceIo {
 public:
  // O_NONBLOCK makes a dequeue with no frame ready fail with EAGAIN instead of waiting, and
  // O_CLOEXEC keeps the descriptor from leaking into programs this process starts.
  int Open(const std::string& path) override { return open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC); }
  void Close(int fd) override { close(fd); }
  // The qualified name matters: a plain Ioctl here would find this member and not the retrying
  // free function.
  int Ioctl(int fd, unsigned long request, void* arg) override { return v4l2::Ioctl(fd, request, arg); }
  // A failed mapping comes back as MAP_FAILED, not null. MAP_SHARED is what makes the driver's
  // writes to the buffer visible here.
  void* Map(int fd, std::size_t length, std::int64_t offset) override {
    return mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, static_cast<off_t>(offset));
  }
  void Unmap(void* address, std::size_t length) override { munmap(address, length); }
};

}  // namespace

// Built on first use and shared by every Device that is given no DeviceIo of its own; it holds no
// state, so sharing costs nothing.
DeviceIo& SystemDeviceIo() {
  static SystemIo io;
  return io;
}

int Ioctl(int fd, unsigned long request, void* arg) {
  int r = 0;
  do {
    r = ioctl(fd, request, arg);
  } while (r == -1 && errno == EINTR);
  return r;
}

// The by-id names decide alone when both sides have one. Otherwise all three capability strings
// must match, including the bus position, so for USB the same camera in another port then counts
// as a different device.
bool DeviceIdentity::SameDevice(const DeviceIdentity& other) const {
  if (!byIdName.empty() && !other.byIdName.empty()) return byIdName == other.byIdName;
  return driver == other.driver && card == other.card && busInfo == other.busInfo;
}

// Without a by-id name, driver "uvcvideo", card "HD Cam" and bus "usb-1" give
// "uvcvideo-HD_Cam-usb-1". Changing this mapping would orphan settings stored under the old keys.
std::string DeviceIdentity::SettingsKey() const {
  std::string key = !byIdName.empty() ? byIdName : driver + "-" + card + "-" + busInfo;
  // Settings keys use '/' and '\' as group separators.
  for (char& c : key) {
    if (c == '/' || c == '\\' || c == ' ') c = '_';
  }
  return key;
}

Device::~Device() { Close(); }

// Reads errno, so it must run before any other call that could overwrite it, such as closing the
// descriptor. It always returns false, which lets callers write "return Fail(...)".
bool Device::Fail(Call call, const std::string& what) {
  m_failure = {call, errno};
  m_error = what + ": " + std::strerror(m_failure.err);
  return false;
}

bool Device::Fail(Call call) { return Fail(call, CallName(call)); }

bool Device::Probe(const std::string& path, DeviceIdentity* identity) {
  const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  v4l2_capability cap{};
  const bool ok = Ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0 && IsStreamingCapture(CapsOf(cap));
  close(fd);
  // The identity is written only for an accepted node; on a false result the caller's struct is
  // left as it was.
  if (ok && identity != nullptr) {
    identity->driver = Text(cap.driver, sizeof cap.driver);
    identity->card = Text(cap.card, sizeof cap.card);
    identity->busInfo = Text(cap.bus_info, sizeof cap.bus_info);
    identity->byIdName = ByIdNameOf(path);
  }
  return ok;
}

NodeStatus Device::Inspect(const std::string& path) {
  NodeStatus status;
  const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Saved at once, before a later call can change errno.
    status.openErrno = errno;
    return status;
  }
  status.opened = true;
  v4l2_capability cap{};
  if (Ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0 && IsStreamingCapture(CapsOf(cap))) {
    status.capture = true;
    status.identity.driver = Text(cap.driver, sizeof cap.driver);
    status.identity.card = Text(cap.card, sizeof cap.card);
    status.identity.busInfo = Text(cap.bus_info, sizeof cap.bus_info);
    status.identity.byIdName = ByIdNameOf(path);
    v4l2_requestbuffers none{};
    none.count = 0;
    // The request has to name the API the node really has, chosen by the same rule as in Open:
    // single-planar whenever it is offered.
    none.type =
        (CapsOf(cap) & V4L2_CAP_VIDEO_CAPTURE) != 0 ? V4L2_BUF_TYPE_VIDEO_CAPTURE : V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE;
    none.memory = V4L2_MEMORY_MMAP;
    // errno is looked at only after a failed request. A refusal for a reason other than EBUSY does
    // not count as busy.
    status.busy = Ioctl(fd, VIDIOC_REQBUFS, &none) != 0 && errno == EBUSY;
  }
  close(fd);
  return status;
}

bool Device::Open(const std::string& path) {
  // Any earlier node is released first, so reopening the same path does not compete with our own
  // descriptor.
  Close();
  m_error.clear();
  m_failure = {};
  const int fd = m_io.Open(path);
  if (fd < 0) return Fail(Call::kOpen, "cannot open " + path);
  v4l2_capability cap{};
  if (m_io.Ioctl(fd, VIDIOC_QUERYCAP, &cap) != 0) {
    // Fail comes before Close here so that the errno it records is the one from the query.
    Fail(Call::kQueryCapabilities, path + " is not a V4L2 device");
    m_io.Close(fd);
    return false;
  }
  if (!IsStreamingCapture(CapsOf(cap))) {
    m_io.Close(fd);
    // No system call failed here, so errno means nothing and the failure is filled in by hand.
    // With ENODEV, IsDeviceGone answers true for it.
    m_failure = {Call::kQueryCapabilities, ENODEV};
    m_error = path + " is not a video capture device with streaming I/O";
    return false;
  }
  // Members change only once the node is accepted. After a failed Open, the path and identity are
  // still those of the last node that opened.
  m_fd = fd;
  m_path = path;
  m_identity.driver = Text(cap.driver, sizeof cap.driver);
  m_identity.card = Text(cap.card, sizeof cap.card);
  m_identity.busInfo = Text(cap.bus_info, sizeof cap.bus_info);
  m_identity.byIdName = ByIdNameOf(path);
  m_bufferType =
      (CapsOf(cap) & V4L2_CAP_VIDEO_CAPTURE) != 0 ? V4L2_BUF_TYPE_VIDEO_CAPTURE : V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE;
  v4l2_streamparm parm{};
  parm.type = m_bufferType;
  // A node that does not answer VIDIOC_G_PARM still opens; it merely counts as having no
  // adjustable frame rate.
  m_canSetRate =
      m_io.Ioctl(m_fd, VIDIOC_G_PARM, &parm) == 0 && (parm.parm.capture.capability & V4L2_CAP_TIMEPERFRAME) != 0;
  return true;
}

// Can be called repeatedly, since m_fd becomes -1. Path, identity and last error survive, so they
// can still be read after closing.
void Device::Close() {
  if (m_fd >= 0) m_io.Close(m_fd);
  m_fd = -1;
}

// On failure neither *pix nor m_planes is touched. On success both hold what the driver answered,
// which may differ from the request.
bool Device::FormatIoctl(unsigned long request, Call call, v4l2_pix_format* pix) {
  v4l2_format fmt{};
  fmt.type = m_bufferType;
  if (!IsMultiPlanar()) {
    fmt.fmt.pix = *pix;
    if (m_io.Ioctl(m_fd, request, &fmt) != 0) return Fail(call);
    *pix = fmt.fmt.pix;
    m_planes = {{pix->bytesperline, pix->sizeimage}};
    return true;
  }
  // A reference into fmt, so after the ioctl the same name reads the driver's answer.
  v4l2_pix_format_mplane& mp = fmt.fmt.pix_mp;
  mp.width = pix->width;
  mp.height = pix->height;
  mp.pixelformat = pix->pixelformat;
  mp.field = pix->field;
  mp.colorspace = pix->colorspace;
  mp.ycbcr_enc = static_cast<__u8>(pix->ycbcr_enc);
  mp.quantization = static_cast<__u8>(pix->quantization);
  mp.xfer_func = static_cast<__u8>(pix->xfer_func);
  if (m_io.Ioctl(m_fd, request, &fmt) != 0) return Fail(call);
  *pix = {};
  pix->width = mp.width;
  pix->height = mp.height;
  pix->pixelformat = mp.pixelformat;
  pix->field = mp.field;
  pix->colorspace = mp.colorspace;
  pix->ycbcr_enc = mp.ycbcr_enc;
  pix->quantization = mp.quantization;
  pix->xfer_func = mp.xfer_func;
  m_planes.clear();
  // plane_fmt has VIDEO_MAX_PLANES entries, so the reported count is capped before it is used as
  // an index.
  const unsigned count = std::min<unsigned>(mp.num_planes, VIDEO_MAX_PLANES);
  for (unsigned i = 0; i < count; ++i) {
    m_planes.push_back({mp.plane_fmt[i].bytesperline, mp.plane_fmt[i].sizeimage});
    // Adds up from the zero set by clearing *pix. Two planes of 307200 and 153600 bytes give a
    // sizeimage of 460800.
    pix->sizeimage += mp.plane_fmt[i].sizeimage;
  }
  pix->bytesperline = m_planes.empty() ? 0 : m_planes[0].bytesPerLine;
  return true;
}

bool Device::GetFormat(v4l2_pix_format* pix) { return FormatIoctl(VIDIOC_G_FMT, Call::kGetFormat, pix); }

bool Device::SetFormat(v4l2_pix_format* pix) { return FormatIoctl(VIDIOC_S_FMT, Call::kSetFormat, pix); }

bool Device::TryFormat(v4l2_pix_format* pix) { return FormatIoctl(VIDIOC_TRY_FMT, Call::kTryFormat, pix); }

bool Device::GetInterval(FrameInterval* interval) {
  v4l2_streamparm parm{};
  parm.type = m_bufferType;
  if (m_io.Ioctl(m_fd, VIDIOC_G_PARM, &parm) != 0) return Fail(Call::kGetParameters);
  *interval = FromFract(parm.parm.capture.timeperframe);
  return true;
}

bool Device::SetInterval(FrameInterval* interval) {
  v4l2_streamparm parm{};
  parm.type = m_bufferType;
  // This is time per frame, not a rate: 1/30 asks for 30 frames per second. The driver writes the
  // interval it chose into the same field, which is then handed back.
  parm.parm.capture.timeperframe = {interval->numerator, interval->denominator};
  if (m_io.Ioctl(m_fd, VIDIOC_S_PARM, &parm) != 0) return Fail(Call::kSetParameters);
  *interval = FromFract(parm.parm.capture.timeperframe);
  return true;
}

bool Device::SetInput(int index) {
  // The ioctl takes a pointer to an int, so it gets a local copy.
  int i = index;
  if (m_io.Ioctl(m_fd, VIDIOC_S_INPUT, &i) != 0) return Fail(Call::kSetInput);
  return true;
}

std::vector<PixelFormatDesc> Device::Formats() {
  std::vector<PixelFormatDesc> out;
  for (__u32 i = 0;; ++i) {
    v4l2_fmtdesc desc{};
    desc.index = i;
    desc.type = m_bufferType;
    if (m_io.Ioctl(m_fd, VIDIOC_ENUM_FMT, &desc) != 0) break;
    out.push_back({desc.pixelformat, Text(desc.description, sizeof desc.description),
                   (desc.flags & V4L2_FMT_FLAG_COMPRESSED) != 0, (desc.flags & V4L2_FMT_FLAG_EMULATED) != 0});
  }
  return out;
}

FrameSizes Device::Sizes(std::uint32_t fourcc) {
  FrameSizes out;
  for (__u32 i = 0;; ++i) {
    v4l2_frmsizeenum size{};
    size.index = i;
    size.pixel_format = fourcc;
    if (m_io.Ioctl(m_fd, VIDIOC_ENUM_FRAMESIZES, &size) != 0) break;
    if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
      out.discrete.push_back({size.discrete.width, size.discrete.height});
      continue;
    }
    // A stepwise or continuous answer describes the whole range in one entry, so there is no
    // further index to ask for. Continuous means any size in the range, expressed as a step of 1.
    const v4l2_frmsize_stepwise& s = size.stepwise;
    const bool continuous = size.type == V4L2_FRMSIZE_TYPE_CONTINUOUS;
    out.stepwise = {{s.min_width, s.max_width, continuous ? 1 : s.step_width},
                    {s.min_height, s.max_height, continuous ? 1 : s.step_height}};
    break;
  }
  if (out.discrete.empty() && !out.stepwise) {
    // A device that does not enumerate sizes still has the one it is set to.
    v4l2_pix_format pix{};
    if (GetFormat(&pix) && pix.pixelformat == fourcc) out.discrete.push_back({pix.width, pix.height});
  }
  return out;
}

FrameIntervals Device::Intervals(std::uint32_t fourcc, std::uint32_t width, std::uint32_t height) {
  FrameIntervals out;
  for (__u32 i = 0;; ++i) {
    v4l2_frmivalenum ival{};
    ival.index = i;
    ival.pixel_format = fourcc;
    ival.width = width;
    ival.height = height;
    if (m_io.Ioctl(m_fd, VIDIOC_ENUM_FRAMEINTERVALS, &ival) != 0) break;
    if (ival.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
      out.discrete.push_back(FromFract(ival.discrete));
      continue;
    }
    out.range = {FromFract(ival.stepwise.min), FromFract(ival.stepwise.max)};
    break;
  }
  return out;
}

ColourEncoding Device::Encoding(std::uint32_t fourcc, std::uint32_t width, std::uint32_t height) {
  v4l2_pix_format pix{};
  pix.pixelformat = fourcc;
  pix.width = width;
  pix.height = height;
  pix.field = V4L2_FIELD_ANY;
  // The driver may substitute another pixel format, whose colour fields would say nothing about
  // the requested one. The zeros are V4L2's default values for colour space, encoding and
  // quantization. A successful try also replaces what Planes() returns.
  if (!TryFormat(&pix) || pix.pixelformat != fourcc) {
    return ResolveEncoding(fourcc, width, height, 0, 0, 0);
  }
  return ResolveEncoding(fourcc, pix.width, pix.height, pix.colorspace, pix.ycbcr_enc, pix.quantization);
}

std::vector<ControlInfo> Device::Controls() {
  std::vector<ControlInfo> out;
  v4l2_query_ext_ctrl q{};
  // With this flag the driver returns the first control whose id is above the given one, so
  // starting from 0 walks them all in ascending order until the query fails.
  q.id = V4L2_CTRL_FLAG_NEXT_CTRL;
  while (m_io.Ioctl(m_fd, VIDIOC_QUERY_EXT_CTRL, &q) == 0) {
    // Kept apart because q is cleared before the next query, which has to continue from this id.
    const std::uint32_t id = q.id;
    ControlInfo info;
    info.id = id;
    info.name.assign(q.name, strnlen(q.name, sizeof q.name));
    info.minimum = q.minimum;
    info.maximum = q.maximum;
    info.step = static_cast<std::int64_t>(q.step);
    info.defaultValue = q.default_value;
    info.flags = q.flags;
    bool keep = (q.flags & V4L2_CTRL_FLAG_DISABLED) == 0;
    switch (q.type) {
      case V4L2_CTRL_TYPE_INTEGER:
        info.kind = ControlKind::kInteger;
        break;
      case V4L2_CTRL_TYPE_BOOLEAN:
        info.kind = ControlKind::kBoolean;
        break;
      case V4L2_CTRL_TYPE_MENU:
        info.kind = ControlKind::kMenu;
        break;
      case V4L2_CTRL_TYPE_INTEGER_MENU:
        info.kind = ControlKind::kIntegerMenu;
        break;
      case V4L2_CTRL_TYPE_BUTTON:
        info.kind = ControlKind::kButton;
        break;
      case V4L2_CTRL_TYPE_CTRL_CLASS:
        info.kind = ControlKind::kHeading;
        break;
      default:
        keep = false;
        break;  // 64-bit, bitmask and compound controls
    }
    if (keep && (info.kind == ControlKind::kMenu || info.kind == ControlKind::kIntegerMenu)) {
      // The item's own index is stored, not its position in the list. With a range of 0 to 3 where
      // only 1 and 3 exist, the menu holds entries 1 and 3.
      for (std::int64_t m = q.minimum; m <= q.maximum; ++m) {
        v4l2_querymenu item{};
        item.id = id;
        item.index = static_cast<__u32>(m);
        if (m_io.Ioctl(m_fd, VIDIOC_QUERYMENU, &item) != 0) continue;  // holes are allowed
        info.menu.push_back({m, info.kind == ControlKind::kMenu ? Text(item.name, sizeof item.name)
                                                                : std::to_string(static_cast<long long>(item.value))});
      }
    }
    if (keep) out.push_back(std::move(info));
    q = {};
    q.id = id | V4L2_CTRL_FLAG_NEXT_CTRL;
  }
  return out;
}

bool Device::GetControl(std::uint32_t id, std::int32_t* value) {
  v4l2_control c{};
  c.id = id;
  if (m_io.Ioctl(m_fd, VIDIOC_G_CTRL, &c) != 0) return Fail(Call::kGetControl);
  *value = c.value;
  return true;
}

// An empty string means success. The text is made from the errno stored by Fail, as errno itself
// may have changed by then.
std::string Device::SetControl(std::uint32_t id, std::int32_t value) {
  v4l2_control c{};
  c.id = id;
  c.value = value;
  if (m_io.Ioctl(m_fd, VIDIOC_S_CTRL, &c) != 0) {
    Fail(Call::kSetControl);
    return std::strerror(m_failure.err);
  }
  return {};
}

std::vector<InputInfo> Device::Inputs() {
  std::vector<InputInfo> out;
  for (__u32 i = 0;; ++i) {
    v4l2_input input{};
    input.index = i;
    if (m_io.Ioctl(m_fd, VIDIOC_ENUMINPUT, &input) != 0) break;
    out.push_back({static_cast<int>(i), Text(input.name, sizeof input.name)});
  }
  return out;
}

// Returns -1 when the node does not answer, without recording a failure.
int Device::CurrentInput() {
  int index = -1;
  if (m_io.Ioctl(m_fd, VIDIOC_G_INPUT, &index) != 0) return -1;
  return index;
}

}  // namespace cameras::v4l2
