/*
 * Makes synthetic camera frames and hands them out through a ring of buffers. The parsing
 * functions turn a device string into a format and faults, and the rendering functions draw a
 * bottom-up DIB from the settings and a frame number alone. The driver derives each frame's time
 * from its number and makes frames on its own thread or, once SetClock() has given a clock, on the
 * caller's thread when asked. m_mutex guards the buffer indices and the statistics. The settings
 * have no lock, so the producer is stopped before they are replaced.
 */
#include "cameras/pattern/pattern_driver.h"

#include "cameras/pattern/pattern_dialog_presenter.h"
#include "platform/base/dib_layout.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

namespace cameras::pattern {

namespace {

struct Rgb {
  int r, g, b;
};

// The bars from left to right, lightest to darkest.
constexpr Rgb kBars[8] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                          {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
constexpr Rgb kSquare = {255, 128, 0};
constexpr Rgb kGrey = {128, 128, 128};
constexpr Rgb kWhite = {255, 255, 255};
constexpr Rgb kBlack = {0, 0, 0};

// 3 x 5 digit glyphs: one row per byte, bit 2 = left column.
constexpr BYTE kDigits[10][5] = {{7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
                                 {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};

constexpr int kCounterDigits = 6;

// Writes one pixel of colour `c` in the frame's depth.
inline void PutPixel(BYTE* row, int x, int bits, Rgb c) {
  switch (bits) {
    case 32: {
      BYTE* p = row + 4 * x;
      p[0] = static_cast<BYTE>(c.b);
      p[1] = static_cast<BYTE>(c.g);
      p[2] = static_cast<BYTE>(c.r);
      p[3] = 0;
      break;
    }
    case 16: {
      // Each channel keeps its top 5 bits, red highest: {255, 128, 0} gives 31, 16 and 0, so
      // 0x7E00, stored low byte first as 00 7E.
      const unsigned v = (static_cast<unsigned>(c.r >> 3) << 10) | (static_cast<unsigned>(c.g >> 3) << 5) |
                         static_cast<unsigned>(c.b >> 3);
      row[2 * x] = static_cast<BYTE>(v & 0xFF);
      row[2 * x + 1] = static_cast<BYTE>(v >> 8);
      break;
    }
    default: {
      BYTE* p = row + 3 * x;
      p[0] = static_cast<BYTE>(c.b);
      p[1] = static_cast<BYTE>(c.g);
      p[2] = static_cast<BYTE>(c.r);
      break;
    }
  }
}

// Rounds down: 128 at 50 % becomes 64. With `brightness` in 0..100 a channel stays in 0..255,
// which the casts to BYTE in PutPixel need.
inline Rgb Scale(Rgb c, int brightness) {
  return {c.r * brightness / 100, c.g * brightness / 100, c.b * brightness / 100};
}

// Fills from x0 up to but not including x1. An empty range draws nothing, but nothing is clipped:
// the caller keeps both ends inside the row.
void FillSpan(BYTE* row, int x0, int x1, int bits, Rgb c) {
  for (int x = x0; x < x1; ++x) PutPixel(row, x, bits, c);
}

}  // namespace

// The third value is the depth, 0 because IsSupportedPatternFormat and the dialog model read only
// width and height here.
const std::vector<PatternFormat>& PatternSizes() {
  static const std::vector<PatternFormat> sizes = {
      {160, 120, 0}, {320, 240, 0}, {640, 480, 0}, {1280, 720, 0}, {1920, 1080, 0}};
  return sizes;
}

const std::vector<int>& PatternDepths() {
  static const std::vector<int> depths = {24, 32, 16};
  return depths;
}

const std::vector<int>& PatternRates() {
  static const std::vector<int> rates = {5, 10, 15, 25, 30, 50, 60, 120};
  return rates;
}

// A name's position is its PatternKind value for the source dialog's model, so the two orders must
// agree.
const std::vector<std::string>& PatternKindNames() {
  static const std::vector<std::string> names = {"Bars and square", "Gradient", "Solid grey"};
  return names;
}

// Width and height must match one entry together: 640x240 is refused although both numbers occur
// in the list. The rate may be any whole number within the limits, listed in PatternRates() or
// not.
bool IsSupportedPatternFormat(const PatternFormat& format) {
  const auto& sizes = PatternSizes();
  const bool sizeOk = std::any_of(sizes.begin(), sizes.end(), [&](const PatternFormat& s) {
    return s.width == format.width && s.height == format.height;
  });
  const auto& depths = PatternDepths();
  return sizeOk && std::find(depths.begin(), depths.end(), format.bits) != depths.end() &&
         format.fps >= kMinPatternFps && format.fps <= kMaxPatternFps;
}

// The comma form is the default format with faults, such as "pattern,drop=5". The separator is
// part of the test, so "patterns" does not match.
bool IsPatternDevice(std::string_view device) {
  return device == "pattern" || device.starts_with("pattern:") || device.starts_with("pattern,");
}

namespace {

// Reads a decimal number at the front of `text`.
bool TakeNumber(std::string_view* text, double* value) {
  // from_chars also reads "inf" and "nan", hence the isfinite test. On failure `text` is left as
  // it was.
  const char* begin = text->data();
  auto [ptr, ec] = std::from_chars(begin, begin + text->size(), *value);
  if (ec != std::errc() || ptr == begin || !std::isfinite(*value)) return false;
  text->remove_prefix(static_cast<std::size_t>(ptr - begin));
  return true;
}

// ",drop=P,jitter=MS,stall=MS@S", each at most once, in any order.
bool ParseFaults(std::string_view rest, PatternFaults* faults, std::string* why) {
  // Each round takes one ",key=number" off the front, and an empty `rest` means no faults.
  // `faults` may be partly filled when this returns false, so the caller passes a local.
  bool seen[3] = {false, false, false};
  while (!rest.empty()) {
    if (rest.front() != ',') {
      *why = "expected ,drop=PERCENT, ,jitter=MS or ,stall=MS@SECONDS after the format";
      return false;
    }
    rest.remove_prefix(1);
    const std::size_t eq = rest.find('=');
    // With no '=' left, eq is npos and the key is the whole remainder, which the message below
    // quotes.
    const std::string_view key = rest.substr(0, eq);
    if (eq == std::string_view::npos) {
      *why = "a fault without a value (" + std::string(key) + ")";
      return false;
    }
    rest.remove_prefix(eq + 1);
    // The number is both the index into `seen` and the choice of range check below.
    int which = key == "drop" ? 0 : key == "jitter" ? 1 : key == "stall" ? 2 : -1;
    if (which < 0) {
      *why = "unknown fault \"" + std::string(key) + "\" (drop, jitter and stall are known)";
      return false;
    }
    if (seen[which]) {
      *why = "the fault " + std::string(key) + " is named twice";
      return false;
    }
    seen[which] = true;
    double value = 0;
    if (!TakeNumber(&rest, &value)) {
      *why = "the fault " + std::string(key) + " needs a number";
      return false;
    }
    if (which == 0) {
      if (value < 0 || value > 100) {
        *why = "drop is a percentage from 0 to 100";
        return false;
      }
      faults->dropPercent = value;
    } else if (which == 1) {
      if (value < 0 || value > 1000) {
        *why = "jitter is from 0 to 1000 milliseconds";
        return false;
      }
      faults->jitterMs = value;
    } else {
      double every = 0;
      // Only a stall has a second number, so '@' must follow at once. The test for a whole number
      // makes the later cast to int exact.
      if (value != std::floor(value) || value < 1 || value > 60000 || rest.empty() || rest.front() != '@') {
        *why = "stall is MILLISECONDS@SECONDS, for example stall=500@3 (1 to 60000 ms)";
        return false;
      }
      rest.remove_prefix(1);
      // every * 1000 is the period in milliseconds: stall=500@3 compares 500 with 3000 and passes,
      // stall=3000@3 is refused.
      if (!TakeNumber(&rest, &every) || every <= 0 || every > 86400 || value >= every * 1000) {
        *why = "stall is MILLISECONDS@SECONDS with the stall shorter than its period, for example stall=500@3";
        return false;
      }
      faults->stallMs = static_cast<int>(value);
      faults->stallEverySeconds = every;
    }
  }
  return true;
}

}  // namespace

std::optional<PatternFormat> ParsePatternDevice(std::string_view device, std::string* error, PatternFaults* faults) {
  auto fail = [&](const std::string& why) -> std::optional<PatternFormat> {
    if (error) *error = why;
    return std::nullopt;
  };
  // Parsed into a local, so that the caller's `faults` is written only when the whole string is
  // accepted.
  PatternFaults named;
  std::string why;
  if (device == "pattern" || device.starts_with("pattern,")) {
    // Skips "pattern" but leaves the comma, which ParseFaults expects at the front.
    if (!ParseFaults(device.substr(7), &named, &why)) return fail(why);
    if (faults) *faults = named;
    return PatternFormat{};
  }
  if (!device.starts_with("pattern:")) return fail("not a test-pattern device");
  std::string_view rest = device.substr(8);
  int values[3] = {0, 0, 0};
  // From "640x480x24@30,drop=5" this takes 640, 480 and 24, with an x required after the first two
  // only, and leaves "@30,drop=5".
  for (int i = 0; i < 3; ++i) {
    const char* begin = rest.data();
    const char* end = rest.data() + rest.size();
    auto [ptr, ec] = std::from_chars(begin, end, values[i]);
    if (ec != std::errc() || ptr == begin) return fail("expected WIDTHxHEIGHTxBITS");
    rest.remove_prefix(static_cast<std::size_t>(ptr - begin));
    if (i < 2) {
      if (rest.empty() || (rest.front() != 'x' && rest.front() != 'X')) return fail("expected WIDTHxHEIGHTxBITS");
      rest.remove_prefix(1);
    }
  }
  // Without @FPS the rate of a default PatternFormat stands.
  int fps = PatternFormat{}.fps;
  if (!rest.empty() && rest.front() == '@') {
    rest.remove_prefix(1);
    auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), fps);
    if (ec != std::errc() || ptr == rest.data()) return fail("expected WIDTHxHEIGHTxBITS@FPS");
    rest.remove_prefix(static_cast<std::size_t>(ptr - rest.data()));
  }
  if (!rest.empty() && rest.front() != ',') return fail("expected WIDTHxHEIGHTxBITS[@FPS][,FAULT=VALUE...]");
  if (!ParseFaults(rest, &named, &why)) return fail(why);
  const PatternFormat format{values[0], values[1], values[2], fps};
  // from_chars reads negative numbers into an int as well; they are refused here together with the
  // sizes, depths and rates that are not offered.
  if (!IsSupportedPatternFormat(format)) {
    return fail(
        "unsupported format (sizes 160x120, 320x240, 640x480, 1280x720, 1920x1080; depths 16, 24, 32; "
        "1 to 240 frames per second)");
  }
  if (faults) *faults = named;
  return format;
}

// The V4L2 codes of the byte layouts PutPixel writes. As there, a depth other than 16 or 32 is
// treated as 24.
std::string PatternFourcc(int bits) {
  switch (bits) {
    case 16:
      return "XR15";
    case 32:
      return "XR24";
    default:
      return "BGR3";
  }
}

std::string PatternFormatDescription(int bits) {
  switch (bits) {
    case 16:
      return "16-bit XRGB 1-5-5-5";
    case 32:
      return "32-bit BGRX 8-8-8-8";
    default:
      return "24-bit BGR 8-8-8";
  }
}

// DIB rows are padded to a multiple of 4 bytes. The widths in PatternSizes() need no padding: 160
// pixels of 24 bits are 480 bytes.
std::size_t PatternStride(const PatternFormat& format) {
  return platform::base::DibRowBytes(format.width, static_cast<std::uint64_t>(format.bits));
}

std::size_t PatternImageBytes(const PatternFormat& format) {
  return PatternStride(format) * static_cast<std::size_t>(format.height);
}

BITMAPINFOHEADER PatternHeader(const PatternFormat& format) {
  BITMAPINFOHEADER h{};
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = format.width;
  h.biHeight = format.height;  // bottom-up
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(format.bits);
  h.biCompression = BI_RGB;
  h.biSizeImage = static_cast<DWORD>(PatternImageBytes(format));
  return h;
}

namespace {

// Where things lie in a picture of one format and pattern, and its two row templates in the
// frame's own layout (padding bytes zero): the top rows (bars, ramp or grey) and the ramp below.
struct PatternLayout {
  int w = 0;
  int h = 0;
  int bits = 24;
  int bytesPerPixel = 3;
  std::size_t stride = 0;
  int bright = 100;
  int barsRows = 0;  // rows drawn from the top template; the rest from the ramp
  int side = 0;      // the square's side; 0 when the pattern has no square
  int squareTop = 0;
  std::vector<BYTE> top;
  std::vector<BYTE> ramp;

