// Conversion of each source format to the reported bottom-up DIB, on small hand-made frames.
#include "cameras/v4l2/frame_convert.h"
#include "tests/cameras/v4l2/test_pictures.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <cstdlib>
#include <string>
#include <tuple>

namespace cameras::v4l2 {
namespace {

using tavrel_test::EncodedFrame;
using tavrel_test::EncodeFrame;
using tavrel_test::EncodeJpeg;
using tavrel_test::MakeBlockPicture;
using tavrel_test::Picture;

// Bytes a pixel takes in the first plane (for line lengths only).
std::uint32_t PixelBytes(std::uint32_t fourcc) {
  const PixelLayout* row = FindLayout(fourcc);
  return row->planes.groupBytes / row->planes.groupPixels;
}

// What a device that leaves colorspace, encoding and quantization at their defaults sends at
// a small size: BT.601 limited range, GREY full range.
ColourEncoding DefaultEncoding(std::uint32_t fourcc) { return ResolveEncoding(fourcc, 64, 48, 0, 0, 0); }

// Compares the DIB in `dib` (bottom-up rows, `bitCount` bits, `outWidth` pixels wide) with
// the top-left `outWidth` columns of `picture`. Returns a description of the first mismatch.
std::string CompareDib(const std::vector<std::uint8_t>& dib, int outWidth, int bitCount, const Picture& picture,
                       int tolerance) {
  const int bpp = bitCount / 8;
  const std::size_t pitch = static_cast<std::size_t>(outWidth) * bpp;
  if (pitch % 4 != 0) return "rows are not on 4-byte boundaries";
  if (dib.size() != pitch * picture.height) return "wrong image size";
  for (int row = 0; row < picture.height; ++row) {
    const int y = picture.height - 1 - row;  // bottom-up
    for (int x = 0; x < outWidth; ++x) {
      const std::uint8_t* px = &dib[row * pitch + static_cast<std::size_t>(x) * bpp];
      const tavrel_test::Rgb want = picture.At(x, y);
      if (std::abs(px[0] - want.b) > tolerance || std::abs(px[1] - want.g) > tolerance ||
          std::abs(px[2] - want.r) > tolerance) {
        return "pixel (" + std::to_string(x) + "," + std::to_string(y) + ") is BGR " + std::to_string(px[0]) + "," +
               std::to_string(px[1]) + "," + std::to_string(px[2]) + ", want " + std::to_string(want.b) + "," +
               std::to_string(want.g) + "," + std::to_string(want.r);
      }
    }
  }
  return {};
}

struct FormatCase {
  std::uint32_t fourcc;
  int tolerance;      // YUV round trips are not exact
  std::uint32_t pad;  // extra bytes per line beyond the pixels
};

const FormatCase kFormats[] = {
    {V4L2_PIX_FMT_YUYV, 5, 8},
    {V4L2_PIX_FMT_UYVY, 5, 4},
    {V4L2_PIX_FMT_NV12, 5, 6},
    {V4L2_PIX_FMT_NV21, 5, 0},
    {V4L2_PIX_FMT_YUV420, 5, 8},
    {V4L2_PIX_FMT_YVU420, 5, 4},
    {V4L2_PIX_FMT_YUV422P, 5, 2},
    {V4L2_PIX_FMT_RGB24, 0, 5},
    {V4L2_PIX_FMT_BGR24, 0, 3},
    {V4L2_PIX_FMT_BGR32, 0, 4},
    {V4L2_PIX_FMT_ABGR32, 0, 0},
    {V4L2_PIX_FMT_XBGR32, 0, 8},
    {V4L2_PIX_FMT_RGB32, 0, 4},
    {V4L2_PIX_FMT_ARGB32, 0, 0},
    {V4L2_PIX_FMT_XRGB32, 0, 12},
    {V4L2_PIX_FMT_RGBA32, 0, 4},
    {V4L2_PIX_FMT_RGBX32, 0, 0},
    {V4L2_PIX_FMT_BGRA32, 0, 4},
    {V4L2_PIX_FMT_BGRX32, 0, 0},
    {V4L2_PIX_FMT_GREY, 0, 3},
    // 5 and 6 bits per channel: the low bits are lost.
    {V4L2_PIX_FMT_RGB565, 7, 2},
    {V4L2_PIX_FMT_RGB555, 7, 0},
    {V4L2_PIX_FMT_XRGB555, 7, 6},
};

struct Size {
  int width, height;
};
// 8 wide needs no crop; 6 and 10 wide lose 2 pixels at 24 bits; 5 loses 1; odd heights
// exercise the last chroma row of the 4:2:0 formats. The two-step conversions work on a few
// rows at a time (fewer the wider the frame): 1022 x 15 needs several such bands, the last
// one short, and loses 2 pixels at 24 bits.
const Size kSizes[] = {{8, 4}, {6, 4}, {10, 3}, {5, 2}, {12, 36}, {1022, 15}};

std::string Describe(std::uint32_t fourcc, Size s, int bits) {
  return FourccToString(fourcc) + " " + std::to_string(s.width) + "x" + std::to_string(s.height) + " to " +
         std::to_string(bits) + " bits";
}

TEST(FrameConvert, EveryFormatGivesTheBottomUpCroppedPicture) {
  for (const FormatCase& fc : kFormats) {
    const bool grey = fc.fourcc == V4L2_PIX_FMT_GREY;
    const std::uint32_t bpp = PixelBytes(fc.fourcc);
    for (const Size s : kSizes) {
      // Lines as drivers lay them out: room for a whole pixel pair (4:2:2) or chroma pair.
      const std::uint32_t line = (s.width + 1) / 2 * 2 * bpp + fc.pad;
      const Picture picture = MakeBlockPicture(s.width, s.height, grey);
      const EncodedFrame frame = EncodeFrame(fc.fourcc, picture, line);
      for (const int bits : {24, 32}) {
        SCOPED_TRACE(Describe(fc.fourcc, s, bits));
        FrameConverter converter;
        ASSERT_TRUE(converter.Configure({fc.fourcc, static_cast<std::uint32_t>(s.width),
                                         static_cast<std::uint32_t>(s.height), line, DefaultEncoding(fc.fourcc)},
                                        bits));
        const int expectedWidth = bits == 24 ? s.width / 4 * 4 : s.width;
        EXPECT_EQ(converter.OutputWidth(), expectedWidth);
        EXPECT_EQ(converter.CroppedPixels(), s.width - expectedWidth);
        std::vector<std::uint8_t> dib(converter.OutputBytes(), 0x11);
        ASSERT_EQ(converter.Convert(frame.bytes.data(), frame.bytes.size(), dib.data()), ConvertResult::kOk);
        EXPECT_EQ(CompareDib(dib, expectedWidth, bits, picture, fc.tolerance), "");
      }
    }
  }
}

TEST(FrameConvert, LimitedRangeGreyIsExpandedToFullRange) {
  const Picture picture = MakeBlockPicture(8, 4, /*grey=*/true);
  const EncodedFrame frame = EncodeFrame(V4L2_PIX_FMT_GREY, picture, 0, /*limitedGrey=*/true);
  FrameConverter converter;
  ASSERT_TRUE(converter.Configure({V4L2_PIX_FMT_GREY, 8, 4, 0, /*limited range*/ {}}, 24));
  std::vector<std::uint8_t> dib(converter.OutputBytes());
  ASSERT_EQ(converter.Convert(frame.bytes.data(), frame.bytes.size(), dib.data()), ConvertResult::kOk);
  EXPECT_EQ(CompareDib(dib, 8, 24, picture, 2), "");
}

// Every Y'CbCr layout, in each matrix and range, gives back the picture it was encoded from
// with that standard's equations. The palette's saturated colours lie 10 and more levels
// apart between the matrices, and further between the ranges.
TEST(FrameConvert, EachMatrixAndRangeGivesBackThePicture) {
  struct Encoding {
    const char* name;
    ColourEncoding encoding;
    tavrel_test::YcbcrEquations equations;
  };
  const Encoding kEncodings[] = {
      {"BT.601 limited", {YcbcrMatrix::kBt601, false}, tavrel_test::kBt601Limited},
      {"BT.601 full", {YcbcrMatrix::kBt601, true}, tavrel_test::kBt601Full},
      {"BT.709 limited", {YcbcrMatrix::kBt709, false}, tavrel_test::kBt709Limited},
      {"BT.709 full", {YcbcrMatrix::kBt709, true}, tavrel_test::kBt709Full},
      {"BT.2020 limited", {YcbcrMatrix::kBt2020, false}, tavrel_test::kBt2020Limited},
      {"BT.2020 full", {YcbcrMatrix::kBt2020, true}, tavrel_test::kBt2020Full},
  };
  const std::uint32_t kYcbcrFormats[] = {V4L2_PIX_FMT_YUYV,    V4L2_PIX_FMT_UYVY,   V4L2_PIX_FMT_NV12,
                                         V4L2_PIX_FMT_NV21,    V4L2_PIX_FMT_YUV420, V4L2_PIX_FMT_YVU420,
                                         V4L2_PIX_FMT_YUV422P, V4L2_PIX_FMT_YUV444M};
  // 1022 wide takes the packed 4:2:2 formats through several bands, the last one short.
  for (const Size s : {Size{8, 4}, Size{10, 3}, Size{1022, 15}}) {
    const Picture picture = MakeBlockPicture(s.width, s.height);
    for (const Encoding& e : kEncodings) {
      for (const std::uint32_t fourcc : kYcbcrFormats) {
        const EncodedFrame frame = EncodeFrame(fourcc, picture, 0, false, e.equations);
        for (const int bits : {24, 32}) {
          SCOPED_TRACE(std::string(e.name) + " " + Describe(fourcc, s, bits));
          FrameConverter converter;
          ASSERT_TRUE(converter.Configure(
              {fourcc, static_cast<std::uint32_t>(s.width), static_cast<std::uint32_t>(s.height), 0, e.encoding},
              bits));
          std::vector<std::uint8_t> dib(converter.OutputBytes(), 0x11);
          ASSERT_EQ(converter.Convert(frame.bytes.data(), frame.bytes.size(), dib.data()), ConvertResult::kOk);
          EXPECT_EQ(CompareDib(dib, converter.OutputWidth(), bits, picture, 3), "");
        }
      }
    }
  }
}

// V4L2's rules for the fields a device leaves at "default", and the formats whose encoding
// is fixed.
TEST(ColourEncodingRules, DefaultsFollowV4l2AndJpegIsAlwaysFullRangeBt601) {
  struct Case {
    const char* what;
    std::uint32_t fourcc, width, height, colorspace, ycbcrEnc, quantization;
    ColourEncoding want;
    const char* text;
  };
  const Case kCases[] = {
      {"all default, SD", V4L2_PIX_FMT_YUYV, 640, 480, 0, 0, 0, {YcbcrMatrix::kBt601, false}, "BT.601, limited range"},
      {"all default, HD", V4L2_PIX_FMT_NV12, 1280, 720, 0, 0, 0, {YcbcrMatrix::kBt709, false}, "BT.709, limited range"},
      // HD is 1280 wide or 720 high, either one.
      {"all default, 1280 wide",
       V4L2_PIX_FMT_YUYV,
       1280,
       544,
       0,
       0,
       0,
       {YcbcrMatrix::kBt709, false},
       "BT.709, limited range"},
      {"all default, 720 high",
       V4L2_PIX_FMT_YUYV,
       960,
       720,
       0,
       0,
       0,
       {YcbcrMatrix::kBt709, false},
       "BT.709, limited range"},
      {"all default, just under HD",
       V4L2_PIX_FMT_YUYV,
       1279,
       719,
       0,
       0,
       0,
       {YcbcrMatrix::kBt601, false},
       "BT.601, limited range"},
      {"sRGB (webcams)",
       V4L2_PIX_FMT_YUYV,
       1920,
       1080,
       V4L2_COLORSPACE_SRGB,
       0,
       0,
       {YcbcrMatrix::kBt601, false},
       "BT.601, limited range"},
      {"Rec. 709",
       V4L2_PIX_FMT_YUYV,
       640,
       480,
       V4L2_COLORSPACE_REC709,
       0,
       0,
       {YcbcrMatrix::kBt709, false},
       "BT.709, limited range"},
      {"Rec. 709 full",
       V4L2_PIX_FMT_UYVY,
       640,
       480,
       V4L2_COLORSPACE_REC709,
       0,
       V4L2_QUANTIZATION_FULL_RANGE,
       {YcbcrMatrix::kBt709, true},
       "BT.709, full range"},
      {"JPEG colorspace",
       V4L2_PIX_FMT_YUYV,
       640,
       480,
       V4L2_COLORSPACE_JPEG,
       0,
       0,
       {YcbcrMatrix::kBt601, true},
       "BT.601, full range"},
      {"BT.2020",
       V4L2_PIX_FMT_YUV420,
       3840,
       2160,
       V4L2_COLORSPACE_BT2020,
       0,
       0,
       {YcbcrMatrix::kBt2020, false},
       "BT.2020, limited range"},
      {"explicit encoding wins",
       V4L2_PIX_FMT_YUYV,
       640,
       480,
       V4L2_COLORSPACE_SMPTE170M,
       V4L2_YCBCR_ENC_709,
       V4L2_QUANTIZATION_FULL_RANGE,
       {YcbcrMatrix::kBt709, true},
       "BT.709, full range"},
      {"xvYCC 709",
       V4L2_PIX_FMT_YUYV,
       640,
       480,
       V4L2_COLORSPACE_REC709,
       V4L2_YCBCR_ENC_XV709,
       0,
       {YcbcrMatrix::kBt709, false},
       "BT.709, limited range"},
      {"SMPTE 240M",
       V4L2_PIX_FMT_YUYV,
       640,
       480,
       V4L2_COLORSPACE_SMPTE240M,
       0,
       0,
       {YcbcrMatrix::kBt709, false, true},
       "BT.709, limited range (nearest to the device's SMPTE 240M)"},
      {"MJPEG ignores the fields",
       V4L2_PIX_FMT_MJPEG,
       1920,
       1080,
       V4L2_COLORSPACE_REC709,
       V4L2_YCBCR_ENC_709,
       V4L2_QUANTIZATION_LIM_RANGE,
       {YcbcrMatrix::kBt601, true},
       "BT.601, full range"},
      {"GREY full unless limited",
       V4L2_PIX_FMT_GREY,
       640,
       480,
       V4L2_COLORSPACE_SRGB,
       0,
       0,
       {YcbcrMatrix::kBt601, true},
       "BT.601, full range"},
      {"GREY limited",
       V4L2_PIX_FMT_GREY,
       640,
       480,
       0,
       0,
       V4L2_QUANTIZATION_LIM_RANGE,
       {YcbcrMatrix::kBt601, false},
       "BT.601, limited range"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const ColourEncoding e = ResolveEncoding(c.fourcc, c.width, c.height, c.colorspace, c.ycbcrEnc, c.quantization);
    EXPECT_EQ(e, c.want);
    EXPECT_EQ(DescribeEncoding(e), c.text);
  }
}

// A frame that ends right after its last pixel converts (padding after the last line is not
// needed); one byte less is a short buffer and leaves the output alone. The source sits in
// a buffer of exactly that size, so a read past it shows under AddressSanitizer.
TEST(FrameConvert, ShortBuffersAreRefusedAndExactOnesAccepted) {
  for (const FormatCase& fc : kFormats) {
    const std::uint32_t bpp = PixelBytes(fc.fourcc);
    const Size s{10, 6};
    const std::uint32_t line = s.width * bpp + fc.pad;  // 10 is even: no pair to round up
    const EncodedFrame frame = EncodeFrame(fc.fourcc, MakeBlockPicture(s.width, s.height), line);
    for (const int bits : {24, 32}) {
      SCOPED_TRACE(Describe(fc.fourcc, s, bits));
      FrameConverter converter;
      ASSERT_TRUE(converter.Configure({fc.fourcc, 10, 6, line, DefaultEncoding(fc.fourcc)}, bits));
      std::vector<std::uint8_t> dib(converter.OutputBytes(), 0x11);
      const std::vector<std::uint8_t> untouched = dib;

      const std::vector<std::uint8_t> exact(frame.bytes.begin(), frame.bytes.begin() + frame.endOfPixels);
      EXPECT_EQ(converter.Convert(exact.data(), exact.size(), dib.data()), ConvertResult::kOk);

      std::vector<std::uint8_t> out(dib.size(), 0x11);
      const std::vector<std::uint8_t> shorter(exact.begin(), exact.end() - 1);
      EXPECT_EQ(converter.Convert(shorter.data(), shorter.size(), out.data()), ConvertResult::kShortBuffer);
      EXPECT_EQ(converter.Convert(nullptr, 0, out.data()), ConvertResult::kShortBuffer);
      EXPECT_EQ(out, untouched);
    }
  }
}

TEST(FrameConvert, ReportedHeaderDescribesTheOutput) {
  struct Case {
    std::uint32_t width, height;
    int bits;
    LONG reportedWidth;
  };
  const Case cases[] = {
      {638, 480, 24, 636}, {638, 480, 32, 638}, {641, 360, 24, 640}, {640, 480, 24, 640}, {1920, 1080, 24, 1920}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "/" + std::to_string(c.bits));
    FrameConverter converter;
    ASSERT_TRUE(converter.Configure({V4L2_PIX_FMT_YUYV, c.width, c.height, 0, {}}, c.bits));
    const BITMAPINFOHEADER h = converter.Header();
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, c.reportedWidth);
    EXPECT_EQ(h.biHeight, static_cast<LONG>(c.height));  // positive: bottom-up
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, c.bits);
    EXPECT_EQ(h.biCompression, BI_RGB);
    EXPECT_EQ(h.biClrUsed, 0u);
    EXPECT_EQ(h.biSizeImage, static_cast<DWORD>(c.reportedWidth) * (c.bits / 8) * c.height);
    // The capture service copies bitCount * width * height / 8 bytes: that must be the
    // whole padded image.
    EXPECT_EQ(static_cast<std::size_t>(h.biBitCount) * h.biWidth * h.biHeight / 8, converter.OutputBytes());
  }
}

