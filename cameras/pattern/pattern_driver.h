// The built-in test-pattern capture driver.
//
// It needs no hardware: every grab renders (or, in loop mode, hands out) a deterministic picture,
// so demonstrations run anywhere and tests can predict every pixel.
//
// The picture, for a W x H frame number n (rows counted from the top of the picture):
//  - "Bars and square" (the default):
//      * rows 0 .. 3H/4 - 1: eight vertical colour bars, bar i covering columns
//        [i*W/8, (i+1)*W/8): white, yellow, cyan, green, magenta, red, blue, black (full 255
//        components);
//      * rows 3H/4 .. H - 1: a horizontal grey ramp, grey(x) = x * 255 / (W - 1);
//      * a moving orange square (255, 128, 0) of side S = H/6 whose left edge is at
//        x = (8 n) mod (W - S) and top edge at y = (3H/4 - S) / 2;
//  - "Gradient": the grey ramp over the whole picture;
//  - "Solid grey": every pixel (128, 128, 128).
//  In every pattern the frame counter, n mod 1000000 as six decimal digits, is drawn in white on
//  a black box at the top-left corner: the box covers columns [0, 25 k) and rows [0, 7 k) with
//  k = max(1, H / 120); digit d sits at columns [k + 4 d k, k + 4 d k + 3 k), rows [k, 6 k) in a
//  built-in 3 x 5 font scaled by k.
//  Brightness b (0..100 %) scales every component: c' = c * b / 100 (integer division).
//
// Frames are bottom-up BI_RGB DIBs with rows padded to 4 bytes: 24 bits (B, G, R), 32 bits
// (B, G, R, 0) or 16 bits (5-5-5: 0RRRRRGG GGGBBBBB, component >> 3).
//
// The driver streams as a camera does. A producer on a thread of its own makes frame n at
// n frame intervals after the connection or the last format change (30 per second unless
// chosen otherwise) into a ring of kRingBuffers frame buffers: it draws the frame (only what
// differs from the frame the buffer held before), stamps it with its sequence number n and
// the monotonic-clock time it was due (plus the injected jitter), as a camera stamps the moment
// of capture rather than the moment software got to it, and publishes it as the newest frame; the newest one before it,
// not yet taken, goes back to the ring. A frame that finds no free buffer is dropped, and a producer that wakes late
// (the process was stopped, the machine is loaded) skips the frame times it missed, as a sensor that kept running
// would: either way the sequence numbers skip them. The frame statistics record every buffer from the producer, the
// same way the V4L2 driver's streaming thread records a device's buffers.
//
// A grab never waits: it takes the newest frame if one came since the last grab and hands it
// out; otherwise it delivers nothing at once (the capture window keeps its picture, and no
// frame is counted as shown).
//
// Faults for tests and demonstrations, named in the device string after the format:
//  - drop=P: P % of the frames (0..100, decimals allowed) are dropped, each frame n on its
//    own by a fixed pseudo-random draw, so a run drops the same frame numbers every time;
//  - jitter=MS: each timestamp is off its frame time by a normally distributed amount with a
//    standard deviation of MS milliseconds (clamped to 4 deviations and to 45 % of the frame
//    interval, so the order holds); the producer really wakes at that time;
//  - stall=MS@S: every S seconds (decimals allowed) the producer stops for MS milliseconds; the
//    frames due meanwhile are missed (one gap of MS milliseconds' worth of frames each time).
//
// With a clock of its own (SetClock, for tests) the driver has no thread: each grab and each
// Statistics() call first makes every frame due by the clock's time, with timestamps exactly
// on the frame times (plus the jitter), so a test can predict every frame.
//
// Device strings: "pattern" starts at 640 x 480 x 24 and 30 frames per second;
// "pattern:WxHxBITS[@FPS]" names the start format; either may end in ",drop=20,jitter=2,
// stall=500@3" or any of those faults, for example "pattern:640x480x24@30,drop=20".
// A size or depth this driver does not offer (or a malformed string) is refused with one line on
// standard error and the default format is used instead, so the user still gets a picture.
#pragma once

