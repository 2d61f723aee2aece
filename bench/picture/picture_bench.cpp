// The picture figures (histograms, clipping, sharpness, colour balance and temporal noise) of
// one shown 1920 x 1080 frame beside a plain copy (memcpy) of the same frame, timed alternately
// call by call. The frames are a still scene with a little noise, so that the noise window is
// full and its per-pixel deviations are computed on every call (the most work a frame can
// cost), and a moving one. The figures must cost at most 1 ms of CPU a frame: the summary
// prints the time of ours beside the ratio.
#include "bench/support/paired.h"
#include "cameras/statistics/picture_analysis.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using cameras::statistics::PictureAnalysis;
using cameras::statistics::PictureFrame;
using cameras::statistics::PictureRegion;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Eight frames of gradients and sharp block edges: still with noise, or with a moving square.
std::vector<std::vector<std::uint8_t>> MakeFrames(int bits, bool moving, std::ptrdiff_t stride) {
  std::vector<std::vector<std::uint8_t>> frames;
  std::mt19937 random(5);
  std::normal_distribution<double> noise(0, 2.0);
  const int bytesPerPixel = bits / 8;
  for (int n = 0; n < PictureAnalysis::kNoiseFrames; ++n) {
    std::vector<std::uint8_t> f(static_cast<std::size_t>(stride * kHeight), 0);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        std::uint8_t* p = f.data() + y * stride + x * bytesPerPixel;
        const bool square = moving && x >= 100 + 80 * n && x < 500 + 80 * n && y >= 200 && y < 600;
        const int wobble = static_cast<int>(noise(random));
        p[0] = static_cast<std::uint8_t>(std::clamp(x * 255 / kWidth + wobble, 0, 255));
        p[1] = static_cast<std::uint8_t>(std::clamp((((x / 64) + (y / 64)) % 2 ? 200 : 40) + wobble, 0, 255));
        p[2] = static_cast<std::uint8_t>(square ? 250 : std::clamp(y * 255 / kHeight + wobble, 0, 255));
      }
    }
    frames.push_back(std::move(f));
  }
  return frames;
}

void BM_PictureVsCopy(benchmark::State& state) {
  const int bits = static_cast<int>(state.range(0));
  const bool moving = state.range(1) != 0;
  const auto region = static_cast<PictureRegion>(state.range(2));
  const std::ptrdiff_t stride = ((kWidth * bits + 31) / 32) * 4;
  const auto frames = MakeFrames(bits, moving, stride);
  std::vector<std::uint8_t> copy(frames[0].size());
  PictureAnalysis analysis;
  analysis.SetRegion(region);
  std::size_t next = 0;
  // The window is filled first, so that the still scene is still from the first timed call on.
  for (const auto& f : frames) analysis.Analyse({f.data(), kWidth, kHeight, bits, stride, true});
  const std::string name = "picture figures 1920x1080x" + std::to_string(bits) + (moving ? " moving" : " still") +
                           ", " + cameras::statistics::RegionName(region) + " / memcpy";
  std::size_t copyNext = 0;
  bench::TimePair(
      state, name, "ours <= 1000 us",
      [&] {
        const auto& f = frames[next++ % frames.size()];
        analysis.Analyse({f.data(), kWidth, kHeight, bits, stride, true});
        benchmark::DoNotOptimize(analysis.Figures().tenengrad);
      },
      [&] {
        const auto& f = frames[copyNext++ % frames.size()];
        std::memcpy(copy.data(), f.data(), f.size());
        benchmark::DoNotOptimize(copy.data());
      });
  state.counters["still"] = analysis.Figures().still ? 1 : 0;
}

}  // namespace

BENCHMARK(BM_PictureVsCopy)
    ->Args({24, 0, static_cast<int>(PictureRegion::kWhole)})
    ->Args({24, 0, static_cast<int>(PictureRegion::kCentreHalf)})
    ->Args({24, 1, static_cast<int>(PictureRegion::kWhole)})
    ->Args({32, 0, static_cast<int>(PictureRegion::kWhole)})
    ->Args({32, 0, static_cast<int>(PictureRegion::kCentreTenth)})
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench::PrintPairs("Picture figures: time of ours / time of a plain copy of the frame");
  return 0;
}
