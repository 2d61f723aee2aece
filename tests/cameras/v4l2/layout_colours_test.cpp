// Every layout in its own colours: colour bars written in each layout by the test's own
// encoders (from the byte layouts of V4L2's format tables and the BT.601 and BT.709
// equations), converted by the driver's converter, come back within 2 levels.
#include "cameras/v4l2/frame_convert.h"
#include "tests/cameras/v4l2/test_pictures.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace cameras::v4l2 {
namespace {

using tavrel_test::Rgb;
using tavrel_test::Ycbcr;
using tavrel_test::YcbcrEquations;

constexpr int kWidth = 32;  // 16 bars of 2 columns: no crop at 24 bits, whole chroma pairs
// Four rows divide evenly by the vertical subsampling of 2 in the 4:2:0 layouts, which gives 2
// whole chroma rows.
constexpr int kHeight = 4;

// 75% and 100% colour bars.
std::vector<Rgb> Bars() {
  std::vector<Rgb> bars;
  for (const int level : {191, 255}) {
    const auto l = static_cast<std::uint8_t>(level);
    // Each pass adds 8 bars, so the two levels give the 16 that BarAt needs to cover kWidth. The
    // last entry does not depend on the level and appears in both halves; unlike the others it has
    // three different channel values, none of them at an end of the range.
    bars.insert(bars.end(),
                {{l, l, l}, {l, l, 0}, {0, l, l}, {0, l, 0}, {l, 0, l}, {l, 0, 0}, {0, 0, l}, {40, 90, 160}});
  }
  return bars;
}

// Integer division gives both columns of a pair the same bar: x 0 and 1 read bar 0, x 30 and 31
// read bar 15. Horizontally subsampled chroma therefore loses nothing, because the two pixels
// sharing it have the same colour. x must stay below kWidth.
Rgb BarAt(const std::vector<Rgb>& bars, int x) { return bars[static_cast<std::size_t>(x / 2)]; }

using tavrel_test::Widened;

// Three samples in a word of `bytes` bytes (V4L2's tables: the bit positions of the word
// read little-endian, or big-endian for the "X" formats and BGR666).
struct Word {
  int bytes;
  bool bigEndian;
  // Position of the lowest bit of each field, in the order the caller passes its samples: Y', Cb,
  // Cr or R', G', B'.
  int shift[3];
  int bits[3];
};

// Keeps the top bits of each 8-bit sample and moves them to their field; bits outside the three
// fields, such as alpha or padding, stay 0. `out` must already reach `at` plus the word's bytes.
// As RGB565, the samples 191, 191, 0 become 23, 47, 0 and the word 0xBDE0.
void PutWord(std::vector<std::uint8_t>& out, std::size_t at, const Word& w, const int samples[3]) {
  std::uint32_t word = 0;
  for (int c = 0; c < 3; ++c) word |= static_cast<std::uint32_t>(samples[c] >> (8 - w.bits[c])) << w.shift[c];
  for (int k = 0; k < w.bytes; ++k) {
    // Picks which byte of the word goes to address k. The word 0xBDE0 is stored as E0 BD in
    // little-endian order and as BD E0 in big-endian order.
    const int byte = w.bigEndian ? w.bytes - 1 - k : k;
    out[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(word >> (8 * byte));
  }
}

// What a sample of `bits` bits written by PutWord reads back as.
int Stored(int sample, int bits) { return Widened(sample >> (8 - bits), bits); }

// Compares every row with the single row of colours in `want`. All rows of the test frames are
// alike, so a picture that is upside down passes here; this checks colours, not row order. `dib`
// must hold the full picture and `want` one entry per column.
void ExpectPicture(const std::vector<std::uint8_t>& dib, int bits, const std::vector<Rgb>& want,
                   const std::string& what) {
  // Rows are 96 bytes at 24 bits and 128 at 32, both multiples of 4, so the index below needs no
  // row padding.
  const int bpp = bits / 8;
  int worst = 0;
  std::string where;
  for (int row = 0; row < kHeight; ++row) {
    for (int x = 0; x < kWidth; ++x) {
      const std::uint8_t* px = &dib[static_cast<std::size_t>((row * kWidth + x) * bpp)];  // rows alike
      const Rgb w = want[static_cast<std::size_t>(x)];
      // DIB pixels are stored blue, green, red, hence px[2] against red. The fourth byte of a
      // 32-bit pixel is not compared.
      const int d = std::max({std::abs(px[2] - w.r), std::abs(px[1] - w.g), std::abs(px[0] - w.b)});
      // Only the largest difference is kept, with the first place it occurs, so a wrong layout
      // gives one failure message and not one for each pixel.
      if (d > worst) {
        worst = d;
        where = "x " + std::to_string(x) + ": " + std::to_string(px[2]) + "," + std::to_string(px[1]) + "," +
                std::to_string(px[0]) + " want " + std::to_string(w.r) + "," + std::to_string(w.g) + "," +
                std::to_string(w.b);
      }
    }
  }
  EXPECT_LE(worst, 2) << what << ", worst " << where;
}

// Runs one frame through a fresh converter, so no state carries over between layouts. The line
// length is given as 0 because the encoders here write lines without padding.
std::vector<std::uint8_t> Convert(std::uint32_t fourcc, const ColourEncoding& encoding, int bits,
                                  const std::vector<std::uint8_t>& frame) {
  FrameConverter converter;
  // EXPECT and not ASSERT: a fatal gtest assertion returns without a value, which does not compile
  // in a function that returns a vector.
  EXPECT_TRUE(converter.Configure({fourcc, kWidth, kHeight, 0, encoding}, bits)) << FourccToString(fourcc);
  // An empty result tells the caller that the configuration was refused. That failure is already
  // recorded, and there is no picture to compare.
  if (!converter.IsConfigured()) return {};
  std::vector<std::uint8_t> dib(converter.OutputBytes());
  // If this fails, the full-size buffer is still returned, so the caller's comparison runs on
  // whatever it holds and may report a second failure.
  EXPECT_EQ(converter.Convert(frame.data(), frame.size(), dib.data()), ConvertResult::kOk) << FourccToString(fourcc);
  return dib;
}

// --- Y'CbCr -------------------------------------------------------------------------------

enum class Shape { kPacked422, kSemiPlanar, kPlanar, kWord };

// One row of the table that drives EncodeYcbcr. `shape` selects the branch there, and with it the
// meaning of a to d; kWord rows leave those at 0 and use `word` alone.
struct YcbcrLayout {
  std::uint32_t fourcc;
  Shape shape;
  // kPacked422: byte offsets of Y0, Cb, Y1, Cr in four bytes. kSemiPlanar and kPlanar:
  // horizontal and vertical subsampling, Cb first, and the chroma line as a multiple of the
  // luma line in halves (1: half, 2: same, 4: twice).
  int a = 0, b = 0, c = 0, d = 0;
  Word word{};  // kWord: Y', Cb, Cr fields
};

// Layouts that differ only in chroma order differ here in one value: NV12 and NV21 share
// everything but c, which says whether Cb comes first. In the packed rows the order is in the
// offsets, so YVYU with 0, 3, 2, 1 is stored as Y0, Cr, Y1, Cb.
const YcbcrLayout kYcbcrLayouts[] = {
    {V4L2_PIX_FMT_YUYV, Shape::kPacked422, 0, 1, 2, 3},
    {V4L2_PIX_FMT_UYVY, Shape::kPacked422, 1, 0, 3, 2},
    {V4L2_PIX_FMT_YVYU, Shape::kPacked422, 0, 3, 2, 1},
    {V4L2_PIX_FMT_VYUY, Shape::kPacked422, 1, 2, 3, 0},
    {V4L2_PIX_FMT_NV12, Shape::kSemiPlanar, 2, 2, 1, 2},
    {V4L2_PIX_FMT_NV21, Shape::kSemiPlanar, 2, 2, 0, 2},
    {V4L2_PIX_FMT_NV16, Shape::kSemiPlanar, 2, 1, 1, 2},
    {V4L2_PIX_FMT_NV61, Shape::kSemiPlanar, 2, 1, 0, 2},
    {V4L2_PIX_FMT_NV24, Shape::kSemiPlanar, 1, 1, 1, 4},
    {V4L2_PIX_FMT_NV42, Shape::kSemiPlanar, 1, 1, 0, 4},
    {V4L2_PIX_FMT_YUV420, Shape::kPlanar, 2, 2, 1, 1},
    {V4L2_PIX_FMT_YVU420, Shape::kPlanar, 2, 2, 0, 1},
    {V4L2_PIX_FMT_YUV422P, Shape::kPlanar, 2, 1, 1, 1},
    {V4L2_PIX_FMT_YUV444M, Shape::kPlanar, 1, 1, 1, 2},  // three planes gathered into one buffer
    {V4L2_PIX_FMT_YUV24, Shape::kWord, 0, 0, 0, 0, {3, false, {0, 8, 16}, {8, 8, 8}}},
    {V4L2_PIX_FMT_YUV32, Shape::kWord, 0, 0, 0, 0, {4, false, {8, 16, 24}, {8, 8, 8}}},
    {V4L2_PIX_FMT_AYUV32, Shape::kWord, 0, 0, 0, 0, {4, false, {8, 16, 24}, {8, 8, 8}}},
    {V4L2_PIX_FMT_XYUV32, Shape::kWord, 0, 0, 0, 0, {4, false, {8, 16, 24}, {8, 8, 8}}},
    {V4L2_PIX_FMT_VUYA32, Shape::kWord, 0, 0, 0, 0, {4, false, {16, 8, 0}, {8, 8, 8}}},
    {V4L2_PIX_FMT_VUYX32, Shape::kWord, 0, 0, 0, 0, {4, false, {16, 8, 0}, {8, 8, 8}}},
    {V4L2_PIX_FMT_YUVA32, Shape::kWord, 0, 0, 0, 0, {4, false, {0, 8, 16}, {8, 8, 8}}},
    {V4L2_PIX_FMT_YUVX32, Shape::kWord, 0, 0, 0, 0, {4, false, {0, 8, 16}, {8, 8, 8}}},
    {V4L2_PIX_FMT_YUV444, Shape::kWord, 0, 0, 0, 0, {2, false, {8, 4, 0}, {4, 4, 4}}},
    {V4L2_PIX_FMT_YUV555, Shape::kWord, 0, 0, 0, 0, {2, false, {10, 5, 0}, {5, 5, 5}}},
    {V4L2_PIX_FMT_YUV565, Shape::kWord, 0, 0, 0, 0, {2, false, {11, 5, 0}, {5, 6, 5}}},
};

// Writes the bars in `layout` with lines of no padding; `stored` gets the Y'CbCr each column
// reads back as.
std::vector<std::uint8_t> EncodeYcbcr(const YcbcrLayout& layout, const std::vector<Rgb>& bars, const YcbcrEquations& eq,
                                      std::vector<Ycbcr>* stored) {
  // One row of samples is enough, since every row of the frame repeats it.
  std::vector<Ycbcr> columns;
  for (int x = 0; x < kWidth; ++x) columns.push_back(tavrel_test::ToYcbcr(BarAt(bars, x), eq));
  const auto w = static_cast<std::size_t>(kWidth), h = static_cast<std::size_t>(kHeight);
  std::vector<std::uint8_t> out;
  switch (layout.shape) {
    case Shape::kPacked422:
      out.resize(w * 2 * h);
      for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; x += 2) {
          // x is even and each pixel takes 2 bytes on average, so x * 2 is the start of the four
          // bytes shared by pixels x and x + 1.
          std::uint8_t* p = &out[y * w * 2 + x * 2];
          p[layout.a] = columns[x].y;
          p[layout.b] = columns[x].u;
          p[layout.c] = columns[x + 1].y;
          p[layout.d] = columns[x].v;
        }
      }
      break;
    case Shape::kSemiPlanar:
    case Shape::kPlanar: {
      const std::size_t xs = static_cast<std::size_t>(layout.a), ys = static_cast<std::size_t>(layout.b);
      const bool uFirst = layout.c != 0;
      // Bytes in a chroma line, for a luma line of 32: 16 for YUV420, 32 for NV12, where 16 Cb/Cr
      // pairs are interleaved, and 64 for NV24, which has a pair for every pixel.
      const std::size_t chromaLine = w * static_cast<std::size_t>(layout.d) / 2;
      const std::size_t chromaRows = h / ys;
      // Semi-planar layouts have one plane holding both chroma samples, planar ones have two
      // planes, one after the other.
      const std::size_t planes = layout.shape == Shape::kPlanar ? 2 : 1;
      // For NV12 this is 128 + 1 * 32 * 2 = 192 bytes, and for YUV420 128 + 2 * 16 * 2, also 192.
      out.assign(w * h + planes * chromaLine * chromaRows, 0);
      for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) out[y * w + x] = columns[x].y;
      }
      std::uint8_t* chroma = &out[w * h];
      for (std::size_t y = 0; y < chromaRows; ++y) {
        for (std::size_t x = 0; x < w / xs; ++x) {
          // Takes the left column of each group. With a subsampling of 2 its neighbour belongs to
          // the same bar, so averaging the two would give the same value.
          const Ycbcr c = columns[x * xs];
          if (layout.shape == Shape::kSemiPlanar) {
            chroma[y * chromaLine + 2 * x] = uFirst ? c.u : c.v;
            chroma[y * chromaLine + 2 * x + 1] = uFirst ? c.v : c.u;
          } else {
            chroma[y * chromaLine + x] = uFirst ? c.u : c.v;
            // The second chroma plane starts right after the first, chromaLine * chromaRows bytes
            // on. YVU420 has c = 0 and so puts Cr in the first plane and Cb here.
            chroma[chromaLine * chromaRows + y * chromaLine + x] = uFirst ? c.v : c.u;
          }
        }
      }
      break;
    }
    case Shape::kWord:
      out.resize(w * h * static_cast<std::size_t>(layout.word.bytes));
      for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
          const int samples[3] = {columns[x].y, columns[x].u, columns[x].v};
          PutWord(out, (y * w + x) * static_cast<std::size_t>(layout.word.bytes), layout.word, samples);
        }
      }
      // Narrow fields drop low bits, so the columns are replaced by what can be read back. This
      // has to follow the loop above, which writes from the full 8-bit samples. The other shapes
      // store whole bytes and leave the columns as they are.
      for (Ycbcr& c : columns) {
        c = {static_cast<std::uint8_t>(Stored(c.y, layout.word.bits[0])),
             static_cast<std::uint8_t>(Stored(c.u, layout.word.bits[1])),
             static_cast<std::uint8_t>(Stored(c.v, layout.word.bits[2]))};
      }
      break;
  }
  *stored = columns;
  return out;
}

