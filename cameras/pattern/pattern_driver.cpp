#include "cameras/pattern/pattern_driver.h"

#include "cameras/pattern/pattern_dialog_presenter.h"
#include "platform/base/dib_layout.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <thread>

namespace cameras::pattern {

namespace {

struct Rgb {
  int r, g, b;
};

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

inline Rgb Scale(Rgb c, int brightness) {
  return {c.r * brightness / 100, c.g * brightness / 100, c.b * brightness / 100};
}

void FillSpan(BYTE* row, int x0, int x1, int bits, Rgb c) {
  for (int x = x0; x < x1; ++x) PutPixel(row, x, bits, c);
}

}  // namespace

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

const std::vector<std::string>& PatternKindNames() {
  static const std::vector<std::string> names = {"Bars and square", "Gradient", "Solid grey"};
  return names;
}

bool IsSupportedPatternFormat(const PatternFormat& format) {
  const auto& sizes = PatternSizes();
  const bool sizeOk = std::any_of(sizes.begin(), sizes.end(), [&](const PatternFormat& s) {
    return s.width == format.width && s.height == format.height;
  });
  const auto& depths = PatternDepths();
  return sizeOk && std::find(depths.begin(), depths.end(), format.bits) != depths.end() &&
         format.fps >= kMinPatternFps && format.fps <= kMaxPatternFps;
}

bool IsPatternDevice(std::string_view device) { return device == "pattern" || device.starts_with("pattern:"); }

std::optional<PatternFormat> ParsePatternDevice(std::string_view device, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<PatternFormat> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (device == "pattern") return PatternFormat{};
  if (!device.starts_with("pattern:")) return fail("not a test-pattern device");
  std::string_view rest = device.substr(8);
  int values[3] = {0, 0, 0};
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
  int fps = PatternFormat{}.fps;
  if (!rest.empty() && rest.front() == '@') {
    rest.remove_prefix(1);
    auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), fps);
    if (ec != std::errc() || ptr == rest.data()) return fail("expected WIDTHxHEIGHTxBITS@FPS");
    rest.remove_prefix(static_cast<std::size_t>(ptr - rest.data()));
  }
  if (!rest.empty()) return fail("expected WIDTHxHEIGHTxBITS[@FPS]");
  const PatternFormat format{values[0], values[1], values[2], fps};
  if (!IsSupportedPatternFormat(format)) {
    return fail(
        "unsupported format (sizes 160x120, 320x240, 640x480, 1280x720, 1920x1080; depths 16, 24, 32; "
        "1 to 240 frames per second)");
  }
  return format;
}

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

  explicit PatternLayout(const PatternSettings& settings) {
    const PatternFormat& f = settings.format;
    w = f.width;
    h = f.height;
    bits = f.bits;
    bytesPerPixel = bits / 8;
    stride = PatternStride(f);
    bright = std::clamp(settings.brightness, 0, 100);
    if (w <= 0 || h <= 0) return;
    ramp.assign(stride, 0);
    for (int x = 0; x < w; ++x) {
      const int grey = w > 1 ? x * 255 / (w - 1) : 0;
      PutPixel(ramp.data(), x, bits, Scale({grey, grey, grey}, bright));
    }
    top.assign(stride, 0);
    switch (settings.kind) {
      case PatternKind::BarsAndSquare:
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
    if (settings.kind == PatternKind::BarsAndSquare && h / 6 > 0 && w > h / 6) {
      side = h / 6;
      squareTop = (barsRows - side) / 2;
    }
  }

  BYTE* RowAt(BYTE* out, int yTop) const { return out + static_cast<std::size_t>(h - 1 - yTop) * stride; }
  int SquareLeft(std::uint32_t frameNumber) const {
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
  const std::size_t from =
      static_cast<std::size_t>(l.SquareLeft(frameNumber)) * static_cast<std::size_t>(l.bytesPerPixel);
  const std::size_t bytes = static_cast<std::size_t>(l.side) * static_cast<std::size_t>(l.bytesPerPixel);
  for (int y = l.squareTop; y < l.squareTop + l.side; ++y)
    std::memcpy(l.RowAt(out, y) + from, l.top.data() + from, bytes);
}

void DrawCounter(const PatternLayout& l, std::uint32_t frameNumber, BYTE* out) {
  const int w = l.w;
  const int h = l.h;
  const int k = std::max(1, h / 120);
  const Rgb fg = Scale(kWhite, l.bright);
  const Rgb bg = Scale(kBlack, l.bright);
  const int boxW = std::min(w, (4 * kCounterDigits + 1) * k);
  const int boxH = std::min(h, 7 * k);
  for (int y = 0; y < boxH; ++y) FillSpan(l.RowAt(out, y), 0, boxW, l.bits, bg);
  std::uint32_t value = frameNumber % 1000000U;
  int digits[kCounterDigits];
  for (int d = kCounterDigits - 1; d >= 0; --d) {
    digits[d] = static_cast<int>(value % 10);
    value /= 10;
  }
  for (int d = 0; d < kCounterDigits; ++d) {
    const BYTE* glyph = kDigits[digits[d]];
    const int gx = k + 4 * d * k;
    for (int gy = 0; gy < 5; ++gy) {
      for (int gc = 0; gc < 3; ++gc) {
        if (!(glyph[gy] & (4 >> gc))) continue;
        for (int yy = 0; yy < k; ++yy) {
          const int y = k + gy * k + yy;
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

void RenderPatternFrame(const PatternSettings& settings, std::uint32_t frameNumber, BYTE* out) {
  const PatternLayout l(settings);
  if (l.w <= 0 || l.h <= 0) return;
  for (int y = 0; y < l.h; ++y) std::memcpy(l.RowAt(out, y), y < l.barsRows ? l.top.data() : l.ramp.data(), l.stride);
  DrawSquare(l, frameNumber, out);
  DrawCounter(l, frameNumber, out);
}

void UpdatePatternFrame(const PatternSettings& settings, std::uint32_t shownFrame, std::uint32_t frameNumber,
                        BYTE* out) {
  const PatternLayout l(settings);
  if (l.w <= 0 || l.h <= 0) return;
  // In the order a whole rendering draws them: background, square, counter.
  EraseSquare(l, shownFrame, out);
  DrawSquare(l, frameNumber, out);
  DrawCounter(l, frameNumber, out);
}

PatternDriver::PatternDriver(PatternSettings settings) : PatternDriver(settings, DefaultPatternPresenter()) {}

PatternDriver::PatternDriver(PatternSettings settings, std::shared_ptr<PatternDialogPresenter> presenter)
    : m_settings(settings), m_presenter(std::move(presenter)), m_clock(&statistics::MonotonicNowNs) {
  if (!IsSupportedPatternFormat(m_settings.format)) m_settings.format = PatternFormat{};
  m_settings.brightness = std::clamp(m_settings.brightness, 0, 100);
}

void PatternDriver::SetClock(Clock clock) { m_clock = clock ? std::move(clock) : Clock(&statistics::MonotonicNowNs); }

std::int64_t PatternDriver::IntervalNs() const { return 1'000'000'000LL / m_settings.format.fps; }

void PatternDriver::Restart() {
  m_startNs = m_clock();
  m_counted = -1;
  m_lastShown = -1;
  const PatternFormat& f = m_settings.format;
  m_stats.BeginFormat({"RGB " + std::to_string(f.bits) + " bits", f.width, f.height, static_cast<double>(f.fps),
                       PatternFourcc(f.bits), PatternFormatDescription(f.bits)});
}

std::int64_t PatternDriver::Advance(std::int64_t nowNs) {
  if (nowNs < m_startNs) return m_counted;
  const std::int64_t newest = (nowNs - m_startNs) / IntervalNs();
  const std::size_t bytes = PatternImageBytes(m_settings.format);
  for (std::int64_t n = m_counted + 1; n <= newest; ++n) {
    m_stats.RecordBuffer(static_cast<std::uint32_t>(n), DueNs(n), bytes, statistics::FrameStatistics::Buffer::kGood);
  }
  m_counted = std::max(m_counted, newest);
  return m_counted;
}

bool PatternDriver::Connect() {
  m_connected = true;
  Restart();
  return true;
}

void PatternDriver::Disconnect() {
  m_connected = false;
  m_frame = {};
  m_frameValid = false;
  m_loop.clear();
}

std::vector<BYTE> PatternDriver::Format() const {
  const BITMAPINFOHEADER h = PatternHeader(m_settings.format);
  std::vector<BYTE> block(sizeof h);
  std::memcpy(block.data(), &h, sizeof h);
  return block;
}

void PatternDriver::SetLoopFrames(int count) {
  m_loopFrames = std::max(0, count);
  m_loop.clear();
}

void PatternDriver::SetSettings(const PatternSettings& settings) {
  if (!IsSupportedPatternFormat(settings.format)) return;
  const bool newFormat = !(settings.format == m_settings.format);
  if (newFormat && m_connected) Advance(m_clock());  // the old format's frames up to now count
  m_settings = settings;
  m_settings.brightness = std::clamp(m_settings.brightness, 0, 100);
  m_loop.clear();  // rendered for the old settings
  m_frameValid = false;
  if (newFormat && m_connected) Restart();
}

bool PatternDriver::Statistics(statistics::DeviceStatistics* out) {
  if (!m_connected) return false;
  const std::int64_t now = m_clock();
  Advance(now);
  *out = m_stats.Snapshot(now);
  return true;
}

bool PatternDriver::Grab(const platform::capture::FrameSink& sink) {
  if (!m_connected) return false;
  std::int64_t now = m_clock();
  std::int64_t newest = Advance(now);
  if (newest <= m_lastShown) {
    // The last grab had the newest frame: wait for the next one when it is due soon enough.
    const std::int64_t wait = DueNs(m_lastShown + 1) - now;
    if (wait > kMaxWaitNs) return false;
    if (wait > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
    now = m_clock();
    newest = Advance(now);
    if (newest <= m_lastShown) return false;
  }
  m_lastShown = newest;
  const auto n = static_cast<std::uint32_t>(newest);
  const std::size_t bytes = PatternImageBytes(m_settings.format);
  const std::int64_t drawStart = m_clock();
  const BYTE* pixels = nullptr;
  if (m_loopFrames > 0) {
    if (m_loop.empty()) {
      m_loop.resize(static_cast<std::size_t>(m_loopFrames));
      for (std::size_t i = 0; i < m_loop.size(); ++i) {
        m_loop[i].resize(bytes);
        RenderPatternFrame(m_settings, static_cast<std::uint32_t>(i), m_loop[i].data());
      }
    }
    pixels = m_loop[n % m_loop.size()].data();
  } else if (m_frameValid && m_frame.size() == bytes) {
    // The last frame stays; only what differs from it is drawn again.
    UpdatePatternFrame(m_settings, m_frameNumber, n, m_frame.data());
    m_frameNumber = n;
    pixels = m_frame.data();
  } else {
    if (m_frame.size() != bytes) m_frame = platform::base::FrameMemory(bytes);
    RenderPatternFrame(m_settings, n, m_frame.data());
    m_frameNumber = n;
    m_frameValid = true;
    pixels = m_frame.data();
  }
  const std::int64_t drawEnd = m_clock();
  m_stats.RecordShown(drawEnd - DueNs(newest), drawEnd - drawStart);
  sink(pixels, static_cast<DWORD>(bytes));
  return true;
}

BOOL PatternDriver::ShowFormatDialog(QWidget* owner) {
  if (!m_presenter) return FALSE;
  PatternFormatModel model(m_settings.format);
  if (!m_presenter->RunFormatDialog(owner, model)) return FALSE;
  PatternSettings next = m_settings;
  next.format = model.Choice();
  if (!IsSupportedPatternFormat(next.format)) return FALSE;
  SetSettings(next);
  return TRUE;
}

BOOL PatternDriver::ShowSourceDialog(QWidget* owner) {
  if (!m_presenter) return FALSE;
  PatternSourceModel model(m_settings.kind, m_settings.brightness);
  if (!m_presenter->RunSourceDialog(owner, model)) return FALSE;
  PatternSettings next = m_settings;
  next.kind = model.Kind();
  next.brightness = model.Brightness();
  SetSettings(next);
  return TRUE;
}

}  // namespace cameras::pattern
