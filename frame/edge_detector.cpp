#include "frame/edge_detector.h"

#include "frame/kernel_cpu.h"

#include <cstring>

#if TAVREL_KERNEL_X86
#include <immintrin.h>
#endif

namespace frame {

namespace {

// Luma weights in 1/128 (about BT.601: 0.114 B + 0.587 G + 0.299 R). They add up to 128, so
// white stays 255, and each fits a signed byte for the vector path's multiply-add.
constexpr int kWeightB = 15;
constexpr int kWeightG = 75;
constexpr int kWeightR = 38;

inline BYTE Luma(int b, int g, int r) {
  return static_cast<BYTE>((kWeightB * b + kWeightG * g + kWeightR * r + 64) >> 7);
}

// Portable loops; each starts at element `x` so that the vector path can leave them the tail.
TAVREL_VECTORIZE void Luma24(const BYTE* __restrict src, int x, int width, BYTE* __restrict luma) {
  for (; x < width; ++x) luma[x] = Luma(src[3 * x], src[3 * x + 1], src[3 * x + 2]);
}

TAVREL_VECTORIZE void Luma32(const BYTE* __restrict src, int x, int width, BYTE* __restrict luma) {
  for (; x < width; ++x) luma[x] = Luma(src[4 * x], src[4 * x + 1], src[4 * x + 2]);
}

// |Gx| + |Gy| from three luma rows that each have one valid pixel before x = 0 and one after
// x = width - 1, clamped to 255.
TAVREL_VECTORIZE void SobelRow(const BYTE* __restrict p, const BYTE* __restrict c, const BYTE* __restrict n, int x,
                               int width, BYTE* __restrict magnitude) {
  for (; x < width; ++x) {
    const int gx = (p[x + 1] - p[x - 1]) + 2 * (c[x + 1] - c[x - 1]) + (n[x + 1] - n[x - 1]);
    const int gy = (n[x - 1] + 2 * n[x] + n[x + 1]) - (p[x - 1] + 2 * p[x] + p[x + 1]);
    const int ax = gx < 0 ? -gx : gx;
    const int ay = gy < 0 ? -gy : gy;
    const int m = ax + ay;
    magnitude[x] = static_cast<BYTE>(m < 255 ? m : 255);
  }
}

TAVREL_VECTORIZE void Grey24(const BYTE* __restrict magnitude, int x, int width, BYTE* __restrict dst) {
  for (; x < width; ++x) {
    const BYTE g = magnitude[x];
    dst[3 * x] = g;
    dst[3 * x + 1] = g;
    dst[3 * x + 2] = g;
  }
}

TAVREL_VECTORIZE void Grey32(const BYTE* __restrict magnitude, int x, int width, BYTE* __restrict dst) {
  for (; x < width; ++x) {
    const std::uint32_t g = magnitude[x];
    const std::uint32_t pixel = g | (g << 8) | (g << 16);
    std::memcpy(dst + 4 * x, &pixel, 4);  // little-endian: B, G, R, 0
  }
}

#if TAVREL_KERNEL_X86

TAVREL_TARGET_AVX2 inline __m256i Load2(const BYTE* lo, const BYTE* hi) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lo))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(hi)), 1);
}

// Luma of 16 pixels held one per 32-bit lane as B, G, R, X: pixels 0..3 and 8..11 in `a`'s
// lanes, 4..7 and 12..15 in `b`'s, as the loaders below put them. Returns the 16 luma bytes.
TAVREL_TARGET_AVX2 inline __m128i Luma16(__m256i a, __m256i b) {
  const __m256i weights = _mm256_set1_epi32(kWeightB | (kWeightG << 8) | (kWeightR << 16));
  // Per pixel 15B + 75G and 38R (+ 0 X); the horizontal add gives per lane a's 4 sums, then b's.
  const __m256i sums = _mm256_hadd_epi16(_mm256_maddubs_epi16(a, weights), _mm256_maddubs_epi16(b, weights));
  const __m256i y = _mm256_srli_epi16(_mm256_add_epi16(sums, _mm256_set1_epi16(64)), 7);
  // Bytes per lane: a's 4, b's 4 (dwords 0, 1 and 4, 5): put them in pixel order.
  const __m256i bytes = _mm256_packus_epi16(y, y);
  return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 1, 4, 5, 0, 0, 0, 0)));
}