// The expected colours are computed from the stored Y'CbCr, not taken from the bars. Rounding in
// the encoder and bits lost in narrow layouts such as YUV444 then count on both sides, and the
// tolerance of 2 is left for the converter's own arithmetic.
TEST(LayoutColours, EveryYcbcrLayoutInItsOwnMatrixAndRange) {
  struct Encoding {
    const char* name;
    ColourEncoding encoding;
    YcbcrEquations equations;
  };
  // Each row pairs the encoding given to the converter with the equations used to write the frame
  // and to work out the result. The two must name the same matrix and range, or every layout
  // fails.
  const Encoding kEncodings[] = {
      {"BT.601 limited", {YcbcrMatrix::kBt601, false}, tavrel_test::kBt601Limited},
      {"BT.601 full", {YcbcrMatrix::kBt601, true}, tavrel_test::kBt601Full},
      {"BT.709 limited", {YcbcrMatrix::kBt709, false}, tavrel_test::kBt709Limited},
      {"BT.709 full", {YcbcrMatrix::kBt709, true}, tavrel_test::kBt709Full},
  };
  const std::vector<Rgb> bars = Bars();
  for (const YcbcrLayout& layout : kYcbcrLayouts) {
    for (const Encoding& e : kEncodings) {
      std::vector<Ycbcr> stored;
      const std::vector<std::uint8_t> frame = EncodeYcbcr(layout, bars, e.equations, &stored);
      // The R'G'B' the equations give for what the frame holds.
      std::vector<Rgb> want;
      for (const Ycbcr& c : stored) want.push_back(tavrel_test::FromYcbcr(c, e.equations));
      for (const int bits : {24, 32}) {
        const std::string what = FourccToString(layout.fourcc) + " " + e.name + " " + std::to_string(bits) + " bits";
        const std::vector<std::uint8_t> dib = Convert(layout.fourcc, e.encoding, bits, frame);
        // ExpectPicture indexes the buffer without checking its size, so an empty result must not
        // reach it.
        if (!dib.empty()) ExpectPicture(dib, bits, want, what);
      }
    }
  }
}

