// The byte layout of an uncompressed DIB: the bytes of a row and of the image, and the header
// read from the start of a block. Every part that sizes DIB rows uses these, in 64 bits, so that
// no width and depth a header can hold overflows.
#pragma once

#include "platform/base/win_types.h"

#include <cstdint>
#include <cstring>

namespace platform::base {

// Bytes of one row of `width` pixels at `bitCount` bits per pixel, padded to a multiple of 4
// bytes. A negative width counts as 0.
inline constexpr std::uint64_t DibRowBytes(std::int64_t width, std::uint64_t bitCount) {
  const std::uint64_t pixels = width < 0 ? 0 : static_cast<std::uint64_t>(width);
  return (pixels * bitCount + 31) / 32 * 4;
}

// Bytes of all the rows a header describes, bottom-up or top-down: row bytes times |biHeight|.
inline constexpr std::uint64_t DibImageBytes(const BITMAPINFOHEADER& header) {
  const std::int64_t height = header.biHeight;
  return DibRowBytes(header.biWidth, header.biBitCount) * static_cast<std::uint64_t>(height < 0 ? -height : height);
}

// The header at the start of `block`, which holds at least sizeof(BITMAPINFOHEADER) bytes at any
// alignment.
inline BITMAPINFOHEADER ReadDibHeader(const void* block) {
  BITMAPINFOHEADER header;
  std::memcpy(&header, block, sizeof header);
  return header;
}

}  // namespace platform::base
