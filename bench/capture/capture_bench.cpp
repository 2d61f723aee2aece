// One full grab (CCaptureWnd::GetFrame sending the grab request, the capture-window service and
// the frame callback copying the frame into the buffer) at 1920 x 1080, 24 bits, on the test
// pattern with pre-rendered frames, beside a plain memcpy of one frame of the same size.
//
// BM_GrabFrame and BM_MemcpyFrame time each on its own. BM_GrabBesideMemcpy alternates the two
// in one loop, so that load from other processes on a shared machine falls on both alike, and
// keeps the fastest single grab and the fastest single copy; the summary line gives their ratio
// (target: at most 1.5, i.e. one copy of the pixels and no more).
#include "cameras/pattern/pattern_driver.h"
#include "capture/capture_wnd.h"
#include "platform/capture/capture_testing.h"
#include "platform/time/time_service.h"
#include "platform/window/window_service.h"
#include "tests/support/factory_source.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kBits = 24;
constexpr int kRing = 2;  // distinct frames handed out in turn, for the grab and the copy alike
constexpr std::size_t kFrameBytes = static_cast<std::size_t>(kWidth) * kHeight * kBits / 8;

using Clock = std::chrono::steady_clock;

DWORD g_clock = 0;
double g_bestGrabUs = 0;
double g_bestCopyUs = 0;

class ParentWnd : public CWnd {};

// A connected CCaptureWnd on the pre-rendered test pattern, in a parent window.
class CaptureRig {
 public:
  CaptureRig() {
    m_source = std::make_unique<capture_test::FactorySource>(
        [](int index) -> std::unique_ptr<platform::capture::CaptureDriver> {
          if (index != 0) return nullptr;
          cameras::pattern::PatternSettings settings;
          settings.format = {kWidth, kHeight, kBits};
          auto driver = std::make_unique<cameras::pattern::PatternDriver>(settings);
          driver->SetLoopFrames(kRing);
          // Each reading of the pattern's clock is a frame interval later: every grab has a new
          // frame and never waits.
          driver->SetClock([] {
            static std::int64_t now = 0;
            return now += 1'000'000'000 / 30 / 3;
          });
          return driver;
        });
    platform::capture::SetDriverSource(m_source.get());
    // Every reading is 100 ms after the last, so every GetFrame grabs.
    platform::time::SetClockForTesting([] { return g_clock += 100; });
    static const bool registered = [] {
      WNDCLASS wc{};
      wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT { return DefWindowProc(h, m, w, l); };
      wc.hInstance = GetModuleHandle(nullptr);
      wc.lpszClassName = "CaptureBenchParent";
      return RegisterClass(&wc) != 0;
    }();
    if (!registered) return;
    m_parent = CreateWindowEx(0, "CaptureBenchParent", "bench", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                              GetModuleHandle(nullptr), nullptr);
    if (!m_parent || !m_view.SubclassWindow(m_parent)) return;
    m_capture = std::make_unique<CCaptureWnd>();
    if (!m_capture->Create(0, 9, &m_view)) {
      m_capture.reset();
      return;
    }
    for (int i = 0; i < kRing; ++i) m_capture->GetFrame();  // renders the ring once, outside the timing
  }
  ~CaptureRig() {
    m_capture.reset();
    if (m_parent) DestroyWindow(m_parent);
    platform::capture::SetDriverSource(nullptr);
    platform::time::SetClockForTesting({});
  }
  CaptureRig(const CaptureRig&) = delete;
  CaptureRig& operator=(const CaptureRig&) = delete;

  CCaptureWnd* Capture() const { return m_capture.get(); }

 private:
  HWND m_parent = nullptr;
  ParentWnd m_view;
  std::unique_ptr<capture_test::FactorySource> m_source;
  std::unique_ptr<CCaptureWnd> m_capture;
};

// The copy peer: the same bytes into a buffer laid out like the capture buffer.
class CopyRig {
 public:
  CopyRig() : m_sources(kRing, std::vector<BYTE>(kFrameBytes)), m_target(40 + kFrameBytes + 256) {
    for (std::size_t i = 0; i < m_sources.size(); ++i)
      std::memset(m_sources[i].data(), static_cast<int>(0x40 + i), kFrameBytes);
    std::memset(m_target.data(), 0, m_target.size());
  }
  void CopyOne() {
    std::memcpy(m_target.data() + 40, m_sources[m_next++ % m_sources.size()].data(), kFrameBytes);
    benchmark::DoNotOptimize(m_target.data());
    benchmark::ClobberMemory();
  }

 private:
  std::vector<std::vector<BYTE>> m_sources;
  std::vector<BYTE> m_target;
  std::size_t m_next = 0;
};

void GrabOne(CCaptureWnd* capture) {
  LPBITMAPINFOHEADER frame = capture->GetFrame();
  benchmark::DoNotOptimize(frame);
  benchmark::ClobberMemory();
}

double MicrosecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void BM_GrabFrame(benchmark::State& state) {
  CaptureRig rig;
  if (!rig.Capture()) {
    state.SkipWithError("the capture window could not be connected to the test pattern");
    return;
  }
  for (auto _ : state) GrabOne(rig.Capture());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kFrameBytes));
}
BENCHMARK(BM_GrabFrame)->Unit(benchmark::kMicrosecond);

void BM_MemcpyFrame(benchmark::State& state) {
  CopyRig copy;
  for (auto _ : state) copy.CopyOne();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kFrameBytes));
}
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMicrosecond);

void BM_GrabBesideMemcpy(benchmark::State& state) {
  CaptureRig rig;
  if (!rig.Capture()) {
    state.SkipWithError("the capture window could not be connected to the test pattern");
    return;
  }
  CopyRig copy;
  double bestGrab = 1e300;
  double bestCopy = 1e300;
  for (auto _ : state) {
    auto start = Clock::now();
    GrabOne(rig.Capture());
    bestGrab = std::min(bestGrab, MicrosecondsSince(start));
    start = Clock::now();
    copy.CopyOne();
    bestCopy = std::min(bestCopy, MicrosecondsSince(start));
  }
  state.counters["grab_us"] = bestGrab;
  state.counters["memcpy_us"] = bestCopy;
  state.counters["ratio"] = bestGrab / bestCopy;
  g_bestGrabUs = bestGrab;
  g_bestCopyUs = bestCopy;
}
BENCHMARK(BM_GrabBesideMemcpy)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int toolkitArgc = 1;
  static char* toolkitArgv[] = {argv[0], nullptr};
  if (!platform::window::InitToolkit(toolkitArgc, toolkitArgv)) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_bestGrabUs > 0 && g_bestCopyUs > 0) {
    std::printf(
        "capture grab 1920x1080x24: best %.1f us beside memcpy of one frame: best %.1f us, ratio %.2f (target <= "
        "1.50)\n",
        g_bestGrabUs, g_bestCopyUs, g_bestGrabUs / g_bestCopyUs);
  }
  platform::window::ShutdownToolkit();
  return 0;
}
