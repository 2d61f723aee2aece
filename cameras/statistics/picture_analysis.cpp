/*
 * Turns a frame's pixels into exposure, sharpness, colour, motion and noise figures. Analyse
 * checks the layout and picks the Run for its depth, which makes one pass over a sparse grid to
 * fill the histograms, the clip mask and a luma plane of the region. Motion and noise then read
 * that plane, while sharpness goes back to the frame's own pixels. The ring of earlier planes, its
 * running sums and the previous block means carry over between calls, so frames must arrive in
 * display order. A change of size, depth or region starts that history again.
 */
#include "cameras/statistics/picture_analysis.h"

#include "platform/base/dib_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace cameras::statistics {

namespace {

// BT.709 luma weights in 1/65536 (13933 + 46871 + 4732 = 65536, so grey stays grey).
constexpr std::uint32_t kWeightR = 13933;
constexpr std::uint32_t kWeightG = 46871;
constexpr std::uint32_t kWeightB = 4732;

// Adding 32768, half of 65536, rounds to the nearest level. White gives exactly 255, so the result
// can index a 256-bin histogram, and the sum stays within 32 bits.
inline std::uint32_t Luma(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return (kWeightR * r + kWeightG * g + kWeightB * b + 32768) >> 16;
}

// Copying the top bits into the low ones stretches 0..31 over the full 0..255: 31 becomes 248 | 7
// = 255 and 16 becomes 128 | 4 = 132. A plain shift would stop at 248, and the test for clipping
// at 255 would never fire on 16-bit frames.
inline std::uint32_t Expand5(std::uint32_t c) { return (c << 3) | (c >> 2); }

template <int Bits>
inline void ReadPixel(const std::uint8_t* row, int x, std::uint32_t* r, std::uint32_t* g, std::uint32_t* b) {
  if constexpr (Bits == 24) {
    const std::uint8_t* p = row + 3 * static_cast<std::ptrdiff_t>(x);
    *b = p[0];
    *g = p[1];
    *r = p[2];
  } else if constexpr (Bits == 32) {
    const std::uint8_t* p = row + 4 * static_cast<std::ptrdiff_t>(x);
    *b = p[0];
    *g = p[1];
    *r = p[2];
  } else {
    const std::uint8_t* p = row + 2 * static_cast<std::ptrdiff_t>(x);
    // The low byte comes first in memory. Joining single bytes needs no alignment of the row.
    const std::uint32_t v = p[0] | (static_cast<std::uint32_t>(p[1]) << 8);
    *r = Expand5((v >> 10) & 31);
    *g = Expand5((v >> 5) & 31);
    *b = Expand5(v & 31);
  }
}

template <int Bits>
inline std::int32_t LumaAt(const std::uint8_t* row, int x) {
  std::uint32_t r, g, b;
  ReadPixel<Bits>(row, x, &r, &g, &b);
  return static_cast<std::int32_t>(Luma(r, g, b));
}

}  // namespace

const char* RegionName(PictureRegion region) {
  switch (region) {
    case PictureRegion::kWhole:
      return "whole picture";
    case PictureRegion::kCentreHalf:
      return "centre half";
    case PictureRegion::kCentreTenth:
      return "centre tenth";
  }
  return "whole picture";
}

// An odd remainder goes to the right and bottom: half of a width of 5 is 2, placed at column 1
// with two columns after it. The tenth keeps at least 3 pixels a side where the picture has them;
// at 1920 x 1080 it is 192 x 108 at (864, 486).
PictureRect RegionRect(PictureRegion region, int width, int height) {
  int w = width, h = height;
  if (region == PictureRegion::kCentreHalf) {
    w = std::max(1, width / 2);
    h = std::max(1, height / 2);
  } else if (region == PictureRegion::kCentreTenth) {
    w = std::max(std::min(width, 3), width / 10);
    h = std::max(std::min(height, 3), height / 10);
  }
  return {(width - w) / 2, (height - h) / 2, w, h};
}

// Partial cells at the edges count as whole ones. For 1920 x 1080 and 32768 samples, step 7 gives
// 275 x 155 = 42625, too many, and step 8 gives 240 x 135 = 32400. The loop ends because the grid
// shrinks to one cell at the latest, so maxSamples must be at least 1.
int PictureAnalysis::StepFor(int width, int height, std::size_t maxSamples) {
  int step = 1;
  while (true) {
    const std::size_t cols = static_cast<std::size_t>((width + step - 1) / step);
    const std::size_t rows = static_cast<std::size_t>((height + step - 1) / step);
    if (cols * rows <= maxSamples) return step;
    ++step;
  }
}

