// Frames of the multi-planar formats (NV12M, YUV420M, ...), whose planes come in buffers of
// their own, gathered into one buffer laid out as the single-plane format they match.
//
// The gathered frame has no line padding: lines of the width rounded up to even bytes per
// sample row (chroma planes of the planar formats half of that), so that the conversions
// of the single-plane format take it as it is. 4:4:4 (YUV444M, YVU444M), which has no
// single-plane format, is gathered as three planes of the width and converted as YUV444M in
// one buffer. Every plane is checked against the lines it
// must hold (its own line length, as the device set it) before anything is copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cameras::v4l2 {

// The single-plane format whose layout a multi-planar one has, or 0 when there is none
// (also for formats that are not multi-planar).
std::uint32_t SinglePlaneEquivalent(std::uint32_t fourcc);

class PlaneGather {
 public:
  struct Plane {
    const std::uint8_t* data = nullptr;
    std::size_t bytes = 0;
  };

  // Prepares frames of `fourcc` (a multi-planar format) with the line lengths the device
  // gave for each plane. False for another format, a zero size, a plane count that does not
  // match the format, or lines too short for the pixels.
  bool Configure(std::uint32_t fourcc, std::uint32_t width, std::uint32_t height,
                 const std::vector<std::uint32_t>& planeLines);

  std::uint32_t Equivalent() const { return m_equivalent; }
  // The gathered frame's first-plane line length, and its size in bytes.
  std::uint32_t Line() const { return m_line; }
  std::size_t GatheredBytes() const { return m_gathered; }
  // Bytes plane `i` must hold.
  std::size_t MinimumPlaneBytes(unsigned i) const;

  // Copies the planes into `dst` (GatheredBytes()). False, writing nothing, when there are
  // fewer planes than the format has or one of them is short.
  bool Gather(const Plane* planes, unsigned count, std::uint8_t* dst) const;

 private:
  struct Part {
    std::size_t srcLine = 0;   // the device's line length for this plane
    std::size_t rowBytes = 0;  // bytes of samples in one row
    std::size_t rows = 0;
    std::size_t dstOffset = 0;
    std::size_t dstLine = 0;
  };
  std::uint32_t m_equivalent = 0;
  std::uint32_t m_line = 0;
  std::size_t m_gathered = 0;
  std::vector<Part> m_parts;  // in the device's plane order
};

}  // namespace cameras::v4l2
