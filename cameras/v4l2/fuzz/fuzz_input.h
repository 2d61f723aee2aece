// How the raw-frame fuzzer reads its input: a 6-byte header, then the frame.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cameras::v4l2::fuzz {

struct RawFrameHeader {
  std::uint8_t format;   // index into kRawFormats, modulo its size
  std::uint8_t width;    // 1..64 after "% 64 + 1"
  std::uint8_t height;   // 1..64 after "% 64 + 1"
  std::uint8_t padding;  // extra line bytes, 0..15 after "% 16"
  std::uint8_t depth;    // bit 0: 32 bits instead of 24
  std::uint8_t spare;    // the colour encoding: bits 0-1 the matrix, bit 2 full range
};
static_assert(sizeof(RawFrameHeader) == 6);

}  // namespace cameras::v4l2::fuzz
