/*
 * Turns a captured frame into a bottom-up 24- or 32-bit DIB. Configure has to succeed first: it
 * checks the format, picks the colour matrix, works out the shortest valid input and sizes
 * m_scratch for the path that Convert will take. Convert then branches on the layout: some go
 * through a single libyuv call, some through bands of rows in m_scratch, and JPEG and the general
 * formats through their own decoders. The sizing in Configure and the pointer arithmetic in the
 * band methods must agree. As m_scratch is shared, one converter can handle only one frame at a
 * time.
 */
#include "cameras/v4l2/frame_convert.h"

#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace cameras::v4l2 {

namespace {

// Bytes of B G R X rows converted per step of a two-step conversion: the rows stay in the
// first-level data cache between the two steps.
constexpr int kBandBytes = 24 * 1024;
// Limits the band for narrow pictures, where 24 KB would hold a great many rows.
constexpr int kMaxBandRows = 64;

// A width of 640 gives 24576 / 2560 = 9 rows and 1920 gives 3. Above 6144 pixels the division
// yields 0, and the lower limit of 1 keeps the band loops moving. The width must not be 0, which
// Configure ensures.
int BandRows(int width) { return std::clamp(kBandBytes / (width * 4), 1, kMaxBandRows); }

bool NeedsArgbBands(SourceLayout layout) {
  // These have to be the layouts that Convert hands to toPicture. One missing here would get no
  // band buffer, and its 24-bit conversion would write past m_scratch.
  switch (layout) {
    case SourceLayout::kYuyv:
    case SourceLayout::kUyvy:
    case SourceLayout::kXrgb32:
    case SourceLayout::kRgbx32:
    case SourceLayout::kXbgr32:
    case SourceLayout::kRgb565:
    case SourceLayout::kRgb555:
    case SourceLayout::kArgb4444:
    case SourceLayout::kGrey:
      return true;
    default:
      return false;
  }
}

const libyuv::YuvConstants* ConstantsFor(const ColourEncoding& e) {
  // In libyuv's names H709 and 2020 are limited range and F709 and V2020 full range; I601 and JPEG
  // are the limited and full forms of BT.601.
  switch (e.matrix) {
    case YcbcrMatrix::kBt709:
      return e.fullRange ? &libyuv::kYuvF709Constants : &libyuv::kYuvH709Constants;
    case YcbcrMatrix::kBt2020:
      return e.fullRange ? &libyuv::kYuvV2020Constants : &libyuv::kYuv2020Constants;
    case YcbcrMatrix::kBt601:
      break;
  }
  return e.fullRange ? &libyuv::kYuvJPEGConstants : &libyuv::kYuvI601Constants;
}

// The weight of U in blue that the standard gives, and the one libyuv's constants apply:
// measured on one pixel at black with U 100 steps above neutral.
double StandardUToBlue(const ColourEncoding& e) {
  // kb is the weight of blue in luma. Limited range spreads chroma over 224 steps instead of 255,
  // hence the extra factor: BT.601 limited gives 2 * 0.886 * 255 / 224, about 2.017.
  const double kb = e.matrix == YcbcrMatrix::kBt709 ? 0.0722 : e.matrix == YcbcrMatrix::kBt2020 ? 0.0593 : 0.114;
  return 2 * (1 - kb) * (e.fullRange ? 1.0 : 255.0 / 224.0);
}

double LibyuvUToBlue(const libyuv::YuvConstants* constants, bool fullRange) {
  // With luma at black and V neutral, blue comes from U alone. U is 228, which is 100 above 128,
  // so a weight of 2.0 gives a blue byte of 200, and dividing by 100 returns the weight. Byte 0 is
  // blue in libyuv's ARGB.
  const std::uint8_t black = fullRange ? 0 : 16;
  const std::uint8_t y[2] = {black, black};
  const std::uint8_t u[1] = {228};
  const std::uint8_t v[1] = {128};
  std::uint8_t argb[8] = {};
  libyuv::I422ToARGBMatrix(y, 2, u, 1, v, 1, argb, 8, constants, 2, 1);
  return argb[0] / 100.0;
}

// Coefficients for libyuv::ARGBPolynomial that scale U by `gain` around 128 in the byte
// positions `uMask` names (bit i: byte i of each group of four) and keep the others; 0.5 is
// added because the result is truncated.
std::vector<float> UGainPolynomial(double gain, unsigned uMask) {
  // Four constants come first, then four linear factors; the square and cubic terms stay 0. With a
  // gain of 1.05 the constant is 128 - 134.4 + 0.5 = -5.9, so a neutral 128 becomes 134.4 - 5.9 =
  // 128.5 and is cut back to 128.
  std::vector<float> poly(16, 0.0F);
  for (int channel = 0; channel < 4; ++channel) {
    const bool u = ((uMask >> channel) & 1) != 0;
    poly[channel] = static_cast<float>((u ? 128 - 128 * gain : 0) + 0.5);
    poly[4 + channel] = static_cast<float>(u ? gain : 1.0);
  }
  return poly;
}

// Plane strides are rounded up because CorrectU works on groups of four bytes: 318 becomes 320.
int RoundUp4(int n) { return (n + 3) & ~3; }

// Rows of planar 4:2:2 per step of a packed 4:2:2 conversion with a matrix: the planes of a
// step (2 bytes a pixel) take half of kBandBytes, which measured best.
int I422BandRows(int width) { return std::clamp(kBandBytes / (width * 4), 1, kMaxBandRows); }

// The layouts converted through bands of three full planes (or planar 4:2:2) in m_scratch.
bool UsesPlaneBands(SourceLayout layout) {
  // Configure sizes m_scratch by this list and ViaPlaneBands has a case for each entry, so a new
  // layout must be added in both places.
  switch (layout) {
    case SourceLayout::kNv16:
    case SourceLayout::kNv61:
    case SourceLayout::kNv24:
    case SourceLayout::kNv42:
    case SourceLayout::kYuvFields:
    case SourceLayout::kRgbFields:
    case SourceLayout::kHsvFields:
      return true;
    default:
      return false;
  }
}

// A sample of `bits` bits widened to 8 by repeating its bits, so that 0 stays 0 and the
// largest value becomes 255 (as libyuv widens 4-, 5- and 6-bit samples).
std::uint8_t Widen(unsigned value, unsigned bits) {
  if (bits == 0 || bits >= 8) return static_cast<std::uint8_t>(value);
  unsigned out = 0;
  // The value is put at the top of the byte, then repeated further down until the byte is full.
  // For the 5-bit value 22 the shifts are 3 and -2: 176 | 5 = 181, close to 22 * 255 / 31.
  for (int shift = 8 - static_cast<int>(bits); shift > -static_cast<int>(bits); shift -= static_cast<int>(bits)) {
    out |= shift >= 0 ? value << shift : value >> -shift;
  }
  return static_cast<std::uint8_t>(out & 0xFF);
}

// HSV to R'G'B' in place (h becomes R', s G', v B'), for `width` samples of `rows` rows.
// The hue is 2 degrees a step, or 360/256 with `hue256`; S and V are 0..255.
void HsvToRgb(std::uint8_t* h, std::uint8_t* s, std::uint8_t* v, int stride, int width, int rows, bool hue256) {
  // The hue circle is cut into six sectors of 60 degrees, so hue is counted in sixths from here
  // on.
  const double sixthsPerStep = (hue256 ? 360.0 / 256.0 : 2.0) / 60.0;
  for (int row = 0; row < rows; ++row) {
    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(row) * stride;
    for (int x = 0; x < width; ++x) {
      // At 2 degrees a step a byte can pass the full circle: 200 means 400 degrees, or 6.67
      // sixths, and wraps to 0.67. The sector therefore stays within 0 to 5.
      const double hue = std::fmod(h[at + x] * sixthsPerStep, 6.0);
      const int sector = static_cast<int>(hue);
      const double f = hue - sector;
      const double value = v[at + x];
      const double sat = s[at + x] / 255.0;
      const double p = value * (1 - sat);
      const double q = value * (1 - sat * f);
      const double t = value * (1 - sat * (1 - f));
      // These are the values for sector 0. As an example, hue byte 60 at 2 degrees a step is 120
      // degrees; with S 255 and V 200 the result is pure green, 0, 200, 0.
      double r = value, g = t, b = p;
      switch (sector) {
        case 1:
          r = q, g = value, b = p;
          break;
        case 2:
          r = p, g = value, b = t;
          break;
        case 3:
          r = p, g = q, b = value;
          break;
        case 4:
          r = t, g = p, b = value;
          break;
        case 5:
          r = value, g = p, b = q;
          break;
        default:
          break;
      }
      // The inputs are overwritten only now, after all three samples of the pixel have been read.
      h[at + x] = static_cast<std::uint8_t>(std::lround(r));
      s[at + x] = static_cast<std::uint8_t>(std::lround(g));
      v[at + x] = static_cast<std::uint8_t>(std::lround(b));
    }
  }
}

}  // namespace

