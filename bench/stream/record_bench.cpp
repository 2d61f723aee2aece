// What the streaming thread adds per frame in user space, beside the grab of the same frame,
// on any machine: recording a buffer in the statistics under the hand-over's lock and waking
// the grab (the thread's own work between its DQBUF and QBUF), beside converting one
// 1280 x 720 YUYV frame to the 24-bit DIB (the bulk of a grab). Timed alternately in one run;
// the ratio is printed at the end. The kernel's part (DQBUF, QBUF, poll) is in bench_stream,
// which needs a device.
#include "cameras/statistics/frame_statistics.h"
#include "cameras/v4l2/frame_convert.h"

#include <benchmark/benchmark.h>
#include <linux/videodev2.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 720;

double g_recordNs = 0;
double g_convertNs = 0;

void BM_RecordFrameInHandOver(benchmark::State& state) {
  cameras::statistics::FrameStatistics stats("bench");
  stats.BeginFormat({"YUYV", static_cast<int>(kWidth), static_cast<int>(kHeight), 30});
  std::mutex mutex;
  std::condition_variable ready;
  std::uint32_t sequence = 0;
  std::int64_t t = 0;
  int newest = -1;
  for (auto _ : state) {
    std::lock_guard<std::mutex> lock(mutex);
    stats.RecordBuffer(sequence++, t += 33'333'333, kWidth * kHeight * 2,
                       cameras::statistics::FrameStatistics::Buffer::kGood);
    newest = static_cast<int>(sequence & 3);
    ready.notify_all();
    benchmark::DoNotOptimize(newest);
  }
}

void BM_ConvertFrame(benchmark::State& state) {
  std::vector<std::uint8_t> yuyv(static_cast<std::size_t>(kWidth) * kHeight * 2);
  for (std::size_t i = 0; i < yuyv.size(); ++i) yuyv[i] = static_cast<std::uint8_t>(i * 7 + (i >> 11));
  cameras::v4l2::FrameConverter converter;
  converter.Configure({V4L2_PIX_FMT_YUYV, kWidth, kHeight, kWidth * 2, {}}, 24);
  std::vector<std::uint8_t> out(converter.OutputBytes());
  for (auto _ : state) {
    converter.Convert(yuyv.data(), yuyv.size(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
}

// Keeps the fastest repetition of each, for the ratio.
class Reporter final : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.iterations == 0) continue;
      const double ns = r.GetAdjustedRealTime() * (r.time_unit == benchmark::kMicrosecond ? 1000.0 : 1.0);
      double& best = r.benchmark_name().find("Record") != std::string::npos ? g_recordNs : g_convertNs;
      if (best == 0 || ns < best) best = ns;
    }
  }
};

}  // namespace

BENCHMARK(BM_RecordFrameInHandOver)->Repetitions(5);
BENCHMARK(BM_ConvertFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (g_convertNs > 0) {
    std::printf("statistics and hand-over per frame: %.1f ns; conversion of the same 1280x720 YUYV frame: %.1f us\n",
                g_recordNs, g_convertNs / 1000);
    std::printf("ratio hand-over / grab = %.5f (%.3f %%; target < 1 %%)\n", g_recordNs / g_convertNs,
                100 * g_recordNs / g_convertNs);
  }
  return 0;
}
