/*
 * Follows sharpness over time and puts the newest figures into words. Feed passes a frame to the
 * analysis and, if it is accepted, stores its Tenengrad value under the caller's time and updates
 * the peak. Ages in Plot and PeakSecondsAgo are counted back from the last accepted frame, not
 * from a clock, so they stand still when frames stop. Times passed to Feed must not run backwards,
 * since old points are dropped from the front only.
 */
#include "cameras/statistics/picture_model.h"

#include <cmath>
#include <cstdio>

namespace cameras::statistics {

namespace {

constexpr std::int64_t kPlotNs = static_cast<std::int64_t>(PictureModel::kPlotSeconds * 1e9);

// Infinite and undefined values are printed as 0.
std::string Fixed(double v, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, std::isfinite(v) ? v : 0.0);
  return buffer;
}

// Below 0.1 % a share gets three decimals, so that a few clipped pixels do not read as none: 1
// sample in 32400 shows as 0.003 %.
std::string Percent(double share) { return Fixed(100.0 * share, share > 0 && share < 0.001 ? 3 : 1) + " %"; }

std::string ChannelText(const ChannelFigures& c) {
  return Fixed(c.mean, 1) + " (" + std::to_string(c.min) + " - " + std::to_string(c.max) + "), clipped " +
         Percent(c.blackShare) + " black, " + Percent(c.whiteShare) + " white";
}

}  // namespace

bool PictureModel::Feed(const PictureFrame& frame, std::int64_t nowNs) {
  if (!m_analysis.Analyse(frame)) {
    // A refused frame leaves history and peak alone; the flag lasts until a frame is accepted or
    // Reset is called.
    m_refused = true;
    return false;
  }
  m_refused = false;
  ++m_frames;
  m_lastNs = nowNs;
  const double t = m_analysis.Figures().tenengrad;
  m_history.push_back({nowNs, t});
  while (!m_history.empty() && m_history.front().ns < nowNs - kPlotNs) m_history.pop_front();
  // An equal value also renews the peak's time, so a steady picture reads as being at its peak
  // now.
  if (!m_havePeak || t >= m_peak) {
    m_peak = t;
    m_peakNs = nowNs;
    m_havePeak = true;
  }
  return true;
}

void PictureModel::SetRegion(PictureRegion region) {
  if (region == m_analysis.Region()) return;
  m_analysis.SetRegion(region);
  // Values from different regions cannot be compared, so neither the curve nor the peak may span
  // the change.
  m_history.clear();
  ResetPeak();
}

void PictureModel::ResetPeak() {
  m_havePeak = false;
  m_peak = 0;
  m_peakNs = 0;
}

// The chosen region survives a reset.
void PictureModel::Reset() {
  m_analysis.Reset();
  m_history.clear();
  ResetPeak();
  m_frames = 0;
  m_refused = false;
}

std::vector<PictureModel::SharpnessPoint> PictureModel::Plot() const {
  std::vector<SharpnessPoint> points;
  points.reserve(m_history.size());
  for (const Sample& s : m_history) points.push_back({static_cast<double>(m_lastNs - s.ns) / 1e9, s.tenengrad});
  return points;
}

double PictureModel::PeakSecondsAgo() const {
  return m_havePeak ? static_cast<double>(m_lastNs - m_peakNs) / 1e9 : 0.0;
}

std::string PictureModel::NoiseText() const {
  const PictureFigures& f = Figures();
  if (!f.valid) return "-";
  if (f.still) return Fixed(f.noise, 2) + " levels";
  // A full window without stillness leaves movement as the reason, so this test must come before
  // the last message.
  if (f.framesHeld < PictureAnalysis::kNoiseFrames) {
    return "- (" + std::to_string(f.framesHeld) + " of " + std::to_string(PictureAnalysis::kNoiseFrames) +
           " frames so far)";
  }
  return "- (the scene moved within the last " + std::to_string(PictureAnalysis::kNoiseFrames) + " frames)";
}

std::vector<PictureModel::Row> PictureModel::Rows() const {
  // Tested first because the analysis keeps its earlier figures after a refusal, and these would
  // pass for the current picture.
  if (m_refused) return {{"Picture", "not analysed: a depth of 16, 24 or 32 bits is needed"}};
  const PictureFigures& f = Figures();
  if (!f.valid) return {{"Picture", "no frame yet"}};
  const std::string step = std::to_string(f.step);
  const std::string sampled = f.step == 1 ? "every pixel" : "one pixel in each " + step + " x " + step;
  return {
      {"Picture", std::to_string(f.width) + " x " + std::to_string(f.height) + ", " + sampled},
      {"Luma", ChannelText(f.channels[kLuma])},
      {"Red", ChannelText(f.channels[kRed])},
      {"Green", ChannelText(f.channels[kGreen])},
      {"Blue", ChannelText(f.channels[kBlue])},
      {"Sharpness (Tenengrad)",
       Fixed(f.tenengrad, 0) + " (peak " + Fixed(m_peak, 0) + ", " + Fixed(PeakSecondsAgo(), 1) + " s ago)"},
      {"Noise (luma sigma)", NoiseText()},
      {"Colour balance R/G, B/G", Fixed(f.redToGreen, 2) + " / " + Fixed(f.blueToGreen, 2)},
  };
}

}  // namespace cameras::statistics
