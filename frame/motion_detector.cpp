#include "frame/motion_detector.h"

#include "frame/kernel_cpu.h"

#include <cstring>

#if TAVREL_KERNEL_X86
#include <immintrin.h>
#endif

namespace frame {

namespace {

inline int AbsDiff(int a, int b) { return a > b ? a - b : b - a; }
inline int Max(int a, int b) { return a > b ? a : b; }

// Portable rows, from pixel `x` on. Per pixel: mark = all ones when a channel moved by more than
// the threshold, else 0; blue and green are masked off and red forced to 255 for marked pixels,
// without a branch. `prev` gets the current pixels.
TAVREL_VECTORIZE void MarkRow24(const BYTE* __restrict cur, BYTE* __restrict prev, int x, int width,
                                BYTE* __restrict out) {
  for (; x < width; ++x) {
    const int b = cur[3 * x], g = cur[3 * x + 1], r = cur[3 * x + 2];
    const int d = Max(Max(AbsDiff(b, prev[3 * x]), AbsDiff(g, prev[3 * x + 1])), AbsDiff(r, prev[3 * x + 2]));
    const int mark = -static_cast<int>(d > kMotionThreshold);  // 0 or all ones
    out[3 * x] = static_cast<BYTE>(b & ~mark);
    out[3 * x + 1] = static_cast<BYTE>(g & ~mark);
    out[3 * x + 2] = static_cast<BYTE>(r | mark);
    prev[3 * x] = static_cast<BYTE>(b);
    prev[3 * x + 1] = static_cast<BYTE>(g);
    prev[3 * x + 2] = static_cast<BYTE>(r);
  }
}

TAVREL_VECTORIZE void MarkRow32(const BYTE* __restrict cur, BYTE* __restrict prev, int x, int width,
                                BYTE* __restrict out) {
  for (; x < width; ++x) {
    const int b = cur[4 * x], g = cur[4 * x + 1], r = cur[4 * x + 2];
    const int d = Max(Max(AbsDiff(b, prev[4 * x]), AbsDiff(g, prev[4 * x + 1])), AbsDiff(r, prev[4 * x + 2]));
    const int mark = -static_cast<int>(d > kMotionThreshold);
    out[4 * x] = static_cast<BYTE>(b & ~mark);
    out[4 * x + 1] = static_cast<BYTE>(g & ~mark);
    out[4 * x + 2] = static_cast<BYTE>(r | mark);
    out[4 * x + 3] = cur[4 * x + 3];
    std::memcpy(prev + 4 * x, cur + 4 * x, 4);
  }
}

#if TAVREL_KERNEL_X86

// Two 16-byte loads into the lanes of one 256-bit register (lo: bytes at p, hi: bytes at q).
TAVREL_TARGET_AVX2 inline __m256i Load2(const BYTE* lo, const BYTE* hi) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lo))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(hi)), 1);
}

// Marks 8 pixels held one per 32-bit lane as B, G, R, X: `still` lanes (no channel moved by
// more than the threshold) keep the pixel, the others become red with the X byte kept.
TAVREL_TARGET_AVX2 inline __m256i Mark8(__m256i c, __m256i p, __m256i colourBytes) {
  const __m256i d = _mm256_or_si256(_mm256_subs_epu8(c, p), _mm256_subs_epu8(p, c));
  const __m256i over = _mm256_and_si256(_mm256_subs_epu8(d, _mm256_set1_epi8(kMotionThreshold)), colourBytes);
  const __m256i still = _mm256_cmpeq_epi32(over, _mm256_setzero_si256());
  const __m256i red = _mm256_or_si256(_mm256_andnot_si256(colourBytes, c), _mm256_set1_epi32(0x00FF0000));
  return _mm256_blendv_epi8(red, c, still);
}

