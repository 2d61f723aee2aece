/*
 * Derives a packed frame's colour-table length and, from it, where the rows start: a 40-byte
 * header at 8 bits with biClrUsed 0 means 256 entries, so 40 + 4 x 256 = 1064.
 */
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
  return static_cast<DWORD>(platform::base::DibImageBytes(header));
}

DWORD PackedBitsOffset(const BITMAPINFOHEADER& header) { return header.biSize + 4 * ColorCount(header); }