// --- R'G'B' -------------------------------------------------------------------------------

struct RgbLayout {
  std::uint32_t fourcc;
  Word word;  // R', G', B' fields
};

// Takes position and width in turn for red, green and blue: Le(2, 11, 5, 5, 6, 0, 5) is a 2-byte
// word with 5 bits of red from bit 11, 6 of green from bit 5 and 5 of blue from bit 0.
constexpr Word Le(int bytes, int r, int rb, int g, int gb, int b, int bb) {
  return {bytes, false, {r, g, b}, {rb, gb, bb}};
}
// Same arguments as Le, with the most significant byte stored first. The bit positions still refer
// to the word's value, so RGB565 and RGB565X have equal numbers and differ only in the helper.
constexpr Word Be(int bytes, int r, int rb, int g, int gb, int b, int bb) {
  return {bytes, true, {r, g, b}, {rb, gb, bb}};
}

// For whole-byte channels in little-endian words, the position divided by 8 is the byte offset:
// RGB24 has red at 0 and blue at 16, so its bytes are R, G, B, and XRGB32 has red at 8, after one
// unused byte.
const RgbLayout kRgbLayouts[] = {
    {V4L2_PIX_FMT_RGB24, Le(3, 0, 8, 8, 8, 16, 8)},    {V4L2_PIX_FMT_BGR24, Le(3, 16, 8, 8, 8, 0, 8)},
    {V4L2_PIX_FMT_BGR32, Le(4, 16, 8, 8, 8, 0, 8)},    {V4L2_PIX_FMT_ABGR32, Le(4, 16, 8, 8, 8, 0, 8)},
    {V4L2_PIX_FMT_XBGR32, Le(4, 16, 8, 8, 8, 0, 8)},   {V4L2_PIX_FMT_RGB32, Le(4, 8, 8, 16, 8, 24, 8)},
    {V4L2_PIX_FMT_ARGB32, Le(4, 8, 8, 16, 8, 24, 8)},  {V4L2_PIX_FMT_XRGB32, Le(4, 8, 8, 16, 8, 24, 8)},
    {V4L2_PIX_FMT_RGBA32, Le(4, 0, 8, 8, 8, 16, 8)},   {V4L2_PIX_FMT_RGBX32, Le(4, 0, 8, 8, 8, 16, 8)},
    {V4L2_PIX_FMT_BGRA32, Le(4, 24, 8, 16, 8, 8, 8)},  {V4L2_PIX_FMT_BGRX32, Le(4, 24, 8, 16, 8, 8, 8)},
    {V4L2_PIX_FMT_RGB565, Le(2, 11, 5, 5, 6, 0, 5)},   {V4L2_PIX_FMT_RGB565X, Be(2, 11, 5, 5, 6, 0, 5)},
    {V4L2_PIX_FMT_RGB555, Le(2, 10, 5, 5, 5, 0, 5)},   {V4L2_PIX_FMT_XRGB555, Le(2, 10, 5, 5, 5, 0, 5)},
    {V4L2_PIX_FMT_ARGB555, Le(2, 10, 5, 5, 5, 0, 5)},  {V4L2_PIX_FMT_RGB555X, Be(2, 10, 5, 5, 5, 0, 5)},
    {V4L2_PIX_FMT_XRGB555X, Be(2, 10, 5, 5, 5, 0, 5)}, {V4L2_PIX_FMT_ARGB555X, Be(2, 10, 5, 5, 5, 0, 5)},
    {V4L2_PIX_FMT_RGBX555, Le(2, 11, 5, 6, 5, 1, 5)},  {V4L2_PIX_FMT_RGBA555, Le(2, 11, 5, 6, 5, 1, 5)},
    {V4L2_PIX_FMT_XBGR555, Le(2, 0, 5, 5, 5, 10, 5)},  {V4L2_PIX_FMT_ABGR555, Le(2, 0, 5, 5, 5, 10, 5)},
    {V4L2_PIX_FMT_BGRX555, Le(2, 1, 5, 6, 5, 11, 5)},  {V4L2_PIX_FMT_BGRA555, Le(2, 1, 5, 6, 5, 11, 5)},
    {V4L2_PIX_FMT_RGB444, Le(2, 8, 4, 4, 4, 0, 4)},    {V4L2_PIX_FMT_XRGB444, Le(2, 8, 4, 4, 4, 0, 4)},
    {V4L2_PIX_FMT_ARGB444, Le(2, 8, 4, 4, 4, 0, 4)},   {V4L2_PIX_FMT_RGBX444, Le(2, 12, 4, 8, 4, 4, 4)},
    {V4L2_PIX_FMT_RGBA444, Le(2, 12, 4, 8, 4, 4, 4)},  {V4L2_PIX_FMT_XBGR444, Le(2, 0, 4, 4, 4, 8, 4)},
    {V4L2_PIX_FMT_ABGR444, Le(2, 0, 4, 4, 4, 8, 4)},   {V4L2_PIX_FMT_BGRX444, Le(2, 4, 4, 8, 4, 12, 4)},
    {V4L2_PIX_FMT_BGRA444, Le(2, 4, 4, 8, 4, 12, 4)},  {V4L2_PIX_FMT_RGB332, Le(1, 5, 3, 2, 3, 0, 2)},
    {V4L2_PIX_FMT_BGR666, Be(4, 14, 6, 20, 6, 26, 6)},
};

