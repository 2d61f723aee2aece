#include "cameras/statistics/statistics_report.h"

#include <cmath>
#include <cstdio>
#include <string_view>

namespace cameras::statistics {

namespace {

std::string Number(double v, int decimals) {
  if (!std::isfinite(v)) v = 0;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
  return buffer;
}

const char* StateName(DeviceState state) {
  switch (state) {
    case DeviceState::kStreaming:
      return "streaming";
    case DeviceState::kGone:
      return "disconnected";
    case DeviceState::kNone:
      break;
  }
  return "none";
}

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
  std::string out = "Device: " + d.device + "\n";
  out += "State: " + std::string(StateName(d.state));
  if (d.disconnects > 0) out += " (disconnected " + std::to_string(d.disconnects) + " times)";
  out += "\nMeasured for: " + Number(seconds, 1) + " s\n";
  if (d.formats.empty()) out += "No format was streamed.\n";
  for (const FormatStatistics& f : d.formats) {
    out += "\nFormat: " + DescribeFormat(f.format) + "\n";
    out += "  Frames delivered:  " + std::to_string(f.delivered) + " (" + std::to_string(f.shown) + " shown)\n";
    out += "  Rate:              " + Number(f.fps, 2) + " fps since the start, " + Number(f.fpsLastSecond, 0) +
           " in the last second\n";
    out += "  Dropped:           " + std::to_string(f.Dropped()) + " (" + Number(100.0 * f.DropShare(), 1) + " %; " +
           std::to_string(f.droppedByDevice) + " by the device, " + std::to_string(f.droppedByDriver) +
           " erroneous or short)\n";
    out += "  Frame interval:    " + TextSummary(f.intervalMs, "ms", 2);
    if (f.intervalMs.count > 0) out += ", jitter " + Number(f.intervalMs.stddev, 2) + " ms";
    out += "\n";
    out += "  Age when shown:    " + TextSummary(f.ageMs, "ms", 2) + "\n";
    out += "  Bytes per frame:   " + TextSummary(f.bytes, "bytes", 0) + "\n";
    out += "  Conversion:        " + TextSummary(f.convertMs, "ms", 3) + "\n";
    if (f.picture) out += PictureSummaryText(*f.picture);
    if (f.sequenceRestarts > 0 || f.timestampsBackwards > 0) {
      out += "  Irregular:         " + std::to_string(f.sequenceRestarts) + " sequence restarts, " +
             std::to_string(f.timestampsBackwards) + " timestamps that went backwards\n";
    }
  }
  return out;
}

}  // namespace cameras::statistics
