// The V4L2 driver's conversion of 1920 x 1080 camera frames to the bottom-up 24-bit DIB it
// reports, beside its peers on the same buffer in the same run:
//
//   YUYV:  the driver; libyuv's whole-frame calls for the same result (libyuv has no single
//          YUYV to 24-bit call: YUY2ToARGB, then ARGBToRGB24 into bottom-up rows); and
//          libv4lconvert's YUYV to BGR24 conversion.
//   MJPEG: the driver; tjDecompress2 alone, decoding the same frame to bottom-up BGR.
//   BT.709 YUYV (HD cameras): the driver beside libyuv's own matrix call for the same result
//          (libyuv has no YUYV matrix call: YUY2ToI422, then I422ToRGB24Matrix with its
//          BT.709 constants into bottom-up rows), timed alternately in one loop: each
//          iteration times a block of each, a few milliseconds apart, and the ratio of the
//          summed times is the benchmark's "ratio" counter (median over the repetitions).
//
// After the runs it prints each ratio with its target.
#include "platform/v4l2/frame_convert.h"

#include <benchmark/benchmark.h>
#include <libv4l-plugin.h>
#include <libv4lconvert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>
#include <linux/videodev2.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <map>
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

void BM_Yuyv_Driver(benchmark::State& state) {
  platform::v4l2::FrameConverter converter;
  converter.Configure({V4L2_PIX_FMT_YUYV, kWidth, kHeight, kWidth * 2, {}}, 24);
  std::vector<std::uint8_t> dib(converter.OutputBytes());
  const auto& src = YuyvFrame();
  for (auto _ : state) {
    converter.Convert(src.data(), src.size(), dib.data());
    benchmark::DoNotOptimize(dib.data());
  }
}

void BM_Yuyv_Libyuv(benchmark::State& state) {
  std::vector<std::uint8_t> argb(static_cast<std::size_t>(kWidth) * kHeight * 4);
  std::vector<std::uint8_t> dib(static_cast<std::size_t>(kWidth) * kHeight * 3);
  const auto& src = YuyvFrame();
  const int pitch = kWidth * 3;
  for (auto _ : state) {
    libyuv::YUY2ToARGB(src.data(), kWidth * 2, argb.data(), kWidth * 4, kWidth, kHeight);
    libyuv::ARGBToRGB24(argb.data(), kWidth * 4, dib.data() + (kHeight - 1) * pitch, -pitch,
                        kWidth, kHeight);
    benchmark::DoNotOptimize(dib.data());
  }
}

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