FrameConverter::FrameConverter() = default;
FrameConverter::~FrameConverter() = default;

bool FrameConverter::Configure(const SourceFormat& source, int bitCount) {
  // Cleared first, so that after a failed call Convert refuses frames and does not use the old
  // settings on a new format.
  m_configured = false;
  const SourceLayout layout = LayoutOf(source.fourcc);
  const PixelLayout* row = FindLayout(source.fourcc);
  if (layout == SourceLayout::kUnsupported || layout == SourceLayout::kGathered || (bitCount != 24 && bitCount != 32)) {
    return false;
  }
  if (source.width == 0 || source.height == 0 || source.width > kMaxSide || source.height > kMaxSide) {
    return false;
  }
  // DIB rows take a multiple of 4 bytes. At 3 bytes a pixel a row without padding needs a width
  // that is a multiple of 4, so up to 3 columns on the right are dropped: 638 becomes 636, or 1908
  // bytes. 32-bit rows always fit.
  const int outWidth = bitCount == 24 ? static_cast<int>(source.width & ~3U) : static_cast<int>(source.width);
  // A 24-bit picture less than 4 pixels wide has nothing left after cropping.
  if (outWidth == 0) return false;
  std::size_t line = 0;
  if (layout == SourceLayout::kGeneral) {
    if (!m_general) m_general = std::make_unique<GeneralConverter>();
    if (!m_general->Configure(source.fourcc, source.width, source.height, source.bytesPerLine)) {
      return false;
    }
  } else if (layout != SourceLayout::kJpeg) {
    // A line length of 0 means that rows are packed without padding. The upper limit leaves room
    // for ViaPlaneBands to double the line for 4:4:4 chroma and still fit an int, the type libyuv
    // takes strides in.
    const std::size_t shortest = MinimumLineBytes(*row, source.width);
    line = source.bytesPerLine != 0 ? source.bytesPerLine : shortest;
    if (line < shortest || line > static_cast<std::size_t>(std::numeric_limits<int>::max() / 2)) {
      return false;
    }
  }

  // The members change only once the checks have passed.
  m_source = source;
  m_layout = layout;
  m_bitCount = bitCount;
  m_outWidth = outWidth;
  m_pitch = static_cast<std::size_t>(outWidth) * static_cast<std::size_t>(bitCount / 8);
  m_line = line;
  m_yuv = ConstantsFor(source.encoding);
  m_uGain.clear();
  m_minimumInput = layout == SourceLayout::kGeneral
                       ? m_general->MinimumInputBytes()
                       : MinimumFrameBytes(*row, source.width, source.height, static_cast<std::uint32_t>(line));
  m_fields = row->fields;
  // ExtractFields runs for each pixel, so the widening is looked up in a table per component and
  // not computed there.
  for (int c = 0; c < 3; ++c) {
    for (unsigned v = 0; v < 256; ++v) m_widen[c][v] = Widen(v, m_fields.bits[c]);
  }

  m_scratch.clear();
  // Compares the blue the standard asks for with what libyuv's constants deliver. A measured 2.00
  // against 2.11 for BT.709 limited range would give a gain of about 1.056. Differences within 1
  // percent are left alone, and an empty m_uGain then tells the conversion paths to skip the extra
  // pass.
  if (row->family == ColourFamily::kYcbcr && layout != SourceLayout::kGeneral) {
    const double gain = StandardUToBlue(source.encoding) / LibyuvUToBlue(m_yuv, source.encoding.fullRange);
    if (std::fabs(gain - 1) > 0.01) {
      // NV12 holds U V U V, NV21 V U V U; the other planes that get corrected are all U.
      const unsigned mask = layout == SourceLayout::kNv12 ? 0x5U : layout == SourceLayout::kNv21 ? 0xAU : 0xFU;
      m_uGain = UGainPolynomial(gain, mask);
    }
  }
  // Rounded up, since an odd last column or row still has a chroma sample.
  const int chromaWidth = static_cast<int>((source.width + 1) / 2);
  const int chromaRows = static_cast<int>((source.height + 1) / 2);
  if (layout == SourceLayout::kGeneral) {
    // The general converter writes whole frames at full width, 3 bytes a pixel, whatever the
    // output depth; cropping and flipping follow in ConvertGeneral.
    m_scratch.resize(static_cast<std::size_t>(source.width) * source.height * 3);
  } else if (layout == SourceLayout::kJpeg) {
    if (!m_jpeg) m_jpeg = std::make_unique<JpegDecoder>();
    // A cropped JPEG frame is decoded at full width first: TurboJPEG cannot crop columns.
    if (CroppedPixels() != 0) {
      m_scratch.resize(static_cast<std::size_t>(source.width) * (bitCount / 8) * source.height);
    }
  } else if (UsesI422Bands()) {
    // Has to match the way ViaI422Bands lays out its planes: one luma plane and two chroma planes,
    // each with the same number of rows. A width of 640 needs (640 + 2 * 320) * 9 = 11520 bytes.
    const std::size_t chroma = static_cast<std::size_t>(RoundUp4((outWidth + 1) / 2));
    m_scratch.resize((outWidth + 2 * chroma) * I422BandRows(outWidth));
  } else if (UsesPlaneBands(layout)) {
    // Three planes of equal size, even for 4:2:2 where the chroma planes are only half used.
    // ViaPlaneBands finds its planes by the same product.
    m_scratch.resize(3 * static_cast<std::size_t>(RoundUp4(outWidth)) * I422BandRows(outWidth));
  } else {
    // The remaining layouts may need a band for the 24-bit step, a corrected chroma plane, or
    // neither, in which case the buffer is empty.
    std::size_t bytes = 0;
    if (bitCount == 24 && NeedsArgbBands(layout)) {
      bytes = static_cast<std::size_t>(outWidth) * 4 * BandRows(outWidth);
    }
    if (!m_uGain.empty()) {
      // A corrected copy of the chroma plane that holds U.
      const bool nv = layout == SourceLayout::kNv12 || layout == SourceLayout::kNv21;
      const bool full = layout == SourceLayout::kI444;
      // 4:2:2 and 4:4:4 have a chroma row for each picture row, the 4:2:0 layouts one for every
      // two. The NV layouts store U and V together, so their rows are twice as wide.
      const int rows = layout == SourceLayout::kI422 || full ? static_cast<int>(source.height) : chromaRows;
      const int rowBytes = full ? static_cast<int>(source.width) : chromaWidth * (nv ? 2 : 1);
      bytes = std::max(bytes, static_cast<std::size_t>(RoundUp4(rowBytes)) * static_cast<std::size_t>(rows));
    }
    m_scratch.resize(bytes);
  }
  m_configured = true;
  return true;
}

