// Writes starting inputs for the fuzzers:
// usage: tavrel_v4l2_fuzz_seeds MJPEG_DIR RAW_DIR [COMPRESSED_DIR].
// JPEG frames of several sizes and subsamplings (libjpeg-turbo's encoder), a small frame of
// every raw format, and short frames of the general converter's compressed formats.
#include "cameras/v4l2/frame_convert.h"
#include "cameras/v4l2/fuzz/fuzz_input.h"
#include "cameras/v4l2/fuzz/raw_formats.h"
#include "cameras/v4l2/pixel_format.h"

#include <turbojpeg.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A path that cannot be opened needs no check of its own: the stream keeps its fail bit through
// write, so the final state covers opening and writing alike.
bool Write(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s MJPEG_DIR RAW_DIR [COMPRESSED_DIR]\n", argv[0]);
    return 2;
  }
  const std::string mjpegDir = argv[1];
  const std::string rawDir = argv[2];
  tjhandle tj = tjInitCompress();
  struct Seed {
    int width, height, subsampling, flags;
  };
  // 33 x 17 at 4:2:0 is no whole number of 16 x 16 MCUs and needs 3 x 2 of them with padding, and
  // 10 x 6 grey does not fill its 8 x 8 blocks, so partial edges are covered as well as aligned
  // sizes.
  const Seed seeds[] = {{16, 16, TJSAMP_444, 0},
                        {33, 17, TJSAMP_420, 0},
                        {64, 48, TJSAMP_422, 0},
                        {10, 6, TJSAMP_GRAY, 0},
                        {40, 24, TJSAMP_420, TJFLAG_PROGRESSIVE}};
  int n = 0;
  for (const Seed& s : seeds) {
    std::vector<unsigned char> rgb(static_cast<std::size_t>(s.width) * s.height * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<unsigned char>(i * 37 % 251);
    // A null buffer and size 0 let TurboJPEG allocate the output, which is why tjFree releases it.
    // The 0 after the width means rows without padding.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    if (tjCompress2(tj, rgb.data(), s.width, 0, s.height, TJPF_RGB, &jpeg, &size, s.subsampling, 85, s.flags) != 0) {
      std::fprintf(stderr, "tjCompress2: %s\n", tjGetErrorStr2(tj));
      tjDestroy(tj);
      return 1;
    }
    // One byte, alternately 0 and 1, goes ahead of the JPEG data. n is still this seed's number
    // here; building the file name advances it.
    std::vector<unsigned char> input{static_cast<unsigned char>(n & 1)};
    input.insert(input.end(), jpeg, jpeg + size);
    tjFree(jpeg);
    if (!Write(mjpegDir + "/seed" + std::to_string(n++) + ".bin", input)) return 1;
  }
  tjDestroy(tj);

  for (std::size_t f = 0; f < std::size(cameras::v4l2::fuzz::kRawFormats); ++f) {
    const std::uint32_t fourcc = cameras::v4l2::fuzz::kRawFormats[f];
    const cameras::v4l2::fuzz::RawFrameHeader h{static_cast<std::uint8_t>(f),     9, 5, 3,
                                                static_cast<std::uint8_t>(f & 1), 0};
    // Must stay the same arithmetic as in fuzz_raw_frame.cpp, or the fuzzer reads another geometry
    // from the header than the frame was built for. Here 9 gives width 10, 5 gives height 6, and 3
    // adds three bytes to each line.
    const std::uint32_t width = h.width % 64 + 1, height = h.height % 64 + 1;
    const std::size_t line = cameras::v4l2::fuzz::ShortestLine(fourcc, width) + h.padding % 16;
    cameras::v4l2::FrameConverter converter;
    if (!converter.Configure({fourcc, width, height, static_cast<std::uint32_t>(line), {}}, 24)) {
      continue;  // a size this format does not take (10-bit packed Bayer wants groups of 4)
    }
    // Known only once Configure has succeeded. A frame of exactly this length is the shortest that
    // the fuzzer does not expect to be refused as short.
    const std::size_t bytes = converter.MinimumInputBytes();
    std::vector<unsigned char> input(sizeof h + bytes);
    std::memcpy(input.data(), &h, sizeof h);
    for (std::size_t i = sizeof h; i < input.size(); ++i) input[i] = static_cast<unsigned char>(i * 13);
    if (!Write(rawDir + "/" + cameras::v4l2::FourccToString(fourcc) + ".bin", input)) return 1;
  }
  if (argc == 4) {
    for (std::size_t f = 0; f < std::size(cameras::v4l2::fuzz::kCompressedFormats); ++f) {
      const cameras::v4l2::fuzz::RawFrameHeader h{static_cast<std::uint8_t>(f), 15, 11, 0, 0, 0};
      // GeneralConverter asks only one byte of a compressed frame, so a fixed 600 will do and no
      // geometry is worked out here.
      std::vector<unsigned char> input(sizeof h + 600);
      std::memcpy(input.data(), &h, sizeof h);
      for (std::size_t i = sizeof h; i < input.size(); ++i) input[i] = static_cast<unsigned char>(i * 29);
      const std::uint32_t fourcc = cameras::v4l2::fuzz::kCompressedFormats[f];
      if (!Write(std::string(argv[3]) + "/" + cameras::v4l2::FourccToString(fourcc) + ".bin", input)) {
        return 1;
      }
    }
  }
  return 0;
}