TEST(LayoutColours, EveryRgbOrderAndDepth) {
  const std::vector<Rgb> bars = Bars();
  for (const RgbLayout& layout : kRgbLayouts) {
    const auto bytes = static_cast<std::size_t>(layout.word.bytes);
    std::vector<std::uint8_t> frame(kWidth * kHeight * bytes);
    std::vector<Rgb> want;
    for (int x = 0; x < kWidth; ++x) {
      const Rgb c = BarAt(bars, x);
      const int samples[3] = {c.r, c.g, c.b};
      for (int y = 0; y < kHeight; ++y)
        PutWord(frame, static_cast<std::size_t>(y * kWidth + x) * bytes, layout.word, samples);
      // The expected colour is what survives the field widths, not the bar itself. In RGB332 a
      // level of 191 keeps 191 >> 5 = 5 in red and 191 >> 6 = 2 in blue, so the same grey bar has
      // different errors in its channels.
      want.push_back({static_cast<std::uint8_t>(Stored(c.r, layout.word.bits[0])),
                      static_cast<std::uint8_t>(Stored(c.g, layout.word.bits[1])),
                      static_cast<std::uint8_t>(Stored(c.b, layout.word.bits[2]))});
    }
    for (const int bits : {24, 32}) {
      const std::vector<std::uint8_t> dib = Convert(layout.fourcc, {}, bits, frame);
      if (!dib.empty()) ExpectPicture(dib, bits, want, FourccToString(layout.fourcc) + " " + std::to_string(bits));
    }
  }
}

