// Multi-planar frames: planes in buffers of their own, gathered and converted.
#include "cameras/v4l2/plane_gather.h"
#include "cameras/v4l2/frame_convert.h"
#include "tests/cameras/v4l2/test_pictures.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

namespace cameras::v4l2 {
namespace {

using tavrel_test::Picture;

// Writes `picture` as the planes of `fourcc`, each in a vector of its own with lines of
// `pad` extra bytes, from the single-plane encoding of the same picture (packed lines).
std::vector<std::vector<std::uint8_t>> SplitPlanes(std::uint32_t fourcc, const Picture& picture, std::size_t pad,
                                                   std::vector<std::uint32_t>* lines) {
  const std::size_t w = picture.width, h = picture.height;
  // Chroma counts round up, so an odd last column or row still has its sample: 12x5 gives 6 by 3.
  const std::size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  // The luma line of the single-buffer encoding is the width rounded up to even, so two chroma
  // lines of `cw` fill exactly one luma line.
  const std::size_t line = 2 * cw;
  // Where one plane lies in the single-buffer frame: its first byte, the samples to copy per row,
  // the rows, and the step between source rows. `srcLine` may exceed `rowBytes` when the width is
  // odd.
  struct Part {
    std::size_t offset, rowBytes, rows, srcLine;
  };
  std::vector<Part> parts;
  std::uint32_t single = 0;
  switch (fourcc) {
    case V4L2_PIX_FMT_NV12M:
    case V4L2_PIX_FMT_NV21M:
      single = fourcc == V4L2_PIX_FMT_NV12M ? V4L2_PIX_FMT_NV12 : V4L2_PIX_FMT_NV21;
      // Interleaved chroma keeps two bytes per pair, so its rows are a full `line` long. At 12x5,
      // luma takes 60 bytes and chroma is 3 rows of 12 from offset 60.
      parts = {{0, w, h, line}, {line * h, 2 * cw, ch, line}};
      break;
    case V4L2_PIX_FMT_YUV420M:
      single = V4L2_PIX_FMT_YUV420;
      parts = {{0, w, h, line}, {line * h, cw, ch, cw}, {line * h + cw * ch, cw, ch, cw}};
      break;
    case V4L2_PIX_FMT_YVU420M:
      single = V4L2_PIX_FMT_YVU420;
      // Same offsets as YUV420M, because the YVU420 encoding already stores its chroma planes in
      // the order wanted here. At 12x5 they start at 60 and 78.
      parts = {{0, w, h, line}, {line * h, cw, ch, cw}, {line * h + cw * ch, cw, ch, cw}};
      break;
    case V4L2_PIX_FMT_YUV422M:
      single = V4L2_PIX_FMT_YUV422P;
      parts = {{0, w, h, line}, {line * h, cw, h, cw}, {line * h + cw * h, cw, h, cw}};
      break;
    case V4L2_PIX_FMT_YVU422M:  // V before U
      single = V4L2_PIX_FMT_YUV422P;
      // The source here is YUV422P, with U first, so the two chroma offsets trade places instead
      // of the encoding changing.
      parts = {{0, w, h, line}, {line * h + cw * h, cw, h, cw}, {line * h, cw, h, cw}};
      break;
    case V4L2_PIX_FMT_YUV444M:
    case V4L2_PIX_FMT_YVU444M: {  // from YUV444M in one buffer with lines of the width
      single = V4L2_PIX_FMT_YUV444M;
      // Both orders are cut from one encoding; the swap only exchanges the second and third
      // offsets. At 8x4 these are 32 and 64, or 64 and 32.
      const bool swap = fourcc == V4L2_PIX_FMT_YVU444M;
      parts = {{0, w, h, w}, {(swap ? 2 : 1) * w * h, w, h, w}, {(swap ? 1 : 2) * w * h, w, h, w}};
      const tavrel_test::EncodedFrame frame444 =
          tavrel_test::EncodeFrame(single, picture, static_cast<std::uint32_t>(w));
      std::vector<std::vector<std::uint8_t>> planes;
      lines->clear();
      for (const Part& p : parts) {
        const std::size_t planeLine = p.rowBytes + pad;
        // Padding is filled with 0xEE, so a gather that took it for samples would disturb the
        // picture.
        std::vector<std::uint8_t> plane(planeLine * p.rows, 0xEE);
        for (std::size_t r = 0; r < p.rows; ++r) {
          for (std::size_t b = 0; b < p.rowBytes; ++b) {
            plane[r * planeLine + b] = frame444.bytes[p.offset + r * p.srcLine + b];
          }
        }
        // Only the padding after the last row goes, leaving the plane at its minimum size. The
        // short-plane check relies on this: one byte less must then cut into samples.
        plane.resize(plane.size() - pad);
        planes.push_back(std::move(plane));
        lines->push_back(static_cast<std::uint32_t>(planeLine));
      }
      // Returns here because the shared code below encodes with `line`, which is rounded up to
      // even, while these offsets assume lines of exactly `w`.
      return planes;
    }
    default:
      // A fatal ASSERT cannot be used in a function that returns a value, so the failure is
      // recorded and an empty list handed back.
      ADD_FAILURE() << "no planes for this format";
      return {};
  }
  const tavrel_test::EncodedFrame frame = tavrel_test::EncodeFrame(single, picture, static_cast<std::uint32_t>(line));
  std::vector<std::vector<std::uint8_t>> planes;
  lines->clear();
  for (const Part& p : parts) {
    const std::size_t planeLine = p.rowBytes + pad;
    std::vector<std::uint8_t> plane(planeLine * p.rows, 0xEE);
    for (std::size_t r = 0; r < p.rows; ++r) {
      for (std::size_t b = 0; b < p.rowBytes; ++b) {
        plane[r * planeLine + b] = frame.bytes[p.offset + r * p.srcLine + b];
      }
    }
    // For 10x6 with 7 bytes of padding, luma lines are 17 bytes and the plane ends at 17 * 6 - 7 =
    // 95.
    plane.resize(plane.size() - pad);  // the last line ends with its samples
    planes.push_back(std::move(plane));
    lines->push_back(static_cast<std::uint32_t>(planeLine));
  }
  return planes;
}

// Planes far apart in memory, with lines longer than their samples, give the picture.
TEST(PlaneGather, PlanesInBuffersOfTheirOwnGiveThePicture) {
  for (const std::uint32_t fourcc :
       {V4L2_PIX_FMT_NV12M, V4L2_PIX_FMT_NV21M, V4L2_PIX_FMT_YUV420M, V4L2_PIX_FMT_YVU420M, V4L2_PIX_FMT_YUV422M,
        V4L2_PIX_FMT_YVU422M, V4L2_PIX_FMT_YUV444M, V4L2_PIX_FMT_YVU444M}) {
    // The sizes cover packed lines, padding that makes line lengths odd, and an odd height whose
    // 4:2:0 chroma rows round up.
    for (const auto& [w, h, pad] : {std::tuple{8, 4, 0}, std::tuple{10, 6, 7}, std::tuple{12, 5, 32}}) {
      SCOPED_TRACE(FourccToString(fourcc) + " " + std::to_string(w) + "x" + std::to_string(h));
      const Picture picture = tavrel_test::MakeBlockPicture(w, h);
      std::vector<std::uint32_t> lines;
      const auto planes = SplitPlanes(fourcc, picture, static_cast<std::size_t>(pad), &lines);
      PlaneGather gather;
      ASSERT_TRUE(gather.Configure(fourcc, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), lines));
      // The views only point into `planes`, which must stay alive and unresized while they are
      // used.
      std::vector<PlaneGather::Plane> views;
      for (const auto& p : planes) views.push_back({p.data(), p.size()});
      std::vector<std::uint8_t> gathered(gather.GatheredBytes(), 0x11);
      ASSERT_TRUE(gather.Gather(views.data(), static_cast<unsigned>(views.size()), gathered.data()));

      FrameConverter converter;
      // The gathered bytes are converted as an ordinary single-buffer frame, using the format and
      // line length that `gather` reports once configured.
      ASSERT_TRUE(converter.Configure(
          {gather.Equivalent(), static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), gather.Line(), {}}, 32));
      std::vector<std::uint8_t> dib(converter.OutputBytes());
      ASSERT_EQ(converter.Convert(gathered.data(), gathered.size(), dib.data()), ConvertResult::kOk);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          // The output is bottom-up, with 4 bytes a pixel in blue, green, red order. In an 8x4
          // frame, the top left pixel is at (3 * 8 + 0) * 4 = 96.
          const std::uint8_t* px = &dib[(static_cast<std::size_t>(h - 1 - y) * w + x) * 4];
          const tavrel_test::Rgb want = picture.At(x, y);
          // A difference of up to 5 is allowed, since going through YUV and back rounds the
          // colours.
          ASSERT_LE(std::abs(px[0] - want.b), 5) << x << "," << y;
          ASSERT_LE(std::abs(px[1] - want.g), 5) << x << "," << y;
          ASSERT_LE(std::abs(px[2] - want.r), 5) << x << "," << y;
        }
      }

