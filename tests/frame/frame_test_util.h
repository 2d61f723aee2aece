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
    stride_ = frame::DibStride(width, bitCount);
    rows_ = height < 0 ? -height : height;
    h.biSizeImage = static_cast<DWORD>(stride_ * static_cast<std::size_t>(rows_));
    bytes_.assign(sizeof(h) + h.biSizeImage, 0);
    std::memcpy(bytes_.data(), &h, sizeof(h));
  }

  BITMAPINFOHEADER* header() { return reinterpret_cast<BITMAPINFOHEADER*>(bytes_.data()); }
  const BITMAPINFOHEADER& h() const { return *reinterpret_cast<const BITMAPINFOHEADER*>(bytes_.data()); }
  BYTE* pixels() { return bytes_.data() + sizeof(BITMAPINFOHEADER); }
  const BYTE* pixels() const { return bytes_.data() + sizeof(BITMAPINFOHEADER); }
  int width() const { return h().biWidth; }
  int rows() const { return rows_; }
  std::size_t stride() const { return stride_; }
  int bytesPerPixel() const { return h().biBitCount / 8; }
  frame::DibRows geometry() const {
    frame::DibRows g;
    frame::GetDibRows(h(), &g);
    return g;
  }
  std::vector<BYTE>& bytes() { return bytes_; }
  const std::vector<BYTE>& bytes() const { return bytes_; }

  // Pixel (x, row) in storage order; only for 24 and 32 bits.
  BYTE* at(int x, int row) {
    return pixels() + static_cast<std::size_t>(row) * stride_ + static_cast<std::size_t>(x * bytesPerPixel());
  }
  Bgr get(int x, int row) const {
    const BYTE* p = pixels() + static_cast<std::size_t>(row) * stride_ + static_cast<std::size_t>(x * bytesPerPixel());
    return {p[0], p[1], p[2]};
  }
  void set(int x, int row, Bgr c) {
    BYTE* p = at(x, row);
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
  }
  void fill(const std::function<Bgr(int x, int row)>& colour) {
    for (int y = 0; y < rows_; ++y)
      for (int x = 0; x < width(); ++x) set(x, y, colour(x, y));
  }

 private:
  std::vector<BYTE> bytes_;
  std::size_t stride_ = 0;
  int rows_ = 0;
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
  explicit Lcg(unsigned seed) : state_(seed) {}
  BYTE next() {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<BYTE>(state_ >> 24);
  }

 private:
  unsigned state_;
};

}  // namespace frame_test