// --- HSV ----------------------------------------------------------------------------------

TEST(LayoutColours, HsvInBothHueEncodings) {
  const std::vector<Rgb> bars = Bars();
  for (const bool hue256 : {false, true}) {
    for (const std::uint32_t fourcc : {V4L2_PIX_FMT_HSV24, V4L2_PIX_FMT_HSV32}) {
      const bool x32 = fourcc == V4L2_PIX_FMT_HSV32;  // a byte before H, S, V
      const std::size_t bytes = x32 ? 4 : 3;
      std::vector<std::uint8_t> frame(kWidth * kHeight * bytes, 0);
      std::vector<Rgb> want, original;
      for (int x = 0; x < kWidth; ++x) {
        const tavrel_test::Hsv hsv = tavrel_test::ToHsv(BarAt(bars, x), hue256);
        for (int y = 0; y < kHeight; ++y) {
          // In HSV32 the pixel's first byte is skipped and keeps the 0 from the vector's
          // initialisation.
          std::uint8_t* px = &frame[static_cast<std::size_t>(y * kWidth + x) * bytes + (x32 ? 1 : 0)];
          px[0] = static_cast<std::uint8_t>(hsv.h);
          px[1] = static_cast<std::uint8_t>(hsv.s);
          px[2] = static_cast<std::uint8_t>(hsv.v);
        }
        // Two references are kept: the colour that the rounded H, S, V stand for, and the bar
        // before encoding. The first checks the converter against the test's own inverse; the
        // second also catches an error that ToHsv and FromHsv might share.
        want.push_back(tavrel_test::FromHsv(hsv, hue256));
        original.push_back(BarAt(bars, x));
      }
      ColourEncoding encoding;
      // Must match the flag given to ToHsv: the same hue byte means a different angle in each
      // encoding. A byte of 90 is 180 degrees in steps of 2, but about 127 degrees when 256 steps
      // make the circle.
      encoding.hue256 = hue256;
      for (const int bits : {24, 32}) {
        const std::string what =
            FourccToString(fourcc) + (hue256 ? " hue 0-255 " : " hue 0-179 ") + std::to_string(bits);
        const std::vector<std::uint8_t> dib = Convert(fourcc, encoding, bits, frame);
        if (dib.empty()) continue;
        ExpectPicture(dib, bits, want, what);
        ExpectPicture(dib, bits, original, what + " (the bars themselves)");
      }
    }
  }
}

}  // namespace
}  // namespace cameras::v4l2

