// The per-frame image work of the "Simple edge detector" and "Simple motion detector" modes on a
// 1920 x 1080 frame, each beside a plain copy of the same frame into a buffer of the same size
// (what showing a frame as captured costs before it reaches the picture). The motion detector
// alternates between two different frames, so every call compares and marks. After the run a
// summary prints each mode's time as a multiple of the copy's.
#include "frame/dib_rows.h"
#include "frame/edge_detector.h"
#include "frame/motion_detector.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

struct Frame {
  frame::DibRows rows;
  std::vector<BYTE> pixels;
};

// A picture with smooth gradients, sharp block edges and a seed-dependent moving square.
Frame MakeFrame(int bitCount, int seed) {
  BITMAPINFOHEADER h{};
  h.biSize = sizeof(h);
  h.biWidth = kWidth;
  h.biHeight = kHeight;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(bitCount);
  h.biCompression = BI_RGB;
  Frame f;
  frame::GetDibRows(h, &f.rows);
  f.pixels.assign(f.rows.PixelBytes(), 0);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      BYTE* p = f.pixels.data() + static_cast<std::size_t>(y) * f.rows.stride + static_cast<std::size_t>(x * f.rows.bytesPerPixel);
      const bool square = x >= 100 + 40 * seed && x < 400 + 40 * seed && y >= 200 && y < 500;
      p[0] = static_cast<BYTE>(x * 255 / kWidth);
      p[1] = static_cast<BYTE>(((x / 64) + (y / 64)) % 2 ? 200 : 40);
      p[2] = static_cast<BYTE>(square ? 250 : y * 255 / kHeight);
    }
  return f;
}

void BM_PlainCopy(benchmark::State& state, int bitCount) {
  const Frame src = MakeFrame(bitCount, 0);
  std::vector<BYTE> dst(src.pixels.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.pixels.data(), src.pixels.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(src.pixels.size()));
}

void BM_EdgeMode(benchmark::State& state, int bitCount) {
  const Frame src = MakeFrame(bitCount, 0);
  std::vector<BYTE> dst(src.pixels.size());
  frame::CEdgeDetector edge;
  for (auto _ : state) {
    edge.Run(src.pixels.data(), dst.data(), src.rows);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(src.pixels.size()));
}

void BM_MotionMode(benchmark::State& state, int bitCount) {
  const Frame a = MakeFrame(bitCount, 0);
  const Frame b = MakeFrame(bitCount, 1);
  std::vector<BYTE> dst(a.pixels.size());
  frame::CMotionDetector motion;
  motion.Run(a.pixels.data(), dst.data(), a.rows);
  bool odd = false;
  for (auto _ : state) {
    const Frame& f = odd ? a : b;
    odd = !odd;
    motion.Run(f.pixels.data(), dst.data(), f.rows);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(a.pixels.size()));
}

BENCHMARK_CAPTURE(BM_PlainCopy, 24bit, 24)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EdgeMode, 24bit, 24)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MotionMode, 24bit, 24)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PlainCopy, 32bit, 32)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EdgeMode, 32bit, 32)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MotionMode, 32bit, 32)->Unit(benchmark::kMicrosecond);

// Passes everything to the usual console output and remembers each benchmark's time per
// iteration for the summary.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  // Returns false when a mode is slower than `limit` times the copy.
  bool PrintSummary(double limit) const {
    bool ok = true;
    for (const char* depth : {"24bit", "32bit"}) {
      const auto copy = times_.find(std::string("BM_PlainCopy/") + depth);
      if (copy == times_.end() || copy->second <= 0) continue;
      for (const char* mode : {"BM_EdgeMode", "BM_MotionMode"}) {
        const auto t = times_.find(std::string(mode) + "/" + depth);
        if (t == times_.end()) continue;
        const double ratio = t->second / copy->second;
        std::printf("ratio %s/%s vs plain copy: %.2fx (target <= %.0fx)\n", mode + 3, depth, ratio, limit);
        if (std::string(depth) == "24bit" && ratio > limit) ok = false;
      }
    }
    return ok;
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // The ratios are printed for every run; only the 24-bit target is a hard limit.
  return reporter.PrintSummary(4.0) ? 0 : 1;
}
