// What the Statistics window's Picture tab shows, as plain data: the picture figures of every
// shown frame (picture_analysis.h), the sharpness of the last 60 seconds with its peak held, and
// the figures as rows of text. The tab draws this model; tests read the same model directly.
#pragma once

#include "cameras/statistics/picture_analysis.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace cameras::statistics {

class PictureModel {
 public:
  static constexpr double kPlotSeconds = 60;

  struct Row {
    std::string label;
    std::string value;
  };
  struct SharpnessPoint {
    double secondsAgo = 0;
    double tenengrad = 0;
  };

  // Analyses a shown frame taken at `nowNs` (the monotonic clock) and records its sharpness.
  // False for a layout the analysis does not know (the figures say so).
  bool Feed(const PictureFrame& frame, std::int64_t nowNs);

  // Another region: the plot and the held peak start afresh, as their scale changes.
  void SetRegion(PictureRegion region);
  PictureRegion Region() const { return m_analysis.Region(); }
  // Lets go of the held peak: the next frame's sharpness is the new peak.
  void ResetPeak();
  // Forgets everything (another device was connected).
  void Reset();

  const PictureAnalysis& Analysis() const { return m_analysis; }
  const PictureFigures& Figures() const { return m_analysis.Figures(); }
  bool HasFigures() const { return m_analysis.Figures().valid; }
  int Frames() const { return m_frames; }

  // The last 60 seconds of sharpness, oldest first, as of the newest frame.
  std::vector<SharpnessPoint> Plot() const;
  // The highest sharpness since the region was chosen or the peak was reset, and how long
  // before the newest frame it was seen; 0 and 0 before any frame.
  double Peak() const { return m_peak; }
  double PeakSecondsAgo() const;

  // "1.23 levels" for the noise, or why there is none: the scene moved within the last 8
  // frames, or only 3 of 8 frames so far.
  std::string NoiseText() const;
  // The figures as rows, in the order shown.
  std::vector<Row> Rows() const;

 private:
  struct Sample {
    std::int64_t ns;
    double tenengrad;
  };

  PictureAnalysis m_analysis;
  std::deque<Sample> m_history;
  double m_peak = 0;
  std::int64_t m_peakNs = 0;
  bool m_havePeak = false;
  std::int64_t m_lastNs = 0;
  int m_frames = 0;
  bool m_refused = false;  // the last frame's layout is not one the analysis knows
};

}  // namespace cameras::statistics