  // Works out all that does not depend on the frame number. For bars at 640x480, the bars take
  // rows 0 to 359 (3 * 480 / 4), and the square has a side of 80 and begins at row 140, (360 - 80)
  // / 2.
  explicit PatternLayout(const PatternSettings& settings) {
    const PatternFormat& f = settings.format;
    w = f.width;
    h = f.height;
    bits = f.bits;
    bytesPerPixel = bits / 8;
    stride = PatternStride(f);
    bright = std::clamp(settings.brightness, 0, 100);
    // An empty picture keeps empty templates; the rendering functions test for it and return
    // before they use them.
    if (w <= 0 || h <= 0) return;
    ramp.assign(stride, 0);
    for (int x = 0; x < w; ++x) {
      // Runs from 0 at the left edge to 255 at the right one: at a width of 640, x = 320 gives
      // 127. The test of w avoids a division by zero for a single column.
      const int grey = w > 1 ? x * 255 / (w - 1) : 0;
      PutPixel(ramp.data(), x, bits, Scale({grey, grey, grey}, bright));
    }
    top.assign(stride, 0);
    switch (settings.kind) {
      case PatternKind::BarsAndSquare:
        // Multiplying before dividing spreads the remainder of a width that 8 does not divide, and
        // makes the last bar end exactly at w.
        for (int i = 0; i < 8; ++i) FillSpan(top.data(), i * w / 8, (i + 1) * w / 8, bits, Scale(kBars[i], bright));
        break;
      case PatternKind::Gradient:
        top = ramp;
        break;
      case PatternKind::SolidGrey:
        FillSpan(top.data(), 0, w, bits, Scale(kGrey, bright));
        ramp = top;
        break;
    }
    barsRows = settings.kind == PatternKind::BarsAndSquare ? 3 * h / 4 : h;
    // w must exceed the side, because SquareLeft() takes a remainder by w - side.
    if (settings.kind == PatternKind::BarsAndSquare && h / 6 > 0 && w > h / 6) {
      side = h / 6;
      squareTop = (barsRows - side) / 2;
    }
  }

