// The per-frame image work of the "Simple edge detector" and "Simple motion detector" modes on a
// 1920 x 1080 frame, each beside a plain copy (memcpy) of the same frame into a buffer of the
// same size. The motion detector alternates between two different frames, so every call
// compares and marks (its work does not depend on the picture: there is no branch per pixel).
//
// A second group runs whole ticks through the document (CTavrelTestDoc::ProcessFrame, which
// also loads the result into the picture) in modes 2 and 3 beside Viewer mode, which shows the
// frame as captured.
//
// The machines this runs on are often busy with other work, which shifts whole benchmarks by a
// factor of two or more. So the main ratios come from paired benchmarks: each iteration times a
// block of copies and then a block of the mode on the same frame, a few milliseconds apart, and
// the ratio of the summed times is the benchmark's "ratio" counter; the summary prints the
// median over the repetitions. The ratios of the separate benchmarks' best times follow.
#include "frame/dib_rows.h"
#include "frame/edge_detector.h"
#include "frame/motion_detector.h"
#include "frame/packed_frame.h"
#include "frame/tavrel_test_doc.h"
#include "platform/window/window_service.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
  BITMAPINFOHEADER h = MakeRgbHeader(kWidth, kHeight, static_cast<WORD>(bitCount));
  Frame f;
  frame::GetDibRows(h, &f.rows);
  f.pixels.assign(f.rows.PixelBytes(), 0);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      BYTE* p = f.pixels.data() + static_cast<std::size_t>(y) * f.rows.stride +
                static_cast<std::size_t>(x * f.rows.bytesPerPixel);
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

// A whole tick in `mode`: the capture buffer (header and rows) through ProcessFrame.
void BM_DocumentTick(benchmark::State& state, int mode) {
  const Frame a = MakeFrame(24, 0);
  const Frame b = MakeFrame(24, 1);
  auto packed = [](const Frame& f) {
    BITMAPINFOHEADER h = MakeRgbHeader(kWidth, kHeight, 24);
    // Never shorter than the header, so that GCC at -O3 can see the block is not empty.
    std::vector<BYTE> bytes(std::max(sizeof(h) + f.pixels.size(), sizeof(h)));
    std::memcpy(bytes.data(), &h, sizeof(h));
    std::memcpy(bytes.data() + sizeof(h), f.pixels.data(), f.pixels.size());
    return bytes;
  };
  std::vector<BYTE> frames[2] = {packed(a), packed(b)};
  CTavrelTestDoc doc;
  doc.OnNewDocument();
  doc.m_mode = mode;
  doc.ProcessFrame(reinterpret_cast<BITMAPINFOHEADER*>(frames[1].data()));
  int which = 0;
  for (auto _ : state) {
    doc.ProcessFrame(reinterpret_cast<BITMAPINFOHEADER*>(frames[which].data()));
    which ^= 1;
  }
  if (doc.m_mode != mode) state.SkipWithError("the document left the mode");
}

// Each iteration runs a block of copies of `src` and then a block of `work`, each block after
// one untimed warm-up run, so that both are timed in their own steady state (as the separate
// benchmarks are) but a few milliseconds apart, under the same load.
template <typename Work>
void RunPaired(benchmark::State& state, const Frame& src, Work work) {
  using Clock = std::chrono::steady_clock;
  constexpr int kBlock = 4;
  std::vector<BYTE> copy(src.pixels.size());
  auto plainCopy = [&] {
    std::memcpy(copy.data(), src.pixels.data(), src.pixels.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  };
  auto timed = [&](auto&& run) {
    run();  // warm-up
    const auto t0 = Clock::now();
    for (int i = 0; i < kBlock; ++i) run();
    return std::chrono::duration<double>(Clock::now() - t0).count() / kBlock;
  };
  double copyTime = 0, modeTime = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const double c = timed(plainCopy);
    const double m = timed([&] {
      work();
      benchmark::ClobberMemory();
    });
    copyTime += c;
    modeTime += m;
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());  // both blocks
  }
  state.counters["ratio"] = copyTime > 0 ? modeTime / copyTime : 0;
  const double iterations = static_cast<double>(state.iterations());
  state.counters["copy_us"] = iterations > 0 ? copyTime * 1e6 / iterations : 0;
  state.counters["mode_us"] = iterations > 0 ? modeTime * 1e6 / iterations : 0;
}

void BM_EdgeVsCopy(benchmark::State& state, int bitCount) {
  const Frame src = MakeFrame(bitCount, 0);
  std::vector<BYTE> dst(src.pixels.size());
  frame::CEdgeDetector edge;
  RunPaired(state, src, [&] {
    edge.Run(src.pixels.data(), dst.data(), src.rows);
    benchmark::DoNotOptimize(dst.data());
  });
}

