// Fuzzes the general converter's compressed formats (older webcams' own) with frames of any
// length and content: libv4lconvert's decoders must not read outside the frame's buffer.
#include "cameras/v4l2/frame_convert.h"
#include "cameras/v4l2/fuzz/fuzz_input.h"
#include "cameras/v4l2/fuzz/raw_formats.h"

#include <cstring>
#include <iterator>
#include <vector>

using namespace cameras::v4l2;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::RawFrameHeader h{};
  if (size < sizeof h) return 0;
  std::memcpy(&h, data, sizeof h);
  const std::uint32_t fourcc = fuzz::kCompressedFormats[h.format % std::size(fuzz::kCompressedFormats)];
  // Even sizes from 4 x 4 to 128 x 128, as the general converter takes them.
  const std::uint32_t width = (h.width % 63 + 2) * 2;
  const std::uint32_t height = (h.height % 63 + 2) * 2;
  FrameConverter converter;
  if (!converter.Configure({fourcc, width, height, 0, {}}, (h.depth & 1) ? 32 : 24)) {
    __builtin_trap();  // every even size of these formats is taken
  }
  // The frame in a buffer of exactly its length: a read past it shows.
  const std::vector<std::uint8_t> frame(data + sizeof h, data + size);
  std::vector<std::uint8_t> dib(converter.OutputBytes());
  converter.Convert(frame.data(), frame.size(), dib.data());
  return 0;
}
