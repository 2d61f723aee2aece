// Every uncompressed format the converter takes, and the compressed ones of the general
// converter, for the fuzzers and their seeds.
#pragma once

#include "cameras/v4l2/pixel_format.h"

#include <linux/videodev2.h>

#include <cstddef>
#include <cstdint>

namespace cameras::v4l2::fuzz {

inline constexpr std::uint32_t kRawFormats[] = {
    // libyuv's
    V4L2_PIX_FMT_YUYV,
    V4L2_PIX_FMT_UYVY,
    V4L2_PIX_FMT_NV12,
    V4L2_PIX_FMT_NV21,
    V4L2_PIX_FMT_YUV420,
    V4L2_PIX_FMT_YVU420,
    V4L2_PIX_FMT_YUV422P,
    V4L2_PIX_FMT_RGB24,
    V4L2_PIX_FMT_BGR24,
    V4L2_PIX_FMT_XBGR32,
    V4L2_PIX_FMT_XRGB32,
    V4L2_PIX_FMT_RGBX32,
    V4L2_PIX_FMT_BGRX32,
    V4L2_PIX_FMT_GREY,
    V4L2_PIX_FMT_RGB565,
    V4L2_PIX_FMT_RGB555,
    V4L2_PIX_FMT_XRGB555,
    V4L2_PIX_FMT_YUV444M,  // 4:4:4 planes gathered into one buffer
    // repacked for libyuv, or taken apart by a plain loop
    V4L2_PIX_FMT_YVYU,
    V4L2_PIX_FMT_VYUY,
    V4L2_PIX_FMT_NV16,
    V4L2_PIX_FMT_NV61,
    V4L2_PIX_FMT_NV24,
    V4L2_PIX_FMT_NV42,
    V4L2_PIX_FMT_YUV24,
    V4L2_PIX_FMT_AYUV32,
    V4L2_PIX_FMT_VUYX32,
    V4L2_PIX_FMT_YUVA32,
    V4L2_PIX_FMT_YUV444,
    V4L2_PIX_FMT_YUV555,
    V4L2_PIX_FMT_YUV565,
    V4L2_PIX_FMT_ARGB444,
    V4L2_PIX_FMT_RGBX444,
    V4L2_PIX_FMT_XBGR444,
    V4L2_PIX_FMT_BGRA444,
    V4L2_PIX_FMT_RGBA555,
    V4L2_PIX_FMT_ABGR555,
    V4L2_PIX_FMT_BGRX555,
    V4L2_PIX_FMT_RGB555X,
    V4L2_PIX_FMT_RGB565X,
    V4L2_PIX_FMT_RGB332,
    V4L2_PIX_FMT_BGR666,
    V4L2_PIX_FMT_HSV24,
    V4L2_PIX_FMT_HSV32,
    // the general converter's
    V4L2_PIX_FMT_SBGGR8,
    V4L2_PIX_FMT_SGBRG8,
    V4L2_PIX_FMT_SGRBG8,
    V4L2_PIX_FMT_SRGGB8,
    V4L2_PIX_FMT_SBGGR10,
    V4L2_PIX_FMT_SGRBG10P,
    V4L2_PIX_FMT_SRGGB12,
    V4L2_PIX_FMT_SGBRG14,
    V4L2_PIX_FMT_SBGGR16,
    V4L2_PIX_FMT_Y10,
    V4L2_PIX_FMT_Y16_BE,
    V4L2_PIX_FMT_Y10BPACK,
    V4L2_PIX_FMT_Y4,
    V4L2_PIX_FMT_M420,
    V4L2_PIX_FMT_SPCA501,
    V4L2_PIX_FMT_SPCA505,
    V4L2_PIX_FMT_SPCA508,
    V4L2_PIX_FMT_CIT_YYVYUY,
    V4L2_PIX_FMT_KONICA420,
    V4L2_PIX_FMT_SN9C20X_I420,
};

inline constexpr std::uint32_t kCompressedFormats[] = {V4L2_PIX_FMT_CPIA1, V4L2_PIX_FMT_JL2005BCD, V4L2_PIX_FMT_SE401};

// The shortest line of the first plane (0 for formats without lines of their own).
inline std::size_t ShortestLine(std::uint32_t fourcc, std::uint32_t width) {
  const PixelLayout* row = FindLayout(fourcc);
  return row != nullptr ? MinimumLineBytes(*row, width) : 0;
}

}  // namespace cameras::v4l2::fuzz
