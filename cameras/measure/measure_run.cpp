#include "cameras/measure/measure_run.h"

#include "cameras/drivers/device_choice.h"
#include "cameras/drivers/device_info.h"
#include "cameras/drivers/device_json.h"
#include "cameras/drivers/output_file.h"
#include "cameras/drivers/system_backend.h"
#include "cameras/gstreamer/media_source.h"
#include "cameras/measure/measure_json.h"
#include "cameras/measure/stop_signals.h"
#include "cameras/pattern/pattern_driver.h"
#include "cameras/statistics/picture_summary.h"
#include "cameras/statistics/statistics_report.h"
#include "cameras/v4l2/device_settings.h"
#include "cameras/v4l2/pixel_format.h"
#include "cameras/v4l2/saved_streaming_format.h"
#include "cameras/v4l2/v4l2_capture_driver.h"
#include "platform/base/dib_layout.h"

#include <QJsonObject>
#include <QString>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <memory>
#include <thread>

namespace cameras::measure {

using cameras::pattern::IsPatternDevice;
using cameras::pattern::ParsePatternDevice;
using cameras::pattern::PatternFormat;
using platform::capture::CaptureDriver;

namespace {

bool ParseUnsigned(std::string_view* text, std::uint32_t* value) {
  const char* begin = text->data();
  auto [ptr, ec] = std::from_chars(begin, begin + text->size(), *value);
  if (ec != std::errc() || ptr == begin) return false;
  text->remove_prefix(static_cast<std::size_t>(ptr - begin));
  return true;
}

// The frame interval nearest to `fps`, as a fraction in thousandths of a second.
v4l2::FrameInterval IntervalOf(double fps) {
  if (fps <= 0) return {};
  std::uint32_t numerator = 1000;
  auto denominator = static_cast<std::uint32_t>(std::lround(fps * 1000));
  for (const std::uint32_t p : {2u, 5u}) {
    while (numerator % p == 0 && denominator % p == 0) {
      numerator /= p;
      denominator /= p;
    }
  }
  return {numerator, denominator};
}

}  // namespace

std::optional<MeasureFormat> ParseMeasureFormat(std::string_view text, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<MeasureFormat> {
    if (error) *error = why + " (expected FOURCC:WIDTHxHEIGHT[@FPS], for example YUYV:640x480@30)";
    return std::nullopt;
  };
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 4) return fail("no pixel format");
  std::string fourcc(text.substr(0, colon));
  fourcc.resize(4, ' ');
  MeasureFormat f;
  f.fourcc = v4l2::FourccFromString(fourcc);
  std::string_view rest = text.substr(colon + 1);
  if (!ParseUnsigned(&rest, &f.width) || rest.empty() || (rest.front() != 'x' && rest.front() != 'X')) {
    return fail("no frame size");
  }
  rest.remove_prefix(1);
  if (!ParseUnsigned(&rest, &f.height)) return fail("no frame size");
  if (f.width == 0 || f.height == 0) return fail("a zero frame size");
  if (!rest.empty()) {
    if (rest.front() != '@') return fail("unexpected text after the size");
    rest.remove_prefix(1);
    const char* begin = rest.data();
    auto [ptr, ec] = std::from_chars(begin, begin + rest.size(), f.fps);
    if (ec != std::errc() || ptr != begin + rest.size() || !(f.fps > 0) || f.fps > 1000) {
      return fail("a frame rate that is not a number from 0 to 1000");
    }
  }
  return f;
}