// 8 pixels per step. Each 128-bit lane takes 4 pixels (12 bytes) widened to 32 bits; the last
// step reads 28 bytes from its first pixel, so steps stop 28 bytes before the row's end and the
// rest of the row goes through the portable loop. Returns the first pixel not done.
TAVREL_TARGET_AVX2 int MarkRow24Avx2(const BYTE* cur, BYTE* prev, int width, BYTE* out) {
  const __m256i widen = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3, 4, 5, -1,
                                         6, 7, 8, -1, 9, 10, 11, -1);
  const __m256i narrow = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8,
                                          9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i colourBytes = _mm256_set1_epi32(0x00FFFFFF);
  const long rowBytes = 3L * width;
  int x = 0;
  for (; 3L * x + 28 <= rowBytes; x += 8) {
    const BYTE* c = cur + 3 * x;
    BYTE* p = prev + 3 * x;
    BYTE* o = out + 3 * x;
    const __m256i rawCur = Load2(c, c + 12);
    const __m256i rawPrev = Load2(p, p + 12);
    const __m256i marked = _mm256_shuffle_epi8(
        Mark8(_mm256_shuffle_epi8(rawCur, widen), _mm256_shuffle_epi8(rawPrev, widen), colourBytes), narrow);
    // Each 16-byte store carries 12 good bytes; the next store (or the portable tail) covers the rest.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(marked));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 12), _mm256_extracti128_si256(marked, 1));
    // The previous row gets exactly these 24 bytes: the next step still has to read its own.
    const __m128i curLo = _mm256_castsi256_si128(rawCur);
    const __m128i curHi = _mm256_extracti128_si256(rawCur, 1);  // bytes 12..27
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), curLo);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), _mm_srli_si128(curHi, 4));
  }
  return x;
}

TAVREL_TARGET_AVX2 int MarkRow32Avx2(const BYTE* cur, BYTE* prev, int width, BYTE* out) {
  const __m256i colourBytes = _mm256_set1_epi32(0x00FFFFFF);
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cur + 4 * x));
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prev + 4 * x));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x), Mark8(c, p, colourBytes));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(prev + 4 * x), c);
  }
  return x;
}

#endif

void MarkRow(const BYTE* cur, BYTE* prev, int width, int bytesPerPixel, BYTE* out, bool avx2) {
  int x = 0;
#if TAVREL_KERNEL_X86
  if (avx2) x = bytesPerPixel == 3 ? MarkRow24Avx2(cur, prev, width, out) : MarkRow32Avx2(cur, prev, width, out);
#else
  (void)avx2;
#endif
  if (bytesPerPixel == 3)
    MarkRow24(cur, prev, x, width, out);
  else
    MarkRow32(cur, prev, x, width, out);
}

}  // namespace

void CMotionDetector::Run(const BYTE* src, BYTE* dst, const DibRows& g) {
  if (g.width <= 0 || g.rows <= 0 || (g.bytesPerPixel != 3 && g.bytesPerPixel != 4)) return;
  const std::size_t rowBytes = static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.bytesPerPixel);
  const std::size_t total = rowBytes * static_cast<std::size_t>(g.rows);
  const bool sameShape = m_hasPrevious && m_width == g.width && m_rows == g.rows && m_bytesPerPixel == g.bytesPerPixel;
  if (m_previous.size() != total) m_previous.resize(total);
  m_width = g.width;
  m_rows = g.rows;
  m_bytesPerPixel = g.bytesPerPixel;
  const bool avx2 = KernelUsesAvx2();

  for (int y = 0; y < g.rows; ++y) {
    const BYTE* in = src + static_cast<std::size_t>(y) * g.stride;
    BYTE* out = dst + static_cast<std::size_t>(y) * g.stride;
    BYTE* previous = m_previous.data() + static_cast<std::size_t>(y) * rowBytes;
    if (sameShape) {
      MarkRow(in, previous, g.width, g.bytesPerPixel, out, avx2);
    } else {
      std::memcpy(out, in, rowBytes);
      std::memcpy(previous, in, rowBytes);
    }
    if (g.stride > rowBytes) std::memset(out + rowBytes, 0, g.stride - rowBytes);
  }
  m_hasPrevious = true;
}

}  // namespace frame