  // Counts rows from the top although they are stored bottom-up: with 480 rows, yTop 0 is the last
  // row in memory, at 479 * stride.
  BYTE* RowAt(BYTE* out, int yTop) const { return out + static_cast<std::size_t>(h - 1 - yTop) * stride; }
  int SquareLeft(std::uint32_t frameNumber) const {
    // Moves 8 pixels a frame and wraps before the square would cross the right edge: at 640x480
    // the left edge reaches 552 at frame 69 and is 0 again at frame 70. The product is 64 bits
    // wide, so a large frame number does not overflow it.
    return static_cast<int>((8ULL * frameNumber) % static_cast<unsigned>(w - side));
  }
};

void DrawSquare(const PatternLayout& l, std::uint32_t frameNumber, BYTE* out) {
  if (l.side == 0) return;
  const int x0 = l.SquareLeft(frameNumber);
  const Rgb c = Scale(kSquare, l.bright);
  for (int y = l.squareTop; y < l.squareTop + l.side; ++y) FillSpan(l.RowAt(out, y), x0, x0 + l.side, l.bits, c);
}

// Puts back the background under the square of frame `frameNumber` (it lies in the top rows).
void EraseSquare(const PatternLayout& l, std::uint32_t frameNumber, BYTE* out) {
  if (l.side == 0) return;
  // The template has the frame's own row layout, so one byte offset serves both. `frameNumber`
  // must be the frame the buffer really holds, since the old position is computed from it.
  const std::size_t from =
      static_cast<std::size_t>(l.SquareLeft(frameNumber)) * static_cast<std::size_t>(l.bytesPerPixel);
  const std::size_t bytes = static_cast<std::size_t>(l.side) * static_cast<std::size_t>(l.bytesPerPixel);
  for (int y = l.squareTop; y < l.squareTop + l.side; ++y)
    std::memcpy(l.RowAt(out, y) + from, l.top.data() + from, bytes);
}

// Writes the last six digits of the frame number at the top left, in cells of k x k pixels. A
// digit is 3 by 5 cells, with one cell between digits and around them. At 480 rows k is 4 and the
// box is 100 x 28 pixels.
void DrawCounter(const PatternLayout& l, std::uint32_t frameNumber, BYTE* out) {
  const int w = l.w;
  const int h = l.h;
  const int k = std::max(1, h / 120);
  const Rgb fg = Scale(kWhite, l.bright);
  const Rgb bg = Scale(kBlack, l.bright);
  const int boxW = std::min(w, (4 * kCounterDigits + 1) * k);
  const int boxH = std::min(h, 7 * k);
  // The filled box also wipes out the digits of the buffer's earlier frame, which
  // UpdatePatternFrame needs.
  for (int y = 0; y < boxH; ++y) FillSpan(l.RowAt(out, y), 0, boxW, l.bits, bg);
  std::uint32_t value = frameNumber % 1000000U;
  int digits[kCounterDigits];
  // Filled from the last digit back, which keeps leading zeros: 1234 becomes 0 0 1 2 3 4.
  for (int d = kCounterDigits - 1; d >= 0; --d) {
    digits[d] = static_cast<int>(value % 10);
    value /= 10;
  }
  for (int d = 0; d < kCounterDigits; ++d) {
    const BYTE* glyph = kDigits[digits[d]];
    const int gx = k + 4 * d * k;
    for (int gy = 0; gy < 5; ++gy) {
      for (int gc = 0; gc < 3; ++gc) {
        // 4 >> gc walks from bit 2, the left column, to bit 0, the right one.
        if (!(glyph[gy] & (4 >> gc))) continue;
        for (int yy = 0; yy < k; ++yy) {
          const int y = k + gy * k + yy;
          // Clips the digits in a picture smaller than the box; at the sizes in PatternSizes()
          // they fit whole.
          if (y >= h) continue;
          const int xa = std::min(w, gx + gc * k);
          const int xb = std::min(w, gx + gc * k + k);
          FillSpan(l.RowAt(out, y), xa, xb, l.bits, fg);
        }
      }
    }
  }
}

}  // namespace

// Copies the background rows and then draws the moving parts over them. `out` must have room for
// PatternImageBytes(settings.format) bytes.
void RenderPatternFrame(const PatternSettings& settings, std::uint32_t frameNumber, BYTE* out) {
  const PatternLayout l(settings);
  if (l.w <= 0 || l.h <= 0) return;
  for (int y = 0; y < l.h; ++y) std::memcpy(l.RowAt(out, y), y < l.barsRows ? l.top.data() : l.ramp.data(), l.stride);
  DrawSquare(l, frameNumber, out);
  DrawCounter(l, frameNumber, out);
}

// `out` must already hold frame `shownFrame` drawn with the same settings. The result then equals
// a whole rendering of `frameNumber`, without copying each background row again.
void UpdatePatternFrame(const PatternSettings& settings, std::uint32_t shownFrame, std::uint32_t frameNumber,
                        BYTE* out) {
  const PatternLayout l(settings);
  if (l.w <= 0 || l.h <= 0) return;
  // In the order a whole rendering draws them: background, square, counter.
  EraseSquare(l, shownFrame, out);
  DrawSquare(l, frameNumber, out);
  DrawCounter(l, frameNumber, out);
}

namespace {

// A well-mixed 64-bit value of `x` (splitmix64's finaliser): the pseudo-random draws of a
// frame number, the same in every run.
std::uint64_t Mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// Uniform in (0, 1).
double Uniform(std::uint64_t x) { return (static_cast<double>(Mix(x) >> 11) + 0.5) / 9007199254740992.0; }

// Offsets that keep the draws apart: for frame numbers below 2^32 no drop draw has the same input
// as a jitter draw, so the two faults do not follow each other.
constexpr std::uint64_t kDropDraw = 0x100000000ULL;
constexpr std::uint64_t kJitterDraw = 0x200000000ULL;

}  // namespace

PatternDriver::PatternDriver(PatternSettings settings) : PatternDriver(settings, DefaultPatternPresenter()) {}

PatternDriver::PatternDriver(PatternSettings settings, std::shared_ptr<PatternDialogPresenter> presenter)
    : m_settings(settings), m_presenter(std::move(presenter)), m_clock(&statistics::MonotonicNowNs) {
  // An unsupported format is replaced by the default one here, whereas SetSettings() ignores such
  // a request altogether.
  if (!IsSupportedPatternFormat(m_settings.format)) m_settings.format = PatternFormat{};
  m_settings.brightness = std::clamp(m_settings.brightness, 0, 100);
}

// The thread uses this object's members, and destroying a std::thread that is still joinable would
// terminate the program.
PatternDriver::~PatternDriver() { StopProducer(); }

void PatternDriver::SetClock(Clock clock) {
  // A given clock means manual mode: no thread, and frames made when the caller asks. An empty one
  // brings back the monotonic clock. Call this before Connect(): the producer reads m_clock
  // without a lock, and m_startNs comes from the clock in use at Restart().
  m_manual = static_cast<bool>(clock);
  m_clock = clock ? std::move(clock) : Clock(&statistics::MonotonicNowNs);
}

// Rounded down to whole nanoseconds: 30 fps gives 33333333.
std::int64_t PatternDriver::IntervalNs() const { return 1'000'000'000LL / m_settings.format.fps; }

// The time a frame is made: its due time, moved by the jitter if there is any. It depends on the
// frame number and not on the call, so RunProducer() gets the same answer when it asks again after
// a wait.
std::int64_t PatternDriver::TargetNs(std::int64_t frame) const {
  const double jitter = m_settings.faults.jitterMs;
  if (jitter <= 0) return DueNs(frame);
  // Box-Muller: a normal deviate from two uniform draws of the frame number.
  const auto n = static_cast<std::uint64_t>(frame);
  // Uniform() does not return 0, so the logarithm is finite. Frame n uses inputs 2n and 2n + 1,
  // which no other frame shares.
  const double normal = std::sqrt(-2.0 * std::log(Uniform(kJitterDraw + 2 * n))) *
                        std::cos(6.283185307179586 * Uniform(kJitterDraw + 2 * n + 1));
  // The shift ends at four deviations or 0.45 of the interval, whichever is less, so that
  // neighbours moved towards each other keep their order. At 30 fps a jitter of 10 ms is held to
  // 15 ms instead of 40.
  const double limit = std::min(4 * jitter * 1e6, 0.45 * static_cast<double>(IntervalNs()));
  return DueNs(frame) + static_cast<std::int64_t>(std::clamp(normal * jitter * 1e6, -limit, limit));
}

bool PatternDriver::Dropped(std::int64_t frame) const {
  const double share = m_settings.faults.dropPercent / 100.0;
  // At 5 % a frame is dropped when its draw is below 0.05. The draw comes from the frame number,
  // so the same frames are dropped in each run.
  return share > 0 && Uniform(kDropDraw + static_cast<std::uint64_t>(frame)) < share;
}

bool PatternDriver::Stalled(std::int64_t frame) const {
  const PatternFaults& f = m_settings.faults;
  if (f.stallMs <= 0 || f.stallEverySeconds <= 0) return false;
  // With stall=500@3 the frames due from 3.0 s up to 3.5 s after the start are stalled, then those
  // from 6.0 s up to 6.5 s.
  const auto period = static_cast<std::int64_t>(f.stallEverySeconds * 1e9);
  const std::int64_t since = DueNs(frame) - m_startNs;
  // The first stall comes one period after the start.
  return since >= period && since % period < static_cast<std::int64_t>(f.stallMs) * 1'000'000;
}

// Begins a run at frame 0 and a new format entry in the statistics. The producer must be stopped,
// because it uses m_startNs and m_next without a lock.
void PatternDriver::Restart() {
  m_startNs = m_clock();
  m_next = 0;
  m_lastShown = 0;
  m_lastShownValid = false;
  const PatternFormat& f = m_settings.format;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_newest = -1;
    m_stats.BeginFormat({"RGB " + std::to_string(f.bits) + " bits", f.width, f.height, static_cast<double>(f.fps),
                         PatternFourcc(f.bits), PatternFormatDescription(f.bits)});
  }
  // As a camera has its first frame ready when it starts streaming, frame 0 is made now: a
  // grab right after connecting or a format change has a picture.
  if (!m_manual) {
    // Set so that the producer, started after this, goes on with frame 1. Frame 0 is made even
    // when the drop fault would take it.
    m_next = 1;
    Produce(0, m_startNs);
  }
}

void PatternDriver::StartProducer() {
  // Callers need not check the state first. Assigning to a std::thread that is still joinable
  // would terminate the program, hence the second test.
  if (m_manual || m_producer.joinable() || !m_connected) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The last StopProducer() left it true, which would end the new thread at once.
    m_stop = false;
  }
  m_producer = std::thread([this] { RunProducer(); });
}

void PatternDriver::StopProducer() {
  if (!m_producer.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Set under the mutex, so that the producer cannot miss the wake-up between testing m_stop and
    // beginning to wait.
    m_stop = true;
  }
  m_wake.notify_all();
  // Joined with the mutex released, since the producer has to take it to see m_stop or to finish a
  // frame.
  m_producer.join();
}

void PatternDriver::RunProducer() {
  using TimePoint = std::chrono::steady_clock::time_point;  // the clock of MonotonicNowNs
  for (;;) {
    // A producer that finds the next frame time already past has missed the frames before
    // it: their sequence numbers are skipped. Checked again after every wait, so that a
    // process stopped in the middle of one skips what it missed.
    const std::int64_t now = m_clock();
    // At 30 fps, 110 ms after the start gives 3, so a producer still at frame 1 goes on with 3. A
    // time before the start needs its own case, because integer division would round a small
    // negative quotient to 0.
    const std::int64_t newestDue = now < m_startNs ? -1 : (now - m_startNs) / IntervalNs();
    m_next = std::max(m_next, newestDue);
    while (Stalled(m_next)) ++m_next;  // a stall: the producer makes nothing meanwhile
    const std::int64_t target = TargetNs(m_next);
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      if (m_stop) return;
      if (target > now) {
        const TimePoint when{std::chrono::nanoseconds(target)};
        // True only when m_stop is set. On a time-out the loop starts over with a fresh `now`. The
        // mutex is released during the wait, so grabs go on.
        if (m_wake.wait_until(lock, when, [this] { return m_stop; })) return;
        continue;
      }
    }
    // Moves on for a dropped frame too, which leaves a gap in the sequence numbers.
    const std::int64_t frame = m_next++;
    if (!Dropped(frame)) Produce(frame, TargetNs(frame));
  }
}