TEST(FrameConvert, ConfigurationsThatCannotWorkAreRefused) {
  struct Case {
    const char* what;
    SourceFormat format;
    int bits;
  };
  const Case cases[] = {
      {"H.264 is not converted", {V4L2_PIX_FMT_H264, 64, 48, 0, {}}, 24},
      {"Bayer of an odd width", {V4L2_PIX_FMT_SBGGR8, 63, 48, 0, {}}, 24},
      {"Bayer of an odd height", {V4L2_PIX_FMT_SRGGB8, 64, 47, 0, {}}, 32},
      {"Bayer 2 pixels wide", {V4L2_PIX_FMT_SRGGB8, 2, 48, 0, {}}, 32},
      {"Bayer 2 pixels high", {V4L2_PIX_FMT_SBGGR8, 64, 2, 0, {}}, 32},
      {"Bayer line shorter than its pixels", {V4L2_PIX_FMT_SGBRG8, 64, 48, 60, {}}, 24},
      {"packed 10-bit Bayer not in groups of 4", {V4L2_PIX_FMT_SBGGR10P, 66, 48, 0, {}}, 24},
      {"no width", {V4L2_PIX_FMT_YUYV, 0, 48, 0, {}}, 24},
      {"no height", {V4L2_PIX_FMT_YUYV, 64, 0, 0, {}}, 24},
      {"3 pixels crop to nothing at 24 bits", {V4L2_PIX_FMT_YUYV, 3, 2, 0, {}}, 24},
      {"line shorter than its pixels", {V4L2_PIX_FMT_YUYV, 64, 48, 100, {}}, 24},
      {"16-bit output", {V4L2_PIX_FMT_YUYV, 64, 48, 0, {}}, 16},
      {"too wide", {V4L2_PIX_FMT_MJPEG, 20000, 16, 0, {}}, 32},
  };
  for (const Case& c : cases) {
    FrameConverter converter;
    EXPECT_FALSE(converter.Configure(c.format, c.bits)) << c.what;
    EXPECT_FALSE(converter.IsConfigured()) << c.what;
    std::uint8_t byte = 0;
    EXPECT_EQ(converter.Convert(&byte, 1, &byte), ConvertResult::kNotConfigured) << c.what;
  }
  FrameConverter converter;
  EXPECT_TRUE(converter.Configure({V4L2_PIX_FMT_YUYV, 3, 2, 0, {}}, 32)) << "3 pixels need no crop at 32 bits";
}