      // A plane one byte short, or a plane missing, gathers nothing.
      std::vector<std::uint8_t> untouched(gathered.size(), 0x22), out = untouched;
      for (std::size_t i = 0; i < views.size(); ++i) {
        // A fresh copy each round keeps exactly one plane short, so every plane's size is tested
        // by itself.
        auto shortViews = views;
        shortViews[i].bytes -= 1;
        EXPECT_FALSE(gather.Gather(shortViews.data(), static_cast<unsigned>(views.size()), out.data()));
      }
      EXPECT_FALSE(gather.Gather(views.data(), static_cast<unsigned>(views.size() - 1), out.data()));
      // One comparison covers the refused calls above, as they share `out`. It holds only if sizes
      // and count are checked before the first plane is copied.
      EXPECT_EQ(out, untouched);
    }
  }
}

TEST(PlaneGather, FormatsAndLayoutsThatCannotWorkAreRefused) {
  PlaneGather g;
  EXPECT_FALSE(g.Configure(V4L2_PIX_FMT_NV12, 8, 4, {8})) << "not multi-planar";
  EXPECT_FALSE(g.Configure(V4L2_PIX_FMT_YUV444M, 8, 4, {8, 8})) << "two planes of three";
  EXPECT_FALSE(g.Configure(V4L2_PIX_FMT_YVU444M, 8, 4, {8, 7, 8})) << "chroma line too short";
  EXPECT_FALSE(g.Configure(V4L2_PIX_FMT_NV12M, 8, 4, {8})) << "one plane of two";
  EXPECT_FALSE(g.Configure(V4L2_PIX_FMT_YUV420M, 8, 4, {8, 4})) << "two planes of three";
  EXPECT_FALSE(g.Configure(V4L2_PIX_FMT_NV12M, 8, 4, {7, 8})) << "luma line too short";
  // A width of 8 needs 4 bytes in each chroma line, so 3 is refused although the luma line fits.
  EXPECT_FALSE(g.Configure(V4L2_PIX_FMT_YUV420M, 8, 4, {8, 3, 4})) << "chroma line too short";
  EXPECT_FALSE(g.Configure(V4L2_PIX_FMT_NV12M, 0, 4, {8, 8})) << "no width";
  // The same object is configured again after the refusals, so a failed Configure must not spoil a
  // later good one.
  EXPECT_TRUE(g.Configure(V4L2_PIX_FMT_NV12M, 8, 4, {0, 0})) << "0: packed lines";
  // Packed 8x4 luma is 8 * 4 = 32 bytes; the interleaved chroma below is 2 rows of 8, so 16.
  EXPECT_EQ(g.MinimumPlaneBytes(0), 32u);
  EXPECT_EQ(g.MinimumPlaneBytes(1), 16u);
  EXPECT_EQ(ConversionOf(V4L2_PIX_FMT_NV12M), Conversion::kFast);
  EXPECT_EQ(ConversionOf(V4L2_PIX_FMT_NV16M), Conversion::kFast);
  EXPECT_EQ(ConversionOf(V4L2_PIX_FMT_YVU444M), Conversion::kFast);
  EXPECT_EQ(ConversionOf(V4L2_PIX_FMT_NV24), Conversion::kFast);
  EXPECT_EQ(ConversionOf(V4L2_PIX_FMT_H264), Conversion::kNone);
}

}  // namespace
}  // namespace cameras::v4l2