BITMAPINFOHEADER FrameConverter::Header() const {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = m_outWidth;
  header.biHeight = static_cast<LONG>(m_source.height);  // positive: bottom-up
  header.biPlanes = 1;
  header.biBitCount = static_cast<WORD>(m_bitCount);
  header.biCompression = BI_RGB;
  header.biSizeImage = static_cast<DWORD>(OutputBytes());
  return header;
}

const std::string& FrameConverter::LastError() const {
  static const std::string kNone;
  // Picks the decoder by the current layout: an m_jpeg or m_general left from an earlier Configure
  // may still exist.
  if (m_layout == SourceLayout::kGeneral && m_general) return m_general->LastError();
  return m_jpeg ? m_jpeg->LastError() : kNone;
}

ConvertResult FrameConverter::ConvertGeneral(const std::uint8_t* src, std::size_t bytes, std::uint8_t* dst) {
  switch (m_general->Convert(src, bytes, m_scratch.data())) {
    case GeneralConverter::Result::kOk:
      break;
    case GeneralConverter::Result::kShortBuffer:
      return ConvertResult::kShortBuffer;
    case GeneralConverter::Result::kUndecodable:
      return ConvertResult::kUndecodable;
  }
  // Top-down B G R rows of the full width, to the bottom-up, cropped output.
  const int h = OutputHeight();
  // The source stride covers the full width, while the copy below takes only the output width,
  // which is how the right-hand columns get cropped.
  const int rgbLine = static_cast<int>(m_source.width) * 3;
  const int pitch = static_cast<int>(m_pitch);
  // Points at the last output row. With a negative stride libyuv then walks upwards, and the top
  // row of the picture ends up at the bottom of the buffer.
  std::uint8_t* const first = dst + static_cast<std::ptrdiff_t>(h - 1) * pitch;
  if (m_bitCount == 24) {
    libyuv::CopyPlane(m_scratch.data(), rgbLine, first, -pitch, pitch, h);
  } else {
    libyuv::RGB24ToARGB(m_scratch.data(), rgbLine, first, -pitch, m_outWidth, h);
  }
  return ConvertResult::kOk;
}