// The manual clock's counterpart of RunProducer(): it makes the frames due by `nowNs` without
// skipping late ones. With no faults at 30 fps, a first call 110 ms after the start makes frames 0
// to 3, and frame 3 is the newest. The caller must not hold m_mutex, which Produce() takes.
void PatternDriver::ProduceDue(std::int64_t nowNs) {
  for (;;) {
    if (Stalled(m_next)) {
      ++m_next;
      continue;
    }
    const std::int64_t target = TargetNs(m_next);
    if (target > nowNs) return;
    const std::int64_t frame = m_next++;
    if (!Dropped(frame)) Produce(frame, target);
  }
}

void PatternDriver::DrawInto(Slot& slot, std::int64_t frame) {
  const auto n = static_cast<std::uint32_t>(frame);
  const std::size_t bytes = PatternImageBytes(m_settings.format);
  // Loop mode renders the first m_loopFrames frames once, on first use, and the slot then only
  // points at one of them: with a loop of 4, frame 10 shows the picture of frame 2.
  if (m_loopFrames > 0) {
    if (m_loop.empty()) {
      m_loop.resize(static_cast<std::size_t>(m_loopFrames));
      for (std::size_t i = 0; i < m_loop.size(); ++i) {
        m_loop[i].resize(bytes);
        RenderPatternFrame(m_settings, static_cast<std::uint32_t>(i), m_loop[i].data());
      }
    }
    slot.pixels = m_loop[n % m_loop.size()].data();
    return;
  }
  if (slot.memory.size() != bytes) {
    slot.memory = platform::base::FrameMemory(bytes);
    // New memory holds no frame yet, so the whole picture has to be drawn.
    slot.drawn = -1;
  }
  // `drawn` tells that the buffer holds a frame, `generation` that it was drawn with the present
  // settings. An update over older settings would leave their background in place.
  if (slot.drawn >= 0 && slot.generation == m_generation) {
    // The buffer's last frame stays; only what differs from it is drawn again.
    UpdatePatternFrame(m_settings, static_cast<std::uint32_t>(slot.drawn), n, slot.memory.data());
  } else {
    RenderPatternFrame(m_settings, n, slot.memory.data());
  }
  slot.drawn = frame;
  slot.generation = m_generation;
  slot.pixels = slot.memory.data();
}