void PictureAnalysis::SetRegion(PictureRegion region) {
  // Choosing the same region again must not throw away a full noise window. After a real change
  // the figures still describe the old region until the next frame is analysed.
  if (region == m_region) return;
  m_region = region;
  ResetNoise();
}

void PictureAnalysis::Reset() {
  m_figures = {};
  m_mask.clear();
  m_gridWidth = m_gridHeight = 0;
  ResetNoise();
}

void PictureAnalysis::ResetNoise() {
  // No accepted frame has a size of -1, so the next Run finds a mismatch and sets up the ring and
  // sums afresh. Old values stay in m_motions, but a held count of 0 keeps them out of the
  // stillness test.
  m_noiseWidth = m_noiseHeight = -1;
  m_ringHeld = m_ringNext = 0;
  m_motionsHeld = 0;
  m_previousBlockMeans.clear();
}

// The result points into the caller's buffer without a copy, so that buffer must outlive every use
// of the frame.
bool DibPictureFrame(const std::vector<BYTE>& format, const BYTE* pixels, DWORD bytes, PictureFrame* out) {
  if (format.size() < sizeof(BITMAPINFOHEADER) || pixels == nullptr) return false;
  const BITMAPINFOHEADER h = platform::base::ReadDibHeader(format.data());
  if (h.biCompression != BI_RGB || h.biWidth <= 0 || h.biHeight == 0) return false;
  // A buffer shorter than the header promises is turned down here, before row addresses are worked
  // out from that header.
  if (platform::base::DibImageBytes(h) > bytes) return false;
  *out = {pixels,
          h.biWidth,
          std::abs(h.biHeight),
          h.biBitCount,
          static_cast<std::ptrdiff_t>(platform::base::DibRowBytes(h.biWidth, h.biBitCount)),
          h.biHeight > 0};
  return true;
}

bool PictureAnalysis::Analyse(const PictureFrame& frame) {
  if (frame.pixels == nullptr || frame.width <= 0 || frame.height <= 0) return false;
  const std::ptrdiff_t minStride = static_cast<std::ptrdiff_t>(frame.width) * (frame.bits / 8);
  // A stride may be larger than the pixels need, as with rows padded to 4 bytes: 5 pixels of 24
  // bits take 15 bytes in a row of 16. A negative stride fails this test; row order is given by
  // bottomUp instead.
  if (frame.stride < minStride) return false;
  // The depth becomes a template argument, so ReadPixel settles the layout at compile time and not
  // once per pixel.
  switch (frame.bits) {
    case 16:
      Run<16>(frame);
      return true;
    case 24:
      Run<24>(frame);
      return true;
    case 32:
      Run<32>(frame);
      return true;
    default:
      return false;
  }
}