void BM_MotionVsCopy(benchmark::State& state, int bitCount) {
  const Frame a = MakeFrame(bitCount, 0);
  const Frame b = MakeFrame(bitCount, 1);
  std::vector<BYTE> dst(a.pixels.size());
  frame::CMotionDetector motion;
  motion.Run(a.pixels.data(), dst.data(), a.rows);
  bool odd = false;
  RunPaired(state, a, [&] {
    const Frame& f = odd ? a : b;
    odd = !odd;
    motion.Run(f.pixels.data(), dst.data(), f.rows);
    benchmark::DoNotOptimize(dst.data());
  });
}

constexpr int kRepetitions = 5;
BENCHMARK_CAPTURE(BM_PlainCopy, 24bit, 24)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK_CAPTURE(BM_EdgeMode, 24bit, 24)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK_CAPTURE(BM_MotionMode, 24bit, 24)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK_CAPTURE(BM_PlainCopy, 32bit, 32)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK_CAPTURE(BM_EdgeMode, 32bit, 32)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK_CAPTURE(BM_MotionMode, 32bit, 32)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK_CAPTURE(BM_EdgeVsCopy, 24bit, 24)->Unit(benchmark::kMicrosecond)->UseManualTime()->Repetitions(kRepetitions);
BENCHMARK_CAPTURE(BM_MotionVsCopy, 24bit, 24)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Repetitions(kRepetitions);
BENCHMARK_CAPTURE(BM_EdgeVsCopy, 32bit, 32)->Unit(benchmark::kMicrosecond)->UseManualTime()->Repetitions(kRepetitions);
BENCHMARK_CAPTURE(BM_MotionVsCopy, 32bit, 32)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Repetitions(kRepetitions);
BENCHMARK_CAPTURE(BM_DocumentTick, Viewer, ModeViewer)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK_CAPTURE(BM_DocumentTick, EdgeDetector, ModeFilter)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK_CAPTURE(BM_DocumentTick, MotionDetector, ModeMotion)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions);

// Passes everything to the usual console output and remembers each benchmark's best time per
// iteration over its repetitions, for the summary.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      std::string name = run.run_name.function_name;  // "BM_x/capture" for captured arguments
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      const double t = run.GetAdjustedRealTime();
      const auto it = m_best.find(name);
      if (it == m_best.end() || t < it->second) m_best[name] = t;
      const auto ratio = run.counters.find("ratio");
      if (ratio != run.counters.end()) m_pairedRatios[name].push_back(ratio->second.value);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Prints the median of a paired benchmark's ratio counters; 0 when it did not run.
  double PairedRatio(const std::string& name, const char* what) const {
    const auto it = m_pairedRatios.find(name);
    if (it == m_pairedRatios.end() || it->second.empty()) return 0;
    std::vector<double> r = it->second;
    std::sort(r.begin(), r.end());
    const double median = r.size() % 2 ? r[r.size() / 2] : (r[r.size() / 2 - 1] + r[r.size() / 2]) / 2;
    std::printf("ratio %-40s %6.2fx  (median of %zu, range %.2f-%.2f)\n", what, median, r.size(), r.front(), r.back());
    return median;
  }

  // Prints `name` / `peer` from their best times; returns the ratio, or 0 when one did not run.
  double Ratio(const std::string& name, const std::string& peer) const {
    const auto t = m_best.find(name), p = m_best.find(peer);
    if (t == m_best.end() || p == m_best.end() || p->second <= 0) return 0;
    const double ratio = t->second / p->second;
    std::printf("ratio %-32s vs %-24s %6.2fx\n", name.c_str(), peer.c_str(), ratio);
    return ratio;
  }

 private:
  std::map<std::string, double> m_best;
  std::map<std::string, std::vector<double>> m_pairedRatios;
};

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int toolkitArgc = 1;
  static char programName[] = "bench_modes";
  static char* toolkitArgv[] = {programName, nullptr};
  if (!platform::window::InitToolkit(toolkitArgc, toolkitArgv)) return 2;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\nmode time / plain copy time, measured back to back (target for 24 bits: within 4x)\n");
  reporter.PairedRatio("BM_EdgeVsCopy/24bit", "edge detector, 1920x1080 24-bit");
  reporter.PairedRatio("BM_MotionVsCopy/24bit", "motion detector, 1920x1080 24-bit");
  reporter.PairedRatio("BM_EdgeVsCopy/32bit", "edge detector, 1920x1080 32-bit");
  reporter.PairedRatio("BM_MotionVsCopy/32bit", "motion detector, 1920x1080 32-bit");
  std::printf("\nthe same from the separate benchmarks' best times (more exposed to other load on the machine)\n");
  for (const char* depth : {"24bit", "32bit"}) {
    reporter.Ratio(std::string("BM_EdgeMode/") + depth, std::string("BM_PlainCopy/") + depth);
    reporter.Ratio(std::string("BM_MotionMode/") + depth, std::string("BM_PlainCopy/") + depth);
  }
  std::printf("\nwhole ticks, best times against Viewer mode\n");
  reporter.Ratio("BM_DocumentTick/EdgeDetector", "BM_DocumentTick/Viewer");
  reporter.Ratio("BM_DocumentTick/MotionDetector", "BM_DocumentTick/Viewer");
  return 0;
}
