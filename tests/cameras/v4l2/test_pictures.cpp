/*
 * Makes the block pictures, converts single colours between R'G'B', Y'CbCr and HSV, and lays
 * pictures out as raw V4L2 buffers or JPEG data. EncodeFrame picks a layout from the fourcc, takes
 * each pixel from the picture, converts it with ToYcbcr where the format needs that, and stores
 * the bytes through a Writer, which also records where the pixel data ends. The inverse and HSV
 * conversions are separate from that path and work on one colour at a time. Nothing is kept
 * between calls.
 */
#include "tests/cameras/v4l2/test_pictures.h"

#include <linux/videodev2.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tavrel_test {

namespace {

// Bytes that no pixel writes keep this value. A pixel byte can happen to equal it, so the marker
// alone does not tell padding from data.
constexpr std::uint8_t kPadding = 0xEE;

// Rounds first and limits afterwards, before narrowing: 255.5 becomes 256 and then 255, where a
// bare cast of 256 would wrap to 0. The bounds are long because lround returns long and std::clamp
// needs one type.
std::uint8_t Clamp(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

using Yuv = Ycbcr;

// A buffer that starts out as all padding and is filled by offset, in whatever order suits the
// format. Finish moves the bytes out, so it is the last call on a Writer.
class Writer {
 public:
  explicit Writer(std::size_t size) : m_bytes(size, kPadding) {}
  // An offset beyond the buffer throws std::out_of_range instead of writing outside it.
  void Put(std::size_t offset, std::uint8_t value) {
    m_bytes.at(offset) = value;
    m_end = std::max(m_end, offset + 1);
  }
  EncodedFrame Finish(std::uint32_t line) { return {std::move(m_bytes), m_end, line}; }

 private:
  std::vector<std::uint8_t> m_bytes;
  // One past the highest offset written so far. It is a maximum because planar formats alternate
  // between planes, so the latest write need not be the furthest.
  std::size_t m_end = 0;
};

}  // namespace

Ycbcr ToYcbcr(Rgb c, const YcbcrEquations& eq) {
  const double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
  const double ey = eq.kr * r + (1 - eq.kr - eq.kb) * g + eq.kb * b;
  const double eb = (b - ey) / (2 * (1 - eq.kb));
  const double er = (r - ey) / (2 * (1 - eq.kr));
  // Full range needs the upper limit: pure red gives 128 + 127.5 = 255.5, which rounds to 256 and
  // is stored as 255.
  if (eq.fullRange) return {Clamp(255 * ey), Clamp(128 + 255 * eb), Clamp(128 + 255 * er)};
  return {Clamp(16 + 219 * ey), Clamp(128 + 224 * eb), Clamp(128 + 224 * er)};
}

// Red and blue follow directly from their differences; green comes last because it is what remains
// of the luma once both are known. Rounding to 8 bits makes the round trip inexact: {81, 90, 240}
// returns as {254, 0, 0}, not 255.
Rgb FromYcbcr(Ycbcr c, const YcbcrEquations& eq) {
  const double ey = eq.fullRange ? c.y / 255.0 : (c.y - 16) / 219.0;
  const double eb = (c.u - 128) / (eq.fullRange ? 255.0 : 224.0);
  const double er = (c.v - 128) / (eq.fullRange ? 255.0 : 224.0);
  const double r = ey + 2 * (1 - eq.kr) * er;
  const double b = ey + 2 * (1 - eq.kb) * eb;
  const double g = (ey - eq.kr * r - eq.kb * b) / (1 - eq.kr - eq.kb);
  return {Clamp(255 * r), Clamp(255 * g), Clamp(255 * b)};
}

int Widened(int sample, int bits) {
  if (bits >= 8) return sample;
  int out = 0;
  // The first copy of the sample sits at the top of the byte and each further one `bits` lower,
  // the last cut off at the bottom. For 5 bits the shifts are 3 and -2, so 22 becomes 176 | 5 =
  // 181. `bits` must be at least 1, or the shift would not move.
  for (int shift = 8 - bits; shift > -bits; shift -= bits) out |= shift >= 0 ? sample << shift : sample >> -shift;
  return out & 0xFF;
}

Hsv ToHsv(Rgb c, bool hue256) {
  const double r = c.r, g = c.g, b = c.b;
  const double max = std::max({r, g, b}), min = std::min({r, g, b});
  const double delta = max - min;
  double degrees = 0;
  // Grey has no hue; it stays 0, which also avoids dividing by a zero spread.
  if (delta > 0) {
    if (max == r) {
      // Adding 6 keeps reds that lean to blue from going negative: {200, 0, 100} gives -0.5 + 6 =
      // 5.5, or 330 degrees.
      degrees = 60 * std::fmod((g - b) / delta + 6, 6.0);
    } else if (max == g) {
      degrees = 60 * ((b - r) / delta + 2);
    } else {
      degrees = 60 * ((r - g) / delta + 4);
    }
  }
  const int steps = hue256 ? 256 : 180;
  // A hue just below the full circle can round up to `steps`, so the remainder brings it back to
  // 0: 359.9 degrees in 180 steps rounds to 180.
  const int hue = static_cast<int>(std::lround(degrees * steps / 360.0)) % steps;
  return {hue, max > 0 ? static_cast<int>(std::lround(255 * delta / max)) : 0, static_cast<int>(max)};
}

Rgb FromHsv(Hsv c, bool hue256) {
  // Worked through for {60, 204, 200} in 2-degree steps: 120 degrees, chroma 160, sector 2, x = 0,
  // and 40 added to all three samples, which gives {40, 200, 40}.
  const double degrees = c.h * (hue256 ? 360.0 / 256 : 2.0);
  const double v = c.v, chroma = v * c.s / 255.0;
  const double sixths = std::fmod(degrees / 60, 6.0);
  // The middle sample rises from 0 to the chroma across one sixth of the circle and falls back
  // across the next.
  const double x = chroma * (1 - std::fabs(std::fmod(sixths, 2.0) - 1));
  double r = 0, g = 0, b = 0;
  if (sixths < 1) {
    r = chroma, g = x;
  } else if (sixths < 2) {
    r = x, g = chroma;
  } else if (sixths < 3) {
    g = chroma, b = x;
  } else if (sixths < 4) {
    g = x, b = chroma;
  } else if (sixths < 5) {
    r = x, b = chroma;
  } else {
    r = chroma, b = x;
  }
  const double m = v - chroma;
  return {Clamp(r + m), Clamp(g + m), Clamp(b + m)};
}

Picture MakeBlockPicture(int width, int height, bool grey) {
  static const Rgb kPalette[] = {{200, 40, 40},  {40, 200, 40},  {40, 40, 200},  {230, 230, 230}, {20, 20, 20},
                                 {128, 64, 192}, {240, 220, 30}, {90, 160, 150}, {170, 110, 60},  {60, 60, 60}};
  Picture p{width, height, {}};
  p.pixels.resize(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Blocks are numbered row by row. Rounding the width up counts the half block at the end of
      // an odd row, so numbers do not repeat between rows.
      const int block = (y / 2) * ((width + 1) / 2) + x / 2;
      // Blocks side by side are 3 apart in a palette of 10, so they differ in colour.
      Rgb c = kPalette[(block * 3 + y / 2) % std::size(kPalette)];
      if (grey) {
        // The factor is odd, so the first 256 blocks all get different levels: 10, 47, 84 and so
        // on, wrapping to 13 at block 7.
        const auto level = static_cast<std::uint8_t>((block * 37 + 10) % 256);
        c = {level, level, level};
      }
      p.pixels[static_cast<std::size_t>(y) * width + x] = c;
    }
  }
  return p;
}