void PatternDriver::Produce(std::int64_t frame, std::int64_t timestampNs) {
  int index = -1;
  {
    // The buffer is chosen and later published under the lock but drawn without it, so that a grab
    // does not wait for the drawing. The newest and the lent buffer are passed over because a
    // reader may still need them.
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int i = 0; i < kRingBuffers; ++i) {
      if (i != m_newest && i != m_lent) {
        index = i;
        break;
      }
    }
    // No free buffer: the frame is lost, and its sequence number with it.
    if (index < 0) return;
    m_filling = index;
  }
  Slot& slot = m_slots[index];
  // Real time even with a manual clock, because this measures the cost of drawing; the frame's own
  // timestamp is the one passed in.
  const std::int64_t drawStart = statistics::MonotonicNowNs();
  DrawInto(slot, frame);
  const std::int64_t drawEnd = statistics::MonotonicNowNs();
  slot.sequence = static_cast<std::uint32_t>(frame);
  slot.timestampNs = timestampNs;
  slot.drawNs = drawEnd - drawStart;
  statistics::FrameStatistics::BufferInfo info;
  info.sequence = slot.sequence;
  info.timestampNs = slot.timestampNs;
  info.planeBytes[0] = PatternImageBytes(m_settings.format);
  // The count and m_newest change under one lock, so a frame is in the statistics before it can be
  // grabbed.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_stats.RecordBuffer(info);
  m_filling = -1;
  m_newest = index;  // the newest before it, not taken, is free again
}

