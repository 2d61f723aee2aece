// How long the user-interface thread is held up in grabs: the test pattern streaming on its own
// thread at 5, 10 and 30 frames per second, grabbed on the view's 100 ms tick for a few seconds
// with the frame copied out as the capture window does. Printed: the share of wall time spent
// inside grabs, and the share of it spent blocked (off the processor: waiting, not copying),
// which is to stay under 2 %. A grab never waits for a new frame, so the blocked share is only
// what the scheduler takes from any thread.
#include "cameras/pattern/pattern_driver.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t ThreadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::int64_t WallNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

constexpr int kTickMs = 100;
constexpr double kSeconds = 3;

void BM_UiThreadBlockedInGrabs(benchmark::State& state) {
  const int fps = static_cast<int>(state.range(0));
  cameras::pattern::PatternSettings settings;
  settings.format = {1920, 1080, 24, fps};
  std::vector<BYTE> buffer(cameras::pattern::PatternImageBytes(settings.format));
  double insideShare = 0;
  double blockedShare = 0;
  double grabbed = 0;
  for (auto _ : state) {
    cameras::pattern::PatternDriver driver(settings, nullptr);
    driver.Connect();
    std::int64_t inWall = 0;
    std::int64_t inCpu = 0;
    int delivered = 0;
    const std::int64_t start = WallNs();
    auto next = Clock::now();
    const int ticks = static_cast<int>(kSeconds * 1000 / kTickMs);
    for (int tick = 0; tick < ticks; ++tick) {
      const std::int64_t w0 = WallNs();
      const std::int64_t c0 = ThreadCpuNs();
      if (driver.Grab([&](const BYTE* p, DWORD bytes) { std::memcpy(buffer.data(), p, bytes); })) ++delivered;
      inCpu += ThreadCpuNs() - c0;
      inWall += WallNs() - w0;
      benchmark::DoNotOptimize(buffer.data());
      next += std::chrono::milliseconds(kTickMs);
      std::this_thread::sleep_until(next);
    }
    const auto total = static_cast<double>(WallNs() - start);
    insideShare = static_cast<double>(inWall) / total;
    blockedShare = static_cast<double>(inWall - inCpu) / total;
    grabbed = static_cast<double>(delivered) / ticks;
    driver.Disconnect();
  }
  state.counters["in_grabs_pct"] = 100 * insideShare;
  state.counters["blocked_pct"] = 100 * blockedShare;
  state.counters["ticks_with_frame_pct"] = 100 * grabbed;
  std::printf(
      "pattern 1920x1080x24 @%d: UI thread in grabs %.3f %% of the wall time, blocked %.3f %% (target < 2 %%); "
      "a new frame on %.0f %% of the ticks\n",
      fps, 100 * insideShare, 100 * blockedShare, 100 * grabbed);
}
BENCHMARK(BM_UiThreadBlockedInGrabs)->Arg(5)->Arg(10)->Arg(30)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
