// The "Simple motion detector" processing mode's image: the live frame with every pixel that
// changed since the previous frame painted pure red (B 0, G 0, R 255). A pixel has changed when
// one of its colour channels differs from the previous frame's by more than kMotionThreshold.
//
// The detector keeps its own copy of the previous frame's rows. The first frame after Reset, and
// the first frame after a change of size or depth, marks nothing and just becomes the
// reference. One pass over the rows, integer arithmetic, no allocation while the size stays.
#pragma once

#include "frame/dib_rows.h"
#include "platform/base/win_types.h"

#include <vector>

namespace frame {

inline constexpr int kMotionThreshold = 24;  // of 255, per channel

class CMotionDetector {
 public:
  // Forgets the previous frame; the next Run marks nothing.
  void Reset() { m_hasPrevious = false; }
  bool HasPrevious() const { return m_hasPrevious; }

  // src and dst each hold `geometry.rows` rows of `geometry.stride` bytes (24 or 32 bits per
  // pixel); they must not overlap. dst gets src with the changed pixels marked (a 32-bit pixel
  // keeps its fourth byte); src becomes the previous frame.
  void Run(const BYTE* src, BYTE* dst, const DibRows& geometry);

 private:
  std::vector<BYTE> m_previous;
  int m_width = 0;
  int m_rows = 0;
  int m_bytesPerPixel = 0;
  bool m_hasPrevious = false;
};

}  // namespace frame
