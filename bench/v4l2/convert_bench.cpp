// The V4L2 driver's conversion of 1920 x 1080 camera frames to the bottom-up 24-bit DIB it
// reports, beside its peers on the same buffer in the same run:
//
//   YUYV:  the driver; libyuv's whole-frame calls for the same result (libyuv has no single
//          YUYV to 24-bit call: YUY2ToARGB, then ARGBToRGB24 into bottom-up rows); and
//          libv4lconvert's YUYV to BGR24 conversion.
//   MJPEG: the driver; tjDecompress2 alone, decoding the same frame to bottom-up BGR.
//   BT.709 YUYV: the driver with the frame's encoding set to BT.709; libyuv's own matrix calls
//          (YUY2ToI422, then I422ToRGB24Matrix with its BT.709 constants into bottom-up rows).
//
// Each call is timed alternately with its peer's in one loop (bench/support/paired.h); after the
// runs it prints each ratio with its target.
#include "bench/support/paired.h"
#include "cameras/v4l2/frame_convert.h"

#include <benchmark/benchmark.h>
#include <libv4l-plugin.h>
#include <libv4lconvert.h>
#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from.h>
#include <libyuv/convert_from_argb.h>
#include <linux/videodev2.h>
#include <turbojpeg.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A camera-like picture: smooth gradients with some fine texture.
std::vector<std::uint8_t> MakeRgb() {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kWidth) * kHeight * 3);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * kWidth + x) * 3];
      const double t = std::sin(x * 0.013) * std::cos(y * 0.021);
      p[0] = static_cast<std::uint8_t>(128 + 100 * t + ((x * 7 + y * 3) % 17));
      p[1] = static_cast<std::uint8_t>((x * 255) / kWidth);
      p[2] = static_cast<std::uint8_t>((y * 255) / kHeight ^ ((x >> 3) & 15));
    }
  }
  return rgb;
}

const std::vector<std::uint8_t>& YuyvFrame() {
  static const std::vector<std::uint8_t> frame = [] {
    const std::vector<std::uint8_t> rgb = MakeRgb();
    std::vector<std::uint8_t> argb(static_cast<std::size_t>(kWidth) * kHeight * 4);
    libyuv::RAWToARGB(rgb.data(), kWidth * 3, argb.data(), kWidth * 4, kWidth, kHeight);
    std::vector<std::uint8_t> yuyv(static_cast<std::size_t>(kWidth) * kHeight * 2);
    libyuv::ARGBToYUY2(argb.data(), kWidth * 4, yuyv.data(), kWidth * 2, kWidth, kHeight);
    return yuyv;
  }();
  return frame;
}

