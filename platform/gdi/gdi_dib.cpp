// DIB conversions (CreateDIBitmap, SetDIBits, GetDIBits) and block copies between surfaces.
//
// Every path goes through one plane conversion: source rows in one pixel format to destination
// rows in another, optionally reading the source bottom-up (a negative height), which is how
// bottom-up DIBs meet top-down bitmaps. The common pairs use libyuv's vectorised converters;
// the rest decode each row to 32-bit B, G, R, A and encode it again.
#include "platform/gdi/gdi.h"

#include "platform/base/diagnostics.h"
#include "platform/gdi/gdi_internal.h"

#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace platform::gdi::detail;
using platform::gdi::Surface;

namespace {

enum class Fmt { I1, I4, I8, X555, X565, B24, B32 };

bool Indexed(Fmt f) { return f == Fmt::I1 || f == Fmt::I4 || f == Fmt::I8; }

int BytesPerPixel(Fmt f) {
  switch (f) {
    case Fmt::X555:
    case Fmt::X565:
      return 2;
    case Fmt::B24:
      return 3;
    case Fmt::B32:
      return 4;
    default:
      return 0;
  }
}

Fmt SurfaceFormat(int bitsPerPixel) {
  return bitsPerPixel == 32 ? Fmt::B32 : bitsPerPixel == 24 ? Fmt::B24 : Fmt::X565;
}

using ColorTable = std::array<std::uint32_t, 256>;  // B, G, R, A as one little-endian word

constexpr std::uint32_t Pack(int r, int g, int b) {
  return 0xFF000000u | (static_cast<std::uint32_t>(r) << 16) | (static_cast<std::uint32_t>(g) << 8) |
         static_cast<std::uint32_t>(b);
}

// The colour tables GetDIBits hands out for 1, 4 and 8 bits: black and white; the 16 standard
// colours; a 6 x 6 x 6 colour cube followed by 40 greys.
const ColorTable& FixedPalette(Fmt f) {
  static const ColorTable mono = [] {
    ColorTable p{};
    p.fill(Pack(0, 0, 0));
    p[1] = Pack(255, 255, 255);
    return p;
  }();
  static const ColorTable sixteen = [] {
    ColorTable p{};
    p.fill(Pack(0, 0, 0));
    const int table[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                              {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                              {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                              {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    for (int i = 0; i < 16; ++i) p[i] = Pack(table[i][0], table[i][1], table[i][2]);
    return p;
  }();
  static const ColorTable cube = [] {
    ColorTable p{};
    for (int i = 0; i < 216; ++i) p[i] = Pack(i / 36 * 51, i / 6 % 6 * 51, i % 6 * 51);
    for (int k = 0; k < 40; ++k) {
      const int v = (k + 1) * 255 / 41;
      p[216 + k] = Pack(v, v, v);
    }
    return p;
  }();
  return f == Fmt::I1 ? mono : f == Fmt::I4 ? sixteen : cube;
}

int Distance(std::uint32_t a, int r, int g, int b) {
  const int dr = static_cast<int>((a >> 16) & 0xFF) - r;
  const int dg = static_cast<int>((a >> 8) & 0xFF) - g;
  const int db = static_cast<int>(a & 0xFF) - b;
  return dr * dr + dg * dg + db * db;
}

BYTE Quantize(Fmt f, std::uint32_t bgra) {
  const int r = static_cast<int>((bgra >> 16) & 0xFF), g = static_cast<int>((bgra >> 8) & 0xFF),
            b = static_cast<int>(bgra & 0xFF);
  if (f == Fmt::I1) return (r * 299 + g * 587 + b * 114) / 1000 >= 128 ? 1 : 0;
  const ColorTable& p = FixedPalette(f);
  if (f == Fmt::I4) {
    int best = 0;
    for (int i = 1; i < 16; ++i) {
      if (Distance(p[i], r, g, b) < Distance(p[best], r, g, b)) best = i;
    }
    return static_cast<BYTE>(best);
  }
  const int cubeIndex = (r + 25) / 51 * 36 + (g + 25) / 51 * 6 + (b + 25) / 51;
  const int grey = std::clamp(((r + g + b) / 3 * 41 + 127) / 255 - 1, 0, 39);
  const int greyIndex = 216 + grey;
  return static_cast<BYTE>(Distance(p[greyIndex], r, g, b) < Distance(p[cubeIndex], r, g, b) ? greyIndex : cubeIndex);
}

int Expand5(int v) { return (v << 3) | (v >> 2); }

void DecodeRow(Fmt f, const BYTE* src, const ColorTable& palette, std::uint32_t* out, int width) {
  switch (f) {
    case Fmt::I1:
      for (int x = 0; x < width; ++x) out[x] = palette[(src[x >> 3] >> (7 - (x & 7))) & 1];
      break;
    case Fmt::I4:
      for (int x = 0; x < width; ++x) out[x] = palette[(src[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF];
      break;
    case Fmt::I8:
      for (int x = 0; x < width; ++x) out[x] = palette[src[x]];
      break;
    case Fmt::X555:
      for (int x = 0; x < width; ++x) {
        const int v = src[2 * x] | (src[2 * x + 1] << 8);
        out[x] = Pack(Expand5((v >> 10) & 31), Expand5((v >> 5) & 31), Expand5(v & 31));
      }
      break;
    case Fmt::X565:
      libyuv::RGB565ToARGB(src, 0, reinterpret_cast<uint8_t*>(out), 0, width, 1);
      break;
    case Fmt::B24:
      libyuv::RGB24ToARGB(src, 0, reinterpret_cast<uint8_t*>(out), 0, width, 1);
      break;
    case Fmt::B32:
      std::memcpy(out, src, static_cast<std::size_t>(width) * 4);
      break;
  }
}

void EncodeRow(Fmt f, const std::uint32_t* in, BYTE* dst, int width) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(in);
  switch (f) {
    case Fmt::I1:
      std::memset(dst, 0, static_cast<std::size_t>((width + 7) / 8));
      for (int x = 0; x < width; ++x)
        dst[x >> 3] = static_cast<BYTE>(dst[x >> 3] | (Quantize(f, in[x]) << (7 - (x & 7))));
      break;
    case Fmt::I4:
      std::memset(dst, 0, static_cast<std::size_t>((width + 1) / 2));
      for (int x = 0; x < width; ++x)
        dst[x >> 1] = static_cast<BYTE>(dst[x >> 1] | (Quantize(f, in[x]) << ((x & 1) ? 0 : 4)));
      break;
    case Fmt::I8:
      for (int x = 0; x < width; ++x) dst[x] = Quantize(f, in[x]);
      break;
    case Fmt::X555:
      for (int x = 0; x < width; ++x) {
        const std::uint32_t p = in[x];
        const int v = static_cast<int>((((p >> 19) & 31) << 10) | (((p >> 11) & 31) << 5) | ((p >> 3) & 31));
        dst[2 * x] = static_cast<BYTE>(v & 0xFF);
        dst[2 * x + 1] = static_cast<BYTE>(v >> 8);
      }
      break;
    case Fmt::X565:
      libyuv::ARGBToRGB565(bytes, 0, dst, 0, width, 1);
      break;
    case Fmt::B24:
      libyuv::ARGBToRGB24(bytes, 0, dst, 0, width, 1);
      break;
    case Fmt::B32:
      std::memcpy(dst, in, static_cast<std::size_t>(width) * 4);
      break;
  }
}

// Copies |height| rows of `rowBytes` (a negative height reads the source from its last row).
// Row by row with the C library's memcpy, which handles any alignment at full speed (a packed
// frame's rows sit 40 bytes into its block; string-move copies slow down badly there).
void CopyRows(const BYTE* src, int srcStride, BYTE* dst, int dstStride, int rowBytes, int height) {
  const int rows = height < 0 ? -height : height;
  if (height > 0 && srcStride == rowBytes && dstStride == rowBytes) {
    std::memcpy(dst, src, static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(rows));
    return;
  }
  for (int i = 0; i < rows; ++i) {
    const BYTE* from = src + static_cast<std::ptrdiff_t>(height < 0 ? rows - 1 - i : i) * srcStride;
    std::memcpy(dst + static_cast<std::ptrdiff_t>(i) * dstStride, from, static_cast<std::size_t>(rowBytes));
  }
}

// Copies |height| rows of `width` 32-bit pixels and sets each pixel's fourth byte on the way, in
// one pass (a negative height reads the source from its last row). What a window shows is
// opaque; copying first and then setting the byte would walk the whole block twice.
void CopyRowsOpaque(const BYTE* src, int srcStride, BYTE* dst, int dstStride, int width, int height) {
  const int rows = height < 0 ? -height : height;
  for (int i = 0; i < rows; ++i) {
    const BYTE* from = src + static_cast<std::ptrdiff_t>(height < 0 ? rows - 1 - i : i) * srcStride;
    BYTE* to = dst + static_cast<std::ptrdiff_t>(i) * dstStride;
    int x = 0;
#if defined(__SSE2__)
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; x + 16 <= width; x += 16) {
      const auto* s = reinterpret_cast<const __m128i*>(from + 4 * x);
      auto* d = reinterpret_cast<__m128i*>(to + 4 * x);
      const __m128i a = _mm_loadu_si128(s);
      const __m128i b = _mm_loadu_si128(s + 1);
      const __m128i c = _mm_loadu_si128(s + 2);
      const __m128i e = _mm_loadu_si128(s + 3);
      _mm_storeu_si128(d, _mm_or_si128(a, alpha));
      _mm_storeu_si128(d + 1, _mm_or_si128(b, alpha));
      _mm_storeu_si128(d + 2, _mm_or_si128(c, alpha));
      _mm_storeu_si128(d + 3, _mm_or_si128(e, alpha));
    }
#endif
    for (; x < width; ++x) {
      std::uint32_t p;
      std::memcpy(&p, from + 4 * x, 4);
      p |= 0xFF000000u;
      std::memcpy(to + 4 * x, &p, 4);
    }
  }
}

// Converts `width` pixels of |height| rows. A negative height reads the source rows from the
// last to the first (so the first destination row gets the last source row). With `opaque`, a
// 32-bit destination gets its fourth byte set: in the same pass for a 32-bit source; the other
// converters to 32 bits set it themselves.
void ConvertPlane(Fmt from, const BYTE* src, int srcStride, const ColorTable& palette, Fmt to, BYTE* dst, int dstStride,
                  int width, int height, bool opaque) {
  if (width <= 0 || height == 0) return;
  const int rows = height < 0 ? -height : height;
  if (opaque && from == Fmt::B32 && to == Fmt::B32) {
    CopyRowsOpaque(src, srcStride, dst, dstStride, width, height);
  } else if (from == to && !Indexed(from)) {
    CopyRows(src, srcStride, dst, dstStride, width * BytesPerPixel(from), height);
  } else if (from == Fmt::B24 && to == Fmt::B32) {
    libyuv::RGB24ToARGB(src, srcStride, dst, dstStride, width, height);
  } else if (from == Fmt::B32 && to == Fmt::B24) {
    libyuv::ARGBToRGB24(src, srcStride, dst, dstStride, width, height);
  } else if (from == Fmt::B32 && to == Fmt::X565) {
    libyuv::ARGBToRGB565(src, srcStride, dst, dstStride, width, height);
  } else if (from == Fmt::X565 && to == Fmt::B32) {
    libyuv::RGB565ToARGB(src, srcStride, dst, dstStride, width, height);
  } else {
    std::vector<std::uint32_t> row(static_cast<std::size_t>(width));
    for (int i = 0; i < rows; ++i) {
      const int s = height < 0 ? rows - 1 - i : i;
      DecodeRow(from, src + static_cast<std::ptrdiff_t>(s) * srcStride, palette, row.data(), width);
      EncodeRow(to, row.data(), dst + static_cast<std::ptrdiff_t>(i) * dstStride, width);
    }
  }
}

// A DIB's layout as its BITMAPINFO describes it.
struct Dib {
  Fmt format = Fmt::B32;
  int bitsPerPixel = 0;
  int width = 0;
  int height = 0;  // rows, positive
  bool topDown = false;
  int stride = 0;
  ColorTable palette{};
};

// Checks a DIB description; `readColors` takes the colour table in (for a source DIB).
bool ParseDib(const BITMAPINFO* info, UINT usage, bool readColors, Dib& dib) {
  if (!info) return false;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > 124) {
    platform::base::ReportOnce("dib-size",
                               "DIB refused: the header size is not that of a BITMAPINFOHEADER or a later one");
    return false;
  }
  if (h.biCompression != BI_RGB) {
    platform::base::ReportOnce("dib-compression", "DIB refused: only uncompressed BI_RGB DIBs are supported");
    return false;
  }
  switch (h.biBitCount) {
    case 1:
      dib.format = Fmt::I1;
      break;
    case 4:
      dib.format = Fmt::I4;
      break;
    case 8:
      dib.format = Fmt::I8;
      break;
    case 16:
      dib.format = Fmt::X555;
      break;
    case 24:
      dib.format = Fmt::B24;
      break;
    case 32:
      dib.format = Fmt::B32;
      break;
    default:
      platform::base::ReportOnce("dib-bits", "DIB refused: bits per pixel must be 1, 4, 8, 16, 24 or 32");
      return false;
  }
  constexpr LONG kMaxSide = 1 << 15;
  if (h.biWidth <= 0 || h.biWidth > kMaxSide || h.biHeight == 0 || h.biHeight > kMaxSide || h.biHeight < -kMaxSide) {
    platform::base::ReportOnce("dib-dimensions", "DIB refused: width or height out of range");
    return false;
  }
  if (Indexed(dib.format) && usage != DIB_RGB_COLORS) {
    platform::base::ReportOnce("dib-usage", "DIB refused: only DIB_RGB_COLORS colour tables are supported");
    return false;
  }
  dib.bitsPerPixel = h.biBitCount;
  dib.width = h.biWidth;
  dib.topDown = h.biHeight < 0;
  dib.height = dib.topDown ? -h.biHeight : h.biHeight;
  dib.stride = RowBytes(dib.width, dib.bitsPerPixel);
  if (readColors && Indexed(dib.format)) {
    const DWORD maxColors = DWORD{1} << dib.bitsPerPixel;
    const DWORD colors = h.biClrUsed != 0 ? std::min(h.biClrUsed, maxColors) : maxColors;
    const auto* table = reinterpret_cast<const BYTE*>(info) + h.biSize;
    dib.palette.fill(Pack(0, 0, 0));
    for (DWORD i = 0; i < colors; ++i) {
      RGBQUAD q;
      std::memcpy(&q, table + 4 * i, sizeof q);
      dib.palette[i] = Pack(q.rgbRed, q.rgbGreen, q.rgbBlue);
    }
  }
  return true;
}

void WriteColorTable(BITMAPINFO* info, const Dib& dib) {
  if (!Indexed(dib.format)) return;
  const ColorTable& p = FixedPalette(dib.format);
  auto* table = reinterpret_cast<BYTE*>(info) + info->bmiHeader.biSize;
  for (int i = 0; i < (1 << dib.bitsPerPixel); ++i) {
    const RGBQUAD q{static_cast<BYTE>(p[i] & 0xFF), static_cast<BYTE>((p[i] >> 8) & 0xFF),
                    static_cast<BYTE>((p[i] >> 16) & 0xFF), 0};
    std::memcpy(table + 4 * i, &q, sizeof q);
  }
}

bool DcAcceptable(HDC dc) { return dc == nullptr || FindDC(dc) != nullptr; }

// The scan lines [start, end) of a DIB operation that land on rows of a bitmap `rows` high,
// with the bitmap row the first of them goes to (top-down) or comes from.
struct ScanBlock {
  UINT end = 0;
  int firstRow = 0;  // the topmost bitmap row of the block
  int height = 0;    // for ConvertPlane: negative when scan order runs bottom-up
};

ScanBlock MapScans(UINT start, UINT lines, bool topDown, int rows) {
  ScanBlock block;
  const UINT end = std::min<UINT>(start + lines, static_cast<UINT>(rows));
  if (end <= start) return block;
  block.end = end;
  const int count = static_cast<int>(end - start);
  if (topDown) {
    block.firstRow = static_cast<int>(start);
    block.height = count;
  } else {
    block.firstRow = rows - static_cast<int>(end);
    block.height = -count;
  }
  return block;
}

}  // namespace

namespace platform::gdi::detail {

void CopyBlock(const Surface& source, int sourceX, int sourceY, const Surface& dest, int x, int y, int width,
               int height, bool opaque) {
  const Fmt from = SurfaceFormat(source.bitsPerPixel);
  const Fmt to = SurfaceFormat(dest.bitsPerPixel);
  const int fromBytes = BytesPerPixel(from);
  const BYTE* src = source.bits + static_cast<std::ptrdiff_t>(sourceY) * source.stride + sourceX * fromBytes;
  int srcStride = source.stride;
  std::vector<BYTE> copy;
  if (source.bits == dest.bits) {  // the same pixels: take the source block aside first
    const int rowBytes = width * fromBytes;
    copy.resize(static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(height));
    libyuv::CopyPlane(src, srcStride, copy.data(), rowBytes, rowBytes, height);
    src = copy.data();
    srcStride = rowBytes;
  }
  BYTE* dst = dest.bits + static_cast<std::ptrdiff_t>(y) * dest.stride + x * BytesPerPixel(to);
  static const ColorTable none{};
  ConvertPlane(from, src, srcStride, none, to, dst, dest.stride, width, height, opaque);
}

}  // namespace platform::gdi::detail

int SetDIBits(HDC dc, HBITMAP handle, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
  Bitmap* bitmap = FindBitmap(handle);
  if (!bitmap || bitmap->bitsPerPixel < 16 || !bits || !DcAcceptable(dc)) return 0;
  Dib dib;
  if (!ParseDib(info, usage, true, dib)) return 0;
  if (start >= static_cast<UINT>(dib.height)) return 0;
  lines = std::min(lines, static_cast<UINT>(dib.height) - start);
  const ScanBlock block = MapScans(start, lines, dib.topDown, bitmap->height);
  if (block.height == 0) return 0;
  const int width = std::min(dib.width, bitmap->width);
  bitmap->BeforeWrite();
  BYTE* dst = bitmap->Bits() + static_cast<std::ptrdiff_t>(block.firstRow) * bitmap->stride;
  ConvertPlane(dib.format, static_cast<const BYTE*>(bits), dib.stride, dib.palette, SurfaceFormat(bitmap->bitsPerPixel),
               dst, bitmap->stride, width, block.height, false);
  return static_cast<int>(block.end - start);
}

HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info,
                       UINT usage) {
  if (!header || !DcAcceptable(dc)) return nullptr;
  if (header->biHeight == INT32_MIN) return nullptr;
  const int height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
  HBITMAP bitmap = NewBitmap(header->biWidth, height, ScreenBitsPerPixel());
  if (!bitmap) return nullptr;
  if (init & CBM_INIT) {
    const bool ok = info && bits && SetDIBits(dc, bitmap, 0, static_cast<UINT>(height), bits, info, usage) > 0;
    if (!ok) {
      DeleteObject(bitmap);
      return nullptr;
    }
  }
  return bitmap;
}

int GetDIBits(HDC dc, HBITMAP handle, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage) {
  Bitmap* bitmap = FindBitmap(handle);
  if (!bitmap || !info || !DcAcceptable(dc)) return 0;
  BITMAPINFOHEADER& h = info->bmiHeader;
  if (!bits) {
    if (h.biSize < sizeof(BITMAPINFOHEADER)) return 0;
    if (h.biBitCount == 0) {  // describe the bitmap's own format
      h.biWidth = bitmap->width;
      h.biHeight = bitmap->height;
      h.biPlanes = 1;
      h.biBitCount = static_cast<WORD>(bitmap->bitsPerPixel);
      h.biCompression = BI_RGB;
      h.biSizeImage = static_cast<DWORD>(bitmap->stride) * static_cast<DWORD>(bitmap->height);
      h.biClrUsed = 0;
      h.biClrImportant = 0;
      return bitmap->height;
    }
    Dib dib;
    if (!ParseDib(info, usage, false, dib)) return 0;
    h.biSizeImage = static_cast<DWORD>(dib.stride) * static_cast<DWORD>(dib.height);
    WriteColorTable(info, dib);
    return dib.height;
  }
  if (bitmap->bitsPerPixel < 16) return 0;
  Dib dib;
  if (!ParseDib(info, usage, false, dib)) return 0;
  if (start >= static_cast<UINT>(dib.height)) return 0;
  lines = std::min(lines, static_cast<UINT>(dib.height) - start);
  auto* out = static_cast<BYTE*>(bits);
  const ScanBlock block = MapScans(start, lines, dib.topDown, bitmap->height);
  if (block.height == 0) return 0;
  if (dib.width > bitmap->width || block.end < start + lines) {
    std::memset(out, 0, static_cast<std::size_t>(dib.stride) * lines);  // parts no bitmap pixel reaches
  }
  const int width = std::min(dib.width, bitmap->width);
  const BYTE* src = bitmap->Bits() + static_cast<std::ptrdiff_t>(block.firstRow) * bitmap->stride;
  static const ColorTable none{};
  // With the source block read in the same order, scan line `start` lands at the start of `out`.
  ConvertPlane(SurfaceFormat(bitmap->bitsPerPixel), src, bitmap->stride, none, dib.format, out, dib.stride, width,
               block.height, false);
  const int usedBytes = (dib.width * dib.bitsPerPixel + 7) / 8;
  if (usedBytes < dib.stride) {  // row padding reads as zero
    for (UINT i = 0; i < lines; ++i) {
      std::memset(out + static_cast<std::size_t>(dib.stride) * i + usedBytes, 0,
                  static_cast<std::size_t>(dib.stride - usedBytes));
    }
  }
  WriteColorTable(info, dib);
  return static_cast<int>(block.end - start);
}