TEST(FrameConvert, JpegFramesDecodeBottomUpAndCropped) {
  for (const Size s : {Size{16, 8}, Size{10, 6}, Size{33, 17}}) {
    const Picture picture = MakeBlockPicture(s.width, s.height);
    const std::vector<std::uint8_t> jpeg = EncodeJpeg(picture);
    for (const std::uint32_t fourcc : {V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_JPEG}) {
      for (const int bits : {24, 32}) {
        SCOPED_TRACE(Describe(fourcc, s, bits));
        FrameConverter converter;
        ASSERT_TRUE(converter.Configure(
            {fourcc, static_cast<std::uint32_t>(s.width), static_cast<std::uint32_t>(s.height), 0, {}}, bits));
        std::vector<std::uint8_t> dib(converter.OutputBytes());
        // Cameras often pad a frame with zeros after its end marker.
        std::vector<std::uint8_t> padded = jpeg;
        padded.resize(jpeg.size() + 13, 0);
        const std::vector<std::uint8_t>* frames[] = {&jpeg, &padded};
        for (const std::vector<std::uint8_t>* data : frames) {
          ASSERT_EQ(converter.Convert(data->data(), data->size(), dib.data()), ConvertResult::kOk)
              << converter.LastError();
          EXPECT_EQ(CompareDib(dib, converter.OutputWidth(), bits, picture, 8), "");
        }
      }
    }
  }
}