template <typename ToArgb>
void FrameConverter::ViaArgbBands(const std::uint8_t* src, int srcStride, std::uint8_t* dstFirstRow, int dstStride,
                                  ToArgb toArgb) {
  // Converts a few rows to 32 bits in m_scratch, then packs them to 24 bits. At 1920 x 1080 that
  // is 360 bands of 3 rows. dstStride is negative here, so each band lands above the previous one
  // in memory.
  const int height = OutputHeight();
  const int bandStride = m_outWidth * 4;
  const int bandRows = BandRows(m_outWidth);
  for (int y = 0; y < height; y += bandRows) {
    // The last band may be shorter: 480 rows in bands of 9 end with one of 3.
    const int rows = std::min(bandRows, height - y);
    toArgb(src + static_cast<std::ptrdiff_t>(y) * srcStride, srcStride, m_scratch.data(), bandStride, m_outWidth, rows);
    libyuv::ARGBToRGB24(m_scratch.data(), bandStride, dstFirstRow + static_cast<std::ptrdiff_t>(y) * dstStride,
                        dstStride, m_outWidth, rows);
  }
}

bool FrameConverter::UsesI422Bands() const {
  // libyuv's packed 4:2:2 calls are BT.601 limited range only, and YUYV and UYVY only.
  if (m_layout == SourceLayout::kYvyu || m_layout == SourceLayout::kVyuy) return true;
  // ConstantsFor returns addresses of libyuv's own objects, so comparing pointers is enough to
  // recognise BT.601 limited range, the case the direct calls cover.
  return (m_layout == SourceLayout::kYuyv || m_layout == SourceLayout::kUyvy) && m_yuv != &libyuv::kYuvI601Constants;
}