// 16 pixels per step; a step reads 52 bytes from its first pixel. Returns the first pixel not done.
TAVREL_TARGET_AVX2 int Luma24Avx2(const BYTE* src, int width, BYTE* luma) {
  const __m256i widen = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3, 4, 5, -1,
                                         6, 7, 8, -1, 9, 10, 11, -1);
  int x = 0;
  for (; 3L * x + 52 <= 3L * width; x += 16) {
    const BYTE* s = src + 3 * x;
    const __m256i a = _mm256_shuffle_epi8(Load2(s, s + 24), widen);       // pixels 0..3 | 8..11
    const __m256i b = _mm256_shuffle_epi8(Load2(s + 12, s + 36), widen);  // pixels 4..7 | 12..15
    _mm_storeu_si128(reinterpret_cast<__m128i*>(luma + x), Luma16(a, b));
  }
  return x;
}

TAVREL_TARGET_AVX2 int Luma32Avx2(const BYTE* src, int width, BYTE* luma) {
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const BYTE* s = src + 4 * x;
    const __m256i a = Load2(s, s + 32);       // pixels 0..3 | 8..11
    const __m256i b = Load2(s + 16, s + 48);  // pixels 4..7 | 12..15
    _mm_storeu_si128(reinterpret_cast<__m128i*>(luma + x), Luma16(a, b));
  }
  return x;
}

TAVREL_TARGET_AVX2 inline __m256i Widen16(const BYTE* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// 16 magnitudes per step, in 16-bit arithmetic (|Gx| + |Gy| <= 2040).
TAVREL_TARGET_AVX2 int SobelRowAvx2(const BYTE* p, const BYTE* c, const BYTE* n, int width, BYTE* magnitude) {
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m256i pl = Widen16(p + x - 1), pm = Widen16(p + x), pr = Widen16(p + x + 1);
    const __m256i cl = Widen16(c + x - 1), cr = Widen16(c + x + 1);
    const __m256i nl = Widen16(n + x - 1), nm = Widen16(n + x), nr = Widen16(n + x + 1);
    const __m256i gx = _mm256_add_epi16(_mm256_add_epi16(_mm256_sub_epi16(pr, pl), _mm256_sub_epi16(nr, nl)),
                                        _mm256_slli_epi16(_mm256_sub_epi16(cr, cl), 1));
    const __m256i gy = _mm256_add_epi16(_mm256_add_epi16(_mm256_sub_epi16(nl, pl), _mm256_sub_epi16(nr, pr)),
                                        _mm256_slli_epi16(_mm256_sub_epi16(nm, pm), 1));
    const __m256i m = _mm256_add_epi16(_mm256_abs_epi16(gx), _mm256_abs_epi16(gy));
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(m, m), 0x08);  // lanes' low halves
    _mm_storeu_si128(reinterpret_cast<__m128i*>(magnitude + x), _mm256_castsi256_si128(packed));
  }
  return x;
}

// 16 grey pixels per step (48 bytes for 24 bits, 64 for 32).
TAVREL_TARGET_AVX2 int Grey24Avx2(const BYTE* magnitude, int width, BYTE* dst) {
  const __m128i s0 = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
  const __m128i s1 = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
  const __m128i s2 = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(magnitude + x));
    BYTE* d = dst + 3 * x;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_shuffle_epi8(m, s0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_shuffle_epi8(m, s1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32), _mm_shuffle_epi8(m, s2));
  }
  return x;
}

