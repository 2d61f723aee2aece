// The per-frame image work of the "Simple edge detector" and "Simple motion detector" modes on a
// 1920 x 1080 frame, each beside a plain copy (memcpy) of the same frame into a buffer of the
// same size. The motion detector alternates between two different frames, so every call
// compares and marks (its work does not depend on the picture: there is no branch per pixel).
//
// A second group runs whole ticks through the document (CTavrelTestDoc::ProcessFrame, which
// also loads the result into the picture) in modes 2 and 3 beside Viewer mode, which shows the
// frame as captured.
//
// Each benchmark is repeated; after the run a summary prints each mode's best time as a multiple
// of its peer's best time from the same run.
#include "frame/dib_rows.h"
#include "frame/edge_detector.h"
#include "frame/motion_detector.h"
#include "frame/tavrel_test_doc.h"
#include "platform/ui/window_service.h"

#include <benchmark/benchmark.h>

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

// A whole tick in `mode`: the capture buffer (header and rows) through ProcessFrame.
void BM_DocumentTick(benchmark::State& state, int mode) {
  const Frame a = MakeFrame(24, 0);
  const Frame b = MakeFrame(24, 1);
  auto packed = [](const Frame& f) {
    BITMAPINFOHEADER h{};
    h.biSize = sizeof(h);
    h.biWidth = kWidth;
    h.biHeight = kHeight;
    h.biPlanes = 1;
    h.biBitCount = 24;
    h.biCompression = BI_RGB;
    std::vector<BYTE> bytes(sizeof(h) + f.pixels.size());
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

constexpr int kRepetitions = 5;
BENCHMARK_CAPTURE(BM_PlainCopy, 24bit, 24)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK_CAPTURE(BM_EdgeMode, 24bit, 24)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK_CAPTURE(BM_MotionMode, 24bit, 24)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK_CAPTURE(BM_PlainCopy, 32bit, 32)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK_CAPTURE(BM_EdgeMode, 32bit, 32)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK_CAPTURE(BM_MotionMode, 32bit, 32)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK_CAPTURE(BM_DocumentTick, Viewer, ModeViewer)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK_CAPTURE(BM_DocumentTick, EdgeDetector, ModeFilter)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK_CAPTURE(BM_DocumentTick, MotionDetector, ModeMotion)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);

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
      const auto it = best_.find(name);
      if (it == best_.end() || t < it->second) best_[name] = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Prints `name` / `peer`; returns the ratio, or 0 when one of them did not run.
  double Ratio(const std::string& name, const std::string& peer) const {
    const auto t = best_.find(name), p = best_.find(peer);
    if (t == best_.end() || p == best_.end() || p->second <= 0) return 0;
    const double ratio = t->second / p->second;
    std::printf("ratio %-32s vs %-24s %6.2fx\n", name.c_str(), peer.c_str(), ratio);
    return ratio;
  }

 private:
  std::map<std::string, double> best_;
};

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int toolkitArgc = 1;
  static char programName[] = "bench_modes";
  static char* toolkitArgv[] = {programName, nullptr};
  if (!platform::ui::InitToolkit(toolkitArgc, toolkitArgv)) return 2;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\nbest times, each against its peer in this run (target for the 24-bit modes: within 4x of the copy)\n");
  for (const char* depth : {"24bit", "32bit"}) {
    reporter.Ratio(std::string("BM_EdgeMode/") + depth, std::string("BM_PlainCopy/") + depth);
    reporter.Ratio(std::string("BM_MotionMode/") + depth, std::string("BM_PlainCopy/") + depth);
  }
  reporter.Ratio("BM_DocumentTick/EdgeDetector", "BM_DocumentTick/Viewer");
  reporter.Ratio("BM_DocumentTick/MotionDetector", "BM_DocumentTick/Viewer");
  return 0;
}
