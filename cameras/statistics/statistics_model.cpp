/*
 * Turns the figures pulled from a source callback into the strings and rows a window can draw as
 * they are. Refresh() does all the work: it fetches a new set of figures, then rebuilds the
 * heading, the title, the rows of the current format and the lines for earlier formats. It stops
 * early when there is no device or no current format, leaving the later parts empty. The accessors
 * only hand out what the last refresh stored.
 */
#include "cameras/statistics/statistics_model.h"

#include "cameras/statistics/network_figures.h"
#include "cameras/statistics/statistics_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace cameras::statistics {

namespace {

// NaN and infinity print as 0.
std::string Fixed(double v, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, std::isfinite(v) ? v : 0.0);
  return buffer;
}

// A summary without samples gives "-", so that it is not mistaken for measured zeros.
std::string Range(const Summary& s, const char* unit, int decimals) {
  if (s.count == 0) return "-";
  return Fixed(s.min, decimals) + " / " + Fixed(s.mean, decimals) + " / " + Fixed(s.max, decimals) + " " + unit;
}

}  // namespace

// The first refresh runs here, so the model is filled before anyone reads it and the refresh count
// starts at 1.
StatisticsModel::StatisticsModel(Source source) : m_source(std::move(source)) { Refresh(); }

// The period of the nominal rate, for example 1000 / 25 = 40 ms; 0 when no format is current or
// its rate is not known.
double StatisticsModel::NominalIntervalMs() const {
  const FormatStatistics* f = m_figures.Current();
  return f && f->format.nominalFps > 0 ? 1000.0 / f->format.nominalFps : 0.0;
}

void StatisticsModel::Refresh() {
  ++m_refreshes;
  DeviceStatistics figures;
  m_hasDevice = m_source && m_source(&figures);
  // The source fills a local object, so whatever it wrote before returning false is discarded. The
  // stored figures are then emptied too, and the plot and histogram read from them do not show the
  // previous device.
  m_figures = m_hasDevice ? std::move(figures) : DeviceStatistics{};
  m_rows.clear();
  m_earlier.clear();
  if (!m_hasDevice) {
    m_heading = "No capture device";
    m_title = "Statistics - no device";
    return;
  }
  m_heading = m_figures.device + ": " +
              (m_figures.state == DeviceState::kGone ? std::string("disconnected") : std::string("streaming"));
  if (m_figures.disconnects > 0) m_heading += " (disconnected " + std::to_string(m_figures.disconnects) + "x)";
  const FormatStatistics* f = m_figures.Current();
  // This title stands when the device is gone or no format is current; otherwise the rates replace
  // it below.
  m_title = m_figures.state == DeviceState::kGone ? std::string("Statistics - disconnected")
                                                  : std::string("Statistics - streaming");
  if (f == nullptr) return;
  // Averaged over the format's seconds, unlike the last-second rate beside it in the title: 300
  // frames shown in 30 s give 10.
  const double shownPerSecond = f->seconds > 0 ? static_cast<double>(f->shown) / f->seconds : 0.0;
  if (m_figures.state != DeviceState::kGone) {
    m_title = "Statistics - " + Fixed(f->fpsLastSecond, 0) + " fps, " + Fixed(shownPerSecond, 0) + " shown/s";
  }
  std::string bytes = Range(f->bytes, "", 0);
  // The split is added only for several planes; with one it would just repeat the mean.
  if (f->planeBytes.size() > 1) {
    bytes += " (";
    for (std::size_t p = 0; p < f->planeBytes.size(); ++p) bytes += (p ? " + " : "") + Fixed(f->planeBytes[p].mean, 0);
    bytes += " by plane)";
  }
  const Percentiles& pc = f->intervalPercentilesMs;
  m_rows = {
      {"Format", DescribeFormat(f->format)},
      {"Frames delivered", std::to_string(f->delivered)},
      {"Frames shown", std::to_string(f->shown) + " (" + Fixed(shownPerSecond, 1) + " per second)"},
      {"Rate, last second", Fixed(f->fpsLastSecond, 2) + " fps"},
      {"Rate since start", Fixed(f->fps, 2) + " fps"},
      {"Device rate", Fixed(f->deviceFps, 2) + " fps (sequence numbers)"},
      {"Sequence number", f->haveSequence ? std::to_string(f->lastSequence) : std::string("-")},
      {"Dropped", std::to_string(f->Dropped()) + " (" + Fixed(100.0 * f->DropShare(), 1) + " %)"},
      {"  by the device", std::to_string(f->droppedByDevice)},
      {"  erroneous or short", std::to_string(f->droppedByDriver)},
      {"Gaps", std::to_string(f->gaps) + ", longest " + std::to_string(f->longestGapFrames) + " frames (" +
                   Fixed(f->longestGapMs, 1) + " ms)"},
      {"Interval min / mean / max", Range(f->intervalMs, "ms", 2)},
      {"Interval 50 / 95 / 99 %", f->intervalMs.count
                                      ? Fixed(pc.p50, 2) + " / " + Fixed(pc.p95, 2) + " / " + Fixed(pc.p99, 2) + " ms"
                                      : std::string("-")},
      {"Jitter (timestamps)", f->jitterFrames ? Fixed(f->jitterMs, 2) + " ms" : "-"},
      {"Age at the grab", Range(f->ageMs, "ms", 1)},
      {"Age when painted", Range(f->paintedAgeMs, "ms", 1)},
      {"Bytes per frame", bytes},
      {"Conversion time", Range(f->convertMs, "ms", 3)},
  };
  if (m_figures.network) {
    for (auto& [label, value] : NetworkFigures(*m_figures.network)) m_rows.push_back({label, value});
  }
  if (m_figures.disconnects > 0) {
    m_rows.push_back({"Disconnected", std::to_string(m_figures.disconnects) + " times, " +
                                          Fixed(m_figures.secondsDisconnected, 2) + " s, " +
                                          std::to_string(m_figures.framesLostDisconnected) + " frames lost"});
  }
  // One line per format used before, with the figures of its latest use, the latest first;
  // the current format has its rows above, so a format used again is not listed twice.
  std::vector<const FormatInfo*> listed{&f->format};
  // Starts at the entry before the last and walks down to 0: with 3 formats it visits 1, then 0.
  // An empty list would make size() - 1 wrap around, so this relies on a current format meaning at
  // least one entry.
  for (std::size_t i = m_figures.formats.size() - 1; i-- > 0;) {
    const FormatStatistics& e = m_figures.formats[i];
    // Going backwards, the first match is the latest use, so older uses of an equal format are
    // skipped.
    if (std::any_of(listed.begin(), listed.end(), [&](const FormatInfo* seen) { return *seen == e.format; })) continue;
    listed.push_back(&e.format);
    m_earlier.push_back(DescribeFormat(e.format) + ": " + std::to_string(e.delivered) + " frames, " + Fixed(e.fps, 2) +
                        " fps, " + std::to_string(e.Dropped()) + " dropped");
  }
}

}  // namespace cameras::statistics
