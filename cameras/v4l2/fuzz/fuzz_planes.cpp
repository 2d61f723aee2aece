// Fuzzes multi-planar buffers: planes of any length (short, exact, long) and line lengths
// the device may give, wrong ones included. Gathering must succeed exactly when every plane
// holds its lines, and the gathered frame must convert.
#include "cameras/v4l2/frame_convert.h"
#include "cameras/v4l2/plane_gather.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

using namespace cameras::v4l2;

namespace {

constexpr std::uint32_t kFormats[] = {
    V4L2_PIX_FMT_NV12M,   V4L2_PIX_FMT_NV21M,   V4L2_PIX_FMT_NV16M,   V4L2_PIX_FMT_NV61M,   V4L2_PIX_FMT_YUV420M,
    V4L2_PIX_FMT_YVU420M, V4L2_PIX_FMT_YUV422M, V4L2_PIX_FMT_YVU422M, V4L2_PIX_FMT_YUV444M, V4L2_PIX_FMT_YVU444M};

// Input: format, width, height, depth, then per plane (3) a line adjustment and a length
// adjustment (signed bytes), then the planes' bytes one after the other.
struct Header {
  std::uint8_t format, width, height, depth;
  std::int8_t line[3];
  std::int8_t length[3];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Header h{};
  if (size < sizeof h) return 0;
  std::memcpy(&h, data, sizeof h);
  const std::uint32_t fourcc = kFormats[h.format % std::size(kFormats)];
  const std::uint32_t width = h.width % 64 + 1;
  const std::uint32_t height = h.height % 64 + 1;
  const unsigned planeCount = fourcc == V4L2_PIX_FMT_NV12M || fourcc == V4L2_PIX_FMT_NV21M ||
                                      fourcc == V4L2_PIX_FMT_NV16M || fourcc == V4L2_PIX_FMT_NV61M
                                  ? 2
                                  : 3;
  // Lines around the packed length of each plane: some too short, which must be refused.
  const bool semi = planeCount == 2;
  const bool full = fourcc == V4L2_PIX_FMT_YUV444M || fourcc == V4L2_PIX_FMT_YVU444M;
  std::vector<std::uint32_t> lines;
  for (unsigned i = 0; i < planeCount; ++i) {
    const int packed = i == 0 || full ? static_cast<int>(width) : static_cast<int>((width + 1) / 2 * (semi ? 2 : 1));
    lines.push_back(static_cast<std::uint32_t>(std::max(0, packed + h.line[i] % 8)));
  }
  PlaneGather gather;
  if (!gather.Configure(fourcc, width, height, lines)) return 0;

  // Each plane in a buffer of exactly its length, around the length it must have.
  const std::uint8_t* next = data + sizeof h;
  std::size_t left = size - sizeof h;
  std::vector<std::vector<std::uint8_t>> planes;
  std::vector<PlaneGather::Plane> views;
  bool enough = true;
  for (unsigned i = 0; i < planeCount; ++i) {
    const std::size_t need = gather.MinimumPlaneBytes(i);
    const long want = static_cast<long>(need) + h.length[i] % 4;
    const std::size_t bytes = std::min<std::size_t>(left, static_cast<std::size_t>(std::max(0L, want)));
    planes.emplace_back(next, next + bytes);
    next += bytes;
    left -= bytes;
    enough = enough && bytes >= need;
  }
  for (const auto& p : planes) views.push_back({p.empty() ? nullptr : p.data(), p.size()});
  std::vector<std::uint8_t> gathered(gather.GatheredBytes());
  const bool ok = gather.Gather(views.data(), planeCount, gathered.data());
  if (ok != enough) __builtin_trap();
  if (!ok) return 0;

  FrameConverter converter;
  if (!converter.Configure({gather.Equivalent(), width, height, gather.Line(), {}}, (h.depth & 1) ? 32 : 24)) {
    return 0;  // a size the conversion does not take (too narrow, or odd for NV16)
  }
  std::vector<std::uint8_t> dib(converter.OutputBytes());
  if (converter.Convert(gathered.data(), gathered.size(), dib.data()) != ConvertResult::kOk) {
    __builtin_trap();  // a whole gathered frame always converts
  }
  return 0;
}