void FrameConverter::ExtractFields(const std::uint8_t* src, int srcStride, int rows, std::uint8_t* a, std::uint8_t* b,
                                   std::uint8_t* c, int stride) const {
  const SampleFields& f = m_fields;
  const unsigned bytes = f.wordBytes;
  // One mask per component, as wide as its field. Masking keeps the index within the table and
  // strips the neighbouring fields.
  const unsigned mask[3] = {(1U << f.bits[0]) - 1, (1U << f.bits[1]) - 1, (1U << f.bits[2]) - 1};
  for (int row = 0; row < rows; ++row) {
    const std::uint8_t* px = src + static_cast<std::ptrdiff_t>(row) * srcStride;
    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(row) * stride;
    // Stops at the output width, so cropped columns are not read.
    for (int x = 0; x < m_outWidth; ++x, px += bytes) {
      // The pixel is assembled byte by byte, so neither alignment nor the host's byte order
      // matters. The bytes 12 34 (hex) become 3412 for a little-endian format and 1234 for a
      // big-endian one.
      std::uint32_t word = 0;
      for (unsigned k = 0; k < bytes; ++k)
        word |= static_cast<std::uint32_t>(px[k]) << (8 * (f.bigEndian ? bytes - 1 - k : k));
      a[at + x] = m_widen[0][(word >> f.shift[0]) & mask[0]];
      b[at + x] = m_widen[1][(word >> f.shift[1]) & mask[1]];
      c[at + x] = m_widen[2][(word >> f.shift[2]) & mask[2]];
    }
  }
}

void FrameConverter::ViaPlaneBands(const std::uint8_t* src, std::uint8_t* dstFirstRow, int dstStride) {
  const int w = m_outWidth;
  const int height = OutputHeight();
  const int line = static_cast<int>(m_line);
  const int stride = RoundUp4(w);
  // Must be the same function of the same width that Configure used, or the planes would overrun
  // m_scratch.
  const int bandRows = I422BandRows(w);
  std::uint8_t* const p0 = m_scratch.data();
  std::uint8_t* const p1 = p0 + static_cast<std::ptrdiff_t>(stride) * bandRows;
  std::uint8_t* const p2 = p1 + static_cast<std::ptrdiff_t>(stride) * bandRows;
  const bool out24 = m_bitCount == 24;
  const auto i444 = out24 ? libyuv::I444ToRGB24Matrix : libyuv::I444ToARGBMatrix;
  const auto i422 = out24 ? libyuv::I422ToRGB24Matrix : libyuv::I422ToARGBMatrix;
  // The semi-planar ones: Cb Cr pairs (Cr Cb swapped) after the luma plane, in lines as long
  // as the luma lines (4:2:2) or twice as long (4:4:4).
  const bool full = m_layout == SourceLayout::kNv24 || m_layout == SourceLayout::kNv42;
  // Swapping the targets of the split puts Cb in p1 and Cr in p2 for all four layouts. The
  // correction and the matrix call below rely on that.
  const bool swapped = m_layout == SourceLayout::kNv61 || m_layout == SourceLayout::kNv42;
  const int chromaLine = full ? 2 * line : line;
  const std::uint8_t* const chroma = src + static_cast<std::ptrdiff_t>(line) * height;
  for (int row = 0; row < height; row += bandRows) {
    const int rows = std::min(bandRows, height - row);
    const std::uint8_t* const s = src + static_cast<std::ptrdiff_t>(row) * line;
    std::uint8_t* const d = dstFirstRow + static_cast<std::ptrdiff_t>(row) * dstStride;
    switch (m_layout) {
      case SourceLayout::kNv16:
      case SourceLayout::kNv61:
      case SourceLayout::kNv24:
      case SourceLayout::kNv42:
        // The chroma rows advance together with the luma rows, as neither 4:2:2 nor 4:4:4 halves
        // them vertically.
        libyuv::SplitUVPlane(chroma + static_cast<std::ptrdiff_t>(row) * chromaLine, chromaLine, swapped ? p2 : p1,
                             stride, swapped ? p1 : p2, stride, full ? w : (w + 1) / 2, rows);
        // U is corrected in the scratch plane before the matrix is applied; the frame buffer is
        // const and is left as it came.
        if (!m_uGain.empty()) CorrectU(p1, stride, rows);
        (full ? i444 : i422)(s, line, p1, stride, p2, stride, d, dstStride, m_yuv, w, rows);
        break;
      case SourceLayout::kYuvFields:
        ExtractFields(s, line, rows, p0, p1, p2, stride);
        if (!m_uGain.empty()) CorrectU(p1, stride, rows);
        i444(p0, stride, p1, stride, p2, stride, d, dstStride, m_yuv, w, rows);
        break;
      case SourceLayout::kHsvFields:
      case SourceLayout::kRgbFields:
        ExtractFields(s, line, rows, p0, p1, p2, stride);
        // Works in place, so from here on the three planes hold R', G' and B' and both layouts
        // share the merge.
        if (m_layout == SourceLayout::kHsvFields) HsvToRgb(p0, p1, p2, stride, w, rows, m_source.encoding.hue256);
        // R', G', B' planes to B G R (libyuv's planes are named by memory order) or B G R A.
        if (out24) {
          libyuv::MergeRGBPlane(p2, stride, p1, stride, p0, stride, d, dstStride, w, rows);
        } else {
          // With no alpha plane given, libyuv fills the fourth byte as opaque.
          libyuv::MergeARGBPlane(p0, stride, p1, stride, p2, stride, nullptr, 0, d, dstStride, w, rows);
        }
        break;
      default:
        break;
    }
  }
}