#include "platform/base/frame_memory.h"
#include "platform/capture/capture_driver.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace cameras::pattern {

struct PatternFormat {
  int width = 640;
  int height = 480;
  int bits = 24;
  int fps = 30;  // frames per second, kMinPatternFps .. kMaxPatternFps
  friend bool operator==(const PatternFormat&, const PatternFormat&) = default;
};

inline constexpr int kMinPatternFps = 1;
inline constexpr int kMaxPatternFps = 240;

enum class PatternKind { BarsAndSquare = 0, Gradient = 1, SolidGrey = 2 };

// Faults the producer injects (see above); all zero: a perfect camera.
struct PatternFaults {
  double dropPercent = 0;        // 0..100
  double jitterMs = 0;           // 0..1000
  int stallMs = 0;               // 0: no stalls
  double stallEverySeconds = 0;  // > 0 when stallMs > 0
  friend bool operator==(const PatternFaults&, const PatternFaults&) = default;
};

struct PatternSettings {
  PatternFormat format;
  PatternKind kind = PatternKind::BarsAndSquare;
  int brightness = 100;  // percent, 0..100
  PatternFaults faults;
};

// The sizes and depths the driver offers, in the order its format dialog lists them.
const std::vector<PatternFormat>& PatternSizes();  // width and height only (bits 0)
const std::vector<int>& PatternDepths();
// The rates the format dialog lists (any rate in the range can be named in a device string).
const std::vector<int>& PatternRates();
bool IsSupportedPatternFormat(const PatternFormat& format);
// The pattern names, in PatternKind order, as the source dialog lists them.
const std::vector<std::string>& PatternKindNames();

// True for "pattern" and "pattern:..." device strings.
bool IsPatternDevice(std::string_view device);
// The start format a pattern device string names, and in `faults` (when given) the faults it
// names. Unsupported or malformed values give nullopt and a reason in `error`.
std::optional<PatternFormat> ParsePatternDevice(std::string_view device, std::string* error,
                                                PatternFaults* faults = nullptr);

// Bytes of one row and of one whole frame of a format (rows padded to 4 bytes).
std::size_t PatternStride(const PatternFormat& format);
std::size_t PatternImageBytes(const PatternFormat& format);

// The pixel layout of a depth as V4L2 names it, for reports that spell every driver's formats
// alike: "XR15" and "16-bit XRGB 1-5-5-5", "BGR3" and "24-bit BGR 8-8-8", "XR24" and
// "32-bit BGRX 8-8-8-8".
std::string PatternFourcc(int bits);
std::string PatternFormatDescription(int bits);

// The format block the driver reports: a BITMAPINFOHEADER with biSizeImage filled in.
BITMAPINFOHEADER PatternHeader(const PatternFormat& format);

// Renders frame `frameNumber` into `out`, which must hold PatternImageBytes(settings.format).
void RenderPatternFrame(const PatternSettings& settings, std::uint32_t frameNumber, BYTE* out);
// Turns `out`, which holds frame `shownFrame` of the same settings, into frame `frameNumber` by
// drawing again only what differs: the square's old and new places and the counter.
void UpdatePatternFrame(const PatternSettings& settings, std::uint32_t shownFrame, std::uint32_t frameNumber,
                        BYTE* out);

class PatternDialogPresenter;

class PatternDriver final : public platform::capture::CaptureDriver {
 public:
  // Frame buffers in the producer's ring: one being filled, the newest, one lent to a grab.
  static constexpr int kRingBuffers = 3;

  // The dialogs are shown by DefaultPatternPresenter() (the Qt dialogs unless a test put its
  // own in their place), or by `presenter`; with a null presenter they return FALSE.
  explicit PatternDriver(PatternSettings settings = {});
  PatternDriver(PatternSettings settings, std::shared_ptr<PatternDialogPresenter> presenter);
  ~PatternDriver() override;

