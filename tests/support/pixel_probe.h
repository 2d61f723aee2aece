// Reading pixels of bottom-up BI_RGB frames in tests.
#pragma once

#include "platform/base/win_types.h"

#include <cstddef>
#include <ostream>

namespace capture_test {

struct Rgb {
  int r, g, b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
  }
};

inline std::size_t Stride(int width, int bits) { return (static_cast<std::size_t>(width) * bits + 31) / 32 * 4; }

// The colour at column x of row y counted from the top of the picture. 16-bit pixels come back
// with each 5-bit component widened by << 3.
inline Rgb PixelAt(const BYTE* pixels, int width, int height, int bits, int x, int y) {
  const BYTE* row = pixels + static_cast<std::size_t>(height - 1 - y) * Stride(width, bits);
  switch (bits) {
    case 16: {
      const unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
      return {static_cast<int>((v >> 10) & 31) << 3, static_cast<int>((v >> 5) & 31) << 3,
              static_cast<int>(v & 31) << 3};
    }
    case 32:
      return {row[4 * x + 2], row[4 * x + 1], row[4 * x]};
    default:
      return {row[3 * x + 2], row[3 * x + 1], row[3 * x]};
  }
}

// What a colour becomes after storing it at `bits` per pixel.
inline Rgb Stored(Rgb c, int bits) {
  if (bits != 16) return c;
  return {(c.r >> 3) << 3, (c.g >> 3) << 3, (c.b >> 3) << 3};
}

}  // namespace capture_test
