// The Y'CbCr encoding of a camera's frames: matrix and range, from the negotiated format.
//
// A V4L2 format carries `colorspace`, `ycbcr_enc` and `quantization`; each may be left at
// "default", and V4L2 defines what the defaults stand for. ResolveEncoding applies those
// rules:
//   - colorspace DEFAULT: Rec. 709 for HD sizes (1280 wide or 720 high and more), sRGB below;
//   - Y'CbCr encoding DEFAULT: BT.709 for Rec. 709 and DCI-P3, BT.2020 for BT.2020, SMPTE
//     240M for SMPTE 240M, else BT.601;
//   - quantization DEFAULT: full range for the JPEG colorspace, else limited range.
// The conversions have matrices for BT.601, BT.709 and BT.2020 (libyuv's): xvYCC 601 and
// 709 use BT.601 and BT.709, BT.2020 constant luminance and SMPTE 240M use the nearest
// (BT.2020, BT.709) and say so in their description.
//
// (M)JPEG frames are always BT.601 full range, as JPEG (JFIF) defines them. GREY frames are
// full range unless the device says limited: it has no chroma, so only the range matters.
// HSV frames have no matrix; their hue encoding comes in the field of the Y'CbCr encoding.
#pragma once

#include <cstdint>
#include <string>

namespace cameras::v4l2 {

enum class YcbcrMatrix { kBt601, kBt709, kBt2020 };

struct ColourEncoding {
  YcbcrMatrix matrix = YcbcrMatrix::kBt601;
  bool fullRange = false;
  // The device's encoding has no matrix of its own here and `matrix` is the nearest.
  bool approximated = false;
  // HSV formats: the hue in 180 steps of two degrees (V4L2_HSV_ENC_180), else in 256 steps
  // for the circle (V4L2_HSV_ENC_256, and a device's unset 0, as the kernel's
  // test-pattern generator makes it).
  bool hue256 = false;

  friend bool operator==(const ColourEncoding&, const ColourEncoding&) = default;
};

// The encoding frames of `fourcc` at `width` x `height` use, from the format's fields.
ColourEncoding ResolveEncoding(std::uint32_t fourcc, std::uint32_t width, std::uint32_t height,
                               std::uint32_t colorspace, std::uint32_t ycbcrEnc, std::uint32_t quantization);

// "BT.709, limited range"; approximated ones add "(nearest to the device's SMPTE 240M)".
std::string DescribeEncoding(const ColourEncoding& encoding);
// "HSV, hue 0-179 in steps of 2 degrees" or "HSV, hue 0-255 for 360 degrees".
std::string DescribeHsv(const ColourEncoding& encoding);

}  // namespace cameras::v4l2
