#include "frame/edge_detector.h"

#include "frame/kernel_vectorize.h"

#include <cstring>

namespace frame {

namespace {

// Luma weights in 1/256 (BT.601: 0.114 B + 0.587 G + 0.299 R); they add up to 256, so white stays 255.
constexpr int kWeightB = 29;
constexpr int kWeightG = 150;
constexpr int kWeightR = 77;

TAVREL_VECTORIZE void Luma24(const BYTE* __restrict src, int width, BYTE* __restrict luma) {
  for (int x = 0; x < width; ++x) {
    const int b = src[3 * x], g = src[3 * x + 1], r = src[3 * x + 2];
    luma[x] = static_cast<BYTE>((kWeightB * b + kWeightG * g + kWeightR * r + 128) >> 8);
  }
}

TAVREL_VECTORIZE void Luma32(const BYTE* __restrict src, int width, BYTE* __restrict luma) {
  for (int x = 0; x < width; ++x) {
    const int b = src[4 * x], g = src[4 * x + 1], r = src[4 * x + 2];
    luma[x] = static_cast<BYTE>((kWeightB * b + kWeightG * g + kWeightR * r + 128) >> 8);
  }
}

// One row of |Gx| + |Gy| from three luma rows that each have one valid pixel before x = 0 and
// one after x = width - 1.
TAVREL_VECTORIZE void SobelRow(const BYTE* __restrict p, const BYTE* __restrict c, const BYTE* __restrict n,
                               int width, BYTE* __restrict magnitude) {
  for (int x = 0; x < width; ++x) {
    const int gx = (p[x + 1] - p[x - 1]) + 2 * (c[x + 1] - c[x - 1]) + (n[x + 1] - n[x - 1]);
    const int gy = (n[x - 1] + 2 * n[x] + n[x + 1]) - (p[x - 1] + 2 * p[x] + p[x + 1]);
    const int ax = gx < 0 ? -gx : gx;
    const int ay = gy < 0 ? -gy : gy;
    const int m = ax + ay;
    magnitude[x] = static_cast<BYTE>(m < 255 ? m : 255);
  }
}

TAVREL_VECTORIZE void Grey24(const BYTE* __restrict magnitude, int width, BYTE* __restrict dst) {
  for (int x = 0; x < width; ++x) {
    const BYTE g = magnitude[x];
    dst[3 * x] = g;
    dst[3 * x + 1] = g;
    dst[3 * x + 2] = g;
  }
}

TAVREL_VECTORIZE void Grey32(const BYTE* __restrict magnitude, int width, BYTE* __restrict dst) {
  for (int x = 0; x < width; ++x) {
    const std::uint32_t g = magnitude[x];
    const std::uint32_t pixel = g | (g << 8) | (g << 16);
    std::memcpy(dst + 4 * x, &pixel, 4);  // little-endian: B, G, R, 0
  }
}

}  // namespace

void CEdgeDetector::LumaRow(const BYTE* src, int width, int bytesPerPixel, BYTE* luma) {
  // luma[0] and luma[width + 1] repeat the first and last pixel.
  if (bytesPerPixel == 3)
    Luma24(src, width, luma + 1);
  else
    Luma32(src, width, luma + 1);
  luma[0] = luma[1];
  luma[width + 1] = luma[width];
}

void CEdgeDetector::Run(const BYTE* src, BYTE* dst, const DibRows& g) {
  if (g.width <= 0 || g.rows <= 0 || (g.bytesPerPixel != 3 && g.bytesPerPixel != 4)) return;
  const std::size_t lumaStride = static_cast<std::size_t>(g.width) + 2;
  if (m_luma.size() < 3 * lumaStride) m_luma.resize(3 * lumaStride);
  if (m_magnitude.size() < static_cast<std::size_t>(g.width)) m_magnitude.resize(static_cast<std::size_t>(g.width));
  BYTE* buffers[3] = {m_luma.data(), m_luma.data() + lumaStride, m_luma.data() + 2 * lumaStride};
  const std::size_t rowBytes = static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.bytesPerPixel);

  // The rows above the first and below the last repeat them.
  BYTE* prev = buffers[0];
  LumaRow(src, g.width, g.bytesPerPixel, prev);
  BYTE* cur = prev;
  BYTE* next = cur;
  if (g.rows > 1) {
    next = buffers[1];
    LumaRow(src + g.stride, g.width, g.bytesPerPixel, next);
  }
  for (int y = 0; y < g.rows; ++y) {
    BYTE* out = dst + static_cast<std::size_t>(y) * g.stride;
    SobelRow(prev + 1, cur + 1, next + 1, g.width, m_magnitude.data());
    if (g.bytesPerPixel == 3)
      Grey24(m_magnitude.data(), g.width, out);
    else
      Grey32(m_magnitude.data(), g.width, out);
    if (g.stride > rowBytes) std::memset(out + rowBytes, 0, g.stride - rowBytes);

    prev = cur;
    cur = next;
    if (y + 2 < g.rows) {
      BYTE* spare = buffers[0];
      for (BYTE* b : buffers)
        if (b != prev && b != cur) spare = b;
      LumaRow(src + static_cast<std::size_t>(y + 2) * g.stride, g.width, g.bytesPerPixel, spare);
      next = spare;
    }
  }
}

}  // namespace frame
