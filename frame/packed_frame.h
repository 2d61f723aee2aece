// Packed frames: one contiguous block holding a BITMAPINFOHEADER, then the colour table (RGBQUAD
// entries, if any), then the pixel rows, bottom row first for a positive height. Capture
// buffers, the picture's conversions, BMP files and the clipboard all use this layout.
//
// These helpers only describe the layout; where a reader takes the rows to start is its own
// rule (the picture, for one, skips exactly 4 x biClrUsed bytes of colour table).
#pragma once

#include "platform/base/dib_layout.h"
#include "platform/base/win_types.h"

// The colour-table entries a depth implies: 2, 16 or 256 for 1, 4 or 8 bits per pixel, else 0.
DWORD DefaultColorCount(WORD bitCount);

// The header of an uncompressed (BI_RGB) frame: size 40, one plane, every other field 0.
inline constexpr BITMAPINFOHEADER MakeRgbHeader(LONG width, LONG height, WORD bitCount) {
  BITMAPINFOHEADER h{};
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = bitCount;
  h.biCompression = BI_RGB;
  return h;
}

// The number of colour-table entries of a packed frame: biClrUsed when non-zero, else the
// depth's default count.
DWORD ColorCount(const BITMAPINFOHEADER& header);
DWORD ColorCount(const BITMAPINFOHEADER* header);  // 0 for null

// The bytes of one row of `width` pixels at `bitCount` bits per pixel, padded to 4 bytes.
inline constexpr DWORD PackedRowBytes(LONG width, WORD bitCount) {
  return static_cast<DWORD>(platform::base::DibRowBytes(width, bitCount));
}

// The bytes of all rows: row bytes times |biHeight|.
DWORD PackedImageBytes(const BITMAPINFOHEADER& header);

// The offset of the first row in the usual packed-DIB layout: biSize + 4 x ColorCount.
DWORD PackedBitsOffset(const BITMAPINFOHEADER& header);
