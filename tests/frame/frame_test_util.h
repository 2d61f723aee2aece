// Synthetic packed frames for the processing-mode tests: a BITMAPINFOHEADER followed by rows
// padded to 4 bytes, bottom-up, filled by a callback.
#pragma once

#include "frame/dib_rows.h"
#include "frame/packed_frame.h"
#include "platform/base/win_types.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace frame_test {

struct Bgr {
  BYTE b, g, r;
  friend bool operator==(const Bgr&, const Bgr&) = default;
};

class TestFrame {
 public:
  TestFrame(int width, int height, int bitCount) {
    BITMAPINFOHEADER h = MakeRgbHeader(width, height, static_cast<WORD>(bitCount));
    m_stride = frame::DibStride(width, bitCount);
    m_rows = height < 0 ? -height : height;
    h.biSizeImage = static_cast<DWORD>(m_stride * static_cast<std::size_t>(m_rows));
    m_bytes.assign(sizeof(h) + h.biSizeImage, 0);
    std::memcpy(m_bytes.data(), &h, sizeof(h));
  }

  BITMAPINFOHEADER* header() { return reinterpret_cast<BITMAPINFOHEADER*>(m_bytes.data()); }
  const BITMAPINFOHEADER& h() const { return *reinterpret_cast<const BITMAPINFOHEADER*>(m_bytes.data()); }
  BYTE* pixels() { return m_bytes.data() + sizeof(BITMAPINFOHEADER); }
  const BYTE* pixels() const { return m_bytes.data() + sizeof(BITMAPINFOHEADER); }
  int width() const { return h().biWidth; }
  int rows() const { return m_rows; }
  std::size_t stride() const { return m_stride; }
  int bytesPerPixel() const { return h().biBitCount / 8; }
  frame::DibRows geometry() const {
    frame::DibRows g;
    frame::GetDibRows(h(), &g);
    return g;
  }
  std::vector<BYTE>& bytes() { return m_bytes; }
  const std::vector<BYTE>& bytes() const { return m_bytes; }

  // Pixel (x, row) in storage order; only for 24 and 32 bits.
  BYTE* at(int x, int row) {
    return pixels() + static_cast<std::size_t>(row) * m_stride + static_cast<std::size_t>(x * bytesPerPixel());
  }
  Bgr get(int x, int row) const {
    const BYTE* p = pixels() + static_cast<std::size_t>(row) * m_stride + static_cast<std::size_t>(x * bytesPerPixel());
    return {p[0], p[1], p[2]};
  }
  void set(int x, int row, Bgr c) {
    BYTE* p = at(x, row);
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
  }
  void fill(const std::function<Bgr(int x, int row)>& colour) {
    for (int y = 0; y < m_rows; ++y)
      for (int x = 0; x < width(); ++x) set(x, y, colour(x, y));
  }

 private:
  std::vector<BYTE> m_bytes;
  std::size_t m_stride = 0;
  int m_rows = 0;
};

// The luma the edge image is computed from.
inline int Luma(Bgr c) { return (15 * c.b + 75 * c.g + 38 * c.r + 64) >> 7; }

// Straightforward Sobel with clamped coordinates, written independently of the kernel's rolling
// rows, to compare against: min(255, |Gx| + |Gy|) of the luma at (x, row).
inline int ReferenceMagnitude(const TestFrame& f, int x, int y) {
  auto l = [&](int xx, int yy) {
    xx = std::clamp(xx, 0, f.width() - 1);
    yy = std::clamp(yy, 0, f.rows() - 1);
    return Luma(f.get(xx, yy));
  };
  const int gx =
      (l(x + 1, y - 1) + 2 * l(x + 1, y) + l(x + 1, y + 1)) - (l(x - 1, y - 1) + 2 * l(x - 1, y) + l(x - 1, y + 1));
  const int gy =
      (l(x - 1, y + 1) + 2 * l(x, y + 1) + l(x + 1, y + 1)) - (l(x - 1, y - 1) + 2 * l(x, y - 1) + l(x + 1, y - 1));
  return std::min(255, std::abs(gx) + std::abs(gy));
}

// Noise everywhere after the header (padding and fourth bytes included).
template <typename Rng>
void FillNoise(TestFrame& f, Rng& rng) {
  for (std::size_t i = sizeof(BITMAPINFOHEADER); i < f.bytes().size(); ++i) f.bytes()[i] = rng.next();
}

// A small deterministic generator, so that "random" frames are the same on every run.
class Lcg {
 public:
  explicit Lcg(unsigned seed) : m_state(seed) {}
  BYTE next() {
    m_state = m_state * 1664525u + 1013904223u;
    return static_cast<BYTE>(m_state >> 24);
  }

 private:
  unsigned m_state;
};

}  // namespace frame_test