template <int Bits>
void PictureAnalysis::Run(const PictureFrame& frame) {
  const int width = frame.width;
  const int height = frame.height;
  // Rows are counted from the top everywhere below. In a bottom-up frame of height 1080, row 0 is
  // therefore memory row 1079.
  const auto rowAt = [&](int y) {
    const int memoryRow = frame.bottomUp ? height - 1 - y : y;
    return frame.pixels + static_cast<std::ptrdiff_t>(memoryRow) * frame.stride;
  };

  PictureFigures& f = m_figures;
  f.valid = true;
  f.width = width;
  f.height = height;
  f.region = m_region;
  f.regionRect = RegionRect(m_region, width, height);
  const PictureRect& rect = f.regionRect;

  // The sample grid: cell (i, j) covers the pixels [i*step, (i+1)*step) x [j*step, (j+1)*step)
  // and is sampled at column i*step + (i + j) mod step of row j*step + j mod step, so that the
  // samples of neighbouring cells fall on different rows and columns and a thin line repeating
  // at a multiple of the step is still met.
  const int step = StepFor(width, height, kMaxSamples);
  m_gridWidth = (width + step - 1) / step;
  m_gridHeight = (height + step - 1) / step;
  f.step = step;
  f.samples = static_cast<std::uint64_t>(m_gridWidth) * static_cast<std::uint64_t>(m_gridHeight);
  m_mask.resize(static_cast<std::size_t>(m_gridWidth) * static_cast<std::size_t>(m_gridHeight));

  // The region's cells: those that start inside it (exactly the region at step 1).
  const int i0 = (rect.left + step - 1) / step;
  // For the centre tenth of 1920 x 1080 at step 8, columns 864 to 1055 give cells 108 to 131 and
  // rows 486 to 593 give cells 61 to 74, a plane of 24 x 14. A region narrower than the step can
  // lie between two cell starts and hold none; the steps below must cope with an empty plane.
  const int i1 = std::max(i0, (rect.left + rect.width + step - 1) / step);
  const int j0 = (rect.top + step - 1) / step;
  const int j1 = std::max(j0, (rect.top + rect.height + step - 1) / step);
  const int planeWidth = i1 - i0;
  const int planeHeight = j1 - j0;
  const std::size_t planeSize = static_cast<std::size_t>(planeWidth) * static_cast<std::size_t>(planeHeight);

  // Samples can be compared over time only if each plane index means the same pixel in every
  // frame, so any difference in geometry or depth drops the window.
  if (m_noiseWidth != width || m_noiseHeight != height || m_noiseStep != step || m_noiseBits != Bits ||
      m_noiseRect.left != rect.left || m_noiseRect.top != rect.top || m_noiseRect.width != rect.width ||
      m_noiseRect.height != rect.height) {
    ResetNoise();
    m_noiseWidth = width;
    m_noiseHeight = height;
    m_noiseStep = step;
    m_noiseBits = Bits;
    m_noiseRect = rect;
    m_ring.assign(planeSize * kNoiseFrames, 0);
    // The sums must be zeroed along with the ring, because nothing is subtracted from them until
    // the window is full.
    m_sum.assign(planeSize, 0);
    m_sumSquares.assign(planeSize, 0);
  }
  m_current.resize(planeSize);
  std::uint8_t* plane = m_current.data();
  // Read before this frame is counted: it tells whether the slot about to be overwritten holds a
  // plane that is still in the sums.
  const bool windowFull = m_ringHeld == kNoiseFrames;

  std::array<std::array<std::uint32_t, 256>, kChannels> hist{};
  std::uint64_t sumR = 0, sumG = 0, sumB = 0;
  for (int j = 0; j < m_gridHeight; ++j) {
    // The stagger can point past the last row in a cut-off bottom cell. At 1920 x 1082 and step 8,
    // cell row 135 asks for row 1080 + 7 = 1087 and gets 1081.
    const std::uint8_t* row = rowAt(std::min(height - 1, j * step + j % step));
    std::uint8_t* mask = m_mask.data() + static_cast<std::size_t>(j) * static_cast<std::size_t>(m_gridWidth);
    const bool inRegionRows = j >= j0 && j < j1;
    int phase = j % step;  // (i + j) mod step
    int x = phase;
    for (int i = 0; i < m_gridWidth; ++i) {
      std::uint32_t r, g, b;
      ReadPixel<Bits>(row, std::min(x, width - 1), &r, &g, &b);
      // Steps to the next cell's staggered column without a division. At step 8 in the top row,
      // cell 7 is sampled at 56 + 7 = 63 and cell 8 at 64 + 0, hence the advance of 1 when the
      // phase wraps. At step 1 it wraps each time and no pixel is skipped.
      if (++phase == step) {
        phase = 0;
        x += 1;
      } else {
        x += step + 1;
      }
      const std::uint32_t y = Luma(r, g, b);
      ++hist[kRed][r];
      ++hist[kGreen][g];
      ++hist[kBlue][b];
      ++hist[kLuma][y];
      // One full channel is enough for white, but black needs all three at 0, so a cell never
      // carries both flags.
      mask[i] = static_cast<std::uint8_t>(((r == 255) | (g == 255) | (b == 255)) ? kClippedWhite : 0) |
                static_cast<std::uint8_t>(((r | g | b) == 0) ? kClippedBlack : 0);
      // The histograms take the whole picture; the colour sums and the plane take only the
      // region's cells.
      if (inRegionRows && i >= i0 && i < i1) {
        sumR += r;
        sumG += g;
        sumB += b;
        plane[static_cast<std::size_t>(j - j0) * static_cast<std::size_t>(planeWidth) +
              static_cast<std::size_t>(i - i0)] = static_cast<std::uint8_t>(y);
      }
    }
  }
  f.histogram = hist;
  for (int c = 0; c < kChannels; ++c) {
    ChannelFigures& ch = f.channels[c];
    const auto& h = hist[c];
    std::uint64_t total = 0;
    double weighted = 0;
    ch.min = 255;
    ch.max = 0;
    for (int v = 0; v < 256; ++v) {
      if (h[v] == 0) continue;
      total += h[v];
      weighted += static_cast<double>(v) * h[v];
      ch.min = std::min(ch.min, v);
      ch.max = std::max(ch.max, v);
    }
    // Never zero, since an accepted frame has at least one cell, so the divisions below hold.
    const double n = static_cast<double>(total);
    ch.mean = weighted / n;
    ch.blackShare = h[0] / n;
    ch.whiteShare = h[255] / n;
  }
  // Both sums cover the same cells, so their ratio equals the ratio of the means.
  f.redToGreen = sumG > 0 ? static_cast<double>(sumR) / static_cast<double>(sumG) : 0.0;
  f.blueToGreen = sumG > 0 ? static_cast<double>(sumB) / static_cast<double>(sumG) : 0.0;

  // Sharpness: Sobel at full resolution around points of the region's interior.
  {
    // The Sobel window reaches one pixel each way, so the picture's own border is cut off.
    // Neighbours outside the region but inside the picture are still read. A picture under 3
    // pixels wide or high leaves no points and gives 0.
    const int left = std::max(rect.left, 1);
    const int right = std::min(rect.left + rect.width, width - 1);
    const int top = std::max(rect.top, 1);
    const int bottom = std::min(rect.top + rect.height, height - 1);
    std::uint64_t sum = 0;
    std::uint64_t points = 0;
    if (right > left && bottom > top) {
      // Sharpness has a spacing of its own: the centre half of 1920 x 1080, 960 x 540, gets step 6
      // with 160 x 90 = 14400 points.
      const int t = StepFor(right - left, bottom - top, kMaxSharpnessPoints);
      // Staggered as the sample grid is: point (i, j) at (left + i*t + (i + j) mod t, top + j*t + j mod t).
      for (int j = 0; top + j * t < bottom; ++j) {
        const int y = std::min(bottom - 1, top + j * t + j % t);
        const std::uint8_t* above = rowAt(y - 1);
        const std::uint8_t* here = rowAt(y);
        const std::uint8_t* below = rowAt(y + 1);
        for (int i = 0, phase = j % t; left + i * t < right; ++i, phase = phase + 1 == t ? 0 : phase + 1) {
          const int x = std::min(right - 1, left + i * t + phase);
          const std::int32_t a00 = LumaAt<Bits>(above, x - 1), a01 = LumaAt<Bits>(above, x),
                             a02 = LumaAt<Bits>(above, x + 1);
          const std::int32_t a10 = LumaAt<Bits>(here, x - 1), a12 = LumaAt<Bits>(here, x + 1);
          const std::int32_t a20 = LumaAt<Bits>(below, x - 1), a21 = LumaAt<Bits>(below, x),
                             a22 = LumaAt<Bits>(below, x + 1);
          // Flat areas give 0. A sharp vertical edge from 0 to 255 gives gx = 4 * 255 = 1020 and
          // adds 1040400 to the sum.
          const std::int64_t gx = (a02 + 2 * a12 + a22) - (a00 + 2 * a10 + a20);
          const std::int64_t gy = (a20 + 2 * a21 + a22) - (a00 + 2 * a01 + a02);
          sum += static_cast<std::uint64_t>(gx * gx + gy * gy);
          ++points;
        }
      }
    }
    f.tenengrad = points > 0 ? static_cast<double>(sum) / static_cast<double>(points) : 0.0;
  }

  // Motion: the mean change of block means since the previous frame.
  {
    // A plane smaller than a block gets one block of its own size, and the lower bound of 1 avoids
    // dividing by zero for an empty plane. A 24 x 14 plane gives two blocks, 16 and 8 samples
    // wide.
    const int blockW = std::max(1, std::min(kMotionBlock, planeWidth));
    const int blockH = std::max(1, std::min(kMotionBlock, planeHeight));
    const int blocksX = planeWidth > 0 ? (planeWidth + blockW - 1) / blockW : 0;
    const int blocksY = planeHeight > 0 ? (planeHeight + blockH - 1) / blockH : 0;
    m_blockMeans.assign(static_cast<std::size_t>(blocksX) * static_cast<std::size_t>(blocksY), 0.0);
    std::vector<std::uint32_t> rowSums(static_cast<std::size_t>(blocksX));
    for (int by = 0; by < blocksY; ++by) {
      std::fill(rowSums.begin(), rowSums.end(), 0u);
      const int yEnd = std::min(planeHeight, (by + 1) * blockH);
      for (int y = by * blockH; y < yEnd; ++y) {
        const std::uint8_t* p = plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(planeWidth);
        for (int bx = 0; bx < blocksX; ++bx) {
          std::uint32_t sum = 0;
          const int xEnd = std::min(planeWidth, (bx + 1) * blockW);
          for (int x = bx * blockW; x < xEnd; ++x) sum += p[x];
          rowSums[static_cast<std::size_t>(bx)] += sum;
        }
      }
      const int rows = yEnd - by * blockH;
      for (int bx = 0; bx < blocksX; ++bx) {
        // Blocks at the right and bottom edges may be cut short, so each is divided by the samples
        // it really holds.
        const int cols = std::min(planeWidth, (bx + 1) * blockW) - bx * blockW;
        m_blockMeans[static_cast<std::size_t>(by) * static_cast<std::size_t>(blocksX) + static_cast<std::size_t>(bx)] =
            static_cast<double>(rowSums[static_cast<std::size_t>(bx)]) / (rows * cols);
      }
    }
    // The first frame after a restart has nothing to compare with: its motion reads 0 but is not
    // recorded. Eight frames thus yield seven motions.
    if (!m_previousBlockMeans.empty() && m_previousBlockMeans.size() == m_blockMeans.size()) {
      double change = 0;
      for (std::size_t k = 0; k < m_blockMeans.size(); ++k)
        change += std::abs(m_blockMeans[k] - m_previousBlockMeans[k]);
      f.motion = m_blockMeans.empty() ? 0.0 : change / static_cast<double>(m_blockMeans.size());
      // Shifts the motions one place back, newest first, and drops the oldest. The ranges overlap
      // towards the end, so the copy must run backwards.
      std::move_backward(m_motions.begin(), m_motions.end() - 1, m_motions.end());
      m_motions[0] = f.motion;
      m_motionsHeld = std::min(m_motionsHeld + 1, kNoiseFrames - 1);
    } else {
      f.motion = 0;
    }
    // Hands this frame's means on as the next comparison; the old buffer is refilled by the next
    // call.
    m_previousBlockMeans.swap(m_blockMeans);
  }

  // Temporal noise: the oldest plane of the window leaves the running sums, this one enters.
  {
    std::uint8_t* slot = m_ring.data() + static_cast<std::size_t>(m_ringNext) * planeSize;
    for (std::size_t k = 0; k < planeSize; ++k) {
      const std::uint32_t v = plane[k];
      // The old value must be read before the slot is overwritten. When 100 leaves and 104 enters,
      // the sum grows by 4 and the sum of squares by 10816 - 10000 = 816.
      const std::uint32_t old = windowFull ? slot[k] : 0;
      // Eight values of 255 add up to 2040, well within 16 bits.
      m_sum[k] = static_cast<std::uint16_t>(m_sum[k] + v - old);
      m_sumSquares[k] = m_sumSquares[k] + v * v - old * old;
      slot[k] = static_cast<std::uint8_t>(v);
    }
    m_ringNext = (m_ringNext + 1) % kNoiseFrames;
    m_ringHeld = std::min(m_ringHeld + 1, kNoiseFrames);
    f.framesHeld = m_ringHeld;
    // A motion at or above the limit withholds the noise for its own frame and the next six, until
    // it has moved out of the seven tested.
    f.still = m_ringHeld == kNoiseFrames && m_motionsHeld >= kNoiseFrames - 1 && planeSize > 0 &&
              std::all_of(m_motions.begin(), m_motions.begin() + (kNoiseFrames - 1),
                          [](double m) { return m < kStillMotion; });
    f.noise = 0;
    if (f.still) {
      // Sample variance of 8 values: (8 sum(v^2) - (sum v)^2) / (8 * 7).
      // In float, which this file's build lets the compiler vectorise (no errno for sqrt); the
      // sums are exact integers below 2^24.
      float deviations = 0;
      for (std::size_t k = 0; k < planeSize; ++k) {
        const std::int32_t s = m_sum[k];
        // Never negative, so the root is defined. Four values of 100 and four of 102 give 8 *
        // 81616 - 808 * 808 = 64, a root of 8, and after the divisions below about 8 / 7.483 /
        // 0.965 = 1.11 levels.
        const std::int32_t n = kNoiseFrames * static_cast<std::int32_t>(m_sumSquares[k]) - s * s;
        deviations += std::sqrt(static_cast<float>(n));
      }
      f.noise = deviations / std::sqrt(static_cast<double>(kNoiseFrames * (kNoiseFrames - 1))) /
                static_cast<double>(planeSize) / kC4Of8;
    }
  }
}

}  // namespace cameras::statistics