TEST(FrameConvert, BrokenJpegFramesAreUndecodable) {
  const std::vector<std::uint8_t> good = EncodeJpeg(MakeBlockPicture(16, 8));
  const std::vector<std::uint8_t> larger = EncodeJpeg(MakeBlockPicture(32, 8));
  struct Case {
    const char* what;
    std::vector<std::uint8_t> data;
  };
  std::vector<Case> cases = {
      {"truncated", {good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() * 2 / 3)}},
      {"only the start marker", {0xFF, 0xD8}},
      {"not a JPEG", std::vector<std::uint8_t>(200, 0x42)},
      {"markers around nothing", {0xFF, 0xD8, 0xFF, 0xD9}},
      {"another size", larger},
  };
  // Headers intact, but the end marker lost and garbage instead.
  std::vector<std::uint8_t> tail = good;
  tail[tail.size() - 1] = 0x00;
  tail[tail.size() - 2] = 0x00;
  tail.push_back(0x37);
  cases.push_back({"garbage instead of the end marker", tail});

  FrameConverter converter;
  ASSERT_TRUE(converter.Configure({V4L2_PIX_FMT_MJPEG, 16, 8, 0, {}}, 24));
  std::vector<std::uint8_t> dib(converter.OutputBytes());
  for (const Case& c : cases) {
    EXPECT_EQ(converter.Convert(c.data.data(), c.data.size(), dib.data()), ConvertResult::kUndecodable) << c.what;
    EXPECT_FALSE(converter.LastError().empty()) << c.what;
  }
  EXPECT_EQ(converter.Convert(good.data(), good.size(), dib.data()), ConvertResult::kOk)
      << "the decoder recovers after bad frames";
}