namespace cameras::v4l2 {
namespace {

// The hue encoding comes in the field of the Y'CbCr encoding; 0 (unset) is taken as the
// 256-step one, as the kernel's test-pattern generator makes it.
TEST(LayoutColours, HsvEncodingIsReadFromTheFormat) {
  EXPECT_FALSE(ResolveEncoding(V4L2_PIX_FMT_HSV24, 640, 480, 0, V4L2_HSV_ENC_180, 0).hue256);
  EXPECT_TRUE(ResolveEncoding(V4L2_PIX_FMT_HSV32, 640, 480, 0, V4L2_HSV_ENC_256, 0).hue256);
  EXPECT_TRUE(ResolveEncoding(V4L2_PIX_FMT_HSV24, 640, 480, 0, 0, 0).hue256);
  // The same field value on a Y'CbCr format must not switch the hue flag on, since only HSV
  // formats give it that meaning.
  EXPECT_FALSE(ResolveEncoding(V4L2_PIX_FMT_YUYV, 640, 480, 0, V4L2_HSV_ENC_256, 0).hue256) << "not an HSV format";
  EXPECT_EQ(DescribeHsv(ResolveEncoding(V4L2_PIX_FMT_HSV24, 640, 480, 0, V4L2_HSV_ENC_180, 0)),
            "HSV, hue 0-179 in steps of 2 degrees");
}

}  // namespace
}  // namespace cameras::v4l2
