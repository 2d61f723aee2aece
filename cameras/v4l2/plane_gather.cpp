/*
 * Copies the separately buffered planes of a multi-planar frame into one contiguous buffer.
 * Configure turns the format's table row and the device's line lengths into a list of copy steps,
 * which MinimumPlaneBytes and Gather then read. Configure must therefore succeed before Gather
 * copies anything, and the destination must hold GatheredBytes().
 */
#include "cameras/v4l2/plane_gather.h"

#include "cameras/v4l2/pixel_format.h"

#include <libyuv/planar_functions.h>

#include <algorithm>
#include <limits>

namespace cameras::v4l2 {

std::uint32_t SinglePlaneEquivalent(std::uint32_t fourcc) {
  const PixelLayout* row = FindLayout(fourcc);
  return row != nullptr ? row->gatheredAs : 0;
}

bool PlaneGather::Configure(std::uint32_t fourcc, std::uint32_t width, std::uint32_t height,
                            const std::vector<std::uint32_t>& planeLines) {
  // Cleared first, so that after a failed call Gather refuses frames instead of using the previous
  // format's steps.
  m_equivalent = 0;
  m_parts.clear();
  const std::uint32_t equivalent = SinglePlaneEquivalent(fourcc);
  if (equivalent == 0 || width == 0 || height == 0 || width > 16384 || height > 16384) {
    return false;
  }
  // The row exists here: a nonzero equivalent came from it.
  const PlaneLayout& layout = FindLayout(fourcc)->planes;
  const bool swap = FindLayout(fourcc)->gatherSwapsChroma;
  const std::size_t w = width;
  const std::size_t h = height;
  const std::size_t cw = (w + 1) / 2;  // chroma samples per row of 4:2:x
  const bool is444 = layout.chromaXShift == 0;
  // For 5 x 5 NV12M, cw is 3 and line is 6: 30 luma bytes, then 3 chroma rows of 6, 48 in all. The
  // sixth byte of each luma row is never written.
  const std::size_t line = is444 ? w : 2 * cw;  // the gathered luma line: 4:2:x widths made even
  const std::size_t chromaRows = layout.chromaYShift != 0 ? (h + 1) / 2 : h;
  std::vector<Part> parts;
  parts.push_back({0, w, h, 0, line});
  if (layout.chromaPlanes == 1) {
    // Cb Cr pairs: one plane after the luma plane, as long a line.
    parts.push_back({0, 2 * cw, chromaRows, line * h, line});
  } else {
    // Two chroma planes, in the gathered format's order (the device's, unless it swaps them).
    const std::size_t chromaLine = is444 ? w : cw;
    const std::size_t first = line * h;
    const std::size_t second = first + chromaLine * chromaRows;
    // Parts stay in device order; only the destination offsets trade places.
    parts.push_back({0, chromaLine, chromaRows, swap ? second : first, chromaLine});
    parts.push_back({0, chromaLine, chromaRows, swap ? first : second, chromaLine});
  }
  if (planeLines.size() != parts.size()) return false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::size_t srcLine = planeLines[i] != 0 ? planeLines[i] : parts[i].rowBytes;
    // The upper bound keeps the stride within the int that CopyPlane takes.
    if (srcLine < parts[i].rowBytes || srcLine > static_cast<std::size_t>(std::numeric_limits<int>::max() / 2)) {
      return false;
    }
    parts[i].srcLine = srcLine;
  }
  std::size_t end = 0;
  // With swapped chroma the last part does not end the buffer, hence the maximum.
  for (const Part& p : parts) end = std::max(end, p.dstOffset + p.dstLine * p.rows);
  m_parts = std::move(parts);
  m_equivalent = equivalent;
  m_line = static_cast<std::uint32_t>(line);
  m_gathered = end;
  return true;
}

std::size_t PlaneGather::MinimumPlaneBytes(unsigned i) const {
  if (i >= m_parts.size()) return 0;
  const Part& p = m_parts[i];
  // Configure rejects a zero height, so rows is at least 1 and the subtraction cannot wrap.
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
