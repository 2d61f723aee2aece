#include "frame/packed_frame.h"

DWORD DefaultColorCount(WORD bitCount) {
  switch (bitCount) {
    case 1:
      return 2;
    case 4:
      return 16;
    case 8:
      return 256;
    default:
      return 0;
  }
}

DWORD ColorCount(const BITMAPINFOHEADER& header) {
  return header.biClrUsed != 0 ? header.biClrUsed : DefaultColorCount(header.biBitCount);
}

DWORD ColorCount(const BITMAPINFOHEADER* header) { return header ? ColorCount(*header) : 0; }

DWORD PackedImageBytes(const BITMAPINFOHEADER& header) {
  const std::uint64_t rows = header.biHeight < 0 ? -static_cast<std::int64_t>(header.biHeight) : header.biHeight;
  return static_cast<DWORD>(PackedRowBytes(header.biWidth, header.biBitCount) * rows);
}

DWORD PackedBitsOffset(const BITMAPINFOHEADER& header) { return header.biSize + 4 * ColorCount(header); }