TEST(PixelFormat, FourccTextRoundTrips) {
  EXPECT_EQ(FourccToString(V4L2_PIX_FMT_YUYV), "YUYV");
  EXPECT_EQ(FourccFromString("MJPG"), V4L2_PIX_FMT_MJPEG);
  EXPECT_EQ(FourccToString(V4L2_PIX_FMT_Y16_BE), "Y16 -BE");
  EXPECT_EQ(FourccFromString(FourccToString(V4L2_PIX_FMT_NV12)), V4L2_PIX_FMT_NV12);
  EXPECT_EQ(FourccFromString("ABC"), 0u);
}

}  // namespace
}  // namespace cameras::v4l2

namespace cameras::v4l2 {
namespace {

// A 4 x 4 Bayer mosaic of one colour in `order` ("BGGR": B G / G R, top-left first), with
// samples of `bytes` bytes (1: 8 bits; 2: little-endian words of `bits` bits).
std::vector<std::uint8_t> Mosaic(const char* order, tavrel_test::Rgb c, int bytes, int bits, int width = 4,
                                 int height = 4, std::size_t pad = 0) {
  std::vector<std::uint8_t> out;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const char k = order[(y % 2) * 2 + x % 2];
      const unsigned v = k == 'R' ? c.r : k == 'G' ? c.g : c.b;
      if (bytes == 1) {
        out.push_back(static_cast<std::uint8_t>(v));
      } else {
        const unsigned word = v << (bits - 8);
        out.push_back(static_cast<std::uint8_t>(word & 0xFF));
        out.push_back(static_cast<std::uint8_t>(word >> 8));
      }
    }
    out.insert(out.end(), pad, 0x77);
  }
  return out;
}

