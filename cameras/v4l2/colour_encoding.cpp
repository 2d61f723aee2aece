/*
 * Turns the colour fields of a V4L2 format into the matrix, range and hue scale a conversion
 * needs, and into text for people. ResolveEncoding first settles JPEG, grey and HSV, which return
 * early, and then fills in defaults and picks a matrix for the rest.
 */
#include "cameras/v4l2/colour_encoding.h"

#include "cameras/v4l2/pixel_format.h"

#include <linux/videodev2.h>

namespace cameras::v4l2 {

ColourEncoding ResolveEncoding(std::uint32_t fourcc, std::uint32_t width, std::uint32_t height,
                               std::uint32_t colorspace, std::uint32_t ycbcrEnc, std::uint32_t quantization) {
  ColourEncoding e;
  switch (FamilyOf(fourcc)) {
    case ColourFamily::kJpeg:
      // The matrix keeps its initial value, BT.601; the device's own fields are ignored.
      e.fullRange = true;
      return e;
    case ColourFamily::kGrey:
      e.fullRange = quantization != V4L2_QUANTIZATION_LIM_RANGE;
      return e;
    case ColourFamily::kHsv:
      // HSV formats carry their hue encoding where the Y'CbCr ones carry the matrix. V4L2
      // names no default; the kernel's test-pattern generator makes any encoding but
      // V4L2_HSV_ENC_180 (vivid's 0 before its control is first set) as _256.
      e.hue256 = ycbcrEnc != V4L2_HSV_ENC_180;
      return e;
    default:
      break;
  }
  // The order of these three steps matters: the default encoding follows from the colorspace, and
  // the default range from both. With all fields at default, 1280x720 becomes Rec. 709, then
  // BT.709, then limited range; 640x480 becomes sRGB, BT.601, limited range.
  if (colorspace == V4L2_COLORSPACE_DEFAULT) {
    // Either dimension is enough, so 960x720 counts as HD.
    const bool hd = width >= 1280 || height >= 720;
    colorspace = V4L2_MAP_COLORSPACE_DEFAULT(false, hd);
  }
  if (ycbcrEnc == V4L2_YCBCR_ENC_DEFAULT) ycbcrEnc = V4L2_MAP_YCBCR_ENC_DEFAULT(colorspace);
  if (quantization == V4L2_QUANTIZATION_DEFAULT) {
    // The false says that the data is not RGB or HSV, for which the macro would give full range.
    quantization = V4L2_MAP_QUANTIZATION_DEFAULT(false, colorspace, ycbcrEnc);
  }
  switch (ycbcrEnc) {
    case V4L2_YCBCR_ENC_709:
    case V4L2_YCBCR_ENC_XV709:
      e.matrix = YcbcrMatrix::kBt709;
      break;
    case V4L2_YCBCR_ENC_SMPTE240M:
      e.matrix = YcbcrMatrix::kBt709;
      e.approximated = true;
      break;
    case V4L2_YCBCR_ENC_BT2020:
      e.matrix = YcbcrMatrix::kBt2020;
      break;
    case V4L2_YCBCR_ENC_BT2020_CONST_LUM:
      e.matrix = YcbcrMatrix::kBt2020;
      e.approximated = true;
      break;
    default:
      e.matrix = YcbcrMatrix::kBt601;
      break;  // 601, xvYCC 601, sYCC
  }
  e.fullRange = quantization == V4L2_QUANTIZATION_FULL_RANGE;
  return e;
}

std::string DescribeHsv(const ColourEncoding& encoding) {
  return encoding.hue256 ? "HSV, hue 0-255 for 360 degrees" : "HSV, hue 0-179 in steps of 2 degrees";
}

std::string DescribeEncoding(const ColourEncoding& encoding) {
  std::string text;
  switch (encoding.matrix) {
    case YcbcrMatrix::kBt601:
      text = "BT.601";
      break;
    case YcbcrMatrix::kBt709:
      text = "BT.709";
      break;
    case YcbcrMatrix::kBt2020:
      text = "BT.2020";
      break;
  }
  text += encoding.fullRange ? ", full range" : ", limited range";
  if (encoding.approximated) {
    // The matrix alone tells the two approximations apart, as ResolveEncoding marks one encoding
    // for each. Another approximated encoding would need its own text here.
    text += encoding.matrix == YcbcrMatrix::kBt709 ? " (nearest to the device's SMPTE 240M)"
                                                   : " (nearest to the device's BT.2020 constant luminance)";
  }
  return text;
}

}  // namespace cameras::v4l2
