// `--measure` without a camera: its format option, the test pattern's report, and the exit
// status when nothing can be measured.
#include "cameras/measure/measure_run.h"
#include "cameras/v4l2/pixel_format.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using cameras::measure::MeasureFormat;
using cameras::measure::ParseMeasureFormat;

TEST(MeasureFormatOption, ParsesFourccSizeAndRate) {
  struct Case {
    const char* text;
    bool ok;
    MeasureFormat format;
  };
  const auto cc = [](const char* s) { return cameras::v4l2::FourccFromString(s); };
  const Case cases[] = {
      {"YUYV:640x480", true, {cc("YUYV"), 640, 480, 0}},
      {"MJPG:1280X720@30", true, {cc("MJPG"), 1280, 720, 30}},
      {"NV12:320x180@29.97", true, {cc("NV12"), 320, 180, 29.97}},
      {"Y16:160x120@5", true, {cc("Y16 "), 160, 120, 5}},
      {"YUYV", false, {}},
      {":640x480", false, {}},
      {"YUYVX:640x480", false, {}},
      {"YUYV:640", false, {}},
      {"YUYV:0x480", false, {}},
      {"YUYV:640x480@", false, {}},
      {"YUYV:640x480@0", false, {}},
      {"YUYV:640x480@30fps", false, {}},
      {"YUYV:640x480 ", false, {}},
  };
  for (const Case& c : cases) {
    std::string why;
    const auto parsed = ParseMeasureFormat(c.text, &why);
    ASSERT_EQ(parsed.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(*parsed, c.format) << c.text;
    } else {
      EXPECT_NE(why.find("FOURCC:WIDTHxHEIGHT"), std::string::npos) << c.text << ": " << why;
    }
  }
}

struct Captured {
  std::string out, err;
  int status = -1;
};

Captured Measure(const cameras::measure::MeasureRequest& request) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  Captured c;
  c.status = cameras::measure::RunMeasure(request, out, err);
  for (auto [file, text] : {std::pair{out, &c.out}, std::pair{err, &c.err}}) {
    std::rewind(file);
    for (int ch; (ch = std::fgetc(file)) != EOF;) text->push_back(static_cast<char>(ch));
    std::fclose(file);
  }
  return c;
}

// A number after "key": in a one-line JSON report (the first occurrence).
double JsonNumber(const std::string& json, const std::string& key) {
  const auto at = json.find("\"" + key + "\":");
  if (at == std::string::npos) return -1;
  return std::stod(json.substr(at + key.size() + 3));
}

// The pattern at 60 frames per second, measured while grabbing at the view's 10 per second:
// the report shows the pattern's rate, not the grabs'.
TEST(Measure, PatternAt60FpsIsReportedAt60WhileGrabbedAt10) {
  const Captured c = Measure({2.0, "pattern:160x120x24@60", "", true});
  EXPECT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(c.err, "");
  EXPECT_EQ(c.out.back(), '\n');
  EXPECT_EQ(c.out.find('\n'), c.out.size() - 1) << "one line";
  EXPECT_NEAR(JsonNumber(c.out, "fps"), 60, 0.5) << c.out;
  EXPECT_NEAR(JsonNumber(c.out, "frames"), 121, 3) << c.out;
  EXPECT_NEAR(JsonNumber(c.out, "shown"), 20, 3) << c.out;
  EXPECT_EQ(JsonNumber(c.out, "dropped"), 0) << c.out;
  EXPECT_EQ(JsonNumber(c.out, "nominal_fps"), 60) << c.out;
  EXPECT_NE(c.out.find("\"device\":\"Test pattern\""), std::string::npos) << c.out;

  const Captured text = Measure({0.5, "pattern", "", false});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("Format: RGB 24 bits 640 x 480 at 30 fps"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Frames delivered:"), std::string::npos) << text.out;
}

TEST(Measure, NothingToMeasureExitsWithOneAndSaysWhy) {
  const Captured missing = Measure({0.2, "/dev/tavrel-no-such-camera", "", true});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("cannot open the capture device /dev/tavrel-no-such-camera"), std::string::npos)
      << missing.err;
  EXPECT_EQ(missing.out, "");
  const Captured badPattern = Measure({0.2, "pattern:1x1x24", "", false});
  EXPECT_EQ(badPattern.status, 1);
  EXPECT_NE(badPattern.err.find("unsupported format"), std::string::npos) << badPattern.err;
  const Captured formatForPattern = Measure({0.2, "pattern", "YUYV:640x480", false});
  EXPECT_EQ(formatForPattern.status, 1);
  EXPECT_NE(formatForPattern.err.find("--format is for V4L2 devices"), std::string::npos) << formatForPattern.err;
  const Captured badFormat = Measure({0.2, "/dev/video0", "YUYV:640", false});
  EXPECT_EQ(badFormat.status, 1);
  EXPECT_NE(badFormat.err.find("--format YUYV:640"), std::string::npos) << badFormat.err;
}

}  // namespace
