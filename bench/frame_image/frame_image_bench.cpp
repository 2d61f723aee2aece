// The picture on the per-frame path, each measurement beside its peer in the same run:
// - SetFromFrame of a 24-bit bottom-up frame into an existing 32-bit bitmap, beside libyuv's
//   conversion of the same bytes (RGB24 to ARGB with the row flip) and a memcpy of the frame;
// - ToPackedFrame of a 1920 x 1080 32-bit bitmap, beside a memcpy of its pixels.
// A summary of the ratios follows the table.
#include "frame/packed_frame.h"
#include "frame/frame_bitmap.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/global_memory.h"
#include "platform/gdi/surface.h"

#include <benchmark/benchmark.h>
#include <libyuv/convert_argb.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

int RowBytes(int width, int bits) { return ((width * bits + 31) / 32) * 4; }

std::vector<BYTE> MakeFrame(int width, int height, int bits) {
  const std::size_t pixels = static_cast<std::size_t>(RowBytes(width, bits)) * height;
  BITMAPINFOHEADER h = MakeRgbHeader(width, height, static_cast<WORD>(bits));
  const auto* header = reinterpret_cast<const BYTE*>(&h);
  std::vector<BYTE> frame(header, header + sizeof h);
  frame.reserve(sizeof h + pixels);
  for (std::size_t i = 0; i < pixels; ++i) frame.push_back(static_cast<BYTE>(i * 131 + (i >> 9)));
  return frame;
}

const BITMAPINFOHEADER* Header(const std::vector<BYTE>& frame) {
  return reinterpret_cast<const BITMAPINFOHEADER*>(frame.data());
}

void BM_SetFromFrame(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  const std::vector<BYTE> frame = MakeFrame(width, height, 24);
  CFrameBitmap picture;
  if (!picture.SetFromFrame(Header(frame))) {
    state.SkipWithError("SetFromFrame failed");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(picture.SetFromFrame(Header(frame)));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frame.size()));
}

void BM_LibyuvRGB24ToARGBFlip(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  const std::vector<BYTE> frame = MakeFrame(width, height, 24);
  std::vector<BYTE> out(static_cast<std::size_t>(width) * 4 * height);
  for (auto _ : state) {
    libyuv::RGB24ToARGB(frame.data() + sizeof(BITMAPINFOHEADER), RowBytes(width, 24), out.data(), width * 4, width,
                        -height);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frame.size()));
}

void BM_MemcpyFrame(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  const std::vector<BYTE> frame = MakeFrame(width, height, 24);
  std::vector<BYTE> out(frame.size());
  for (auto _ : state) {
    std::memcpy(out.data(), frame.data(), frame.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frame.size()));
}

void BM_ToPackedFrame(benchmark::State& state) {
  const std::vector<BYTE> frame = MakeFrame(1920, 1080, 32);
  CFrameBitmap picture;
  if (!picture.SetFromFrame(Header(frame))) {
    state.SkipWithError("SetFromFrame failed");
    return;
  }
  for (auto _ : state) {
    HGLOBAL block = picture.ToPackedFrame();
    benchmark::DoNotOptimize(block);
    GlobalFree(block);
  }
  state.SetBytesProcessed(state.iterations() * 1920 * 1080 * 4);
}

void BM_MemcpyPixels(benchmark::State& state) {
  const std::size_t bytes = std::size_t{1920} * 1080 * 4;
  std::vector<BYTE> in(bytes, 7), out(bytes);
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

// Each is repeated (the repetitions of all of them interleaved) and the fastest repetition is compared, so that a busy machine (a parallel
// build, say) disturbs the ratios as little as possible.
double Fastest(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }
#define TAVREL_REPEATED                                                                       \
  ->Unit(benchmark::kMicrosecond)->MinWarmUpTime(0.05)->MinTime(0.1)->Repetitions(7)->ReportAggregatesOnly(true) \
      ->ComputeStatistics("min", Fastest)
#define TAVREL_SIZES ->Args({640, 480})->Args({1280, 720})->Args({1920, 1080}) TAVREL_REPEATED
BENCHMARK(BM_SetFromFrame) TAVREL_SIZES;
BENCHMARK(BM_LibyuvRGB24ToARGBFlip) TAVREL_SIZES;
BENCHMARK(BM_MemcpyFrame) TAVREL_SIZES;
BENCHMARK(BM_ToPackedFrame) TAVREL_REPEATED;
BENCHMARK(BM_MemcpyPixels) TAVREL_REPEATED;

// Shows the table as usual and keeps each benchmark's fastest repetition for the summary.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min" && !run.error_occurred) {
        const std::string& args = run.run_name.args;
        times[run.run_name.function_name + (args.empty() ? "" : "/" + args)] = run.GetAdjustedRealTime();
      }
    }
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  // Repetitions of the peers are interleaved in random order unless asked otherwise, so that a
  // change in the machine's load hits ours and the peers alike.
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  std::vector<char*> args;
  args.reserve(static_cast<std::size_t>(argc) + 2);
  for (int i = 0; i < argc; ++i) {
    args.push_back(argv[i]);
    if (i == 0) args.push_back(interleave);
  }
  argc = static_cast<int>(args.size());
  args.push_back(nullptr);
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  auto ratio = [&](const std::string& a, const std::string& b) {
    const auto x = reporter.times.find(a), y = reporter.times.find(b);
    return x == reporter.times.end() || y == reporter.times.end() || y->second <= 0 ? -1.0 : x->second / y->second;
  };
  std::printf("\nRatios of the fastest repetitions (time of ours / time of the peer; targets: SetFromFrame <= 1.2x libyuv, ToPackedFrame <= 1.5x memcpy)\n");
  for (const char* size : {"640/480", "1280/720", "1920/1080"}) {
    const std::string s = size;
    std::printf("  SetFromFrame %-9s  %.2fx libyuv RGB24ToARGB+flip   %.2fx memcpy of the frame\n", size,
                ratio("BM_SetFromFrame/" + s, "BM_LibyuvRGB24ToARGBFlip/" + s),
                ratio("BM_SetFromFrame/" + s, "BM_MemcpyFrame/" + s));
  }
  std::printf("  ToPackedFrame 1920x1080  %.2fx memcpy of its pixels\n", ratio("BM_ToPackedFrame", "BM_MemcpyPixels"));
  return 0;
}
