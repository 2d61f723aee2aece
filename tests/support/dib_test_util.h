// Building DIBs and packed frames for tests, and reading their pixels in picture coordinates.
#pragma once

#include "frame/packed_frame.h"
#include "platform/base/win_types.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace testutil {

inline int RowBytes(int width, int bits) { return ((width * bits + 31) / 32) * 4; }

// A packed frame: header, `colors` table entries, rows. Pixels are random bytes from `seed`
// (for 16-bit rows the unused top bit is cleared); indexed pixels stay below `colors`.
inline std::vector<BYTE> MakePackedFrame(int width, int height, int bits, int colors = 0, unsigned seed = 1,
                                         DWORD compression = BI_RGB) {
  const int rows = height < 0 ? -height : height;
  const int stride = RowBytes(width, bits);
  // Never shorter than the header, so that GCC at -O3 can see the block is not empty (it warns
  // of a null data pointer otherwise).
  const std::size_t size =
      sizeof(BITMAPINFOHEADER) + 4 * static_cast<std::size_t>(colors) + static_cast<std::size_t>(stride) * rows;
  std::vector<BYTE> frame(std::max(size, sizeof(BITMAPINFOHEADER)));
  BITMAPINFOHEADER h = MakeRgbHeader(width, height, static_cast<WORD>(bits));
  h.biCompression = compression;
  h.biClrUsed = static_cast<DWORD>(colors);
  std::memcpy(frame.data(), &h, sizeof h);
  std::mt19937 random(seed);
  BYTE* table = frame.data() + sizeof h;
  for (int i = 0; i < colors * 4; ++i) table[i] = static_cast<BYTE>(random());
  BYTE* pixels = table + 4 * colors;
  for (int y = 0; y < rows; ++y) {
    BYTE* row = pixels + static_cast<std::size_t>(y) * stride;
    if (bits <= 8) {
      const int perByte = 8 / bits;
      std::memset(row, 0, static_cast<std::size_t>(stride));
      for (int x = 0; x < width; ++x) {
        const int index = static_cast<int>(random() % static_cast<unsigned>(colors));
        const int shift = (perByte - 1 - x % perByte) * bits;
        row[x / perByte] = static_cast<BYTE>(row[x / perByte] | (index << shift));
      }
    } else {
      for (int i = 0; i < width * bits / 8; ++i) row[i] = static_cast<BYTE>(random());
      if (bits == 16) {
        for (int x = 0; x < width; ++x) row[2 * x + 1] &= 0x7F;
      }
    }
  }
  return frame;
}

inline const BITMAPINFOHEADER& Header(const std::vector<BYTE>& frame) {
  return *reinterpret_cast<const BITMAPINFOHEADER*>(frame.data());
}

// Bytes of pixel (x, y), y counted from the top of the picture, in a DIB whose rows start at
// `pixels`.
inline const BYTE* PixelAt(const BITMAPINFOHEADER& h, const BYTE* pixels, int x, int y) {
  const int rows = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  const int stored = h.biHeight < 0 ? y : rows - 1 - y;
  return pixels + static_cast<std::size_t>(stored) * RowBytes(h.biWidth, h.biBitCount) + x * h.biBitCount / 8;
}

// The colour of pixel (x, y) as 0x00RRGGBB, decoding indexed and 5-5-5 pixels.
inline std::uint32_t ColorAt(const BITMAPINFOHEADER& h, const BYTE* table, const BYTE* pixels, int x, int y) {
  const int rows = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  const int stored = h.biHeight < 0 ? y : rows - 1 - y;
  const BYTE* row = pixels + static_cast<std::size_t>(stored) * RowBytes(h.biWidth, h.biBitCount);
  auto rgb = [](int r, int g, int b) { return static_cast<std::uint32_t>((r << 16) | (g << 8) | b); };
  switch (h.biBitCount) {
    case 1:
    case 4:
    case 8: {
      const int perByte = 8 / h.biBitCount;
      const int shift = (perByte - 1 - x % perByte) * h.biBitCount;
      const int index = (row[x / perByte] >> shift) & ((1 << h.biBitCount) - 1);
      const BYTE* q = table + 4 * index;
      return rgb(q[2], q[1], q[0]);
    }
    case 16: {
      const int v = row[2 * x] | (row[2 * x + 1] << 8);
      auto e = [](int c) { return (c << 3) | (c >> 2); };
      return rgb(e((v >> 10) & 31), e((v >> 5) & 31), e(v & 31));
    }
    default: {
      const BYTE* p = row + x * h.biBitCount / 8;
      return rgb(p[2], p[1], p[0]);
    }
  }
}

}  // namespace testutil
