#include "cameras/v4l2/plane_gather.h"

#include <libyuv/planar_functions.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <limits>

namespace cameras::v4l2 {

std::uint32_t SinglePlaneEquivalent(std::uint32_t fourcc) {
  switch (fourcc) {
    case V4L2_PIX_FMT_NV12M:
      return V4L2_PIX_FMT_NV12;
    case V4L2_PIX_FMT_NV21M:
      return V4L2_PIX_FMT_NV21;
    case V4L2_PIX_FMT_NV16M:
      return V4L2_PIX_FMT_NV16;
    case V4L2_PIX_FMT_NV61M:
      return V4L2_PIX_FMT_NV61;
    case V4L2_PIX_FMT_YUV420M:
      return V4L2_PIX_FMT_YUV420;
    case V4L2_PIX_FMT_YVU420M:
      return V4L2_PIX_FMT_YVU420;
    case V4L2_PIX_FMT_YUV422M:
    case V4L2_PIX_FMT_YVU422M:
      return V4L2_PIX_FMT_YUV422P;
    // No single-plane format has three 4:4:4 planes: YUV444M in one buffer stands for it.
    case V4L2_PIX_FMT_YUV444M:
    case V4L2_PIX_FMT_YVU444M:
      return V4L2_PIX_FMT_YUV444M;
    default:
      return 0;
  }
}

bool PlaneGather::Configure(std::uint32_t fourcc, std::uint32_t width, std::uint32_t height,
                            const std::vector<std::uint32_t>& planeLines) {
  m_equivalent = 0;
  m_parts.clear();
  const std::uint32_t equivalent = SinglePlaneEquivalent(fourcc);
  if (equivalent == 0 || width == 0 || height == 0 || width > 16384 || height > 16384) {
    return false;
  }
  const std::size_t w = width;
  const std::size_t h = height;
  const std::size_t cw = (w + 1) / 2;  // chroma samples per row
  const std::size_t ch = (h + 1) / 2;  // chroma rows of 4:2:0
  const std::size_t line = 2 * cw;     // the gathered luma line: the width, made even
  const bool semiPlanar = fourcc == V4L2_PIX_FMT_NV12M || fourcc == V4L2_PIX_FMT_NV21M ||
                          fourcc == V4L2_PIX_FMT_NV16M || fourcc == V4L2_PIX_FMT_NV61M;
  const bool is420 = fourcc == V4L2_PIX_FMT_NV12M || fourcc == V4L2_PIX_FMT_NV21M || fourcc == V4L2_PIX_FMT_YUV420M ||
                     fourcc == V4L2_PIX_FMT_YVU420M;
  const std::size_t chromaRows = is420 ? ch : h;
  std::vector<Part> parts;
  const bool is444 = fourcc == V4L2_PIX_FMT_YUV444M || fourcc == V4L2_PIX_FMT_YVU444M;
  if (is444) {
    // Three planes of w x h, gathered Y U V with lines of the width.
    const bool swap = fourcc == V4L2_PIX_FMT_YVU444M;
    parts.push_back({0, w, h, 0, w});
    parts.push_back({0, w, h, (swap ? 2 : 1) * w * h, w});
    parts.push_back({0, w, h, (swap ? 1 : 2) * w * h, w});
  } else {
    parts.push_back({0, w, h, 0, line});
  }
  if (!is444 && semiPlanar) {
    parts.push_back({0, 2 * cw, chromaRows, line * h, line});
  } else if (!is444) {
    const std::size_t first = line * h;
    const std::size_t second = first + cw * chromaRows;
    // The gathered 4:2:2 planar frame is Y U V; YVU422M sends V first.
    const bool swap = fourcc == V4L2_PIX_FMT_YVU422M;
    parts.push_back({0, cw, chromaRows, swap ? second : first, cw});
    parts.push_back({0, cw, chromaRows, swap ? first : second, cw});
  }
  if (planeLines.size() != parts.size()) return false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::size_t srcLine = planeLines[i] != 0 ? planeLines[i] : parts[i].rowBytes;
    if (srcLine < parts[i].rowBytes || srcLine > static_cast<std::size_t>(std::numeric_limits<int>::max() / 2)) {
      return false;
    }
    parts[i].srcLine = srcLine;
  }
  std::size_t end = 0;
  for (const Part& p : parts) end = std::max(end, p.dstOffset + p.dstLine * p.rows);
  m_parts = std::move(parts);
  m_equivalent = equivalent;
  m_line = static_cast<std::uint32_t>(is444 ? w : line);
  m_gathered = end;
  return true;
}

std::size_t PlaneGather::MinimumPlaneBytes(unsigned i) const {
  if (i >= m_parts.size()) return 0;
  const Part& p = m_parts[i];
  return (p.rows - 1) * p.srcLine + p.rowBytes;  // the last line needs no padding
}

bool PlaneGather::Gather(const Plane* planes, unsigned count, std::uint8_t* dst) const {
  if (m_equivalent == 0 || planes == nullptr || count < m_parts.size()) return false;
  for (unsigned i = 0; i < m_parts.size(); ++i) {
    if (planes[i].data == nullptr || planes[i].bytes < MinimumPlaneBytes(i)) return false;
  }
  for (unsigned i = 0; i < m_parts.size(); ++i) {
    const Part& p = m_parts[i];
    libyuv::CopyPlane(planes[i].data, static_cast<int>(p.srcLine), dst + p.dstOffset, static_cast<int>(p.dstLine),
                      static_cast<int>(p.rowBytes), static_cast<int>(p.rows));
  }
  return true;
}

}  // namespace cameras::v4l2
