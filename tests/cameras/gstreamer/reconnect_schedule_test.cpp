// The reconnection schedule of a lost network source, on a clock of the test's own.
#include "cameras/gstreamer/reconnect_schedule.h"

#include <gtest/gtest.h>

#include <vector>

namespace cameras::gstreamer {
namespace {

constexpr std::int64_t kSecond = 1'000'000'000;

// The times (seconds after the loss) at which attempts fall due, asking every 0.1 s for 200 s.
std::vector<double> AttemptTimes(ReconnectSchedule& schedule, std::int64_t lostNs) {
  std::vector<double> times;
  for (std::int64_t t = lostNs; t <= lostNs + 200 * kSecond; t += kSecond / 10) {
    if (schedule.Due(t)) times.push_back(static_cast<double>(t - lostNs) / kSecond);
  }
  return times;
}

TEST(ReconnectSchedule, WaitsOneTwoFourUpToThirtySecondsBetweenAttempts) {
  ReconnectSchedule schedule;
  EXPECT_FALSE(schedule.Due(5 * kSecond));  // nothing lost, nothing due
  schedule.Lost(5 * kSecond);
  // Waits 1, 2, 4, 8, 16, then 30 s each: attempts at 1, 3, 7, 15, 31, 61, 91, 121, ...
  const std::vector<double> expected = {1, 3, 7, 15, 31, 61, 91, 121, 151, 181};
  const std::vector<double> got = AttemptTimes(schedule, 5 * kSecond);
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-9) << i;
  EXPECT_EQ(schedule.Attempts(), 10);
  EXPECT_EQ(schedule.WaitNs(), 30 * kSecond);
}

TEST(ReconnectSchedule, StreamingAgainStartsOverAndStopsTheAttempts) {
  ReconnectSchedule schedule;
  schedule.Lost(0);
  for (std::int64_t t = 0; t <= 20 * kSecond; t += kSecond / 10) schedule.Due(t);
  EXPECT_GT(schedule.WaitNs(), kSecond);
  schedule.Streaming();
  EXPECT_FALSE(schedule.Waiting());
  EXPECT_FALSE(schedule.Due(100 * kSecond));
  EXPECT_EQ(schedule.Attempts(), 0);
  // Lost again: the first wait again, not the one it had reached.
  schedule.Lost(200 * kSecond);
  EXPECT_FALSE(schedule.Due(200 * kSecond + kSecond - 1));
  EXPECT_TRUE(schedule.Due(201 * kSecond));
  EXPECT_EQ(schedule.NextNs(), 203 * kSecond);
}

TEST(ReconnectSchedule, RunsOnAShorterScaleForTests) {
  // A late caller: the next wait counts from the attempt as made, not as due.
  ReconnectSchedule schedule(100'000'000, 400'000'000);
  schedule.Lost(0);
  EXPECT_TRUE(schedule.Due(150'000'000));
  EXPECT_EQ(schedule.NextNs(), 350'000'000);
  EXPECT_TRUE(schedule.Due(350'000'000));
  EXPECT_TRUE(schedule.Due(750'000'000));
  EXPECT_EQ(schedule.NextNs(), 1'150'000'000);  // capped at 0.4 s
}

}  // namespace
}  // namespace cameras::gstreamer