// Connecting again starts the run over. m_connected is set before StartProducer(), which does
// nothing without it.
bool PatternDriver::Connect() {
  StopProducer();
  m_connected = true;
  Restart();
  StartProducer();
  return true;
}

void PatternDriver::Disconnect() {
  // The thread must be gone before the buffers it draws into are released below.
  StopProducer();
  m_connected = false;
  m_lastShownValid = false;
  std::lock_guard<std::mutex> lock(m_mutex);
  for (Slot& slot : m_slots) slot = Slot{};
  m_newest = m_lent = m_filling = -1;
  m_loop.clear();
}

// The block is the header alone: uncompressed DIBs of 16, 24 or 32 bits need no colour table.
std::vector<BYTE> PatternDriver::Format() const {
  const BITMAPINFOHEADER h = PatternHeader(m_settings.format);
  std::vector<BYTE> block(sizeof h);
  std::memcpy(block.data(), &h, sizeof h);
  return block;
}

void PatternDriver::SetLoopFrames(int count) {
  StopProducer();
  // A count of 0 or less turns the loop off, and each frame is drawn for itself again.
  m_loopFrames = std::max(0, count);
  m_loop.clear();
  m_lastShownValid = false;
  StartProducer();
}

void PatternDriver::SetSettings(const PatternSettings& settings) {
  if (!IsSupportedPatternFormat(settings.format)) return;
  // Only a new format restarts the frame numbers and the statistics entry. A change of pattern,
  // brightness or faults keeps both going.
  const bool newFormat = !(settings.format == m_settings.format);
  StopProducer();
  if (newFormat && m_connected && m_manual) ProduceDue(m_clock());  // the old format's frames up to now count
  // Must follow ProduceDue(), which draws and times its frames by the old m_settings.
  m_settings = settings;
  m_settings.brightness = std::clamp(m_settings.brightness, 0, 100);
  m_loop.clear();  // rendered for the old settings
  m_lastShownValid = false;
  ++m_generation;  // every buffer is drawn whole again
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_newest = -1;  // a frame of the old settings is not handed out
  }
  if (newFormat && m_connected) Restart();
  StartProducer();
}