const std::vector<std::uint8_t>& MjpegFrame() {
  static const std::vector<std::uint8_t> frame = [] {
    const std::vector<std::uint8_t> rgb = MakeRgb();
    tjhandle tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // USB cameras send 4:2:2 MJPEG.
    tjCompress2(tj, rgb.data(), kWidth, 0, kHeight, TJPF_RGB, &jpeg, &size, TJSAMP_422, 85, 0);
    std::vector<std::uint8_t> out(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(tj);
    return out;
  }();
  return frame;
}

// The driver's conversion of one format, ready to be called once per round.
class DriverRig {
 public:
  DriverRig(std::uint32_t fourcc, std::uint32_t bytesPerLine, cameras::v4l2::ColourEncoding encoding = {}) {
    m_converter.Configure({fourcc, kWidth, kHeight, bytesPerLine, encoding}, 24);
    m_dib.resize(m_converter.OutputBytes());
  }
  bool Convert(const std::vector<std::uint8_t>& src) {
    const bool ok = m_converter.Convert(src.data(), src.size(), m_dib.data()) == cameras::v4l2::ConvertResult::kOk;
    benchmark::DoNotOptimize(m_dib.data());
    return ok;
  }

 private:
  cameras::v4l2::FrameConverter m_converter;
  std::vector<std::uint8_t> m_dib;
};

// libyuv's whole-frame calls for the driver's YUYV result.
class LibyuvYuyvRig {
 public:
  LibyuvYuyvRig()
      : m_argb(static_cast<std::size_t>(kWidth) * kHeight * 4), m_dib(static_cast<std::size_t>(kWidth) * kHeight * 3) {}
  void Convert(const std::vector<std::uint8_t>& src) {
    const int pitch = kWidth * 3;
    libyuv::YUY2ToARGB(src.data(), kWidth * 2, m_argb.data(), kWidth * 4, kWidth, kHeight);
    libyuv::ARGBToRGB24(m_argb.data(), kWidth * 4, m_dib.data() + (kHeight - 1) * pitch, -pitch, kWidth, kHeight);
    benchmark::DoNotOptimize(m_dib.data());
  }

 private:
  std::vector<std::uint8_t> m_argb;
  std::vector<std::uint8_t> m_dib;
};

// libv4lconvert asks its device a few questions when it starts; this one is a plain
// capture device with no controls, so that only the conversion itself is measured.
int NoDeviceIoctl(void*, int, unsigned long request, void* arg) {
  if (request == VIDIOC_QUERYCAP) {
    auto* cap = static_cast<v4l2_capability*>(arg);
    std::memset(cap, 0, sizeof *cap);
    std::strcpy(reinterpret_cast<char*>(cap->driver), "bench");
    cap->capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    return 0;
  }
  errno = EINVAL;
  return -1;
}

// libv4lconvert's YUYV to BGR24 conversion.
class V4lconvertRig {
 public:
  V4lconvertRig() {
    static const libv4l_dev_ops ops = {nullptr, nullptr, NoDeviceIoctl, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr,       nullptr, nullptr, nullptr};
    m_data = v4lconvert_create_with_dev_ops(-1, nullptr, &ops);
    m_src.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    m_src.fmt.pix = {kWidth,
                     kHeight,
                     V4L2_PIX_FMT_YUYV,
                     V4L2_FIELD_NONE,
                     kWidth * 2,
                     kWidth * kHeight * 2,
                     V4L2_COLORSPACE_SRGB,
                     0,
                     0,
                     {0},
                     0,
                     0};
    m_dst = m_src;
    m_dst.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
    m_dst.fmt.pix.bytesperline = kWidth * 3;
    m_dst.fmt.pix.sizeimage = kWidth * kHeight * 3;
    m_in = YuyvFrame();
    m_out.resize(m_dst.fmt.pix.sizeimage);
  }
  ~V4lconvertRig() {
    if (m_data) v4lconvert_destroy(m_data);
  }
  V4lconvertRig(const V4lconvertRig&) = delete;
  V4lconvertRig& operator=(const V4lconvertRig&) = delete;
  bool Ready() const { return m_data != nullptr; }
  const char* Error() const { return m_data ? v4lconvert_get_error_message(m_data) : "v4lconvert_create failed"; }
  bool Convert() {
    const int n = v4lconvert_convert(m_data, &m_src, &m_dst, m_in.data(), static_cast<int>(m_in.size()), m_out.data(),
                                     static_cast<int>(m_out.size()));
    benchmark::DoNotOptimize(m_out.data());
    return n >= 0;
  }

 private:
  v4lconvert_data* m_data = nullptr;
  v4l2_format m_src{};
  v4l2_format m_dst{};
  std::vector<std::uint8_t> m_in;
  std::vector<std::uint8_t> m_out;
};

void BM_Yuyv_DriverBesideLibyuv(benchmark::State& state) {
  DriverRig driver(V4L2_PIX_FMT_YUYV, kWidth * 2);
  LibyuvYuyvRig libyuv;
  const auto& src = YuyvFrame();
  bench::TimePair(
      state, "YUYV  driver / libyuv", "<= 1.2", [&] { driver.Convert(src); }, [&] { libyuv.Convert(src); });
}

void BM_Yuyv_DriverBesideV4lconvert(benchmark::State& state) {
  DriverRig driver(V4L2_PIX_FMT_YUYV, kWidth * 2);
  V4lconvertRig v4lconvert;
  if (!v4lconvert.Ready() || !v4lconvert.Convert()) {
    state.SkipWithError(v4lconvert.Error());
    return;
  }
  const auto& src = YuyvFrame();
  bench::TimePair(
      state, "YUYV  driver / libv4lconvert", "<= 0.5", [&] { driver.Convert(src); }, [&] { v4lconvert.Convert(); });
}

// libyuv's own BT.709 matrix conversion of YUYV to bottom-up 24-bit rows.
class LibyuvYuyv709Rig {
 public:
  LibyuvYuyv709Rig()
      : m_y(static_cast<std::size_t>(kWidth) * kHeight),
        m_u(static_cast<std::size_t>(kWidth / 2) * kHeight),
        m_v(m_u.size()),
        m_dib(static_cast<std::size_t>(kWidth) * kHeight * 3) {}
  void Convert(const std::vector<std::uint8_t>& src) {
    const int pitch = kWidth * 3;
    libyuv::YUY2ToI422(src.data(), kWidth * 2, m_y.data(), kWidth, m_u.data(), kWidth / 2, m_v.data(), kWidth / 2,
                       kWidth, kHeight);
    libyuv::I422ToRGB24Matrix(m_y.data(), kWidth, m_u.data(), kWidth / 2, m_v.data(), kWidth / 2,
                              m_dib.data() + static_cast<std::ptrdiff_t>(kHeight - 1) * pitch, -pitch,
                              &libyuv::kYuvH709Constants, kWidth, kHeight);
    benchmark::DoNotOptimize(m_dib.data());
  }

 private:
  std::vector<std::uint8_t> m_y, m_u, m_v;
  std::vector<std::uint8_t> m_dib;
};

void BM_Yuyv709_DriverBesideLibyuvMatrix(benchmark::State& state) {
  cameras::v4l2::ColourEncoding bt709;
  bt709.matrix = cameras::v4l2::YcbcrMatrix::kBt709;
  DriverRig driver(V4L2_PIX_FMT_YUYV, kWidth * 2, bt709);
  LibyuvYuyv709Rig libyuv;
  const auto& src = YuyvFrame();
  bench::TimePair(
      state, "BT.709 YUYV driver / libyuv matrix", "<= 1.2", [&] { driver.Convert(src); },
      [&] { libyuv.Convert(src); });
}

void BM_Mjpeg_DriverBesideTjDecompress2(benchmark::State& state) {
  DriverRig driver(V4L2_PIX_FMT_MJPEG, 0);
  const auto& src = MjpegFrame();
  if (!driver.Convert(src)) {
    state.SkipWithError("the driver did not decode the frame");
    return;
  }
  tjhandle tj = tjInitDecompress();
  std::vector<std::uint8_t> dib(static_cast<std::size_t>(kWidth) * kHeight * 3);
  bench::TimePair(
      state, "MJPEG driver / tjDecompress2", "<= 1.1", [&] { driver.Convert(src); },
      [&] {
        tjDecompress2(tj, src.data(), static_cast<unsigned long>(src.size()), dib.data(), kWidth, kWidth * 3, kHeight,
                      TJPF_BGR, TJFLAG_BOTTOMUP);
        benchmark::DoNotOptimize(dib.data());
      });
  tjDestroy(tj);
}

// Three seconds of rounds each, so that two runs in a row meet much the same machine load.
#define TAVREL_V4L2_PAIR(fn) BENCHMARK(fn)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.05)->MinTime(3.0)
TAVREL_V4L2_PAIR(BM_Yuyv_DriverBesideLibyuv);
TAVREL_V4L2_PAIR(BM_Yuyv_DriverBesideV4lconvert);
TAVREL_V4L2_PAIR(BM_Mjpeg_DriverBesideTjDecompress2);
TAVREL_V4L2_PAIR(BM_Yuyv709_DriverBesideLibyuvMatrix);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench::PrintPairs("1920 x 1080 frames to bottom-up 24-bit DIBs: time of ours / time of the peer");
  return 0;
}
