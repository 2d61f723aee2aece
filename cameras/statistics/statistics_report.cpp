/*
 * Writes the statistics of a device as one plain text report. ReportText() starts with the device,
 * its state and the delivered rates, adds the network figures if there are some, then appends a
 * block for each entry in the format list, in list order. Unlike the window's model it does not
 * merge repeated formats, so one used twice gets two blocks. The labels are padded by hand to line
 * the values up, so a changed label needs its spaces adjusted.
 */
#include "cameras/statistics/statistics_report.h"

#include "cameras/statistics/network_figures.h"

#include <cmath>
#include <cstdio>
#include <string_view>

namespace cameras::statistics {

namespace {

// NaN and infinity print as 0.
std::string Number(double v, int decimals) {
  if (!std::isfinite(v)) v = 0;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
  return buffer;
}

// Without samples the text is "-", with no unit.
std::string TextSummary(const Summary& s, const char* unit, int decimals) {
  if (s.count == 0) return "-";
  return "min " + Number(s.min, decimals) + ", mean " + Number(s.mean, decimals) + ", max " + Number(s.max, decimals) +
         " " + unit;
}

}  // namespace

std::string DescribeFormat(const FormatInfo& f) {
  std::string text = f.pixelFormat + " " + std::to_string(f.width) + " x " + std::to_string(f.height);
  if (f.nominalFps > 0)
    text += " at " + Number(f.nominalFps, f.nominalFps == std::floor(f.nominalFps) ? 0 : 2) + " fps";
  return text;
}

std::string ReportText(const DeviceStatistics& d, double seconds) {
  const RunOutcome outcome = OutcomeOf(d);
  std::string out = "Device: " + d.device + "\n";
  out += "State: " + std::string(StateName(d.state));
  if (outcome == RunOutcome::kInterrupted) out += " (lost for part of the run)";
  if (d.disconnects > 0) out += " (disconnected " + std::to_string(d.disconnects) + " times)";
  // The leading newline ends the state line, which the two optional remarks above may have
  // extended.
  out += "\nMeasured for: " + Number(seconds, 1) + " s\n";
  if (d.disconnects > 0) {
    out += "Disconnected for:  " + Number(d.secondsDisconnected, 2) + " s, " +
           std::to_string(d.framesLostDisconnected) + " frames lost meanwhile\n";
  }
  // Time without the device is taken out for the first rate only: 1500 frames in 60 s with 10 s
  // disconnected give 30.00 fps while connected and 25.00 over the whole run. Either rate is 0
  // when its time is not positive.
  const double connected = seconds - d.secondsDisconnected;
  out += "Delivered rate:    " + Number(connected > 0 ? static_cast<double>(d.TotalDelivered()) / connected : 0, 2) +
         " fps while connected, " + Number(seconds > 0 ? static_cast<double>(d.TotalDelivered()) / seconds : 0, 2) +
         " over the whole run\n";
  if (d.network) {
    out += "Network:\n";
    for (const auto& [label, value] : NetworkFigures(*d.network)) {
      // Pads so that the value starts in the same column as in the format blocks: a label of 7
      // characters gets 11 spaces. One of 18 or more gets a single space, since the unsigned
      // subtraction would otherwise wrap around.
      out += "  " + label + ":" + std::string(label.size() < 18 ? 18 - label.size() : 1, ' ') + value + "\n";
    }
  }
  if (d.formats.empty()) out += "No format was streamed.\n";
  for (const FormatStatistics& f : d.formats) {
    out += "\nFormat: " + DescribeFormat(f.format) + "\n";
    out += "  Frames delivered:  " + std::to_string(f.delivered) + " (" + std::to_string(f.shown) + " shown)";
    if (f.haveSequence) out += ", last sequence number " + std::to_string(f.lastSequence);
    out += "\n";
    out += "  Rate:              " + Number(f.fps, 2) + " fps while streaming, " + Number(f.fpsWholeRun, 2) +
           " first to last frame, " + Number(f.fpsLastSecond, 2) + " in the last second\n";
    out += "  Device rate:       " + Number(f.deviceFps, 2) + " fps (from the sequence numbers)\n";
    // DropShare() is a fraction, so 0.025 prints as "2.5 %".
    out += "  Dropped:           " + std::to_string(f.Dropped()) + " (" + Number(100.0 * f.DropShare(), 1) + " %; " +
           std::to_string(f.droppedByDevice) + " by the device, " + std::to_string(f.droppedByDriver) +
           " erroneous or short)\n";
    out += "  Gaps:              " + std::to_string(f.gaps) + ", " + std::to_string(f.droppedByDevice) +
           " frames lost in them, the longest " + std::to_string(f.longestGapFrames) + " frames (" +
           Number(f.longestGapMs, 1) + " ms)\n";
    out += "  Frame interval:    " + TextSummary(f.intervalMs, "ms", 2) + " (consecutive frames)\n";
    // Without intervals the percentiles are left out, as they would only print as numbers nobody
    // measured.
    if (f.intervalMs.count > 0) {
      out += "  Percentiles:       50 % " + Number(f.intervalPercentilesMs.p50, 2) + ", 95 % " +
             Number(f.intervalPercentilesMs.p95, 2) + ", 99 % " + Number(f.intervalPercentilesMs.p99, 2) + ", max " +
             Number(f.intervalPercentilesMs.max, 2) + " ms\n";
    }
    // No jitter frames means no measurement, shown as "-" and not as 0.00 ms.
    out += "  Jitter:            " + (f.jitterFrames > 0 ? Number(f.jitterMs, 2) + " ms" : std::string("-")) +
           " (timestamps against the nominal clock, offset and drift removed)\n";
    out += "  Age when shown:    " + TextSummary(f.ageMs, "ms", 2) + "\n";
    out += "  Bytes per frame:   " + TextSummary(f.bytes, "bytes", 0);
    // The means by plane follow only when there are several planes, for example " (307200 + 153600
    // by plane)".
    if (f.planeBytes.size() > 1) {
      out += " (";
      for (std::size_t p = 0; p < f.planeBytes.size(); ++p) {
        if (p > 0) out += " + ";
        out += Number(f.planeBytes[p].mean, 0);
      }
      out += " by plane)";
    }
    out += "\n";
    out += "  Conversion:        " + TextSummary(f.convertMs, "ms", 3) + "\n";
    // This text already ends in a newline, so none is added.
    if (f.picture) out += PictureSummaryText(*f.picture);
    // The line appears only when at least one of the two counts is not zero, which keeps an
    // ordinary report shorter.
    if (f.sequenceRestarts > 0 || f.timestampsBackwards > 0) {
      out += "  Irregular:         " + std::to_string(f.sequenceRestarts) + " sequence restarts, " +
             std::to_string(f.timestampsBackwards) + " timestamps that went backwards\n";
    }
  }
  return out;
}

}  // namespace cameras::statistics
