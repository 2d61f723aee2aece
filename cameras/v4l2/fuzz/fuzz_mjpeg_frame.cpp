// Fuzzes MJPEG frame decoding: any bytes, taken as one camera frame of the size its own
// header claims (or another size), must decode or be refused, never read or write outside
// the buffers.
#include "cameras/v4l2/frame_convert.h"

#include <linux/videodev2.h>
#include <turbojpeg.h>

#include <cstdint>
#include <vector>

using cameras::v4l2::FrameConverter;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t control = data[0];
  // The frame sits in a buffer of exactly its size, so that ASan sees any overread.
  const std::vector<std::uint8_t> frame(data + 1, data + size);

  int width = 16, height = 16;
  static tjhandle header = tjInitDecompress();
  int subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(header, frame.data(), static_cast<unsigned long>(frame.size()), &width, &height, &subsampling,
                          &colorspace) != 0 ||
      width <= 0 || height <= 0) {
    width = 16;
    height = 16;
  }
  if (static_cast<long>(width) * height > 1L << 20) return 0;  // keep runs fast
  if (control & 2) width += 1 + (control >> 4);                // a frame of another size than negotiated

  FrameConverter converter;
  const int bits = (control & 1) ? 32 : 24;
  if (!converter.Configure(
          {V4L2_PIX_FMT_MJPEG, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 0, {}}, bits)) {
    return 0;
  }
  std::vector<std::uint8_t> dib(converter.OutputBytes());
  converter.Convert(frame.data(), frame.size(), dib.data());
  return 0;
}
