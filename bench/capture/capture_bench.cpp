// One full grab (CCaptureWnd::GetFrame sending the grab request, the service and the frame
// callback copying the frame into the buffer) at 1920 x 1080, 24 bits, on the test pattern with
// pre-rendered frames, beside a plain memcpy of one frame of the same size in the same run.
// The summary line gives grab time / memcpy time; the target is at most 1.5.
#include "capture/capture_wnd.h"
#include "platform/capture/capture_testing.h"
#include "platform/capture/pattern_driver.h"
#include "platform/time/time_service.h"
#include "platform/ui/window_service.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kBits = 24;
constexpr int kRing = 2;  // distinct frames handed out in turn, for the grab and the copy alike
constexpr std::size_t kFrameBytes = static_cast<std::size_t>(kWidth) * kHeight * kBits / 8;

DWORD g_clock = 0;

class ParentWnd : public CWnd {};

void BM_GrabFrame(benchmark::State& state) {
  platform::capture::SetDriverFactoryForTesting([](int index) -> std::unique_ptr<platform::capture::CaptureDriver> {
    if (index != 0) return nullptr;
    platform::capture::PatternSettings settings;
    settings.format = {kWidth, kHeight, kBits};
    auto driver = std::make_unique<platform::capture::PatternDriver>(settings);
    driver->SetLoopFrames(kRing);
    return driver;
  });
  // Every call is 100 ms later, so every GetFrame grabs.
  platform::time::SetClockForTesting([] { return g_clock += 100; });

  WNDCLASS wc{};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT { return DefWindowProc(h, m, w, l); };
  wc.hInstance = GetModuleHandle(nullptr);
  wc.lpszClassName = "CaptureBenchParent";
  RegisterClass(&wc);
  HWND parent = CreateWindowEx(0, "CaptureBenchParent", "bench", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr,
                               nullptr, GetModuleHandle(nullptr), nullptr);
  ParentWnd view;
  auto capture = std::make_unique<CCaptureWnd>();
  if (!parent || !view.SubclassWindow(parent) || !capture->Create(0, 9, &view)) {
    state.SkipWithError("the capture window could not be connected to the test pattern");
    return;
  }
  for (int i = 0; i < kRing; ++i) capture->GetFrame();  // renders the ring once, outside the timing

  std::uint32_t last = 0;
  for (auto _ : state) {
    LPBITMAPINFOHEADER frame = capture->GetFrame();
    benchmark::DoNotOptimize(frame);
    benchmark::ClobberMemory();
    last = capture->m_lastFrameTime;
  }
  benchmark::DoNotOptimize(last);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kFrameBytes));

  capture.reset();
  DestroyWindow(parent);
  platform::capture::SetDriverFactoryForTesting({});
  platform::time::SetClockForTesting({});
}
BENCHMARK(BM_GrabFrame)->Unit(benchmark::kMicrosecond);

void BM_MemcpyFrame(benchmark::State& state) {
  std::vector<std::vector<BYTE>> sources(kRing, std::vector<BYTE>(kFrameBytes));
  for (int i = 0; i < kRing; ++i) std::memset(sources[static_cast<std::size_t>(i)].data(), 0x40 + i, kFrameBytes);
  std::vector<BYTE> target(40 + kFrameBytes + 256);
  std::size_t n = 0;
  for (auto _ : state) {
    std::memcpy(target.data() + 40, sources[n++ % kRing].data(), kFrameBytes);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kFrameBytes));
}
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's time per iteration for the summary line.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !run.error_occurred)
        m_seconds[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double Seconds(const std::string& name) const {
    auto it = m_seconds.find(name);
    return it == m_seconds.end() ? 0.0 : it->second;
  }

 private:
  std::map<std::string, double> m_seconds;
};

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int toolkitArgc = 1;
  static char* toolkitArgv[] = {argv[0], nullptr};
  if (!platform::ui::InitToolkit(toolkitArgc, toolkitArgv)) return 1;
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const double grab = reporter.Seconds("BM_GrabFrame");
  const double copy = reporter.Seconds("BM_MemcpyFrame");
  if (grab > 0 && copy > 0) {
    std::printf("capture grab 1920x1080x24: %.1f us, memcpy of one frame: %.1f us, ratio %.2f (target <= 1.50)\n",
                grab * 1e6, copy * 1e6, grab / copy);
  }
  platform::ui::ShutdownToolkit();
  return 0;
}
