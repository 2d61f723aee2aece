// The test pattern's injected faults, measured by --measure in a child process in real time:
// each figure is held against the value injected, not against the program's own arithmetic.
#include "cameras/measure/measure_run.h"
#include "tests/support/json_read_back.h"

#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Measured {
  int status = -1;
  std::string json;
  std::vector<std::vector<std::string>> frames;  // the frame log's rows, without the header
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs --measure --json --frames in a forked child; `meanwhile` runs in the parent with the
// child's process id while it measures.
Measured MeasureInChild(double seconds, const std::string& device, const std::function<void(pid_t)>& meanwhile = {}) {
  const std::string base = ::testing::TempDir() + "tavrel-faults-" + std::to_string(getpid()) + "-" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name();
  const std::string jsonPath = base + ".json";
  const std::string csvPath = base + ".csv";
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    std::FILE* out = std::fopen(jsonPath.c_str(), "w");
    cameras::measure::MeasureRequest request;
    request.seconds = seconds;
    request.device = device;
    request.json = true;
    request.framesPath = csvPath;
    const int status = out ? cameras::measure::RunMeasure(request, out, stderr) : 99;
    if (out) std::fclose(out);
    _exit(status);
  }
  Measured run;
  if (child < 0) return run;
  if (meanwhile) meanwhile(child);
  int wstatus = 0;
  waitpid(child, &wstatus, 0);
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  run.json = ReadAll(jsonPath);
  std::stringstream csv(ReadAll(csvPath));
  std::string line;
  std::getline(csv, line);  // the header
  while (std::getline(csv, line)) {
    std::vector<std::string> cells;
    std::stringstream row(line);
    for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
    run.frames.push_back(cells);
  }
  std::remove(jsonPath.c_str());
  std::remove(csvPath.c_str());
  return run;
}

using json_test::ReportNumber;

// The frame log's gaps: the skipped_before column of each row that has one.
std::vector<long> Gaps(const Measured& run) {
  std::vector<long> gaps;
  for (const auto& row : run.frames) {
    if (row.size() > 3 && !row[3].empty() && std::stol(row[3]) > 0) gaps.push_back(std::stol(row[3]));
  }
  return gaps;
}

// drop=20 at 60 fps for 20 s: each of about 1200 frames is dropped on its own with
// probability 0.2, so the share measured has a standard deviation of sqrt(0.2 * 0.8 / 1200)
// = 1.2 %: 20 +- 3 % holds 2.6 deviations either side.
TEST(PatternFaults, DropTwentyIsMeasuredAsTwentyPercent) {
  const Measured run = MeasureInChild(20, "pattern:160x120x24@60,drop=20");
  ASSERT_EQ(run.status, 0) << run.json;
  EXPECT_NEAR(ReportNumber(run.json, "drop_share"), 0.20, 0.03) << run.json;
  EXPECT_NEAR(ReportNumber(run.json, "device_fps"), 60, 0.5) << "the device's own rate is untouched";
  EXPECT_NEAR(ReportNumber(run.json, "fps"), 48, 48 * 0.05) << run.json;
  EXPECT_NEAR(static_cast<double>(run.frames.size()), 1200 * 0.8, 1200 * 0.04) << "a frame log row per frame";
}

// jitter=2 at 30 fps for 10 s: the standard deviation of 300 normal deviates is itself within
// 4 % (1 / sqrt(2 * 300)) of 2 ms, so 2 +- 0.3 ms holds more than 3.5 of its deviations. The
// interval between two frames carries the jitter of both: a normal spread of 2 * sqrt(2) ms
// about the nominal 33.33 ms, so its 95th percentile lies 1.645 of those above it and its 99th
// 2.326.
TEST(PatternFaults, JitterTwoIsMeasuredAsTwoMillisecondsAroundTheNominalInterval) {
  const Measured run = MeasureInChild(10, "pattern:160x120x24@30,jitter=2");
  ASSERT_EQ(run.status, 0) << run.json;
  EXPECT_NEAR(ReportNumber(run.json, "jitter_ms"), 2.0, 0.3) << run.json;
  const double nominal = 1000.0 / 30;
  const double spread = 2 * std::sqrt(2.0);
  EXPECT_NEAR(ReportNumber(run.json, "p50", "interval_percentiles_ms"), nominal, 0.6) << run.json;
  EXPECT_NEAR(ReportNumber(run.json, "p95", "interval_percentiles_ms"), nominal + 1.645 * spread, 1.2) << run.json;
  EXPECT_NEAR(ReportNumber(run.json, "p99", "interval_percentiles_ms"), nominal + 2.326 * spread, 2.0) << run.json;
  EXPECT_LE(ReportNumber(run.json, "dropped"), 3) << "jitter alone drops nothing";
}

// stall=500@3 at 30 fps for 4.5 s: one stall, from 3.0 to 3.5 s, misses the 15 frames due in
// it: one gap of 15 frames, 16 frame intervals (533 ms) between the frames either side.
TEST(PatternFaults, AStallIsOneGapOfItsLength) {
  const Measured run = MeasureInChild(4.5, "pattern:160x120x24@30,stall=500@3");
  ASSERT_EQ(run.status, 0) << run.json;
  // A loaded machine may make the producer late now and then (a few frames at most); the
  // stall is the one gap of ten frames or more.
  std::vector<long> big;
  for (const long g : Gaps(run)) {
    if (g >= 10) big.push_back(g);
  }
  ASSERT_EQ(big.size(), 1u) << run.json;
  EXPECT_NEAR(static_cast<double>(big[0]), 15, 1);
  EXPECT_NEAR(ReportNumber(run.json, "longest_gap_frames"), 15, 1) << run.json;
  EXPECT_NEAR(ReportNumber(run.json, "longest_gap_ms"), 16 * 1000.0 / 30, 20) << run.json;
  EXPECT_LT(ReportNumber(run.json, "max", "interval_percentiles_ms"), 1000.0 / 30 * 1.6)
      << "no interval across the stall";
}

// The whole process stopped for 2 s during a 6 s run at 60 fps: a gap of about 120 frames,
// not 120 frames delivered.
TEST(PatternFaults, AStoppedProcessShowsAsAGapOfTheFramesItMissed) {
  const Measured run = MeasureInChild(6, "pattern:160x120x24@60", [](pid_t child) {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    kill(child, SIGSTOP);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    kill(child, SIGCONT);
  });
  ASSERT_EQ(run.status, 0) << run.json;
  const std::vector<long> gaps = Gaps(run);
  long longest = 0;
  for (const long g : gaps) longest = std::max(longest, g);
  EXPECT_NEAR(static_cast<double>(longest), 120, 8) << run.json;
  EXPECT_NEAR(ReportNumber(run.json, "frames"), 6 * 60 - 120, 12) << run.json;
  EXPECT_GE(ReportNumber(run.json, "dropped"), 112) << run.json;
  EXPECT_LT(ReportNumber(run.json, "max", "interval_percentiles_ms"), 1000.0 / 60 * 2.5)
      << "no interval across the stop";
}

}  // namespace
