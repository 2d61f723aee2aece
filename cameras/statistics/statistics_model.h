// What the Statistics window shows, as plain data: the window (statistics_window.h) draws
// this model and calls Refresh() once a second; tests read the same model directly.
#pragma once

#include "cameras/statistics/frame_statistics.h"

#include <functional>
#include <string>
#include <vector>

namespace cameras::statistics {

class StatisticsModel {
 public:
  // Fills in the figures of the device being measured; false when there is no device.
  using Source = std::function<bool(DeviceStatistics*)>;

  // How often the window refreshes, and how far back its plot reaches.
  static constexpr int kRefreshMs = 1000;
  static constexpr double kPlotSeconds = 60;

  explicit StatisticsModel(Source source);

  // Reads the figures again from the source.
  void Refresh();

  struct Row {
    std::string label;
    std::string value;
  };

  const DeviceStatistics& Figures() const { return m_figures; }
  bool HasDevice() const { return m_hasDevice; }
  // "Test pattern: streaming", "vivid (/dev/video0): disconnected", "No capture device".
  const std::string& Heading() const { return m_heading; }
  // The window's title, with the two rates that matter most at a glance:
  // "Statistics - 60 fps, 10 shown/s", "Statistics - disconnected", "Statistics - no device".
  const std::string& Title() const { return m_title; }
  // The current format's figures, one row each, in the order shown.
  const std::vector<Row>& Rows() const { return m_rows; }
  // The formats used before the current one, one line per distinct format with the figures of
  // its latest use, the most recent first ("YUYV 640 x 480 at 30 fps: 300 frames, 29.97 fps,
  // 0 dropped"). A format that is in use again is not listed: its figures are the rows.
  const std::vector<std::string>& EarlierFormats() const { return m_earlier; }
  // The interval plot: the current format's last 60 seconds, oldest first, and the
  // nominal interval to draw as a reference line (0: none).
  const std::vector<IntervalPoint>& Plot() const { return m_figures.recent; }
  double NominalIntervalMs() const;
  // The current format's consecutive intervals in bins (see Histogram).
  const Histogram& IntervalHistogram() const { return m_figures.histogram; }
  int Refreshes() const { return m_refreshes; }

 private:
  Source m_source;
  DeviceStatistics m_figures;
  bool m_hasDevice = false;
  std::string m_heading;
  std::string m_title;
  std::vector<Row> m_rows;
  std::vector<std::string> m_earlier;
  int m_refreshes = 0;
};

}  // namespace cameras::statistics
