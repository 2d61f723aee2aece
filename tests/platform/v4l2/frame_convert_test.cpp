// Conversion of each source format to the reported bottom-up DIB, on small hand-made frames.
#include "platform/v4l2/frame_convert.h"
#include "tests/platform/v4l2/test_pictures.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <cstdlib>
#include <string>

namespace platform::v4l2 {
namespace {

using tavrel_test::EncodedFrame;
using tavrel_test::EncodeFrame;
using tavrel_test::EncodeJpeg;
using tavrel_test::MakeBlockPicture;
using tavrel_test::Picture;

// Compares the DIB in `dib` (bottom-up rows, `bitCount` bits, `outWidth` pixels wide) with
// the top-left `outWidth` columns of `picture`. Returns a description of the first mismatch.
std::string CompareDib(const std::vector<std::uint8_t>& dib, int outWidth, int bitCount,
                       const Picture& picture, int tolerance) {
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
        return "pixel (" + std::to_string(x) + "," + std::to_string(y) + ") is BGR " +
               std::to_string(px[0]) + "," + std::to_string(px[1]) + "," +
               std::to_string(px[2]) + ", want " + std::to_string(want.b) + "," +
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
    {V4L2_PIX_FMT_YUYV, 5, 8},    {V4L2_PIX_FMT_UYVY, 5, 4},    {V4L2_PIX_FMT_NV12, 5, 6},
    {V4L2_PIX_FMT_NV21, 5, 0},    {V4L2_PIX_FMT_YUV420, 5, 8},  {V4L2_PIX_FMT_YVU420, 5, 4},
    {V4L2_PIX_FMT_YUV422P, 5, 2}, {V4L2_PIX_FMT_RGB24, 0, 5},   {V4L2_PIX_FMT_BGR24, 0, 3},
    {V4L2_PIX_FMT_BGR32, 0, 4},   {V4L2_PIX_FMT_ABGR32, 0, 0},  {V4L2_PIX_FMT_XBGR32, 0, 8},
    {V4L2_PIX_FMT_RGB32, 0, 4},   {V4L2_PIX_FMT_ARGB32, 0, 0},  {V4L2_PIX_FMT_XRGB32, 0, 12},
    {V4L2_PIX_FMT_RGBA32, 0, 4},  {V4L2_PIX_FMT_RGBX32, 0, 0},  {V4L2_PIX_FMT_BGRA32, 0, 4},
    {V4L2_PIX_FMT_BGRX32, 0, 0},  {V4L2_PIX_FMT_GREY, 0, 3},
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
  return FourccToString(fourcc) + " " + std::to_string(s.width) + "x" + std::to_string(s.height) +
         " to " + std::to_string(bits) + " bits";
}

TEST(FrameConvert, EveryFormatGivesTheBottomUpCroppedPicture) {
  for (const FormatCase& fc : kFormats) {
    const bool grey = fc.fourcc == V4L2_PIX_FMT_GREY;
    const std::uint32_t bpp = BytesPerPixel(LayoutOf(fc.fourcc));
    for (const Size s : kSizes) {
      // Lines as drivers lay them out: room for a whole pixel pair (4:2:2) or chroma pair.
      const std::uint32_t line = (s.width + 1) / 2 * 2 * bpp + fc.pad;
      const Picture picture = MakeBlockPicture(s.width, s.height, grey);
      const EncodedFrame frame = EncodeFrame(fc.fourcc, picture, line);
      for (const int bits : {24, 32}) {
        SCOPED_TRACE(Describe(fc.fourcc, s, bits));
        FrameConverter converter;
        ASSERT_TRUE(converter.Configure({fc.fourcc, static_cast<std::uint32_t>(s.width),
                                         static_cast<std::uint32_t>(s.height), line, false},
                                        bits));
        const int expectedWidth = bits == 24 ? s.width / 4 * 4 : s.width;
        EXPECT_EQ(converter.OutputWidth(), expectedWidth);
        EXPECT_EQ(converter.CroppedPixels(), s.width - expectedWidth);
        std::vector<std::uint8_t> dib(converter.OutputBytes(), 0x11);
        ASSERT_EQ(converter.Convert(frame.bytes.data(), frame.bytes.size(), dib.data()),
                  ConvertResult::kOk);
        EXPECT_EQ(CompareDib(dib, expectedWidth, bits, picture, fc.tolerance), "");
      }
    }
  }
}

TEST(FrameConvert, LimitedRangeGreyIsExpandedToFullRange) {
  const Picture picture = MakeBlockPicture(8, 4, /*grey=*/true);
  const EncodedFrame frame = EncodeFrame(V4L2_PIX_FMT_GREY, picture, 0, /*limitedGrey=*/true);
  FrameConverter converter;
  ASSERT_TRUE(converter.Configure({V4L2_PIX_FMT_GREY, 8, 4, 0, /*limitedRangeGrey=*/true}, 24));
  std::vector<std::uint8_t> dib(converter.OutputBytes());
  ASSERT_EQ(converter.Convert(frame.bytes.data(), frame.bytes.size(), dib.data()),
            ConvertResult::kOk);
  EXPECT_EQ(CompareDib(dib, 8, 24, picture, 2), "");
}

// A frame that ends right after its last pixel converts (padding after the last line is not
// needed); one byte less is a short buffer and leaves the output alone. The source sits in
// a buffer of exactly that size, so a read past it shows under AddressSanitizer.
TEST(FrameConvert, ShortBuffersAreRefusedAndExactOnesAccepted) {
  for (const FormatCase& fc : kFormats) {
    const std::uint32_t bpp = BytesPerPixel(LayoutOf(fc.fourcc));
    const Size s{10, 6};
    const std::uint32_t line = s.width * bpp + fc.pad;  // 10 is even: no pair to round up
    const EncodedFrame frame = EncodeFrame(fc.fourcc, MakeBlockPicture(s.width, s.height), line);
    for (const int bits : {24, 32}) {
      SCOPED_TRACE(Describe(fc.fourcc, s, bits));
      FrameConverter converter;
      ASSERT_TRUE(converter.Configure({fc.fourcc, 10, 6, line, false}, bits));
      std::vector<std::uint8_t> dib(converter.OutputBytes(), 0x11);
      const std::vector<std::uint8_t> untouched = dib;

      const std::vector<std::uint8_t> exact(frame.bytes.begin(),
                                            frame.bytes.begin() + frame.endOfPixels);
      EXPECT_EQ(converter.Convert(exact.data(), exact.size(), dib.data()), ConvertResult::kOk);

      std::vector<std::uint8_t> out(dib.size(), 0x11);
      const std::vector<std::uint8_t> shorter(exact.begin(), exact.end() - 1);
      EXPECT_EQ(converter.Convert(shorter.data(), shorter.size(), out.data()),
                ConvertResult::kShortBuffer);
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
  const Case cases[] = {{638, 480, 24, 636}, {638, 480, 32, 638}, {641, 360, 24, 640},
                        {640, 480, 24, 640}, {1920, 1080, 24, 1920}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "/" +
                 std::to_string(c.bits));
    FrameConverter converter;
    ASSERT_TRUE(converter.Configure({V4L2_PIX_FMT_YUYV, c.width, c.height, 0, false}, c.bits));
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
    EXPECT_EQ(static_cast<std::size_t>(h.biBitCount) * h.biWidth * h.biHeight / 8,
              converter.OutputBytes());
  }
}

TEST(FrameConvert, ConfigurationsThatCannotWorkAreRefused) {
  struct Case {
    const char* what;
    SourceFormat format;
    int bits;
  };
  const Case cases[] = {
      {"Bayer is not converted", {V4L2_PIX_FMT_SBGGR8, 64, 48, 0, false}, 24},
      {"no width", {V4L2_PIX_FMT_YUYV, 0, 48, 0, false}, 24},
      {"no height", {V4L2_PIX_FMT_YUYV, 64, 0, 0, false}, 24},
      {"3 pixels crop to nothing at 24 bits", {V4L2_PIX_FMT_YUYV, 3, 2, 0, false}, 24},
      {"line shorter than its pixels", {V4L2_PIX_FMT_YUYV, 64, 48, 100, false}, 24},
      {"16-bit output", {V4L2_PIX_FMT_YUYV, 64, 48, 0, false}, 16},
      {"too wide", {V4L2_PIX_FMT_MJPEG, 20000, 16, 0, false}, 32},
  };
  for (const Case& c : cases) {
    FrameConverter converter;
    EXPECT_FALSE(converter.Configure(c.format, c.bits)) << c.what;
    EXPECT_FALSE(converter.IsConfigured()) << c.what;
    std::uint8_t byte = 0;
    EXPECT_EQ(converter.Convert(&byte, 1, &byte), ConvertResult::kNotConfigured) << c.what;
  }
  FrameConverter converter;
  EXPECT_TRUE(converter.Configure({V4L2_PIX_FMT_YUYV, 3, 2, 0, false}, 32))
      << "3 pixels need no crop at 32 bits";
}

TEST(FrameConvert, JpegFramesDecodeBottomUpAndCropped) {
  for (const Size s : {Size{16, 8}, Size{10, 6}, Size{33, 17}}) {
    const Picture picture = MakeBlockPicture(s.width, s.height);
    const std::vector<std::uint8_t> jpeg = EncodeJpeg(picture);
    for (const std::uint32_t fourcc : {V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_JPEG}) {
      for (const int bits : {24, 32}) {
        SCOPED_TRACE(Describe(fourcc, s, bits));
        FrameConverter converter;
        ASSERT_TRUE(converter.Configure({fourcc, static_cast<std::uint32_t>(s.width),
                                         static_cast<std::uint32_t>(s.height), 0, false},
                                        bits));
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
  ASSERT_TRUE(converter.Configure({V4L2_PIX_FMT_MJPEG, 16, 8, 0, false}, 24));
  std::vector<std::uint8_t> dib(converter.OutputBytes());
  for (const Case& c : cases) {
    EXPECT_EQ(converter.Convert(c.data.data(), c.data.size(), dib.data()),
              ConvertResult::kUndecodable)
        << c.what;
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
}  // namespace platform::v4l2