bool PatternDriver::Statistics(statistics::DeviceStatistics* out) {
  if (!m_connected) return false;
  const std::int64_t now = m_clock();
  // Called before the lock is taken, because Produce() locks m_mutex itself and a std::mutex
  // cannot be locked twice by one thread.
  if (m_manual) ProduceDue(now);
  std::lock_guard<std::mutex> lock(m_mutex);
  *out = m_stats.Snapshot(now);
  return true;
}

bool PatternDriver::FrameLog(std::string* csv) {
  if (!m_connected) return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  *csv = statistics::FrameLogCsv(m_stats.FrameLog());
  return true;
}

void PatternDriver::FramePainted() {
  // The clock that also stamps the frames, so that the two times can be compared.
  const std::int64_t now = m_manual ? m_clock() : statistics::MonotonicNowNs();
  std::lock_guard<std::mutex> lock(m_mutex);
  m_stats.RecordPainted(now);
}

void PatternDriver::ResetStatistics() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_stats.Reset();
}

// Hands the newest frame to `sink` at most once, and returns false when there is none. The pixels
// are lent for the length of the call: the buffer may be drawn over afterwards.
bool PatternDriver::Grab(const platform::capture::FrameSink& sink) {
  if (!m_connected) return false;
  const std::int64_t manualNow = m_manual ? m_clock() : 0;
  if (m_manual) ProduceDue(manualNow);
  int index = -1;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Nothing new since the last grab: nothing to hand out, and no waiting for it.
    if (m_newest < 0 || m_lent >= 0) return false;
    // Lending keeps Produce() off this buffer while the sink reads it without the lock. A grab
    // made from inside the sink finds m_lent set and returns false.
    index = m_lent = m_newest;
    m_newest = -1;
  }
  const Slot& slot = m_slots[index];
  m_lastShown = slot.sequence;
  m_lastShownValid = true;
  // Taken before the sink runs, so that the recorded age leaves out the time the sink takes.
  const std::int64_t now = m_manual ? manualNow : statistics::MonotonicNowNs();
  sink(slot.pixels, static_cast<DWORD>(PatternImageBytes(m_settings.format)));
  std::lock_guard<std::mutex> lock(m_mutex);
  m_stats.RecordShown(slot.sequence, now - slot.timestampNs, slot.drawNs);
  m_lent = -1;
  return true;
}