void FrameConverter::CorrectU(std::uint8_t* plane, int stride, int rows) const {
  // Treats the plane as rows of 4-byte pixels, stride / 4 of them, which is why the stride must be
  // a multiple of 4. Padding bytes at the end of a row are changed as well, so the plane has to be
  // scratch memory.
  libyuv::ARGBPolynomial(plane, stride, plane, stride, m_uGain.data(), stride / 4, rows);
}

const std::uint8_t* FrameConverter::CorrectedCopy(const std::uint8_t* plane, int stride, int bytes, int rows,
                                                  std::size_t offset, int* copyStride) {
  *copyStride = RoundUp4(bytes);
  // The copy has its own rounded stride, returned through copyStride; callers must pass that one
  // on to libyuv with the copy, and not the stride of the source plane. Configure has reserved the
  // room.
  std::uint8_t* const copy = m_scratch.data() + offset;
  libyuv::CopyPlane(plane, stride, copy, *copyStride, bytes, rows);
  CorrectU(copy, *copyStride, rows);
  return copy;
}

template <typename ToPlanar>
void FrameConverter::ViaI422Bands(const std::uint8_t* src, int srcStride, std::uint8_t* dstFirstRow, int dstStride,
                                  ToPlanar toPlanar) {
  const int height = OutputHeight();
  const int chroma = RoundUp4((m_outWidth + 1) / 2);
  const int bandRows = I422BandRows(m_outWidth);
  // The planes lie one after another in m_scratch: luma, then U, then V. Each is sized for a full
  // band, so a shorter last band uses only the start of each.
  std::uint8_t* const y = m_scratch.data();
  std::uint8_t* const u = y + static_cast<std::ptrdiff_t>(m_outWidth) * bandRows;
  std::uint8_t* const v = u + static_cast<std::ptrdiff_t>(chroma) * bandRows;
  const bool out24 = m_bitCount == 24;
  for (int row = 0; row < height; row += bandRows) {
    const int rows = std::min(bandRows, height - row);
    // Splits the packed rows into planes, as the matrix calls take planar input only. Splitting
    // stops at the output width, so the crop happens here.
    toPlanar(src + static_cast<std::ptrdiff_t>(row) * srcStride, srcStride, y, m_outWidth, u, chroma, v, chroma,
             m_outWidth, rows);
    if (!m_uGain.empty()) CorrectU(u, chroma, rows);
    std::uint8_t* const dst = dstFirstRow + static_cast<std::ptrdiff_t>(row) * dstStride;
    (out24 ? libyuv::I422ToRGB24Matrix : libyuv::I422ToARGBMatrix)(y, m_outWidth, u, chroma, v, chroma, dst, dstStride,
                                                                   m_yuv, m_outWidth, rows);
  }
}

ConvertResult FrameConverter::ConvertJpeg(const std::uint8_t* src, std::size_t bytes, std::uint8_t* dst) {
  const int width = static_cast<int>(m_source.width);
  const int height = OutputHeight();
  const int bpp = m_bitCount / 8;
  // Without cropping the decoder writes straight into the output and the second pass is saved.
  if (CroppedPixels() == 0) {
    return m_jpeg->Decode(src, bytes, width, height, bpp, dst, static_cast<int>(m_pitch)) ? ConvertResult::kOk
                                                                                          : ConvertResult::kUndecodable;
  }
  const int fullPitch = width * bpp;
  if (!m_jpeg->Decode(src, bytes, width, height, bpp, m_scratch.data(), fullPitch)) {
    return ConvertResult::kUndecodable;
  }
  // Both strides are positive, so rows keep the order in which the decoder wrote them; only the
  // columns past the output width are dropped.
  libyuv::CopyPlane(m_scratch.data(), fullPitch, dst, static_cast<int>(m_pitch), static_cast<int>(m_pitch), height);
  return ConvertResult::kOk;
}

