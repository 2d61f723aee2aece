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

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
          out += buffer;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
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

std::string JsonSummary(const Summary& s, int decimals) {
  return "{\"min\":" + Number(s.min, decimals) + ",\"mean\":" + Number(s.mean, decimals) +
         ",\"max\":" + Number(s.max, decimals) + ",\"stddev\":" + Number(s.stddev, decimals) + "}";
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
    if (f.sequenceRestarts > 0 || f.timestampsBackwards > 0) {
      out += "  Irregular:         " + std::to_string(f.sequenceRestarts) + " sequence restarts, " +
             std::to_string(f.timestampsBackwards) + " timestamps that went backwards\n";
    }
  }
  return out;
}

std::string ReportJson(const DeviceStatistics& d, double seconds) {
  std::uint64_t dropped = 0;
  for (const FormatStatistics& f : d.formats) dropped += f.Dropped();
  const FormatStatistics* current = d.Current();
  std::string out = "{\"device\":" + JsonString(d.device) + ",\"state\":" + JsonString(StateName(d.state)) +
                    ",\"seconds\":" + Number(seconds, 3) + ",\"disconnects\":" + std::to_string(d.disconnects) +
                    ",\"frames\":" + std::to_string(d.TotalDelivered()) + ",\"dropped\":" + std::to_string(dropped) +
                    ",\"fps\":" + Number(current ? current->fps : 0, 3) +
                    ",\"drop_share\":" + Number(current ? current->DropShare() : 0, 4) + ",\"formats\":[";
  for (std::size_t i = 0; i < d.formats.size(); ++i) {
    const FormatStatistics& f = d.formats[i];
    if (i > 0) out += ",";
    out += "{\"pixel_format\":" + JsonString(f.format.pixelFormat) + ",\"width\":" + std::to_string(f.format.width) +
           ",\"height\":" + std::to_string(f.format.height) + ",\"nominal_fps\":" + Number(f.format.nominalFps, 3) +
           ",\"frames\":" + std::to_string(f.delivered) + ",\"shown\":" + std::to_string(f.shown) +
           ",\"dropped\":" + std::to_string(f.Dropped()) +
           ",\"dropped_by_device\":" + std::to_string(f.droppedByDevice) +
           ",\"dropped_by_driver\":" + std::to_string(f.droppedByDriver) +
           ",\"drop_share\":" + Number(f.DropShare(), 4) + ",\"fps\":" + Number(f.fps, 3) +
           ",\"fps_last_second\":" + Number(f.fpsLastSecond, 3) + ",\"seconds\":" + Number(f.seconds, 3) +
           ",\"interval_ms\":" + JsonSummary(f.intervalMs, 3) + ",\"age_ms\":" + JsonSummary(f.ageMs, 3) +
           ",\"bytes\":" + JsonSummary(f.bytes, 0) + ",\"convert_ms\":" + JsonSummary(f.convertMs, 4) +
           ",\"sequence_restarts\":" + std::to_string(f.sequenceRestarts) +
           ",\"timestamps_backwards\":" + std::to_string(f.timestampsBackwards) + "}";
  }
  return out + "]}";
}

}  // namespace cameras::statistics
