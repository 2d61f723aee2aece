// The "Simple edge detector" processing mode's image: the Sobel gradient magnitude of the frame's
// luma (Y = (15 B + 75 G + 38 R + 64) / 128), written as grey pixels
// (B = G = R = min(255, |Gx| + |Gy|)) into a buffer of the same row geometry. Border pixels see their nearest
// neighbours repeated, so a flat picture gives black everywhere, borders included.
//
// One pass over the rows: each source row is turned into luma once, three luma rows roll along,
// and each output row is written once. Integer arithmetic only; the scratch rows are kept between
// calls, so a stream of frames of one size allocates nothing.
#pragma once

#include "frame/dib_rows.h"
#include "platform/base/win_types.h"

#include <vector>

namespace frame {

class CEdgeDetector {
 public:
  // src and dst each hold `geometry.rows` rows of `geometry.stride` bytes (24 or 32 bits per
  // pixel). They must not overlap. The fourth byte of 32-bit output pixels is 0; padding bytes
  // at the end of each output row are 0.
  void Run(const BYTE* src, BYTE* dst, const DibRows& geometry);

 private:
  void LumaRow(const BYTE* src, int width, int bytesPerPixel, BYTE* luma);
  std::vector<BYTE> m_luma;       // three luma rows of width + 2 (one repeated pixel each side)
  std::vector<BYTE> m_magnitude;  // one row of gradient magnitudes
  bool m_avx2 = false;            // this run uses the AVX2 row loops
};

}  // namespace frame
