/*
 * Turns a finished SweepReport into JSON, CSV, plain text or HTML, with RenderReport choosing
 * among them. Each writer walks the devices and, inside them, their mode results, and computes
 * little beyond percentages and pass counts. They share the small formatting helpers at the top
 * and one convention: a figure that was not measured appears as null, an empty cell or a dash,
 * depending on the format, where a zero would read as a measurement. ReportIdentity stands apart
 * and supplies the device description that a report carries.
 */
#include "cameras/sweep/sweep_report.h"

#include "cameras/drivers/device_json.h"
#include "cameras/measure/measure_json.h"
#include "cameras/pattern/pattern_driver.h"
#include "cameras/v4l2/pixel_format.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cstdio>

namespace cameras::sweep {

namespace {

// Fixed notation with the given number of decimals: 29.966 becomes "29.97" by default and "30"
// with none. snprintf keeps the text within the buffer.
std::string Num(double value, int decimals = 2) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Removes the trailing spaces that fill a short code up to four characters, so "Y16 " is reported
// as "Y16", which ParseModeFilter accepts again.
std::string Fourcc(const SweepMode& m) {
  std::string text = v4l2::FourccToString(m.fourcc);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

QJsonObject ModeJson(const SweepMode& m) {
  QJsonObject o;
  o.insert("fourcc", QString::fromStdString(Fourcc(m)));
  o.insert("width", static_cast<int>(m.width));
  o.insert("height", static_cast<int>(m.height));
  // Null tells a mode without a named rate from one with a rate of 0.
  o.insert("fps", m.interval.IsSet() ? QJsonValue(m.interval.Fps()) : QJsonValue());
  return o;
}

// Keeps placeholder values out of the JSON, such as the negative first-frame time of a mode that
// showed no frame.
QJsonValue OrNull(bool have, double value) { return have ? QJsonValue(value) : QJsonValue(); }

// Makes text fit for HTML content and double-quoted attributes. Each input character is replaced
// once, so the ampersand of an inserted "&lt;" is not escaped again.
std::string Escape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Text with a comma, a quote or a newline is put in quotes and its own quotes are doubled: say
// "hi" becomes "say ""hi""". Other text goes out unchanged.
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\n") == std::string::npos) return text;
  std::string out = "\"";
  for (const char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// The interval plot of one mode: each counted frame's interval against its time.
std::string IntervalSvg(const ModeResult& r) {
  const int w = 240, h = 60;
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w) + "\" height=\"" +
                    std::to_string(h) + "\" viewBox=\"0 0 " + std::to_string(w) + " " + std::to_string(h) +
                    "\"><rect width=\"100%\" height=\"100%\" fill=\"#f8f8f8\" stroke=\"#ccc\"/>";
  // With fewer than two intervals there is no line to draw, and only the empty box is returned.
  if (r.intervals.size() >= 2) {
    // The scale reaches twice the nominal interval, or the longest one measured if that is
    // greater. At 30 fps it starts at 66.7 ms, and a single gap of 100 ms raises it to 100.
    double top = r.nominalFps > 0 ? 2000.0 / r.nominalFps : 0;
    for (const auto& p : r.intervals) top = std::max(top, p.intervalMs);
    // The lower bound avoids a division by zero for a mode with no counted time.
    const double span = std::max(r.seconds, 1e-3);
    if (r.nominalFps > 0) {
      // SVG's y grows downwards, hence the subtraction from h. While top is twice the nominal
      // interval, the dashed line is at 60 - 0.5 * 56 - 2 = 30, the middle; a longer measured
      // interval moves it down.
      const double y = h - (1000.0 / r.nominalFps) / top * (h - 4) - 2;
      svg += "<line x1=\"0\" x2=\"" + std::to_string(w) + "\" y1=\"" + Num(y, 1) + "\" y2=\"" + Num(y, 1) +
             "\" stroke=\"#9c9\" stroke-dasharray=\"3,3\"/>";
    }
    svg += "<polyline fill=\"none\" stroke=\"#36c\" stroke-width=\"1\" points=\"";
    for (const auto& p : r.intervals) {
      // Time runs from left to right. A frame as old as the span is at x = 2, one 0 seconds old at
      // 238, and one 1 s old in a span of 2 s at 120.
      const double x = (1 - p.secondsAgo / span) * (w - 4) + 2;
      // The same scale as the dashed line, with a margin of 2 at both ends: an interval equal to
      // top is drawn at y = 2. Points above the dashed line are therefore frames that came later
      // than the nominal rate allows.
      const double y = h - p.intervalMs / top * (h - 4) - 2;
      svg += Num(std::clamp(x, 0.0, double(w)), 1) + "," + Num(y, 1) + " ";
    }
    svg += "\"/>";
  }
  return svg + "</svg>";
}

// "luma 127.6, clipped 10.1 % / 9.1 %, sharpness 5268, R/G 0.92, B/G 0.77": the picture
// figures' means over the counted frames, "-" without any.
std::string PictureCell(const ModeResult& r) {
  if (!r.picture) return "-";
  const statistics::PictureNumbers& m = r.picture->mean;
  const statistics::ChannelNumbers& luma = m.channels[statistics::kLuma];
  // The shares are fractions and are shown as percentages: 0.101 becomes 10.1 %.
  return "luma " + Num(luma.mean, 1) + ", clipped " + Num(100 * luma.blackShare, 1) + " % / " +
         Num(100 * luma.whiteShare, 1) + " %, sharpness " + Num(m.tenengrad, 0) + ", R/G " + Num(m.redToGreen) +
         ", B/G " + Num(m.blueToGreen);
}

}  // namespace

// Stricter than checking the modes alone: a report without devices, a device without results and a
// device that went away each make it false, so a sweep that measured nothing does not pass.
bool SweepReport::AllPassed() const {
  for (const DeviceSweep& d : devices) {
    if (d.gone || d.results.empty()) return false;
    for (const ModeResult& r : d.results) {
      if (!r.passed) return false;
    }
  }
  return !devices.empty();
}

// The order is a contract with SweepCsv, which builds each row by position. A column added,
// removed or moved here needs the same change in the row there, as nothing compares the two.
const std::vector<std::string>& CsvColumns() {
  static const std::vector<std::string> columns = {"device",
                                                   "fourcc",
                                                   "width",
                                                   "height",
                                                   "fps",
                                                   "got_fourcc",
                                                   "got_width",
                                                   "got_height",
                                                   "got_fps",
                                                   "adjusted",
                                                   "sampled",
                                                   "first_frame_s",
                                                   "delivered_fps",
                                                   "rate_share",
                                                   "delivered",
                                                   "dropped_device",
                                                   "dropped_driver",
                                                   "drop_share",
                                                   "jitter_ms",
                                                   "decode_failures",
                                                   "mean_bytes",
                                                   "luma_mean",
                                                   "luma_black_share",
                                                   "luma_white_share",
                                                   "tenengrad",
                                                   "red_to_green",
                                                   "blue_to_green",
                                                   "noise",
                                                   "passed",
                                                   "reason"};
  return columns;
}

// Builds the tree from the inside out. Qt's JSON containers are inserted by value, so each object
// or array has to be complete before it goes into its parent; a key added to one afterwards would
// not reach the output.
QJsonObject SweepJson(const SweepReport& report) {
  QJsonObject root;
  root.insert("schema", drivers::kJsonSchema);
  root.insert("kind", "test-formats");
  root.insert("seconds_per_mode", report.secondsPerMode);
  root.insert("warmup_seconds", report.warmupSeconds);
  QJsonObject t;
  t.insert("min_rate_share", report.thresholds.minRateShare);
  t.insert("max_drop_share", report.thresholds.maxDropShare);
  t.insert("max_first_frame_s", report.thresholds.maxFirstFrameSeconds);
  root.insert("thresholds", t);
  root.insert("passed", report.AllPassed());
  QJsonArray devices;
  for (const DeviceSweep& d : report.devices) {
    QJsonObject o;
    o.insert("device", drivers::DeviceIdentityJson(d.device));
    o.insert("cancelled", d.cancelled);
    o.insert("device_gone", d.gone);
    o.insert("sampled", d.sampled);
    o.insert("seconds", d.seconds);
    QJsonArray skipped;
    for (const std::string& s : d.skippedFormats) skipped.append(QString::fromStdString(s));
    o.insert("skipped_formats", skipped);
    QJsonArray modes;
    // Each mode falls into one of the two counts, so they add up to the number of modes. One that
    // was never tested is counted by its passed flag like the others.
    int passed = 0, failed = 0;
    for (const ModeResult& r : d.results) {
      (r.passed ? passed : failed)++;
      QJsonObject m;
      m.insert("asked", ModeJson(r.asked));
      // The negotiated mode is meaningful only if the stream started. Otherwise null is written,
      // not a mode of zeros.
      m.insert("negotiated", r.tested && r.error.empty() ? QJsonValue(ModeJson(r.negotiated)) : QJsonValue());
      m.insert("adjusted", r.adjusted);
      m.insert("sampled", r.asked.sampled);
      m.insert("tested", r.tested);
      m.insert("first_frame_s", OrNull(r.firstFrameSeconds >= 0, r.firstFrameSeconds));
      m.insert("counted_s", r.seconds);
      m.insert("nominal_fps", OrNull(r.nominalFps > 0, r.nominalFps));
      m.insert("delivered_fps", r.deliveredFps);
      // The share is measured against the nominal rate, so it has no value when that rate is
      // unknown.
      m.insert("rate_share", OrNull(r.nominalFps > 0, r.RateShare()));
      // JSON numbers are doubles here, which hold whole counts exactly up to 2^53.
      m.insert("delivered", static_cast<double>(r.delivered));
      m.insert("dropped_by_device", static_cast<double>(r.droppedByDevice));
      m.insert("dropped_by_driver", static_cast<double>(r.droppedByDriver));
      m.insert("drop_share", r.DropShare());
      // One interval has a mean but no spread, so jitter needs two where the mean below needs one.
      m.insert("jitter_ms", OrNull(r.intervals.size() >= 2, r.jitterMs));
      m.insert("mean_interval_ms", OrNull(!r.intervals.empty(), r.meanIntervalMs));
      m.insert("decode_failures", static_cast<double>(r.decodeFailures));
      m.insert("mean_bytes", r.meanBytes);
      m.insert("picture", r.picture ? QJsonValue(measure::PictureSummaryJson(*r.picture)) : QJsonValue());
      m.insert("passed", r.passed);
      m.insert("reason", QString::fromStdString(r.reason));
      modes.append(m);
    }
    o.insert("modes", modes);
    o.insert("passed_count", passed);
    o.insert("failed_count", failed);
    devices.append(o);
  }
  root.insert("devices", devices);
  return root;
}

// Writes the header and then one row for each mode of each device, repeating the device path so
// that a row can be read by itself. A device without results adds no row.
std::string SweepCsv(const SweepReport& report) {
  std::string out;
  for (std::size_t i = 0; i < CsvColumns().size(); ++i) out += (i ? "," : "") + CsvColumns()[i];
  out += "\n";
  for (const DeviceSweep& d : report.devices) {
    for (const ModeResult& r : d.results) {
      const bool got = r.tested && r.error.empty();
      const statistics::PictureSummary* picture = r.picture ? &*r.picture : nullptr;
      // Default numbers let the row be built without a picture. They are not printed, since each
      // picture cell below checks the pointer first.
      const statistics::ChannelNumbers luma =
          picture ? picture->mean.channels[statistics::kLuma] : statistics::ChannelNumbers{};
      // Follows CsvColumns position by position. Cells are left empty where there is no value: the
      // got_ columns for a mode that did not start, and rate_share without a nominal rate.
      const std::vector<std::string> row = {
          d.device.path,
          Fourcc(r.asked),
          std::to_string(r.asked.width),
          std::to_string(r.asked.height),
          r.asked.interval.IsSet() ? Num(r.asked.interval.Fps(), 3) : "",
          got ? Fourcc(r.negotiated) : "",
          got ? std::to_string(r.negotiated.width) : "",
          got ? std::to_string(r.negotiated.height) : "",
          got && r.negotiated.interval.IsSet() ? Num(r.negotiated.interval.Fps(), 3) : "",
          r.adjusted ? "yes" : "no",
          r.asked.sampled ? "yes" : "no",
          r.firstFrameSeconds >= 0 ? Num(r.firstFrameSeconds, 3) : "",
          Num(r.deliveredFps, 3),
          r.nominalFps > 0 ? Num(r.RateShare(), 4) : "",
          std::to_string(r.delivered),
          std::to_string(r.droppedByDevice),
          std::to_string(r.droppedByDriver),
          Num(r.DropShare(), 4),
          r.intervals.size() >= 2 ? Num(r.jitterMs, 3) : "",
          std::to_string(r.decodeFailures),
          Num(r.meanBytes, 0),
          picture ? Num(luma.mean, 2) : "",
          picture ? Num(luma.blackShare, 4) : "",
          picture ? Num(luma.whiteShare, 4) : "",
          picture ? Num(picture->mean.tenengrad, 1) : "",
          picture ? Num(picture->mean.redToGreen, 3) : "",
          picture ? Num(picture->mean.blueToGreen, 3) : "",
          picture && picture->mean.haveNoise ? Num(picture->mean.noise, 3) : "",
          r.passed ? "yes" : "no",
          r.reason};
      // Quoting is done here for the whole row, so the cells above hold plain text. The reason is
      // free text and may contain commas.
      for (std::size_t i = 0; i < row.size(); ++i) {
        if (i > 0) out += ',';
        out += CsvField(row[i]);
      }
      out += "\n";
    }
  }
  return out;
}

// Prints one fixed-width table per device, followed by notes on how its sweep ended.
std::string SweepText(const SweepReport& report) {
  std::string out;
  for (const DeviceSweep& d : report.devices) {
    out += "Device: " + drivers::DeviceDisplayName(d.device) + "\n";
    char line[512];
    // These widths are repeated in the row format below and have to change together with it.
    std::snprintf(line, sizeof line, "%-28s %-26s %8s %9s %9s %6s %9s %8s  %s\n", "Asked", "Negotiated", "First s",
                  "Nominal", "Delivered", "Drop", "Jitter ms", "Bytes", "Verdict");
    out += line;
    for (const ModeResult& r : d.results) {
      const bool got = r.tested && r.error.empty();
      // The drop column is five characters and a percent sign, which fills the six that the
      // heading reserves. The strings made in the arguments live until the call returns, so their
      // c_str() pointers hold for its length.
      std::snprintf(line, sizeof line, "%-28s %-26s %8s %9s %9s %5s%% %9s %8s  %s\n", ModeLabel(r.asked).c_str(),
                    got ? (ModeLabel(r.negotiated) + (r.adjusted ? " *" : "")).c_str() : "-",
                    r.firstFrameSeconds >= 0 ? Num(r.firstFrameSeconds, 2).c_str() : "-",
                    r.nominalFps > 0 ? Num(r.nominalFps).c_str() : "-", Num(r.deliveredFps).c_str(),
                    Num(100 * r.DropShare(), 1).c_str(), r.intervals.size() >= 2 ? Num(r.jitterMs).c_str() : "-",
                    Num(r.meanBytes, 0).c_str(), (r.passed ? std::string("pass") : "FAIL: " + r.reason).c_str());
      out += line;
    }
    if (d.gone) out += "The device went away during the sweep.\n";
    if (d.cancelled) out += "The sweep was cancelled.\n";
    if (d.sampled) out += "Modes marked sampled were taken from a range of sizes or rates.\n";
  }
  return out;
}

// Produces one self-contained page: the style is in the head and the plots are inline SVG, so it
// needs no other files.
std::string SweepHtml(const SweepReport& report) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>TavrelTest format test</title>"
      "<style>body{font-family:sans-serif;margin:1em}table{border-collapse:collapse}"
      "td,th{border:1px solid #bbb;padding:3px 6px;font-size:13px;text-align:right}"
      "td.t,th{text-align:left}tr.fail{background:#fdd}tr.pass{background:#efe}</style></head><body>\n";
  // The pass rule is spelled out from the report's own thresholds, so the text follows the limits
  // that were set. A minimum rate share of 0.9 reads as 90 %.
  out += "<h1>Format test</h1>\n<p>" + Num(report.secondsPerMode, 1) + " s per mode, the first " +
         Num(report.warmupSeconds, 1) + " s not counted. A mode passes when it streams the format asked for, " +
         "delivers at least " + Num(100 * report.thresholds.minRateShare, 0) +
         " % of its nominal rate, drops at most " + Num(100 * report.thresholds.maxDropShare, 1) +
         " % and shows its first frame within " + Num(report.thresholds.maxFirstFrameSeconds, 1) + " s.</p>\n";
  for (const DeviceSweep& d : report.devices) {
    // Counted in a pass of its own, because the summary line comes before the table rows.
    int failed = 0;
    for (const ModeResult& r : d.results) failed += r.passed ? 0 : 1;
    out +=
        "<h2>" + Escape(drivers::DeviceDisplayName(d.device)) + "</h2>\n<p>" + std::to_string(d.results.size()) +
        " modes, " + std::to_string(failed) + " failed" + (d.gone ? "; the device went away during the sweep" : "") +
        (d.cancelled ? "; cancelled" : "") +
        "</p>\n<table><tr><th>Asked</th><th>Negotiated</th><th>First frame s</th><th>Nominal fps</th>"
        "<th>Delivered fps</th><th>Dropped (device/driver)</th><th>Drop %</th><th>Jitter ms</th>"
        "<th>Decode failures</th><th>Mean bytes</th><th>Picture (mean)</th><th>Verdict</th><th>Intervals</th></tr>\n";
    for (const ModeResult& r : d.results) {
      const bool got = r.tested && r.error.empty();
      // The row starts from a std::string so that the literals after it can be joined with +.
      // Labels and reasons go through Escape; PictureCell yields just numbers and fixed words, and
      // IntervalSvg returns markup that has to stay as it is.
      out += std::string("<tr class=\"") + (r.passed ? "pass" : "fail") + "\"><td class=\"t\">" +
             Escape(ModeLabel(r.asked)) + (r.asked.sampled ? " (sampled)" : "") + "</td><td class=\"t\">" +
             (got ? Escape(ModeLabel(r.negotiated)) + (r.adjusted ? " <b>(adjusted)</b>" : "") : "-") + "</td><td>" +
             (r.firstFrameSeconds >= 0 ? Num(r.firstFrameSeconds) : "-") + "</td><td>" +
             (r.nominalFps > 0 ? Num(r.nominalFps) : "-") + "</td><td>" + Num(r.deliveredFps) + "</td><td>" +
             std::to_string(r.droppedByDevice) + " / " + std::to_string(r.droppedByDriver) + "</td><td>" +
             Num(100 * r.DropShare(), 1) + "</td><td>" + (r.intervals.size() >= 2 ? Num(r.jitterMs) : "-") +
             "</td><td>" + std::to_string(r.decodeFailures) + "</td><td>" + Num(r.meanBytes, 0) +
             "</td><td class=\"t\">" + PictureCell(r) + "</td><td class=\"t\">" +
             (r.passed ? "pass" : "FAIL: " + Escape(r.reason)) + "</td><td>" + IntervalSvg(r) + "</td></tr>\n";
    }
    out += "</table>\n";
  }
  return out + "</body></html>\n";
}

// Text is what remains after the switch, so a kind without a case of its own is also rendered as
// text.
std::string RenderReport(const SweepReport& report, ReportKind kind) {
  switch (kind) {
    case ReportKind::kJson:
      return measure::JsonLine(SweepJson(report));
    case ReportKind::kCsv:
      return SweepCsv(report);
    case ReportKind::kHtml:
      return SweepHtml(report);
    case ReportKind::kText:
      break;
  }
  return SweepText(report);
}

// Pattern devices are recognised first and get their own identity without a lookup of a capture
// device. If a device cannot be described, the result still carries its path, so the report can
// name what was asked for.
drivers::CaptureDeviceInfo ReportIdentity(const std::string& device) {
  if (pattern::IsPatternDevice(device)) return drivers::PatternIdentity(device);
  if (std::optional<drivers::CaptureDeviceInfo> info = drivers::DescribeCaptureDevice(device)) return *info;
  drivers::CaptureDeviceInfo info;
  info.path = device;
  return info;
}

}  // namespace cameras::sweep
