// The picture on the per-frame path, each call timed alternately with its peer's in one loop
// (bench/support/paired.h):
// - SetFromFrame of a 24-bit bottom-up frame into an existing 32-bit bitmap, beside libyuv's
//   conversion of the same bytes (RGB24 to ARGB with the row flip) and beside a memcpy of the
//   frame;
// - ToPackedFrame of a 1920 x 1080 32-bit bitmap, beside a memcpy of its rows, in the order a
//   bottom-up DIB takes them, into a new global memory block of the packed frame's size;
// - the copies of one shown 1920 x 1080 32-bit frame (the grab into the capture buffer, the
//   flip into the picture, the picture into the window) between frame-memory blocks, beside the
//   same copies between blocks from the heap (4 KiB pages).
// A summary of the ratios follows the table.
#include "bench/support/paired.h"
#include "frame/frame_bitmap.h"
#include "frame/packed_frame.h"
#include "platform/base/frame_memory.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/global_memory.h"
#include "platform/gdi/surface.h"

#include <benchmark/benchmark.h>
#include <libyuv/convert_argb.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

int RowBytes(int width, int bits) { return ((width * bits + 31) / 32) * 4; }

std::vector<BYTE> MakeFrame(int width, int height, int bits) {
  const std::size_t pixels = static_cast<std::size_t>(RowBytes(width, bits)) * height;
  BITMAPINFOHEADER h = MakeRgbHeader(width, height, static_cast<WORD>(bits));
  const auto* header = reinterpret_cast<const BYTE*>(&h);
  std::vector<BYTE> frame(header, header + sizeof h);
  frame.reserve(sizeof h + pixels);
  for (std::size_t i = 0; i < pixels; ++i) frame.push_back(static_cast<BYTE>(i * 131 + (i >> 9)));
  return frame;
}

const BITMAPINFOHEADER* Header(const std::vector<BYTE>& frame) {
  return reinterpret_cast<const BITMAPINFOHEADER*>(frame.data());
}

// SetFromFrame of a 24-bit frame into the picture's existing 32-bit bitmap, beside `peer`.
template <class Peer>
void SetFromFrameBeside(benchmark::State& state, const char* peerName, const char* target, Peer makePeer) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  const std::vector<BYTE> frame = MakeFrame(width, height, 24);
  CFrameBitmap picture;
  if (!picture.SetFromFrame(Header(frame))) {
    state.SkipWithError("SetFromFrame failed");
    return;
  }
  auto peer = makePeer(frame, width, height);
  const std::string name = "SetFromFrame " + std::to_string(width) + "x" + std::to_string(height) + " / " + peerName;
  bench::TimePair(
      state, name, target, [&] { benchmark::DoNotOptimize(picture.SetFromFrame(Header(frame))); }, peer);
}

// libyuv's conversion of the same bytes, with the row flip, into a buffer of the bitmap's size.
auto LibyuvPeer() {
  return [](const std::vector<BYTE>& frame, int width, int height) {
    auto out = std::make_shared<std::vector<BYTE>>(static_cast<std::size_t>(width) * 4 * height);
    return [&frame, out, width, height] {
      libyuv::RGB24ToARGB(frame.data() + sizeof(BITMAPINFOHEADER), RowBytes(width, 24), out->data(), width * 4, width,
                          -height);
    };
  };
}

// A memcpy of the frame.
auto MemcpyPeer() {
  return [](const std::vector<BYTE>& frame, int, int) {
    auto out = std::make_shared<std::vector<BYTE>>(frame.size());
    return [&frame, out] { std::memcpy(out->data(), frame.data(), frame.size()); };
  };
}

void BM_SetFromFrameBesideLibyuv(benchmark::State& state) {
  SetFromFrameBeside(state, "libyuv RGB24ToARGB+flip", "<= 1.2", LibyuvPeer());
}

void BM_SetFromFrameBesideMemcpy(benchmark::State& state) {
  SetFromFrameBeside(state, "memcpy of the frame", "", MemcpyPeer());
}

