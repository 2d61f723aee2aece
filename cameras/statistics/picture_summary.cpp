/*
 * Averages the picture figures of a run of frames and sets them out as text beside those of the
 * last frame. Add() turns each valid frame into plain doubles and keeps running sums, a separate
 * noise sum and count for the still frames, and a copy of the newest numbers. Get() divides the
 * sums without changing them, so it can be called during a run and again later.
 * PictureSummaryText() works from that result alone.
 */
#include "cameras/statistics/picture_summary.h"

#include <cmath>
#include <cstdio>

namespace cameras::statistics {

namespace {

// NaN and infinity print as 0.
std::string Number(double v, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, std::isfinite(v) ? v : 0.0);
  return buffer;
}

// The shares are fractions and become percentages here: 0.0125 prints as "1.25 %".
std::string ChannelText(const ChannelNumbers& c) {
  return "mean " + Number(c.mean, 1) + ", " + Number(c.min, 0) + " - " + Number(c.max, 0) + ", clipped " +
         Number(100 * c.blackShare, 2) + " % black, " + Number(100 * c.whiteShare, 2) + " % white";
}

PictureNumbers NumbersOf(const PictureFigures& f) {
  PictureNumbers n;
  for (int c = 0; c < kChannels; ++c) {
    const ChannelFigures& from = f.channels[c];
    n.channels[c] = {from.mean, static_cast<double>(from.min), static_cast<double>(from.max), from.blackShare,
                     from.whiteShare};
  }
  n.tenengrad = f.tenengrad;
  n.redToGreen = f.redToGreen;
  n.blueToGreen = f.blueToGreen;
  n.motion = f.motion;
  n.haveNoise = f.still;
  // A moving frame carries 0 with haveNoise false, which keeps it out of the noise sum in Add().
  n.noise = f.still ? f.noise : 0;
  return n;
}

}  // namespace

void PictureSummaryBuilder::Add(const PictureFigures& figures) {
  if (!figures.valid) return;
  const PictureNumbers n = NumbersOf(figures);
  for (int c = 0; c < kChannels; ++c) {
    ChannelNumbers& s = m_sum.channels[c];
    const ChannelNumbers& v = n.channels[c];
    s.mean += v.mean;
    // Minima and maxima are summed like the means, so Get() yields their average and not the run's
    // extremes: minima of 10 and 20 give 15.
    s.min += v.min;
    s.max += v.max;
    s.blackShare += v.blackShare;
    s.whiteShare += v.whiteShare;
  }
  m_sum.tenengrad += n.tenengrad;
  m_sum.redToGreen += n.redToGreen;
  m_sum.blueToGreen += n.blueToGreen;
  m_sum.motion += n.motion;
  if (n.haveNoise) {
    ++m_still;
    m_noiseSum += n.noise;
  }
  ++m_frames;
  m_last = n;
  m_region = figures.region;
}

std::string PictureSummaryText(const PictureSummary& s) {
  std::string out = "  Picture, " + s.region + ": " + std::to_string(s.frames) + " frames analysed, " +
                    std::to_string(s.stillFrames) + " of them still; the mean over them, then the last frame\n";
  if (s.frames == 0) return out;
  const auto noise = [](const PictureNumbers& n) {
    return n.haveNoise ? Number(n.noise, 2) : std::string("- (moving)");
  };
  out += "    Sharpness:       " + Number(s.mean.tenengrad, 0) + "; " + Number(s.last.tenengrad, 0) + " (Tenengrad)\n";
  out += "    Noise:           " + (s.mean.haveNoise ? Number(s.mean.noise, 2) : std::string("- (never still)")) +
         "; " + noise(s.last) + " (luma sigma, while still)\n";
  out += "    R/G, B/G:        " + Number(s.mean.redToGreen, 3) + ", " + Number(s.mean.blueToGreen, 3) + "; " +
         Number(s.last.redToGreen, 3) + ", " + Number(s.last.blueToGreen, 3) + "\n";
  const char* const labels[kChannels] = {
      "    Red:             ", "    Green:           ", "    Blue:            ", "    Luma:            "};
  // Luma is printed first, while the labels stay in channel index order because they are looked up
  // by c.
  for (const int c : {kLuma, kRed, kGreen, kBlue}) {
    out += labels[c] + ChannelText(s.mean.channels[c]) + "; " + ChannelText(s.last.channels[c]) + "\n";
  }
  return out;
}

PictureSummary PictureSummaryBuilder::Get() const {
  PictureSummary s;
  s.region = RegionName(m_region);
  s.frames = m_frames;
  s.stillFrames = m_still;
  s.last = m_last;
  // Without frames the means keep their defaults, which avoids dividing 0 by 0.
  if (m_frames == 0) return s;
  const double n = static_cast<double>(m_frames);
  for (int c = 0; c < kChannels; ++c) {
    const ChannelNumbers& from = m_sum.channels[c];
    s.mean.channels[c] = {from.mean / n, from.min / n, from.max / n, from.blackShare / n, from.whiteShare / n};
  }
  s.mean.tenengrad = m_sum.tenengrad / n;
  s.mean.redToGreen = m_sum.redToGreen / n;
  s.mean.blueToGreen = m_sum.blueToGreen / n;
  s.mean.motion = m_sum.motion / n;
  s.mean.haveNoise = m_still > 0;
  // Divided by the still frames alone: 10 frames, 4 of them still with a noise sum of 5, give 1.25
  // and not 0.5.
  s.mean.noise = m_still > 0 ? m_noiseSum / static_cast<double>(m_still) : 0;
  return s;
}

}  // namespace cameras::statistics