TAVREL_TARGET_AVX2 int Grey32Avx2(const BYTE* magnitude, int width, BYTE* dst) {
  const __m256i spread = _mm256_setr_epi8(0, 0, 0, -1, 1, 1, 1, -1, 2, 2, 2, -1, 3, 3, 3, -1, 4, 4, 4, -1, 5, 5, 5, -1,
                                          6, 6, 6, -1, 7, 7, 7, -1);
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(magnitude + x));
    // pshufb works within 128-bit lanes: lane 0 spreads magnitudes 0..3, lane 1 magnitudes 4..7.
    const __m256i first = _mm256_broadcastsi128_si256(m);
    const __m256i second = _mm256_broadcastsi128_si256(_mm_srli_si128(m, 8));
    BYTE* d = dst + 4 * x;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_shuffle_epi8(first, spread));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32), _mm256_shuffle_epi8(second, spread));
  }
  return x;
}

#endif

}  // namespace

void CEdgeDetector::LumaRow(const BYTE* src, int width, int bytesPerPixel, BYTE* luma) {
  // luma[0] and luma[width + 1] repeat the first and last pixel.
  int x = 0;
#if TAVREL_KERNEL_X86
  if (m_avx2) x = bytesPerPixel == 3 ? Luma24Avx2(src, width, luma + 1) : Luma32Avx2(src, width, luma + 1);
#endif
  if (bytesPerPixel == 3)
    Luma24(src, x, width, luma + 1);
  else
    Luma32(src, x, width, luma + 1);
  luma[0] = luma[1];
  luma[width + 1] = luma[width];
}

void CEdgeDetector::Run(const BYTE* src, BYTE* dst, const DibRows& g) {
  if (g.width <= 0 || g.rows <= 0 || (g.bytesPerPixel != 3 && g.bytesPerPixel != 4)) return;
  m_avx2 = KernelUsesAvx2();
  const std::size_t lumaStride = static_cast<std::size_t>(g.width) + 2;
  if (m_luma.size() < 3 * lumaStride) m_luma.resize(3 * lumaStride);
  if (m_magnitude.size() < static_cast<std::size_t>(g.width)) m_magnitude.resize(static_cast<std::size_t>(g.width));
  BYTE* buffers[3] = {m_luma.data(), m_luma.data() + lumaStride, m_luma.data() + 2 * lumaStride};
  const std::size_t rowBytes = static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.bytesPerPixel);
  BYTE* magnitude = m_magnitude.data();

  // The rows above the first and below the last repeat them.
  BYTE* prev = buffers[0];
  LumaRow(src, g.width, g.bytesPerPixel, prev);
  BYTE* cur = prev;
  BYTE* next = cur;
  if (g.rows > 1) {
    next = buffers[1];
    LumaRow(src + g.stride, g.width, g.bytesPerPixel, next);
  }
  for (int y = 0; y < g.rows; ++y) {
    BYTE* out = dst + static_cast<std::size_t>(y) * g.stride;
    int x = 0;
#if TAVREL_KERNEL_X86
    if (m_avx2) x = SobelRowAvx2(prev + 1, cur + 1, next + 1, g.width, magnitude);
#endif
    SobelRow(prev + 1, cur + 1, next + 1, x, g.width, magnitude);
    x = 0;
#if TAVREL_KERNEL_X86
    if (m_avx2) x = g.bytesPerPixel == 3 ? Grey24Avx2(magnitude, g.width, out) : Grey32Avx2(magnitude, g.width, out);
#endif
    if (g.bytesPerPixel == 3)
      Grey24(magnitude, x, g.width, out);
    else
      Grey32(magnitude, x, g.width, out);
    if (g.stride > rowBytes) std::memset(out + rowBytes, 0, g.stride - rowBytes);

    prev = cur;
    cur = next;
    if (y + 2 < g.rows) {
      BYTE* spare = buffers[0];
      for (BYTE* b : buffers)
        if (b != prev && b != cur) spare = b;
      LumaRow(src + static_cast<std::size_t>(y + 2) * g.stride, g.width, g.bytesPerPixel, spare);
      next = spare;
    }
  }
}

}  // namespace frame
