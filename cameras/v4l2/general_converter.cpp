#include "cameras/v4l2/general_converter.h"

#include "cameras/v4l2/pixel_format.h"

#include <libv4l-plugin.h>
#include <libv4lconvert.h>
#include <libyuv/planar_functions.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <limits>

namespace cameras::v4l2 {

namespace {

enum class Shape {
  kLines,       // lines of packed samples, as the table's plane layout gives them
  kBlocks,      // a frame of blocks of its own
  kCompressed,  // a frame of any length
};

const PixelLayout* Find(std::uint32_t fourcc) {
  const PixelLayout* row = FindLayout(fourcc);
  return row != nullptr && row->layout == SourceLayout::kGeneral ? row : nullptr;
}

Shape ShapeOf(const PixelLayout& row) {
  if (row.planes.groupBytes == 0) return Shape::kCompressed;
  return row.planes.blocks ? Shape::kBlocks : Shape::kLines;
}

// libv4lconvert's device: a capture device that also has an overlay, so that libv4lconvert
// does not take it for one whose frames always need its software processing.
int QueryOnly(void*, int, unsigned long request, void* arg) {
  if (request == VIDIOC_QUERYCAP) {
    auto* cap = static_cast<v4l2_capability*>(arg);
    std::memset(cap, 0, sizeof *cap);
    std::memcpy(cap->driver, "tavreltest", 11);
    cap->capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_OVERLAY | V4L2_CAP_STREAMING;
    return 0;
  }
  errno = EINVAL;
  return -1;
}

const libv4l_dev_ops kQueryOnlyOps = {nullptr, nullptr, QueryOnly, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr,   nullptr, nullptr, nullptr};

// Zero bytes kept after a frame of fixed size.
constexpr std::size_t kMargin = 4096;

// Room a compressed frame's decoder may read: four bytes per pixel and a margin, more than
// any of libv4lconvert's formats takes for a frame.
std::size_t CompressedRoom(std::uint32_t width, std::uint32_t height) {
  return static_cast<std::size_t>(width) * height * 4 + 4096;
}

}  // namespace

GeneralConverter::GeneralConverter() = default;

GeneralConverter::~GeneralConverter() {
  if (m_data != nullptr) v4lconvert_destroy(m_data);
}

bool GeneralConverter::Converts(std::uint32_t fourcc) { return Find(fourcc) != nullptr; }

bool GeneralConverter::IsCompressed(std::uint32_t fourcc) {
  const PixelLayout* row = Find(fourcc);
  return row != nullptr && ShapeOf(*row) == Shape::kCompressed;
}

std::size_t GeneralConverter::LineBytes(std::uint32_t fourcc, std::uint32_t width) {
  const PixelLayout* row = Find(fourcc);
  return row != nullptr ? v4l2::LineBytes(*row, width) : 0;
}

bool GeneralConverter::Configure(std::uint32_t fourcc, std::uint32_t width, std::uint32_t height,
                                 std::uint32_t bytesPerLine) {
  m_fourcc = 0;
  const PixelLayout* e = Find(fourcc);
  if (e == nullptr || width == 0 || height == 0) return false;
  // Bayer and the 4:2:x layouts work on pixel pairs; packed 10-bit on groups of four. The
  // Bayer interpolation writes past its output on frames narrower or lower than 4 pixels.
  if (width % 2 != 0 || height % 2 != 0 || width < 4 || height < 4) return false;
  if (width % e->planes.groupPixels != 0) return false;
  const std::size_t w = width;
  const std::size_t h = height;
  if (w * h * 4 + 4096 > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
  m_line = 0;
  m_packedLine = 0;
  m_lines = 0;
  switch (ShapeOf(*e)) {
    case Shape::kLines:
      m_packedLine = LineBytes(fourcc, width);
      m_line = bytesPerLine != 0 ? bytesPerLine : m_packedLine;
      if (m_line < m_packedLine || m_line > static_cast<std::size_t>(std::numeric_limits<int>::max() / 4)) {
        return false;
      }
      m_lines = h;
      m_minimumInput = MinimumFrameBytes(*e, width, height, static_cast<std::uint32_t>(m_line));
      m_input.assign(m_packedLine * m_lines, 0);
      if (e->narrowTo != 0) m_narrow.assign(w * h, 0);
      break;
    case Shape::kBlocks:
      // These chips send whole 16 x 16 macroblocks (or blocks of 256 pixels); the converters
      // read whole blocks, so other sizes are refused, and a margin after the frame stays zero.
      if (width % 16 != 0 || height % 16 != 0) return false;
      m_minimumInput = MinimumFrameBytes(*e, width, height, 0);
      m_input.assign(m_minimumInput + kMargin, 0);
      break;
    case Shape::kCompressed:
      m_minimumInput = 1;
      m_input.assign(CompressedRoom(width, height), 0);
      break;
  }
  if (m_data == nullptr) {
    m_data = v4lconvert_create_with_dev_ops(-1, nullptr, &kQueryOnlyOps);
    if (m_data == nullptr) return false;
  }
  m_fourcc = fourcc;
  m_narrowTo = e->narrowTo;
  m_scale = e->narrowScale;
  m_width = width;
  m_height = height;
  return true;
}

GeneralConverter::Result GeneralConverter::Convert(const std::uint8_t* src, std::size_t bytes, std::uint8_t* bgr) {
  if (m_fourcc == 0 || src == nullptr || bytes < m_minimumInput) return Result::kShortBuffer;
  std::size_t given = m_input.size();
  if (m_line != 0) {
    libyuv::CopyPlane(src, static_cast<int>(m_line), m_input.data(), static_cast<int>(m_packedLine),
                      static_cast<int>(m_packedLine), static_cast<int>(m_lines));
  } else if (IsCompressed(m_fourcc)) {
    // Only the frame's own bytes are the frame; the room after them stays zero.
    given = std::min(bytes, m_input.size() - 4096);
    std::memcpy(m_input.data(), src, given);
    std::memset(m_input.data() + given, 0, m_input.size() - given);
  } else {
    given = m_minimumInput;
    std::memcpy(m_input.data(), src, given);
  }

  std::uint8_t* frame = m_input.data();
  std::uint32_t fourcc = m_fourcc;
  std::size_t line = m_packedLine;
  if (m_narrowTo != 0) {
    // The copy is 16-bit aligned: it starts a vector's storage and its lines are even.
    libyuv::Convert16To8Plane(reinterpret_cast<const std::uint16_t*>(m_input.data()), static_cast<int>(m_width),
                              m_narrow.data(), static_cast<int>(m_width), m_scale, static_cast<int>(m_width),
                              static_cast<int>(m_height));
    frame = m_narrow.data();
    fourcc = m_narrowTo;
    line = m_width;
    given = m_narrow.size();
  }

  v4l2_format from{};
  from.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  from.fmt.pix.width = m_width;
  from.fmt.pix.height = m_height;
  from.fmt.pix.pixelformat = fourcc;
  from.fmt.pix.field = V4L2_FIELD_NONE;
  from.fmt.pix.bytesperline = static_cast<std::uint32_t>(line);
  from.fmt.pix.sizeimage = static_cast<std::uint32_t>(given);
  v4l2_format to = from;
  to.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
  to.fmt.pix.bytesperline = m_width * 3;
  to.fmt.pix.sizeimage = m_width * m_height * 3;
  const int n = v4lconvert_convert(m_data, &from, &to, frame, static_cast<int>(given), bgr,
                                   static_cast<int>(to.fmt.pix.sizeimage));
  if (n < 0) {
    m_error = v4lconvert_get_error_message(m_data);
    return errno == EPIPE ? Result::kShortBuffer : Result::kUndecodable;
  }
  return Result::kOk;
}

}  // namespace cameras::v4l2