int RunMeasure(const MeasureRequest& request, std::FILE* out, std::FILE* err) {
  // From the start, so that a signal while the device is still being opened ends the run the
  // same way.
  const StopSignals stops;
  // What is known of the device so far, for the JSON error report.
  std::optional<drivers::CaptureDeviceInfo> identity;
  const auto cannotWrite = [err](const std::string& why) {
    std::fprintf(err, "tavreltest: --measure: cannot write the report: %s\n", why.c_str());
    return 1;
  };
  // A failure: one line on `err` and, with --json, the error object on `out`.
  const auto fail = [&](const std::string& message) {
    std::fprintf(err, "tavreltest: %s\n", message.c_str());
    std::string why;
    if (request.json &&
        !drivers::WriteOutput(out, JsonLine(MeasureErrorJson(message, identity ? &*identity : nullptr)), &why)) {
      cannotWrite(why);
    }
    return 1;
  };
  // A run whose report can go nowhere is not started.
  if (std::string why; !drivers::OutputWritable(out, &why)) return cannotWrite(why);

  // The same device choice as the program's, over settings of this run only: without --device
  // the first camera, never the one the program remembers.
  auto store = std::make_shared<v4l2::MemorySettingsStore>();
  drivers::DeviceChoice devices(drivers::MeasureBackend(store));
  devices.SetChoice(request.device);
  const std::vector<std::string> order = devices.Order();
  if (order.empty()) return fail("--measure: no capture device found (give one with --device)");
  const std::string device = order.front();
  // The device as it may be shown and written: a network camera's password masked.
  const std::string shown = gstreamer::MaskCredentials(device);
  if (IsPatternDevice(device)) {
    identity = drivers::PatternIdentity(device);
  } else {
    identity = drivers::DescribeCaptureDevice(device);
    if (!identity) {
      identity.emplace();
      identity->path = shown;
    }
  }

  std::optional<MeasureFormat> format;
  if (!request.format.empty()) {
    std::string why;
    format = ParseMeasureFormat(request.format, &why);
    if (!format) return fail("--format " + request.format + ": " + why);
  }

  // The camera is put back in the format and rate it had however the run ends, a failed
  // --format too. Declared before the driver, so that it restores once the driver has stopped.
  std::optional<v4l2::SavedStreamingFormat> found;
  if (!IsPatternDevice(device)) found.emplace(device);

  if (IsPatternDevice(device)) {
    if (format) {
      return fail("--format is for V4L2 devices; name the pattern's format as pattern:WIDTHxHEIGHTxBITS@FPS");
    }
    std::string why;
    const std::optional<PatternFormat> pattern = ParsePatternDevice(device, &why);
    if (!pattern) return fail("test pattern \"" + device + "\": " + why);
  } else if (format) {
    // The driver starts streaming in the format its settings remember: remembering the
    // wanted one means the measurement starts in it, with no first moments in another.
    v4l2::Device probe;
    if (probe.Open(device)) {
      v4l2::FormatChoice wanted;
      wanted.fourcc = format->fourcc;
      wanted.width = format->width;
      wanted.height = format->height;
      // Without a rate the device keeps the one it has, or the nearest it offers at the new size.
      wanted.interval = format->fps > 0 ? IntervalOf(format->fps) : found->Interval();
      v4l2::SaveFormat(*store, probe.Identity().SettingsKey(), wanted);
    }
  }
  const std::unique_ptr<CaptureDriver> driver = devices.CreateDriver(0);
  auto* camera = dynamic_cast<v4l2::V4l2CaptureDriver*>(driver.get());
  if (!driver || !driver->Connect()) return fail("--measure: cannot open the capture device " + shown);
  if (format && camera) {
    const v4l2::FormatChoice& actual = camera->CurrentChoice();
    if (actual.fourcc != format->fourcc || actual.width != format->width || actual.height != format->height) {
      const std::string nearest = v4l2::Describe(actual);
      driver->Disconnect();
      return fail("--format " + request.format + ": the device cannot stream it (nearest: " + nearest + ")");
    }
    if (format->fps > 0 && std::abs(actual.interval.Fps() - format->fps) > 0.01 * format->fps) {
      std::fprintf(err, "tavreltest: --format %s: the device streams at %s instead\n", request.format.c_str(),
                   v4l2::RateLabel(actual.interval).c_str());
    }
  }
  driver->Format();  // frames are delivered once their format has been read

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(request.seconds));
  auto next = start;
  // Each grabbed frame's picture figures, added up for the format it came in (the statistics'
  // formats, in their order).
  statistics::PictureAnalysis analysis;
  analysis.SetRegion(request.region);
  std::vector<statistics::PictureSummaryBuilder> pictures;
  while (Clock::now() < end && stops.Caught() == 0) {
    const std::vector<BYTE> block = driver->Format();
    bool analysed = false;
    driver->Grab([&](const BYTE* pixels, DWORD bytes) {
      statistics::PictureFrame frame;
      analysed = statistics::DibPictureFrame(block, pixels, bytes, &frame) && analysis.Analyse(frame);
    });
    if (analysed) {
      statistics::DeviceStatistics now;
      const std::size_t index = driver->Statistics(&now) && !now.formats.empty() ? now.formats.size() - 1 : 0;
      if (pictures.size() <= index) pictures.resize(index + 1);
      pictures[index].Add(analysis.Figures());
    }
    next += std::chrono::milliseconds(kMeasureGrabPeriodMs);
    std::this_thread::sleep_until(std::min(next, end));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

  statistics::DeviceStatistics stats;
  if (!driver->Statistics(&stats)) stats.device = driver->Name();
  for (std::size_t i = 0; i < stats.formats.size() && i < pictures.size(); ++i) {
    if (pictures[i].Frames() > 0) stats.formats[i].picture = pictures[i].Get();
  }
  std::string frameLog;
  const bool haveLog = !request.framesPath.empty() && driver->FrameLog(&frameLog);
  driver->Disconnect();
  if (std::string why; found && !found->Restore(&why)) {
    std::fprintf(err, "tavreltest: could not put %s back in the format it had: %s\n", device.c_str(), why.c_str());
  }
  if (!request.framesPath.empty()) {
    std::string why;
    if (!haveLog) {
      std::fprintf(err, "tavreltest: --frames %s: the driver keeps no frame log\n", request.framesPath.c_str());
    } else {
      std::FILE* file = std::fopen(request.framesPath.c_str(), "w");
      bool written = file && drivers::WriteOutput(file, frameLog, &why);
      if (file && std::fclose(file) != 0) written = false;
      if (!written) {
        std::fprintf(err, "tavreltest: --frames %s: %s\n", request.framesPath.c_str(),
                     why.empty() ? std::strerror(errno) : why.c_str());
      }
    }
  }

  std::string noFrames;
  if (stats.TotalDelivered() == 0) {
    char text[64];
    std::snprintf(text, sizeof text, " in %.1f s", seconds);
    noFrames = "--measure: no frames arrived from " + shown + text;
  }
  std::string report;
  if (request.json) {
    // A run without frames failed: its report says so, with what was negotiated.
    QJsonObject json = MeasureReportJson(stats, seconds, *identity);
    if (!noFrames.empty()) {
      json.insert("state", "error");
      json.insert("message", QString::fromStdString(noFrames));
    }
    report = JsonLine(json);
  } else {
    report = statistics::ReportText(stats, seconds);
  }
  if (std::string why; !drivers::WriteOutput(out, report, &why)) return cannotWrite(why);
  // Stopped by a signal: the report of what was measured is out, the status says how it ended.
  if (const int signal = stops.Caught(); signal != 0) return 128 + signal;
  if (!noFrames.empty()) {
    std::fprintf(err, "tavreltest: %s\n", noFrames.c_str());
    return kMeasureFailed;
  }
  switch (statistics::OutcomeOf(stats)) {
    case statistics::RunOutcome::kGoneAtEnd:
      std::fprintf(err, "tavreltest: --measure: %s was gone at the end of the run\n", shown.c_str());
      return kMeasureInterrupted;
    case statistics::RunOutcome::kInterrupted:
      std::fprintf(err, "tavreltest: --measure: %s was lost for %.2f s of the run\n", shown.c_str(),
                   stats.secondsDisconnected);
      return kMeasureInterrupted;
    case statistics::RunOutcome::kNoFrames:
      return kMeasureFailed;
    case statistics::RunOutcome::kStreamedThroughout:
      break;
  }
  return kMeasureStreamed;
}

}  // namespace cameras::measure