void BM_Yuyv_V4lconvert(benchmark::State& state) {
  static const libv4l_dev_ops ops = {nullptr, nullptr, NoDeviceIoctl, nullptr, nullptr,
                                     nullptr, nullptr,  nullptr,       nullptr, nullptr,
                                     nullptr, nullptr};
  v4lconvert_data* data = v4lconvert_create_with_dev_ops(-1, nullptr, &ops);
  if (data == nullptr) {
    state.SkipWithError("v4lconvert_create failed");
    return;
  }
  v4l2_format src{};
  src.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  src.fmt.pix = {kWidth, kHeight, V4L2_PIX_FMT_YUYV, V4L2_FIELD_NONE, kWidth * 2,
                 kWidth * kHeight * 2, V4L2_COLORSPACE_SRGB, 0, 0, {0}, 0, 0};
  v4l2_format dst = src;
  dst.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
  dst.fmt.pix.bytesperline = kWidth * 3;
  dst.fmt.pix.sizeimage = kWidth * kHeight * 3;
  std::vector<std::uint8_t> in = YuyvFrame();
  std::vector<std::uint8_t> out(dst.fmt.pix.sizeimage);
  for (auto _ : state) {
    const int n = v4lconvert_convert(data, &src, &dst, in.data(), static_cast<int>(in.size()),
                                     out.data(), static_cast<int>(out.size()));
    if (n < 0) {
      state.SkipWithError(v4lconvert_get_error_message(data));
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  v4lconvert_destroy(data);
}

void BM_Mjpeg_Driver(benchmark::State& state) {
  platform::v4l2::FrameConverter converter;
  converter.Configure({V4L2_PIX_FMT_MJPEG, kWidth, kHeight, 0, {}}, 24);
  std::vector<std::uint8_t> dib(converter.OutputBytes());
  const auto& src = MjpegFrame();
  for (auto _ : state) {
    if (converter.Convert(src.data(), src.size(), dib.data()) !=
        platform::v4l2::ConvertResult::kOk) {
      state.SkipWithError("the driver did not decode the frame");
      break;
    }
    benchmark::DoNotOptimize(dib.data());
  }
}

void BM_Mjpeg_TjDecompress2(benchmark::State& state) {
  tjhandle tj = tjInitDecompress();
  std::vector<std::uint8_t> dib(static_cast<std::size_t>(kWidth) * kHeight * 3);
  const auto& src = MjpegFrame();
  for (auto _ : state) {
    tjDecompress2(tj, src.data(), static_cast<unsigned long>(src.size()), dib.data(), kWidth,
                  kWidth * 3, kHeight, TJPF_BGR, TJFLAG_BOTTOMUP);
    benchmark::DoNotOptimize(dib.data());
  }
  tjDestroy(tj);
}

void BM_Yuyv709_DriverVsLibyuv(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  constexpr int kBlock = 3;
  platform::v4l2::ColourEncoding bt709;
  bt709.matrix = platform::v4l2::YcbcrMatrix::kBt709;
  platform::v4l2::FrameConverter converter;
  converter.Configure({V4L2_PIX_FMT_YUYV, kWidth, kHeight, kWidth * 2, bt709}, 24);
  const auto& src = YuyvFrame();
  std::vector<std::uint8_t> dib(converter.OutputBytes());
  std::vector<std::uint8_t> y(static_cast<std::size_t>(kWidth) * kHeight);
  std::vector<std::uint8_t> u(static_cast<std::size_t>(kWidth / 2) * kHeight), v(u.size());
  std::vector<std::uint8_t> peerDib(dib.size());
  const int pitch = kWidth * 3;
  auto driver = [&] {
    converter.Convert(src.data(), src.size(), dib.data());
    benchmark::DoNotOptimize(dib.data());
    benchmark::ClobberMemory();
  };
  auto peer = [&] {
    libyuv::YUY2ToI422(src.data(), kWidth * 2, y.data(), kWidth, u.data(), kWidth / 2, v.data(),
                       kWidth / 2, kWidth, kHeight);
    libyuv::I422ToRGB24Matrix(y.data(), kWidth, u.data(), kWidth / 2, v.data(), kWidth / 2,
                              peerDib.data() + static_cast<std::ptrdiff_t>(kHeight - 1) * pitch,
                              -pitch, &libyuv::kYuvH709Constants, kWidth, kHeight);
    benchmark::DoNotOptimize(peerDib.data());
    benchmark::ClobberMemory();
  };
  auto timed = [](auto&& run) {
    run();  // warm-up
    const auto t0 = Clock::now();
    for (int i = 0; i < kBlock; ++i) run();
    return std::chrono::duration<double>(Clock::now() - t0).count() / kBlock;
  };
  double driverTime = 0, peerTime = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    driverTime += timed(driver);
    peerTime += timed(peer);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  state.counters["ratio"] = peerTime > 0 ? driverTime / peerTime : 0;
}

// Several short repetitions of each: the summary uses the fastest, which a busy machine
// disturbs least.
#define TAVREL_V4L2_BENCH(fn) \
  BENCHMARK(fn)->Unit(benchmark::kMillisecond)->MinTime(0.2)->Repetitions(5)
TAVREL_V4L2_BENCH(BM_Yuyv_Driver);
TAVREL_V4L2_BENCH(BM_Yuyv_Libyuv);
TAVREL_V4L2_BENCH(BM_Yuyv_V4lconvert);
TAVREL_V4L2_BENCH(BM_Mjpeg_Driver);
TAVREL_V4L2_BENCH(BM_Mjpeg_TjDecompress2);
BENCHMARK(BM_Yuyv709_DriverVsLibyuv)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(0.3)
    ->Repetitions(7);

// Keeps each benchmark's fastest time per iteration for the summary.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;
  std::map<std::string, std::vector<double>> ratios;  // paired benchmarks' "ratio" counters
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto r = run.counters.find("ratio");
      if (run.run_type == Run::RT_Iteration && !run.error_occurred && r != run.counters.end()) {
        ratios[run.run_name.function_name].push_back(r->second.value);
      }
      if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !run.error_occurred) {
        const double t = run.real_accumulated_time / static_cast<double>(run.iterations);
        const std::string name = run.run_name.function_name;
        if (!seconds.count(name) || t < seconds[name]) seconds[name] = t;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto& t = reporter.seconds;
  auto ratio = [&](const char* what, const char* a, const char* b, const char* target) {
    if (!t.count(a) || !t.count(b)) return;
    std::printf("%s: %.2f (target %s)\n", what, t.at(a) / t.at(b), target);
  };
  std::printf("\n1920 x 1080 frames to bottom-up 24-bit DIBs (fastest of 5 runs each):\n");
  ratio("YUYV  driver / libyuv          ", "BM_Yuyv_Driver", "BM_Yuyv_Libyuv", "<= 1.2");
  ratio("YUYV  libv4lconvert / driver   ", "BM_Yuyv_V4lconvert", "BM_Yuyv_Driver", ">= 2");
  ratio("MJPEG driver / tjDecompress2   ", "BM_Mjpeg_Driver", "BM_Mjpeg_TjDecompress2", "<= 1.1");
  const auto paired = reporter.ratios.find("BM_Yuyv709_DriverVsLibyuv");
  if (paired != reporter.ratios.end() && !paired->second.empty()) {
    std::vector<double> r = paired->second;
    std::sort(r.begin(), r.end());
    const double median = r.size() % 2 ? r[r.size() / 2] : (r[r.size() / 2 - 1] + r[r.size() / 2]) / 2;
    std::printf("BT.709 YUYV driver / libyuv matrix: %.2f (target <= 1.2; paired, median of %zu, "
                "range %.2f-%.2f)\n", median, r.size(), r.front(), r.back());
  }
  return 0;
}
