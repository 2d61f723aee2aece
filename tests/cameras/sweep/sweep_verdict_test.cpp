// The verdict on one mode against the thresholds, at and beyond each limit.
#include "cameras/sweep/sweep_verdict.h"

#include <gtest/gtest.h>

namespace {

using cameras::sweep::Judge;
using cameras::sweep::ModeResult;
using cameras::sweep::SweepThresholds;

// 30 fps nominal over 2.5 counted seconds: 75 frames due.
ModeResult Streamed(double fps, std::uint64_t delivered, std::uint64_t byDevice, std::uint64_t byDriver,
                    double firstFrame) {
  ModeResult r;
  r.asked = {0x56595559, 640, 480, {1, 30}, false};
  r.negotiated = r.asked;
  r.tested = true;
  r.nominalFps = 30;
  // The rate is passed in apart from the count and not worked out from it, so a case can sit
  // exactly on the rate limit: 71 frames in 2.5 s would be 28.4 fps, yet the case gives 28.5.
  r.deliveredFps = fps;
  r.delivered = delivered;
  r.droppedByDevice = byDevice;
  r.droppedByDriver = byDriver;
  // A negative time stands for no frame having arrived.
  r.firstFrameSeconds = firstFrame;
  r.seconds = 2.5;
  return r;
}

TEST(SweepVerdict, EachLimit) {
  struct Case {
    const char* name;
    ModeResult result;
    bool passes;
    const char* reason;  // a part of the reason
  };
  ModeResult adjusted = Streamed(30, 75, 0, 0, 0.1);
  adjusted.negotiated.width = 640;
  adjusted.negotiated.height = 360;
  adjusted.adjusted = true;
  // No frame arrived here or in the refused mode below, yet the reasons expected are the lost
  // device and the device's error, so both must win over "no frames arrived".
  ModeResult gone = Streamed(0, 0, 0, 0, -1);
  gone.deviceGone = true;
  ModeResult refused = Streamed(0, 0, 0, 0, -1);
  refused.error = "Invalid argument";
  // Left at its defaults, as a mode the sweep did not reach.
  ModeResult untested;
  const Case cases[] = {
      {"all good", Streamed(30, 75, 0, 0, 0.1), true, "ok"},
      // 95 % of 30 fps is 28.5.
      {"rate at the limit", Streamed(28.5, 71, 0, 0, 0.1), true, "ok"},
      {"rate under", Streamed(28.4, 71, 0, 0, 0.1), false, "delivered 28.40 of 30.00 fps (94.7 %)"},
      // 1 dropped of 100 is 1 %, 2 of 100 is 2 %.
      {"drops at the limit", Streamed(30, 99, 1, 0, 0.1), true, "ok"},
      {"drops over", Streamed(30, 98, 1, 1, 0.1), false, "dropped 2 %"},
      {"dropped a fifth", Streamed(30, 80, 0, 20, 0.1), false, "dropped 20 %"},
      {"first frame at 2 s", Streamed(30, 75, 0, 0, 2.0), true, "ok"},
      {"first frame late", Streamed(30, 75, 0, 0, 2.01), false, "first frame after 2.01 s"},
      {"no frames", Streamed(0, 0, 0, 0, -1), false, "no frames arrived"},
      {"adjusted", adjusted, false, "adjusted to YUYV 640x360"},
      {"gone", gone, false, "the device went away"},
      {"refused", refused, false, "Invalid argument"},
      {"not tested", untested, false, "not tested"},
  };
  // Taken by value, as Judge writes the verdict into the result it is given and the table is
  // const.
  for (Case c : cases) {
    Judge(&c.result, SweepThresholds{});
    EXPECT_EQ(c.result.passed, c.passes) << c.name << ": " << c.result.reason;
    EXPECT_NE(c.result.reason.find(c.reason), std::string::npos) << c.name << ": " << c.result.reason;
  }
}

TEST(SweepVerdict, ThresholdsAreTheCallersAndChecked) {
  ModeResult r = Streamed(24, 60, 0, 15, 0.1);  // 80 % of the rate, 20 % dropped
  SweepThresholds loose;
  loose.minRateShare = 0.75;
  loose.maxDropShare = 0.25;
  // 24 of 30 fps is 0.8, above 0.75, and 15 dropped of 75 is 0.2, under 0.25. The same result is
  // judged again below, so the second call must replace the passed mark and the reason of the
  // first.
  Judge(&r, loose);
  EXPECT_TRUE(r.passed) << r.reason;
  loose.maxDropShare = 0.1;
  Judge(&r, loose);
  EXPECT_FALSE(r.passed);
  EXPECT_EQ(r.reason, "dropped 20 %");

  EXPECT_EQ(ThresholdsError(SweepThresholds{}), "");
  // Each pair breaks one bound of 0 to 1 and keeps the other share valid, so the error can only
  // come from the broken one.
  for (const auto& [rate, drop] : {std::pair{1.5, 0.01}, {-0.1, 0.01}, {0.95, 1.01}, {0.95, -1.0}}) {
    EXPECT_NE(ThresholdsError(SweepThresholds{rate, drop, 2.0}), "") << rate << " " << drop;
  }
  // The first-frame limit is any time above 0 up to an hour.
  for (const double limit : {0.25, 1.0, 3600.0})
    EXPECT_EQ(ThresholdsError(SweepThresholds{0.95, 0.01, limit}), "") << limit;
  for (const double limit : {0.0, -1.0, 3600.5})
    EXPECT_NE(ThresholdsError(SweepThresholds{0.95, 0.01, limit}), "") << limit;
}

}  // namespace
