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
// The driver makes frames on its own clock, at the format's rate (30 per second unless chosen
// otherwise): frame n is due n frame intervals after the connection or the last format change,
// and its picture is frame n's. A grab hands out the newest frame that is due, waiting for the
// next one when the last grab already had it (at most 250 ms); frames that fell due between
// two grabs are counted in the statistics but never drawn.
//
// Device strings: "pattern" starts at 640 x 480 x 24 and 30 frames per second;
// "pattern:WxHxBITS[@FPS]" names the start format.
// A size or depth this driver does not offer (or a malformed string) is refused with one line on
// standard error and the default format is used instead, so the user still gets a picture.
#pragma once

#include "platform/base/frame_memory.h"
#include "platform/capture/capture_driver.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

struct PatternSettings {
  PatternFormat format;
  PatternKind kind = PatternKind::BarsAndSquare;
  int brightness = 100;  // percent, 0..100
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
// The start format a pattern device string names. Unsupported or malformed values give nullopt
// and a reason in `error`.
std::optional<PatternFormat> ParsePatternDevice(std::string_view device, std::string* error);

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
  // The dialogs are shown by DefaultPatternPresenter() (the Qt dialogs unless a test put its
  // own in their place), or by `presenter`; with a null presenter they return FALSE.
  explicit PatternDriver(PatternSettings settings = {});
  PatternDriver(PatternSettings settings, std::shared_ptr<PatternDialogPresenter> presenter);

  std::string Name() const override { return "Test pattern"; }
  bool Connect() override;
  void Disconnect() override;
  bool IsConnected() const override { return m_connected; }
  std::vector<BYTE> Format() const override;
  bool Grab(const platform::capture::FrameSink& sink) override;
  BOOL ShowFormatDialog(QWidget* owner) override;
  BOOL ShowSourceDialog(QWidget* owner) override;
  bool Statistics(statistics::DeviceStatistics* out) override;

  // The driver's clock: nanoseconds of a monotonic clock. Tests and benchmarks give their own;
  // the default is the system's monotonic clock. Set it before Connect().
  using Clock = std::function<std::int64_t()>;
  void SetClock(Clock clock);
  // Longest wait of a grab for the next frame.
  static constexpr std::int64_t kMaxWaitNs = 250'000'000;

  // Loop mode (for benchmarks): when `count` > 0 the driver renders frames 0 .. count - 1 once
  // per format and pattern, and grab n hands out frame n mod count without rendering, so a grab
  // costs only the hand-over. 0 (the default) renders every frame.
  void SetLoopFrames(int count);

  const PatternSettings& Settings() const { return m_settings; }
  // Applies new settings between frames, as an accepted dialog does.
  void SetSettings(const PatternSettings& settings);
  // The number of the frame the last grab delivered.
  std::uint32_t LastFrameNumber() const { return static_cast<std::uint32_t>(m_lastShown); }

 private:
  std::int64_t IntervalNs() const;
  std::int64_t DueNs(std::int64_t frame) const { return m_startNs + frame * IntervalNs(); }
  // Counts every frame due by `nowNs` in the statistics; returns the newest one (-1: none).
  std::int64_t Advance(std::int64_t nowNs);
  // A new format (or connection): frame numbers and the statistics start again.
  void Restart();

  PatternSettings m_settings;
  std::shared_ptr<PatternDialogPresenter> m_presenter;
  bool m_connected = false;
  Clock m_clock;
  std::int64_t m_startNs = 0;
  std::int64_t m_counted = -1;    // newest frame counted in the statistics
  std::int64_t m_lastShown = -1;  // newest frame handed out
  statistics::FrameStatistics m_stats{"Test pattern"};
  int m_loopFrames = 0;
  platform::base::FrameMemory m_frame;    // the frame being handed out
  std::uint32_t m_frameNumber = 0;        // the frame m_frame holds, when m_frameValid
  bool m_frameValid = false;              // m_frame holds a frame of the current settings
  std::vector<std::vector<BYTE>> m_loop;  // pre-rendered frames in loop mode
};

}  // namespace cameras::pattern