// Bayer's four orders, at 8, 10, 12 and 16 bits: a flat colour comes back as that colour on
// every pixel, so each order puts red, green and blue where the format says.
TEST(GeneralConverter, BayerInEachOrderGivesTheColourBack) {
  struct Order {
    std::uint32_t fourcc8, fourcc10, fourcc12, fourcc16;
    const char* order;
  };
  const Order kOrders[] = {
      {V4L2_PIX_FMT_SBGGR8, V4L2_PIX_FMT_SBGGR10, V4L2_PIX_FMT_SBGGR12, V4L2_PIX_FMT_SBGGR16, "BGGR"},
      {V4L2_PIX_FMT_SGBRG8, V4L2_PIX_FMT_SGBRG10, V4L2_PIX_FMT_SGBRG12, V4L2_PIX_FMT_SGBRG16, "GBRG"},
      {V4L2_PIX_FMT_SGRBG8, V4L2_PIX_FMT_SGRBG10, V4L2_PIX_FMT_SGRBG12, V4L2_PIX_FMT_SGRBG16, "GRBG"},
      {V4L2_PIX_FMT_SRGGB8, V4L2_PIX_FMT_SRGGB10, V4L2_PIX_FMT_SRGGB12, V4L2_PIX_FMT_SRGGB16, "RGGB"},
  };
  const tavrel_test::Rgb colour{200, 100, 30};
  for (const Order& o : kOrders) {
    for (const auto& [fourcc, bytes, bits] : {std::tuple{o.fourcc8, 1, 8}, std::tuple{o.fourcc10, 2, 10},
                                              std::tuple{o.fourcc12, 2, 12}, std::tuple{o.fourcc16, 2, 16}}) {
      for (const int out : {24, 32}) {
        SCOPED_TRACE(FourccToString(fourcc) + " to " + std::to_string(out) + " bits");
        EXPECT_EQ(ConversionOf(fourcc), Conversion::kGeneral);
        const std::vector<std::uint8_t> frame = Mosaic(o.order, colour, bytes, bits);
        FrameConverter converter;
        ASSERT_TRUE(converter.Configure({fourcc, 4, 4, 0, {}}, out));
        EXPECT_EQ(converter.MinimumInputBytes(), frame.size());
        std::vector<std::uint8_t> dib(converter.OutputBytes(), 0x11);
        ASSERT_EQ(converter.Convert(frame.data(), frame.size(), dib.data()), ConvertResult::kOk)
            << converter.LastError();
        Picture flat{4, 4, std::vector<tavrel_test::Rgb>(16, colour)};
        EXPECT_EQ(CompareDib(dib, 4, out, flat, 0), "");
      }
    }
  }
}