ConvertResult FrameConverter::Convert(const std::uint8_t* src, std::size_t bytes, std::uint8_t* dst) {
  if (!m_configured) return ConvertResult::kNotConfigured;
  if (src == nullptr || bytes == 0) return ConvertResult::kShortBuffer;
  // JPEG goes before the length test because the size of a compressed frame varies; the decoder
  // itself reports data it cannot use.
  if (m_layout == SourceLayout::kJpeg) return ConvertJpeg(src, bytes, dst);
  // From here on the plane offsets are computed and not checked again, so this test is what keeps
  // the reads inside the buffer.
  if (bytes < m_minimumInput) return ConvertResult::kShortBuffer;
  if (m_layout == SourceLayout::kGeneral) return ConvertGeneral(src, bytes, dst);

  const int w = m_outWidth;
  const int h = OutputHeight();
  const int line = static_cast<int>(m_line);
  // Used by the planar layouts with halved chroma, whose chroma lines are half as long as the luma
  // lines, padding included.
  const int chromaLine = line / 2;
  const int pitch = static_cast<int>(m_pitch);
  // The first source row is the top of the picture and goes to the last row of the DIB.
  std::uint8_t* const first = dst + static_cast<std::ptrdiff_t>(h - 1) * pitch;
  const int stride = -pitch;
  const bool out24 = m_bitCount == 24;
  // The second plane starts after h full luma lines, including their padding. It has meaning only
  // for layouts with more than one plane.
  const std::uint8_t* const plane1 = src + static_cast<std::ptrdiff_t>(line) * h;
  const int chromaRows = (h + 1) / 2;
  const int chromaW = (w + 1) / 2;
  const std::uint8_t* uv = plane1;  // NV12 and NV21
  int uvLine = line;
  // A converter into 32-bit ARGB writes a 32-bit picture at once and a 24-bit one through bands.
  const auto toPicture = [&](auto toArgb) {
    if (out24) {
      ViaArgbBands(src, line, first, stride, toArgb);
    } else {
      toArgb(src, line, first, stride, w, h);
    }
  };

  switch (m_layout) {
    case SourceLayout::kYuyv:
      if (UsesI422Bands()) {
        ViaI422Bands(src, line, first, stride, libyuv::YUY2ToI422);
      } else {
        toPicture(libyuv::YUY2ToARGB);
      }
      break;
    case SourceLayout::kUyvy:
      if (UsesI422Bands()) {
        ViaI422Bands(src, line, first, stride, libyuv::UYVYToI422);
      } else {
        toPicture(libyuv::UYVYToARGB);
      }
      break;
    // YVYU and VYUY are YUYV and UYVY with Cb and Cr trading places: split with the planes
    // trading places too.
    case SourceLayout::kYvyu:
      ViaI422Bands(
          src, line, first, stride,
          [](const std::uint8_t* s, int ss, std::uint8_t* y, int ys, std::uint8_t* u, int us, std::uint8_t* v, int vs,
             int width, int rows) { return libyuv::YUY2ToI422(s, ss, y, ys, v, vs, u, us, width, rows); });
      break;
    case SourceLayout::kVyuy:
      ViaI422Bands(
          src, line, first, stride,
          [](const std::uint8_t* s, int ss, std::uint8_t* y, int ys, std::uint8_t* u, int us, std::uint8_t* v, int vs,
             int width, int rows) { return libyuv::UYVYToI422(s, ss, y, ys, v, vs, u, us, width, rows); });
      break;
    case SourceLayout::kNv16:
    case SourceLayout::kNv61:
    case SourceLayout::kNv24:
    case SourceLayout::kNv42:
    case SourceLayout::kYuvFields:
    case SourceLayout::kRgbFields:
    case SourceLayout::kHsvFields:
      ViaPlaneBands(src, first, stride);
      break;
    case SourceLayout::kNv12:
      // The copy keeps U and V interleaved; the mask chosen in Configure makes the correction
      // touch the U bytes alone.
      if (!m_uGain.empty()) uv = CorrectedCopy(plane1, line, chromaW * 2, chromaRows, 0, &uvLine);
      (out24 ? libyuv::NV12ToRGB24Matrix : libyuv::NV12ToARGBMatrix)(src, line, uv, uvLine, first, stride, m_yuv, w, h);
      break;
    case SourceLayout::kNv21:
      if (!m_uGain.empty()) uv = CorrectedCopy(plane1, line, chromaW * 2, chromaRows, 0, &uvLine);
      (out24 ? libyuv::NV21ToRGB24Matrix : libyuv::NV21ToARGBMatrix)(src, line, uv, uvLine, first, stride, m_yuv, w, h);
      break;
    case SourceLayout::kI420:
    case SourceLayout::kYv12: {
      // I420 stores U before V and YV12 the reverse. At 640 x 480 with 640-byte lines the first
      // chroma plane starts at 307200 and the second 320 * 240 = 76800 bytes later, at 384000.
      const std::uint8_t* plane2 = plane1 + static_cast<std::ptrdiff_t>(chromaLine) * chromaRows;
      const std::uint8_t* u = m_layout == SourceLayout::kI420 ? plane1 : plane2;
      const std::uint8_t* v = m_layout == SourceLayout::kI420 ? plane2 : plane1;
      int uLine = chromaLine;
      if (!m_uGain.empty()) u = CorrectedCopy(u, chromaLine, chromaW, chromaRows, 0, &uLine);
      (out24 ? libyuv::I420ToRGB24Matrix : libyuv::I420ToARGBMatrix)(src, line, u, uLine, v, chromaLine, first, stride,
                                                                     m_yuv, w, h);
      break;
    }
    case SourceLayout::kI422: {
      // 4:2:2 chroma has full height, so V follows after h lines and not after chromaRows.
      const std::uint8_t* v = plane1 + static_cast<std::ptrdiff_t>(chromaLine) * h;
      const std::uint8_t* u = plane1;
      int uLine = chromaLine;
      if (!m_uGain.empty()) u = CorrectedCopy(u, chromaLine, chromaW, h, 0, &uLine);
      (out24 ? libyuv::I422ToRGB24Matrix : libyuv::I422ToARGBMatrix)(src, line, u, uLine, v, chromaLine, first, stride,
                                                                     m_yuv, w, h);
      break;
    }
    case SourceLayout::kI444: {
      const std::uint8_t* u = plane1;
      // 4:4:4 planes are all the same size, so the luma line length serves for the three of them.
      const std::uint8_t* v = plane1 + static_cast<std::ptrdiff_t>(line) * h;
      int uLine = line;
      if (!m_uGain.empty()) u = CorrectedCopy(u, line, w, h, 0, &uLine);
      (out24 ? libyuv::I444ToRGB24Matrix : libyuv::I444ToARGBMatrix)(src, line, u, uLine, v, line, first, stride, m_yuv,
                                                                     w, h);
      break;
    }
    case SourceLayout::kRgb24:  // libyuv calls R G B memory order "RAW"
      (out24 ? libyuv::RAWToRGB24 : libyuv::RAWToARGB)(src, line, first, stride, w, h);
      break;
    case SourceLayout::kBgr24:  // and B G R "RGB24"
      if (out24) {
        // The bytes are in DIB order already; the copy is still needed to turn the rows over and
        // drop cropped columns.
        libyuv::CopyPlane(src, line, first, stride, w * 3, h);
      } else {
        libyuv::RGB24ToARGB(src, line, first, stride, w, h);
      }
      break;
    case SourceLayout::kBgrx32:  // libyuv "ARGB"
      (out24 ? libyuv::ARGBToRGB24 : libyuv::ARGBCopy)(src, line, first, stride, w, h);
      break;
    case SourceLayout::kXrgb32:  // libyuv "BGRA"
      toPicture(libyuv::BGRAToARGB);
      break;
    case SourceLayout::kRgbx32:  // libyuv "ABGR"
      toPicture(libyuv::ABGRToARGB);
      break;
    case SourceLayout::kXbgr32:  // libyuv "RGBA"
      toPicture(libyuv::RGBAToARGB);
      break;
    case SourceLayout::kGrey: {
      // J400 takes grey as it is, 0 to 255, while I400 stretches limited range (16 to 235) to
      // full.
      const auto toArgb = m_source.encoding.fullRange ? libyuv::J400ToARGB : libyuv::I400ToARGB;
      toPicture(toArgb);
      break;
    }
    case SourceLayout::kRgb565:
      toPicture(libyuv::RGB565ToARGB);
      break;
    case SourceLayout::kRgb555:
      toPicture(libyuv::ARGB1555ToARGB);
      break;
    case SourceLayout::kArgb4444:
      toPicture(libyuv::ARGB4444ToARGB);
      break;
    // A configured converter does not get here: the first two layouts returned above, and
    // Configure refuses the other two.
    case SourceLayout::kJpeg:
    case SourceLayout::kGeneral:
    case SourceLayout::kGathered:
    case SourceLayout::kUnsupported:
      return ConvertResult::kNotConfigured;
  }
  return ConvertResult::kOk;
}

}  // namespace cameras::v4l2