bool PatternDriver::CopyLastFrame(BYTE* out, std::size_t bytes) const {
  // SetSettings() clears m_lastShownValid, so a frame number is not rendered here with settings
  // other than its own.
  if (!m_connected || !m_lastShownValid) return false;
  // A null `out` only asks whether there is a frame to copy.
  if (out == nullptr) return true;
  if (bytes < PatternImageBytes(m_settings.format)) return false;
  // A loop frame is the rendering of its place in the loop.
  const std::uint32_t n = m_loopFrames > 0 ? m_lastShown % static_cast<std::uint32_t>(m_loopFrames) : m_lastShown;
  // Rendered afresh from its number, because the ring buffer it was shown from may hold a later
  // frame by now.
  RenderPatternFrame(m_settings, n, out);
  return true;
}

BOOL PatternDriver::ShowFormatDialog(QWidget* owner) {
  if (!m_presenter) return FALSE;
  PatternFormatModel model(m_settings.format);
  if (!m_presenter->RunFormatDialog(owner, model)) return FALSE;
  // Starts from the present settings, so that pattern, brightness and faults outlast the change of
  // format.
  PatternSettings next = m_settings;
  next.format = model.Choice();
  // SetSettings() ignores an unsupported format without telling, so it is tested here to give the
  // right answer.
  if (!IsSupportedPatternFormat(next.format)) return FALSE;
  SetSettings(next);
  return TRUE;
}

BOOL PatternDriver::ShowSourceDialog(QWidget* owner) {
  if (!m_presenter) return FALSE;
  PatternSourceModel model(m_settings.kind, m_settings.brightness);
  if (!m_presenter->RunSourceDialog(owner, model)) return FALSE;
  // The format stays the same, so SetSettings() does not restart the run: frame numbers and
  // statistics go on.
  PatternSettings next = m_settings;
  next.kind = model.Kind();
  next.brightness = model.Brightness();
  SetSettings(next);
  return TRUE;
}

}  // namespace cameras::pattern
