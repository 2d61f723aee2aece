// What a frame's picture is like: histograms, clipping, sharpness, temporal noise and colour balance.
//
// PictureAnalysis takes the frames a driver delivers, one at a time, and gives for the newest:
//  - luma (BT.709 weights: 0.2126 R + 0.7152 G + 0.0722 B) and R, G, B histograms of 256 bins over
//    the whole picture; each channel's mean, minimum and maximum, and the shares of its pixels at 0
//    (clipped at black) and at 255 (clipped at white);
//  - over a region (the whole picture, the centre half or the centre tenth of the width and height):
//    * sharpness, the Tenengrad measure: the mean of Gx^2 + Gy^2 over the region's pixels, where Gx
//      and Gy are the 3 x 3 Sobel responses of luma at full resolution (pixels on the picture's
//      border, which lack neighbours, are left out);
//    * colour balance: mean R / mean G and mean B / mean G, 1.00 / 1.00 on a grey card;
//    * temporal noise: each pixel's luma standard deviation over the last 8 frames, averaged
//      over the region and divided by c4(8) = 0.9650 (the bias of a deviation from 8 samples), so
//      that it reads the noise's sigma; only while the scene is still: the mean change of 16 x 16
//      block means of luma between consecutive frames stays below kStillMotion for all 8 frames.
//
// Cost: a shown 1920 x 1080 frame must cost at most a millisecond, and reading all of its 2
// megapixels alone takes about that long. So the figures are taken on a regular grid of sample
// pixels: every pixel up to kMaxSamples of them, every second pixel of every second row above
// that, and so on (one in each 8 x 8 at 1920 x 1080). Histograms, shares, means and noise come from those
// samples; the Sobel responses are computed at full resolution around at most kMaxSharpnessPoints
// grid points of the region, so that focus still shows in the finest detail. The work runs
// where the frame is handed over (no copy of the frame to another thread, which alone would cost
// as much as the analysis); a frame at or below kMaxSamples pixels is analysed exactly.
//
// Plain C++ with no toolkit, so that --measure and the tests use it as the window does.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/base/win_types.h"

namespace cameras::statistics {

// Where sharpness, colour balance and noise are measured.
enum class PictureRegion { kWhole = 0, kCentreHalf = 1, kCentreTenth = 2 };

// "whole picture", "centre half", "centre tenth".
const char* RegionName(PictureRegion region);

// A region's rectangle in a width x height picture (rows counted from the top).
struct PictureRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};
PictureRect RegionRect(PictureRegion region, int width, int height);

// One frame's pixels: `bits` 16 (5-5-5, 0RRRRRGG GGGBBBBB), 24 (B, G, R) or 32 (B, G, R, X) per
// pixel; `stride` bytes from one row in memory to the next; `bottomUp` when the first row in
// memory is the picture's bottom row (as in a DIB of positive height).
struct PictureFrame {
  const std::uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int bits = 0;
  std::ptrdiff_t stride = 0;
  bool bottomUp = true;
};

// The frame a capture driver delivered as a PictureFrame: `format` is its BITMAPINFOHEADER
// block and `pixels` its `bytes`. False (nothing set) unless it is an uncompressed DIB whose
// rows fit in the bytes.
bool DibPictureFrame(const std::vector<BYTE>& format, const BYTE* pixels, DWORD bytes, PictureFrame* out);

// The figures of one channel (0..255 values of the sampled pixels).
struct ChannelFigures {
  double mean = 0;
  int min = 0;
  int max = 0;
  double blackShare = 0;  // share (0..1) at 0
  double whiteShare = 0;  // share (0..1) at 255
};

enum Channel { kRed = 0, kGreen = 1, kBlue = 2, kLuma = 3, kChannels = 4 };

struct PictureFigures {
  bool valid = false;  // false until a frame of a known layout was analysed
  int width = 0;
  int height = 0;
  int step = 1;                                                       // the sample grid's spacing in pixels
  std::uint64_t samples = 0;                                          // pixels sampled for the histograms
  std::array<std::array<std::uint32_t, 256>, kChannels> histogram{};  // R, G, B, luma
  std::array<ChannelFigures, kChannels> channels{};
  PictureRegion region = PictureRegion::kWhole;
  PictureRect regionRect;
  double tenengrad = 0;
  double redToGreen = 0;  // 0 when the region has no green at all
  double blueToGreen = 0;
  double motion = 0;   // mean change of block means since the previous frame (luma levels)
  bool still = false;  // the last 8 frames were all still, so `noise` holds
  int framesHeld = 0;  // frames of the noise window so far (8 when full)
  double noise = 0;    // luma sigma; meaningful only while `still`
};

class PictureAnalysis {
 public:
  static constexpr int kNoiseFrames = 8;
  static constexpr std::size_t kMaxSamples = 1 << 15;          // 32768: 240 x 135 at 1920 x 1080
  static constexpr std::size_t kMaxSharpnessPoints = 1 << 14;  // 16384
  static constexpr double kStillMotion = 2.0;                  // luma levels
  static constexpr int kMotionBlock = 16;                      // samples a side
  static constexpr double kC4Of8 = 0.9650;

  // Pixel flags of the sample grid (ClipMask()).
  static constexpr std::uint8_t kClippedWhite = 1;  // some channel at 255
  static constexpr std::uint8_t kClippedBlack = 2;  // every channel at 0

  void SetRegion(PictureRegion region);
  PictureRegion Region() const { return m_region; }

  // Analyses one frame. False (figures left as they were) for a layout it does not know.
  bool Analyse(const PictureFrame& frame);
  // Forgets the noise window and the figures (another device, or the format changed).
  void Reset();

  const PictureFigures& Figures() const { return m_figures; }
  // The newest frame's sample grid, top row first, GridWidth() x GridHeight() flags; cell (i, j)
  // stands for the pixels [i*step, (i+1)*step) x [j*step, (j+1)*step), and is sampled at one of
  // them: column i*step + (i + j) mod step of row j*step + j mod step (staggered, so that a thin
  // line repeating at a multiple of the step is met all the same).
  const std::vector<std::uint8_t>& ClipMask() const { return m_mask; }
  int GridWidth() const { return m_gridWidth; }
  int GridHeight() const { return m_gridHeight; }

  // The grid's spacing for a width x height picture: the smallest step at which at most
  // `maxSamples` pixels are sampled.
  static int StepFor(int width, int height, std::size_t maxSamples);

 private:
  template <int Bits>
  void Run(const PictureFrame& frame);
  void ResetNoise();

  PictureRegion m_region = PictureRegion::kCentreHalf;
  PictureFigures m_figures;
  std::vector<std::uint8_t> m_mask;
  int m_gridWidth = 0;
  int m_gridHeight = 0;

  // The noise window: the region's sample lumas of the last frames, with running sums.
  int m_noiseWidth = -1, m_noiseHeight = -1, m_noiseStep = 0, m_noiseBits = 0;
  PictureRect m_noiseRect;
  std::vector<std::uint8_t> m_current;  // this frame's plane
  std::vector<std::uint8_t> m_ring;     // kNoiseFrames planes
  std::vector<std::uint16_t> m_sum;
  std::vector<std::uint32_t> m_sumSquares;
  int m_ringNext = 0;
  int m_ringHeld = 0;
  std::vector<double> m_blockMeans, m_previousBlockMeans;
  std::array<double, kNoiseFrames> m_motions{};  // the motions that ended the window's frames
  int m_motionsHeld = 0;
};

}  // namespace cameras::statistics
