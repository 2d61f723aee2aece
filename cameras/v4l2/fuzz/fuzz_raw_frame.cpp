// Fuzzes the uncompressed conversions with frames of any length: a short frame must be
// refused, and no conversion may read outside the frame or write outside the DIB.
#include "cameras/v4l2/frame_convert.h"
#include "cameras/v4l2/fuzz/fuzz_input.h"
#include "cameras/v4l2/fuzz/raw_formats.h"

#include <cstring>
#include <iterator>
#include <vector>

using namespace cameras::v4l2;

namespace {

// The spare header byte picks the colour encoding: bits 0-1 the matrix, bit 2 the range.
ColourEncoding Encoding(std::uint8_t spare) {
  static constexpr YcbcrMatrix kMatrices[] = {YcbcrMatrix::kBt601, YcbcrMatrix::kBt709, YcbcrMatrix::kBt2020,
                                              YcbcrMatrix::kBt709};
  ColourEncoding e;
  e.matrix = kMatrices[spare & 3];
  e.fullRange = (spare & 4) != 0;
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::RawFrameHeader h{};
  if (size < sizeof h) return 0;
  std::memcpy(&h, data, sizeof h);
  const std::uint32_t fourcc = fuzz::kRawFormats[h.format % std::size(fuzz::kRawFormats)];
  const std::uint32_t width = h.width % 64 + 1;
  const std::uint32_t height = h.height % 64 + 1;
  const std::size_t shortest = fuzz::ShortestLine(fourcc, width);
  const auto line = static_cast<std::uint32_t>(shortest + h.padding % 16);
  FrameConverter converter;
  if (!converter.Configure({fourcc, width, height, line, Encoding(h.spare)}, (h.depth & 1) ? 32 : 24)) {
    return 0;
  }
  const std::vector<std::uint8_t> frame(data + sizeof h, data + size);
  std::vector<std::uint8_t> dib(converter.OutputBytes());
  const ConvertResult r = converter.Convert(frame.data(), frame.size(), dib.data());
  // The converter must refuse exactly the frames shorter than it needs.
  if ((r == ConvertResult::kShortBuffer) != (frame.size() < converter.MinimumInputBytes())) {
    __builtin_trap();
  }
  return 0;
}
