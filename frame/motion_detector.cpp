#include "frame/motion_detector.h"

#include "frame/kernel_vectorize.h"

#include <cstring>

namespace frame {

namespace {

inline int AbsDiff(int a, int b) { return a > b ? a - b : b - a; }
inline int Max(int a, int b) { return a > b ? a : b; }

// Per pixel: mark = 0xFF when a channel moved by more than the threshold, else 0; then blue and
// green are masked off and red is forced to 255 for marked pixels. No branch per pixel.
TAVREL_VECTORIZE void MarkRow24(const BYTE* __restrict cur, const BYTE* __restrict prev, int width,
                                BYTE* __restrict out) {
  for (int x = 0; x < width; ++x) {
    const int b = cur[3 * x], g = cur[3 * x + 1], r = cur[3 * x + 2];
    const int d = Max(Max(AbsDiff(b, prev[3 * x]), AbsDiff(g, prev[3 * x + 1])), AbsDiff(r, prev[3 * x + 2]));
    const int mark = -static_cast<int>(d > kMotionThreshold);  // 0 or all ones
    out[3 * x] = static_cast<BYTE>(b & ~mark);
    out[3 * x + 1] = static_cast<BYTE>(g & ~mark);
    out[3 * x + 2] = static_cast<BYTE>(r | mark);
  }
}

TAVREL_VECTORIZE void MarkRow32(const BYTE* __restrict cur, const BYTE* __restrict prev, int width,
                                BYTE* __restrict out) {
  for (int x = 0; x < width; ++x) {
    const int b = cur[4 * x], g = cur[4 * x + 1], r = cur[4 * x + 2];
    const int d = Max(Max(AbsDiff(b, prev[4 * x]), AbsDiff(g, prev[4 * x + 1])), AbsDiff(r, prev[4 * x + 2]));
    const int mark = -static_cast<int>(d > kMotionThreshold);
    out[4 * x] = static_cast<BYTE>(b & ~mark);
    out[4 * x + 1] = static_cast<BYTE>(g & ~mark);
    out[4 * x + 2] = static_cast<BYTE>(r | mark);
    out[4 * x + 3] = cur[4 * x + 3];
  }
}

}  // namespace

void CMotionDetector::Run(const BYTE* src, BYTE* dst, const DibRows& g) {
  if (g.width <= 0 || g.rows <= 0 || (g.bytesPerPixel != 3 && g.bytesPerPixel != 4)) return;
  const std::size_t rowBytes = static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.bytesPerPixel);
  const std::size_t total = rowBytes * static_cast<std::size_t>(g.rows);
  const bool sameShape = m_hasPrevious && m_width == g.width && m_rows == g.rows && m_bytesPerPixel == g.bytesPerPixel;
  if (m_previous.size() != total) m_previous.resize(total);
  m_width = g.width;
  m_rows = g.rows;
  m_bytesPerPixel = g.bytesPerPixel;

  for (int y = 0; y < g.rows; ++y) {
    const BYTE* in = src + static_cast<std::size_t>(y) * g.stride;
    BYTE* out = dst + static_cast<std::size_t>(y) * g.stride;
    BYTE* previous = m_previous.data() + static_cast<std::size_t>(y) * rowBytes;
    if (!sameShape)
      std::memcpy(out, in, rowBytes);
    else if (g.bytesPerPixel == 3)
      MarkRow24(in, previous, g.width, out);
    else
      MarkRow32(in, previous, g.width, out);
    if (g.stride > rowBytes) std::memset(out + rowBytes, 0, g.stride - rowBytes);
    std::memcpy(previous, in, rowBytes);  // the row is hot in the cache now
  }
  m_hasPrevious = true;
}

}  // namespace frame