EncodedFrame EncodeFrame(std::uint32_t fourcc, const Picture& pic, std::uint32_t bytesPerLine, bool limitedGrey,
                         const YcbcrEquations& eq) {
  const std::size_t w = pic.width;
  const std::size_t h = pic.height;
  // Chroma sizes round up, so an odd last column or row still has a sample: 5 pixels need 3.
  const std::size_t cw = (w + 1) / 2;
  const std::size_t ch = (h + 1) / 2;
  // A given length is used unchecked and must hold a full row, or rows overlap. With subsampled
  // chroma and an odd width that means the rounded-up size: a 5-pixel NV12 row needs 6 bytes, so
  // the default of 5 is too short.
  auto lineOf = [&](std::size_t bpp) { return bytesPerLine != 0 ? bytesPerLine : w * bpp; };

  // Packed RGB formats: byte order of each pixel, as letters of "RGBX".
  const char* order = nullptr;
  // The strings give the order in memory, which the format names do not follow: ABGR32 starts with
  // blue, and BGRA32 with the unused byte.
  switch (fourcc) {
    case V4L2_PIX_FMT_RGB24:
      order = "RGB";
      break;
    case V4L2_PIX_FMT_BGR24:
      order = "BGR";
      break;
    case V4L2_PIX_FMT_BGR32:
    case V4L2_PIX_FMT_ABGR32:
    case V4L2_PIX_FMT_XBGR32:
      order = "BGRX";
      break;
    case V4L2_PIX_FMT_RGB32:
    case V4L2_PIX_FMT_ARGB32:
    case V4L2_PIX_FMT_XRGB32:
      order = "XRGB";
      break;
    case V4L2_PIX_FMT_RGBA32:
    case V4L2_PIX_FMT_RGBX32:
      order = "RGBX";
      break;
    case V4L2_PIX_FMT_BGRA32:
    case V4L2_PIX_FMT_BGRX32:
      order = "XBGR";
      break;
    default:
      break;
  }
  if (order != nullptr) {
    const std::size_t bpp = std::char_traits<char>::length(order);
    const std::size_t line = lineOf(bpp);
    Writer out(line * h);
    for (std::size_t y = 0; y < h; ++y) {
      for (std::size_t x = 0; x < w; ++x) {
        const Rgb c = pic.At(static_cast<int>(x), static_cast<int>(y));
        for (std::size_t i = 0; i < bpp; ++i) {
          const char k = order[i];
          // The unused byte gets a fixed value of its own and counts as pixel data, not as
          // padding.
          out.Put(y * line + x * bpp + i, k == 'R' ? c.r : k == 'G' ? c.g : k == 'B' ? c.b : 0x5A);
        }
      }
    }
    return out.Finish(static_cast<std::uint32_t>(line));
  }

  if (fourcc == V4L2_PIX_FMT_RGB565 || fourcc == V4L2_PIX_FMT_RGB555 || fourcc == V4L2_PIX_FMT_XRGB555) {
    // Little-endian words: R5 G6 B5, or X1 R5 G5 B5 (X written as 1).
    const bool is565 = fourcc == V4L2_PIX_FMT_RGB565;
    const std::size_t line = lineOf(2);
    Writer out(line * h);
    for (std::size_t y = 0; y < h; ++y) {
      for (std::size_t x = 0; x < w; ++x) {
        const Rgb c = pic.At(static_cast<int>(x), static_cast<int>(y));
        // Low bits are dropped, not rounded. {200, 40, 40} becomes 25, 10, 5 in RGB565, the word
        // 0xC945, stored as 45 C9.
        const unsigned word = is565 ? (c.r >> 3) << 11 | (c.g >> 2) << 5 | c.b >> 3
                                    : 0x8000U | (c.r >> 3) << 10 | (c.g >> 3) << 5 | c.b >> 3;
        out.Put(y * line + 2 * x, static_cast<std::uint8_t>(word & 0xFF));
        out.Put(y * line + 2 * x + 1, static_cast<std::uint8_t>(word >> 8));
      }
    }
    return out.Finish(static_cast<std::uint32_t>(line));
  }

  // Coordinates past the edge repeat the last column or row, which supplies the missing partner
  // when YUYV or UYVY pairs up an odd width.
  auto yuvAt = [&](std::size_t x, std::size_t y) {
    return ToYcbcr(pic.At(static_cast<int>(std::min(x, w - 1)), static_cast<int>(std::min(y, h - 1))), eq);
  };
  switch (fourcc) {
    case V4L2_PIX_FMT_GREY: {
      const std::size_t line = lineOf(1);
      Writer out(line * h);
      for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
          // Only green is read, so the picture should be a grey one, where all three samples are
          // equal.
          const std::uint8_t level = pic.At(static_cast<int>(x), static_cast<int>(y)).g;
          out.Put(y * line + x, limitedGrey ? Clamp(16 + level * 219.0 / 255.0) : level);
        }
      }
      return out.Finish(static_cast<std::uint32_t>(line));
    }
    case V4L2_PIX_FMT_YUYV:
    case V4L2_PIX_FMT_UYVY: {
      const std::size_t line = lineOf(2);
      Writer out(line * h);
      const bool yFirst = fourcc == V4L2_PIX_FMT_YUYV;
      for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; x += 2) {
          // Chroma is taken from the left pixel without averaging; the pair lies in one 2x2 block
          // and has one colour.
          const Yuv a = yuvAt(x, y);
          const Yuv b = yuvAt(x + 1, y);
          const std::size_t o = y * line + x * 2;
          const std::uint8_t seq[4] = {yFirst ? a.y : a.u, yFirst ? a.u : a.y, yFirst ? b.y : a.v, yFirst ? a.v : b.y};
          for (std::size_t i = 0; i < 4; ++i) out.Put(o + i, seq[i]);
        }
      }
      return out.Finish(static_cast<std::uint32_t>(line));
    }
    case V4L2_PIX_FMT_NV12:
    case V4L2_PIX_FMT_NV21: {
      const std::size_t line = lineOf(1);
      Writer out(line * h + line * ch);
      for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) out.Put(y * line + x, yuvAt(x, y).y);
      const bool uFirst = fourcc == V4L2_PIX_FMT_NV12;
      for (std::size_t y = 0; y < ch; ++y) {
        for (std::size_t x = 0; x < cw; ++x) {
          const Yuv c = yuvAt(2 * x, 2 * y);
          // The interleaved chroma plane follows all luma lines, padding included, and has the
          // same line length, as each sample pair covers two pixels.
          const std::size_t o = line * h + y * line + 2 * x;
          out.Put(o, uFirst ? c.u : c.v);
          out.Put(o + 1, uFirst ? c.v : c.u);
        }
      }
      return out.Finish(static_cast<std::uint32_t>(line));
    }
    case V4L2_PIX_FMT_YUV420:
    case V4L2_PIX_FMT_YVU420:
    case V4L2_PIX_FMT_YUV422P: {
      const std::size_t line = lineOf(1);
      const std::size_t cline = line / 2;
      const bool is422 = fourcc == V4L2_PIX_FMT_YUV422P;
      const std::size_t crows = is422 ? h : ch;
      Writer out(line * h + 2 * cline * crows);
      for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) out.Put(y * line + x, yuvAt(x, y).y);
      const bool uFirst = fourcc != V4L2_PIX_FMT_YVU420;
      const std::size_t first = line * h;
      // For an unpadded 4x4 picture the chroma planes start at 16 and 20 in 4:2:0, and at 16 and
      // 24 in 4:2:2, which keeps every chroma row.
      const std::size_t second = first + cline * crows;
      for (std::size_t y = 0; y < crows; ++y) {
        for (std::size_t x = 0; x < cw; ++x) {
          const Yuv c = yuvAt(2 * x, is422 ? y : 2 * y);
          out.Put((uFirst ? first : second) + y * cline + x, c.u);
          out.Put((uFirst ? second : first) + y * cline + x, c.v);
        }
      }
      return out.Finish(static_cast<std::uint32_t>(line));
    }
    case V4L2_PIX_FMT_YUV444M: {  // three full planes in one buffer
      const std::size_t line = lineOf(1);
      Writer out(3 * line * h);
      for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
          const Yuv c = yuvAt(x, y);
          out.Put(y * line + x, c.y);
          out.Put(line * h + y * line + x, c.u);
          out.Put(2 * line * h + y * line + x, c.v);
        }
      }
      return out.Finish(static_cast<std::uint32_t>(line));
    }
    default:
      throw std::invalid_argument("no encoder for this format");
  }
}

std::vector<std::uint8_t> EncodeJpeg(const Picture& pic, int quality) {
  std::vector<std::uint8_t> rgb;
  for (const Rgb& c : pic.pixels) rgb.insert(rgb.end(), {c.r, c.g, c.b});
  tjhandle tj = tjInitCompress();
  // Starting from a null pointer lets tjCompress2 allocate the output, which therefore has to be
  // released with tjFree after it has been copied into the vector.
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  // The 0 after the width is the row pitch and means tightly packed rows, as the loop above builds
  // them.
  if (tjCompress2(tj, rgb.data(), pic.width, 0, pic.height, TJPF_RGB, &jpeg, &size, TJSAMP_444, quality, 0) != 0) {
    tjDestroy(tj);
    throw std::runtime_error("tjCompress2 failed");
  }
  std::vector<std::uint8_t> out(jpeg, jpeg + size);
  tjFree(jpeg);
  tjDestroy(tj);
  return out;
}

}  // namespace tavrel_test