// A Bayer frame with padded lines gives the same picture as a packed one; a frame one byte
// short of its last line is refused and the output left alone.
TEST(GeneralConverter, PaddedLinesAndShortFrames) {
  const tavrel_test::Rgb colour{40, 180, 220};
  const std::vector<std::uint8_t> packed = Mosaic("GRBG", colour, 1, 8, 8, 6);
  const std::vector<std::uint8_t> padded = Mosaic("GRBG", colour, 1, 8, 8, 6, 8);
  FrameConverter a, b;
  ASSERT_TRUE(a.Configure({V4L2_PIX_FMT_SGRBG8, 8, 6, 0, {}}, 24));
  ASSERT_TRUE(b.Configure({V4L2_PIX_FMT_SGRBG8, 8, 6, 16, {}}, 24));
  EXPECT_EQ(b.MinimumInputBytes(), 5u * 16 + 8) << "the last line needs no padding";
  std::vector<std::uint8_t> fromPacked(a.OutputBytes()), fromPadded(b.OutputBytes());
  ASSERT_EQ(a.Convert(packed.data(), packed.size(), fromPacked.data()), ConvertResult::kOk);
  ASSERT_EQ(b.Convert(padded.data(), padded.size() - 8, fromPadded.data()), ConvertResult::kOk);
  EXPECT_EQ(fromPacked, fromPadded);
  EXPECT_EQ(CompareDib(fromPacked, 8, 24, Picture{8, 6, std::vector(48, colour)}, 0), "");

  std::vector<std::uint8_t> dib(b.OutputBytes(), 0x11);
  const std::vector<std::uint8_t> shortFrame(padded.begin(), padded.end() - 9);
  EXPECT_EQ(b.Convert(shortFrame.data(), shortFrame.size(), dib.data()), ConvertResult::kShortBuffer);
  EXPECT_EQ(dib, std::vector<std::uint8_t>(b.OutputBytes(), 0x11));
}

