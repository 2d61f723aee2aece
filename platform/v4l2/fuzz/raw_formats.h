// Every uncompressed format the converter takes, for the fuzzer and its seeds.
#pragma once

#include <linux/videodev2.h>

#include <cstdint>

namespace platform::v4l2::fuzz {

inline constexpr std::uint32_t kRawFormats[] = {
    V4L2_PIX_FMT_YUYV,   V4L2_PIX_FMT_UYVY,   V4L2_PIX_FMT_NV12,    V4L2_PIX_FMT_NV21,
    V4L2_PIX_FMT_YUV420, V4L2_PIX_FMT_YVU420, V4L2_PIX_FMT_YUV422P, V4L2_PIX_FMT_RGB24,
    V4L2_PIX_FMT_BGR24,  V4L2_PIX_FMT_XBGR32, V4L2_PIX_FMT_XRGB32,  V4L2_PIX_FMT_RGBX32,
    V4L2_PIX_FMT_BGRX32, V4L2_PIX_FMT_GREY,
};

}  // namespace platform::v4l2::fuzz
