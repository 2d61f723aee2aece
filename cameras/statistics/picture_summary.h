// The picture figures of a run of frames, as --measure reports them for each format: the mean
// of every figure over the frames analysed and the last frame's own (noise: over the frames
// that were still, and the last frame's only when it was still).
#pragma once

#include "cameras/statistics/picture_analysis.h"

#include <array>
#include <cstdint>
#include <string>

namespace cameras::statistics {

struct ChannelNumbers {
  double mean = 0;
  double min = 0;
  double max = 0;
  double blackShare = 0;
  double whiteShare = 0;
};

// The scalar figures of one frame, or their means over a run.
struct PictureNumbers {
  std::array<ChannelNumbers, kChannels> channels{};  // R, G, B, luma
  double tenengrad = 0;
  double redToGreen = 0;
  double blueToGreen = 0;
  double motion = 0;
  bool haveNoise = false;  // a still frame (the last one; for the mean, any of them)
  double noise = 0;
};

struct PictureSummary {
  std::string region;        // RegionName() of the region used
  std::uint64_t frames = 0;  // frames analysed
  std::uint64_t stillFrames = 0;
  PictureNumbers mean;
  PictureNumbers last;
};

// The summary as lines of the text report (each indented by two spaces, ending in a newline).
std::string PictureSummaryText(const PictureSummary& summary);

class PictureSummaryBuilder {
 public:
  // Adds a frame's figures (ignored when not valid).
  void Add(const PictureFigures& figures);
  std::uint64_t Frames() const { return m_frames; }
  PictureSummary Get() const;

 private:
  std::uint64_t m_frames = 0;
  std::uint64_t m_still = 0;
  PictureNumbers m_sum;
  double m_noiseSum = 0;
  PictureNumbers m_last;
  PictureRegion m_region = PictureRegion::kWhole;
};

}  // namespace cameras::statistics
