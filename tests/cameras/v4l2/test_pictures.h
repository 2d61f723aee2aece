// Small hand-made pictures and encoders that write them in a V4L2 source format, for the
// conversion tests. The encoders follow the byte layouts of the V4L2 pixel-format tables
// and the Y'CbCr equations of BT.601, BT.709 and BT.2020 (limited or full range),
// independently of the code under test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavrel_test {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};

// A picture whose colour is constant over 2x2 blocks, so that 4:2:0 and 4:2:2 chroma
// subsampling loses nothing. Row 0 is the top.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;
  Rgb At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// The Y'CbCr equations of one standard: E'Y = Kr R' + (1 - Kr - Kb) G' + Kb B',
// E'Cb = (B' - E'Y) / (2 (1 - Kb)), E'Cr = (R' - E'Y) / (2 (1 - Kr)); limited range stores
// Y' = 16 + 219 E'Y and C = 128 + 224 E'C, full range Y' = 255 E'Y and C = 128 + 255 E'C.
struct YcbcrEquations {
  double kr = 0.299;
  double kb = 0.114;
  bool fullRange = false;
};
inline constexpr YcbcrEquations kBt601Limited{0.299, 0.114, false};
inline constexpr YcbcrEquations kBt601Full{0.299, 0.114, true};
inline constexpr YcbcrEquations kBt709Limited{0.2126, 0.0722, false};
inline constexpr YcbcrEquations kBt709Full{0.2126, 0.0722, true};
inline constexpr YcbcrEquations kBt2020Limited{0.2627, 0.0593, false};
inline constexpr YcbcrEquations kBt2020Full{0.2627, 0.0593, true};

struct Ycbcr {
  std::uint8_t y, u, v;
};
Ycbcr ToYcbcr(Rgb c, const YcbcrEquations& eq = kBt601Limited);
// The inverse, rounded and clamped to 0..255.
Rgb FromYcbcr(Ycbcr c, const YcbcrEquations& eq = kBt601Limited);

// A sample of `bits` bits widened to 8 by repeating its bits (what a driver documents for
// samples of fewer bits: 0 stays 0, the largest value becomes 255).
int Widened(int sample, int bits);

// R'G'B' to HSV and back, by the hexcone model's equations: V the largest sample, S the
// spread over it (0..255), the hue stored as 2 degrees a step (V4L2_HSV_ENC_180) or in 256
// steps for the circle (V4L2_HSV_ENC_256). {h, s, v}.
struct Hsv {
  int h, s, v;
};
Hsv ToHsv(Rgb c, bool hue256);
Rgb FromHsv(Hsv c, bool hue256);

// `grey` makes every colour a shade of grey (for the GREY format).
Picture MakeBlockPicture(int width, int height, bool grey = false);

struct EncodedFrame {
  std::vector<std::uint8_t> bytes;  // the whole buffer, padding included
  std::size_t endOfPixels = 0;      // one past the last byte that holds pixel data
  std::uint32_t bytesPerLine = 0;
};

// Writes `picture` in `fourcc` with lines of `bytesPerLine` bytes (0: no padding); padding
// bytes get a marker value. Planar formats use half the line length for chroma planes.
// `limitedGrey` writes GREY samples as 16..235; `eq` is the Y'CbCr encoding.
EncodedFrame EncodeFrame(std::uint32_t fourcc, const Picture& picture, std::uint32_t bytesPerLine,
                         bool limitedGrey = false, const YcbcrEquations& eq = kBt601Limited);

// A baseline 4:4:4 JPEG of `picture` at the given quality (libjpeg-turbo's encoder).
std::vector<std::uint8_t> EncodeJpeg(const Picture& picture, int quality = 100);

}  // namespace tavrel_test