void BM_ToPackedFrameBesideMemcpy(benchmark::State& state) {
  const std::vector<BYTE> frame = MakeFrame(1920, 1080, 32);
  CFrameBitmap picture;
  if (!picture.SetFromFrame(Header(frame))) {
    state.SkipWithError("SetFromFrame failed");
    return;
  }
  // The packed frame is a new block each time, and so is the peer's, from the same allocator. A
  // bottom-up DIB of a top-down bitmap takes its rows in the other order, so the peer copies row
  // by row too: one large memcpy streams past the cache, which rows of a frame cannot.
  const int rowBytes = 1920 * 4;
  const std::size_t bytes = static_cast<std::size_t>(rowBytes) * 1080;
  std::vector<BYTE> in(bytes, 7);
  bench::TimePair(
      state, "ToPackedFrame 1920x1080 / row memcpy, new block", "<= 1.5",
      [&] {
        HGLOBAL block = picture.ToPackedFrame();
        benchmark::DoNotOptimize(block);
        GlobalFree(block);
      },
      [&] {
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, sizeof(BITMAPINFOHEADER) + bytes);
        auto* out = static_cast<BYTE*>(GlobalLock(block));
        if (out) {
          for (int y = 0; y < 1080; ++y) {
            std::memcpy(out + sizeof(BITMAPINFOHEADER) + static_cast<std::size_t>(1079 - y) * rowBytes,
                        in.data() + static_cast<std::size_t>(y) * rowBytes, rowBytes);
          }
        }
        benchmark::DoNotOptimize(out);
        GlobalUnlock(block);
        GlobalFree(block);
      });
}

// The copies of one shown frame through four blocks of `Block` (each `bytes` long): the driver's
// frame into the capture buffer, its rows flipped into the picture, the picture into the window.
template <class Block>
struct FramePath {
  explicit FramePath(std::size_t bytes) : blocks{Block(bytes), Block(bytes), Block(bytes), Block(bytes)} {
    std::memset(blocks[0].data(), 0x5a, bytes);
  }
  void Show(int rowBytes, int rows) {
    const std::size_t bytes = static_cast<std::size_t>(rowBytes) * rows;
    std::memcpy(blocks[1].data(), blocks[0].data(), bytes);
    for (int y = 0; y < rows; ++y) {
      std::memcpy(blocks[2].data() + static_cast<std::size_t>(y) * rowBytes,
                  blocks[1].data() + static_cast<std::size_t>(rows - 1 - y) * rowBytes, rowBytes);
    }
    std::memcpy(blocks[3].data(), blocks[2].data(), bytes);
    benchmark::DoNotOptimize(blocks[3].data());
  }
  Block blocks[4];
};

void BM_FramePathOnFrameMemory(benchmark::State& state) {
  // Each side's four blocks (33 MB) are more than the last-level cache, so neither finds the
  // other's bytes there: every call starts from memory, as frames 100 ms apart do.
  const int rowBytes = 1920 * 4, rows = 1080;
  const std::size_t bytes = static_cast<std::size_t>(rowBytes) * rows;
  FramePath<platform::base::FrameMemory> ours(bytes);
  FramePath<std::vector<BYTE>> peer(bytes);
  bench::TimePair(
      state, "frame copies 1920x1080x32, frame memory / heap", "< 1.0", [&] { ours.Show(rowBytes, rows); },
      [&] { peer.Show(rowBytes, rows); });
}

#define TAVREL_SIZES ->Args({640, 480})->Args({1280, 720})->Args({1920, 1080})
// Three seconds of rounds each: the memory-bound pairs at 1920 x 1080 swing with the machine's
// memory traffic, and a longer run lets two runs in a row agree within a few per cent.
#define TAVREL_PAIRED ->Unit(benchmark::kMicrosecond)->MinWarmUpTime(0.05)->MinTime(3.0)
BENCHMARK(BM_SetFromFrameBesideLibyuv) TAVREL_SIZES TAVREL_PAIRED;
BENCHMARK(BM_SetFromFrameBesideMemcpy) TAVREL_SIZES TAVREL_PAIRED;
BENCHMARK(BM_ToPackedFrameBesideMemcpy) TAVREL_PAIRED;
BENCHMARK(BM_FramePathOnFrameMemory) TAVREL_PAIRED;

}  // namespace

int main(int argc, char** argv) {
  // Blocks of a frame's size come from the heap, which is never given back, so that a new block
  // costs no fresh pages: their cost is the kernel's and swings with the machine's load.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench::PrintPairs("Frame image: time of ours / time of the peer");
  return 0;
}