  std::string Name() const override { return "Test pattern"; }
  bool Connect() override;
  void Disconnect() override;
  bool IsConnected() const override { return m_connected; }
  std::vector<BYTE> Format() const override;
  bool Grab(const platform::capture::FrameSink& sink) override;
  // Frame n is always the same picture for the same settings: the last delivered frame is drawn
  // again into `out`, so no buffer is held back for it.
  bool CopyLastFrame(BYTE* out, std::size_t bytes) const override;
  BOOL ShowFormatDialog(QWidget* owner) override;
  BOOL ShowSourceDialog(QWidget* owner) override;
  bool Statistics(statistics::DeviceStatistics* out) override;
  bool FrameLog(std::string* csv) override;
  void ResetStatistics() override;
  void FramePainted() override;

  // A clock of the test's own: nanoseconds, monotonic. The driver then has no producer thread
  // (see above). An empty clock gives back the system's monotonic clock and the thread. Set it
  // before Connect().
  using Clock = std::function<std::int64_t()>;
  void SetClock(Clock clock);

  // Loop mode (for benchmarks): when `count` > 0 the driver renders frames 0 .. count - 1 once
  // per format and pattern, and frame n is frame n mod count of those, handed out without
  // drawing. 0 (the default) draws every frame.
  void SetLoopFrames(int count);

  const PatternSettings& Settings() const { return m_settings; }
  // Applies new settings between frames, as an accepted dialog does.
  void SetSettings(const PatternSettings& settings);
  // The number of the frame the last grab delivered.
  std::uint32_t LastFrameNumber() const { return m_lastShown; }

 private:
  struct Slot {
    platform::base::FrameMemory memory;
    const BYTE* pixels = nullptr;  // the frame: `memory`, or a pre-rendered loop frame
    std::int64_t drawn = -1;       // the frame number `memory` holds, for m_generation
    std::uint64_t generation = 0;
    std::uint32_t sequence = 0;
    std::int64_t timestampNs = 0;
    std::int64_t drawNs = 0;
  };

  std::int64_t IntervalNs() const;
  std::int64_t DueNs(std::int64_t frame) const { return m_startNs + frame * IntervalNs(); }
  // When frame `frame` is made (its time plus the jitter), and whether a fault removes it.
  std::int64_t TargetNs(std::int64_t frame) const;
  bool Dropped(std::int64_t frame) const;
  bool Stalled(std::int64_t frame) const;
  // A new format (or connection): frame numbers and the statistics start again.
  void Restart();
  void StartProducer();
  void StopProducer();
  void RunProducer();
  // Manual clock: makes every frame due by `nowNs`.
  void ProduceDue(std::int64_t nowNs);
  // Makes frame `frame`, stamped `timestampNs`.
  void Produce(std::int64_t frame, std::int64_t timestampNs);
  void DrawInto(Slot& slot, std::int64_t frame);

  PatternSettings m_settings;  // written only while no producer runs
  std::shared_ptr<PatternDialogPresenter> m_presenter;
  bool m_connected = false;
  Clock m_clock;
  bool m_manual = false;  // a test's clock: no thread
  std::int64_t m_startNs = 0;
  int m_loopFrames = 0;
  std::vector<std::vector<BYTE>> m_loop;  // pre-rendered frames in loop mode
  std::uint64_t m_generation = 1;         // of the settings the slots' pictures were drawn for
  std::int64_t m_next = 0;                // the next frame the producer looks at
  std::uint32_t m_lastShown = 0;
  bool m_lastShownValid = false;  // m_lastShown was delivered with the settings of now

  // ---- The hand-over between the producer and grabs. Guarded by m_mutex; m_wake wakes the
  // producer for Stop. Slots other than m_filling, m_newest and m_lent are free; the filled
  // one's pixels belong to the producer, the lent one's to the grab, outside the lock. ----
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  Slot m_slots[kRingBuffers];
  int m_filling = -1;
  int m_newest = -1;
  int m_lent = -1;
  bool m_stop = false;
  statistics::FrameStatistics m_stats{"Test pattern"};
  // ---- End of the hand-over. ----
  std::thread m_producer;
};

}  // namespace cameras::pattern