// Every format routed to the general converter is one the installed libv4lconvert really
// converts: a frame of the exact size (zeros: black, or a neutral grey for Y'CbCr) converts,
// and for uncompressed formats one byte less is refused.
TEST(GeneralConverter, EveryGeneralFormatConverts) {
  const std::uint32_t kUncompressed[] = {
      V4L2_PIX_FMT_SBGGR10P, V4L2_PIX_FMT_SGBRG10P,   V4L2_PIX_FMT_SGRBG10P,  V4L2_PIX_FMT_SRGGB10P,
      V4L2_PIX_FMT_Y4,       V4L2_PIX_FMT_Y6,         V4L2_PIX_FMT_Y10BPACK,  V4L2_PIX_FMT_Y16,
      V4L2_PIX_FMT_Y16_BE,   V4L2_PIX_FMT_Y10,        V4L2_PIX_FMT_Y12,       V4L2_PIX_FMT_Y14,
      V4L2_PIX_FMT_SBGGR14,  V4L2_PIX_FMT_M420,       V4L2_PIX_FMT_SPCA501,   V4L2_PIX_FMT_SPCA505,
      V4L2_PIX_FMT_SPCA508,  V4L2_PIX_FMT_CIT_YYVYUY, V4L2_PIX_FMT_KONICA420, V4L2_PIX_FMT_SN9C20X_I420};
  for (const std::uint32_t fourcc : kUncompressed) {
    SCOPED_TRACE(FourccToString(fourcc));
    ASSERT_EQ(ConversionOf(fourcc), Conversion::kGeneral);
    FrameConverter converter;
    ASSERT_TRUE(converter.Configure({fourcc, 32, 16, 0, {}}, 24));
    const std::vector<std::uint8_t> frame(converter.MinimumInputBytes(), 0);
    std::vector<std::uint8_t> dib(converter.OutputBytes());
    EXPECT_EQ(converter.Convert(frame.data(), frame.size(), dib.data()), ConvertResult::kOk) << converter.LastError();
    EXPECT_EQ(converter.Convert(frame.data(), frame.size() - 1, dib.data()), ConvertResult::kShortBuffer);
  }
  // Compressed: a blank frame is no picture, but it is read safely.
  for (const std::uint32_t fourcc : {V4L2_PIX_FMT_CPIA1, V4L2_PIX_FMT_JL2005BCD, V4L2_PIX_FMT_SE401}) {
    SCOPED_TRACE(FourccToString(fourcc));
    ASSERT_EQ(ConversionOf(fourcc), Conversion::kGeneral);
    FrameConverter converter;
    ASSERT_TRUE(converter.Configure({fourcc, 32, 16, 0, {}}, 24));
    const std::uint8_t blank[16] = {};
    std::vector<std::uint8_t> dib(converter.OutputBytes());
    converter.Convert(blank, sizeof blank, dib.data());
  }
  // Decoders that crash on such a frame are not offered, and the dialog says why.
  for (const std::uint32_t fourcc : {V4L2_PIX_FMT_PJPG, V4L2_PIX_FMT_SPCA561, V4L2_PIX_FMT_PAC207, V4L2_PIX_FMT_STV0680,
                                     V4L2_PIX_FMT_HM12, V4L2_PIX_FMT_JPGL}) {
    EXPECT_EQ(ConversionOf(fourcc), Conversion::kNone);
    EXPECT_EQ(WhyNotShown(fourcc, true), "libv4lconvert's decoder for it reads outside damaged frames");
  }
}

}  // namespace
}  // namespace cameras::v4l2
