// Row geometry of an uncompressed DIB held in a packed frame, as the image kernels of the
// processing modes read it: the pixel rows start after the header and the colour table
// (biSize + 4 * biClrUsed bytes after the frame start, the same place the picture loads them
// from) and follow each other at a stride padded to 4 bytes. Bottom-up and top-down frames both
// have |biHeight| stored rows; the kernels treat rows in storage order.
#pragma once

#include "platform/base/dib_layout.h"
#include "platform/base/win_types.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace frame {

struct DibRows {
  std::size_t pixelOffset = 0;  // from the start of the packed frame to the first stored row
  int width = 0;                // pixels per row
  int rows = 0;                 // stored rows, |biHeight|
  std::size_t stride = 0;       // bytes from one stored row to the next, padded to 4
  int bytesPerPixel = 0;        // 3 or 4
  std::size_t PixelBytes() const { return stride * static_cast<std::size_t>(rows); }
  std::size_t FrameBytes() const { return pixelOffset + PixelBytes(); }
};

// The largest frame side the kernels accept; far beyond any capture format, it keeps every size
// computation well inside 64 bits and every buffer at a sane size.
inline constexpr int kMaxKernelSide = 16384;
// The largest header the kernels accept (the biggest standard one, BITMAPV5HEADER, has 124 bytes).
inline constexpr DWORD kMaxHeaderBytes = 1024;

// Stride of a DIB row of `width` pixels at `bitCount` bits per pixel, padded to 4 bytes.
inline constexpr std::size_t DibStride(int width, int bitCount) {
  return platform::base::DibRowBytes(width, static_cast<std::uint64_t>(bitCount));
}

// The row geometry of a 24- or 32-bit BI_RGB frame. Returns false for anything else (other depths,
// compressed frames, empty or absurd sizes), which the kernels leave alone.
inline bool GetDibRows(const BITMAPINFOHEADER& header, DibRows* out) {
  if (header.biCompression != BI_RGB) return false;
  if (header.biBitCount != 24 && header.biBitCount != 32) return false;
  if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biSize > kMaxHeaderBytes) return false;
  const long long height = header.biHeight;
  const long long rows = height < 0 ? -height : height;
  if (header.biWidth <= 0 || header.biWidth > kMaxKernelSide || rows == 0 || rows > kMaxKernelSide) return false;
  if (header.biClrUsed > 256) return false;
  out->pixelOffset = static_cast<std::size_t>(header.biSize) + 4u * static_cast<std::size_t>(header.biClrUsed);
  out->width = header.biWidth;
  out->rows = static_cast<int>(rows);
  out->stride = DibStride(header.biWidth, header.biBitCount);
  out->bytesPerPixel = header.biBitCount / 8;
  return true;
}

}  // namespace frame
