// `--measure` without a camera: its format option, the test pattern's report, and the exit
// status when nothing can be measured.
#include "cameras/measure/measure_run.h"
#include "cameras/v4l2/pixel_format.h"
#include "tests/support/json_read_back.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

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

// The report read back as a JSON object; an empty object when it is not one line of JSON.
QJsonObject Json(const std::string& line) {
  if (line.empty() || line.back() != '\n' || line.find('\n') != line.size() - 1) return {};
  return json_test::ParseObject(line);
}

using json_test::Text;

// SIGTERM or SIGINT ends a run early: the report of what was measured is still written, the
// status is 128 + the signal, and the handlers the process had come back after the run.
TEST(Measure, ASignalEndsTheRunEarlyWithItsReport) {
  struct sigaction beforeInt {};
  struct sigaction beforeTerm {};
  sigaction(SIGINT, nullptr, &beforeInt);
  sigaction(SIGTERM, nullptr, &beforeTerm);
  for (const int signal : {SIGTERM, SIGINT}) {
    const auto start = std::chrono::steady_clock::now();
    std::thread stopper([signal] {
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
      kill(getpid(), signal);
    });
    const Captured c = Measure({30, "pattern:160x120x24@30", "", true, ""});
    stopper.join();
    EXPECT_EQ(c.status, 128 + signal) << c.err;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "the run went on";
    const QJsonObject report = Json(c.out);
    EXPECT_GT(report["frames"].toDouble(), 0) << c.out;
    struct sigaction afterInt {};
    struct sigaction afterTerm {};
    sigaction(SIGINT, nullptr, &afterInt);
    sigaction(SIGTERM, nullptr, &afterTerm);
    EXPECT_EQ(afterInt.sa_handler, beforeInt.sa_handler) << "the run left its SIGINT handler behind";
    EXPECT_EQ(afterTerm.sa_handler, beforeTerm.sa_handler) << "the run left its SIGTERM handler behind";
  }
}

// The pattern at 60 frames per second, measured while grabbing at the view's 10 per second:
// the report shows the pattern's rate, not the grabs'.
TEST(Measure, PatternAt60FpsIsReportedAt60WhileGrabbedAt10) {
  const Captured c = Measure({2.0, "pattern:160x120x24@60", "", true, ""});
  EXPECT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(c.err, "");
  const QJsonObject r = Json(c.out);
  ASSERT_FALSE(r.isEmpty()) << "one line of JSON: " << c.out;
  EXPECT_EQ(r["schema"].toInt(), 1) << c.out;
  EXPECT_EQ(Text(r["state"]), "streaming");
  EXPECT_NEAR(r["seconds"].toDouble(), 2.0, 0.2);
  ASSERT_EQ(r["formats"].toArray().size(), 1) << c.out;
  const QJsonObject f = r["formats"].toArray()[0].toObject();
  // The pattern streams on a thread of its own: on a loaded machine it may wake late now and
  // then and skip a frame time, as a camera would. The device rate counts those too.
  EXPECT_NEAR(f["device_fps"].toDouble(), 60, 0.5) << c.out;
  EXPECT_NEAR(r["fps"].toDouble(), 60, 4) << c.out;
  EXPECT_NEAR(f["fps"].toDouble(), 60, 4) << c.out;
  EXPECT_NEAR(r["frames"].toDouble(), 120, 8) << c.out;
  EXPECT_NEAR(f["shown"].toDouble(), 20, 3) << c.out;
  EXPECT_LE(r["dropped"].toInt(-1), 8) << c.out;
  EXPECT_GE(r["dropped"].toInt(-1), 0) << c.out;
  EXPECT_LT(r["drop_share"].toDouble(-1), 0.07) << c.out;
  EXPECT_EQ(f["nominal_fps"].toDouble(), 60) << c.out;
  EXPECT_EQ(f["width"].toInt(), 160);
  EXPECT_EQ(f["height"].toInt(), 120);
  // Every interval is 1/60 s on the pattern's own clock.
  EXPECT_NEAR(f["interval_ms"]["mean"].toDouble(), 1000.0 / 60, 0.5) << c.out;
  EXPECT_EQ(f["bytes"]["min"].toDouble(), 160 * 120 * 3) << c.out;
  const QJsonObject device = r["device"].toObject();
  EXPECT_EQ(Text(device["name"]), "Test pattern") << c.out;
  EXPECT_EQ(Text(device["path"]), "pattern:160x120x24@60") << c.out;
  EXPECT_EQ(Text(device["card"]), "Test pattern") << c.out;
  for (const char* none : {"bus", "by_id", "serial"}) EXPECT_TRUE(device[none].isNull()) << none << ": " << c.out;

  const Captured text = Measure({0.5, "pattern", "", false, ""});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("Format: RGB 24 bits 640 x 480 at 30 fps"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Frames delivered:"), std::string::npos) << text.out;
}

// The pattern's pixel formats are spelt as V4L2 spells a camera's: the kernel's four-character
// code and description of the layout each depth has in memory.
TEST(Measure, PatternFormatsAreSpeltAsV4l2SpellsThem) {
  struct Depth {
    const char* device;
    const char* fourcc;
    const char* description;
  };
  for (const Depth& d : {Depth{"pattern:160x120x16", "XR15", "16-bit XRGB 1-5-5-5"},
                         Depth{"pattern:160x120x24", "BGR3", "24-bit BGR 8-8-8"},
                         Depth{"pattern:160x120x32", "XR24", "32-bit BGRX 8-8-8-8"}}) {
    const Captured c = Measure({0.3, d.device, "", true, ""});
    EXPECT_EQ(c.status, 0) << d.device << ": " << c.err;
    const QJsonObject pixel = Json(c.out)["formats"][0]["pixel_format"].toObject();
    EXPECT_EQ(Text(pixel["fourcc"]), d.fourcc) << c.out;
    EXPECT_EQ(Text(pixel["description"]), d.description) << c.out;
  }
}

// The picture figures of the grabbed frames, for each format: the region named, one frame
// analysed for each one shown, the mean and the last frame's figures (the pattern's bars hold
// black and white, so luma runs from 0 to 255; a moving scene has no noise figure), in JSON and
// in the text.
TEST(Measure, ReportsThePictureFiguresOfTheShownFrames) {
  cameras::measure::MeasureRequest request{1.0, "pattern:160x120x24@30", "", true, ""};
  const Captured c = Measure(request);
  ASSERT_EQ(c.status, 0) << c.err;
  const QJsonObject format = Json(c.out)["formats"][0].toObject();
  const QJsonObject picture = format["picture"].toObject();
  ASSERT_FALSE(picture.isEmpty()) << c.out;
  EXPECT_EQ(Text(picture["region"]), "centre half");
  EXPECT_EQ(picture.keys(), (QStringList{"frames", "last", "mean", "region", "still_frames"}));
  EXPECT_EQ(picture["frames"].toInteger(), format["shown"].toInteger()) << c.out;
  EXPECT_GE(picture["frames"].toInteger(), 8) << c.out;
  EXPECT_LE(picture["still_frames"].toInteger(), picture["frames"].toInteger()) << c.out;
  for (const char* part : {"mean", "last"}) {
    const QJsonObject figures = picture[part].toObject();
    EXPECT_EQ(figures["luma"]["min"].toDouble(-1), 0) << part << " " << c.out;
    EXPECT_EQ(figures["luma"]["max"].toDouble(-1), 255) << part << " " << c.out;
    EXPECT_GT(figures["tenengrad"].toDouble(), 0) << part << " " << c.out;
    EXPECT_GT(figures["red_to_green"].toDouble(), 0) << part << " " << c.out;
    for (const char* channel : {"red", "green", "blue", "luma"}) {
      EXPECT_TRUE(figures[channel]["white_share"].isDouble()) << part << " " << channel << " " << c.out;
      EXPECT_EQ(figures[channel].toObject().keys(), (QStringList{"black_share", "max", "mean", "min", "white_share"}))
          << part << " " << channel;
    }
    // The README's keys, and no others.
    EXPECT_EQ(figures.keys(), (QStringList{"blue", "blue_to_green", "green", "luma", "motion", "noise", "red",
                                           "red_to_green", "tenengrad"}))
        << part;
  }

  request.region = cameras::statistics::PictureRegion::kWhole;
  EXPECT_EQ(Text(Json(Measure(request).out)["formats"][0]["picture"]["region"]), "whole picture");
  request.region = cameras::statistics::PictureRegion::kCentreTenth;
  request.json = false;
  const Captured text = Measure(request);
  EXPECT_NE(text.out.find("  Picture, centre tenth: "), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("    Sharpness:       "), std::string::npos) << text.out;
}

TEST(Measure, NothingToMeasureExitsWithOneAndSaysWhy) {
  const Captured missing = Measure({0.2, "/dev/tavrel-no-such-camera", "", false, ""});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("cannot open the capture device /dev/tavrel-no-such-camera"), std::string::npos)
      << missing.err;
  EXPECT_EQ(missing.out, "");
  const Captured badPattern = Measure({0.2, "pattern:1x1x24", "", false, ""});
  EXPECT_EQ(badPattern.status, 1);
  EXPECT_NE(badPattern.err.find("unsupported format"), std::string::npos) << badPattern.err;
  const Captured formatForPattern = Measure({0.2, "pattern", "YUYV:640x480", false, ""});
  EXPECT_EQ(formatForPattern.status, 1);
  EXPECT_NE(formatForPattern.err.find("--format is for V4L2 devices"), std::string::npos) << formatForPattern.err;
  const Captured badFormat = Measure({0.2, "/dev/video0", "YUYV:640", false, ""});
  EXPECT_EQ(badFormat.status, 1);
  EXPECT_NE(badFormat.err.find("--format YUYV:640"), std::string::npos) << badFormat.err;
}

// With --json a failure is a JSON object too: "state" "error", the message that standard
// error has, and what is known of the device.
TEST(Measure, AFailureWithJsonIsAnErrorObject) {
  struct Failure {
    cameras::measure::MeasureRequest request;
    std::string message;
  };
  for (const Failure& f : {Failure{{0.2, "/dev/tavrel-no-such-camera", "", true, ""},
                                   "--measure: cannot open the capture device /dev/tavrel-no-such-camera"},
                           Failure{{0.2, "pattern:1x1x24", "", true, ""}, "test pattern \"pattern:1x1x24\": "},
                           Failure{{0.2, "pattern", "YUYV:640x480", true, ""}, "--format is for V4L2 devices"}}) {
    const Captured c = Measure(f.request);
    EXPECT_EQ(c.status, 1) << f.request.device;
    const QJsonObject r = Json(c.out);
    ASSERT_FALSE(r.isEmpty()) << "one line of JSON: " << c.out;
    EXPECT_EQ(r["schema"].toInt(), 1) << c.out;
    EXPECT_EQ(Text(r["state"]), "error") << c.out;
    EXPECT_TRUE(Text(r["message"]).starts_with(f.message)) << c.out;
    EXPECT_EQ(c.err, "tavreltest: " + Text(r["message"]) + "\n") << c.out;
    EXPECT_EQ(Text(r["device"]["path"]), f.request.device) << c.out;
    EXPECT_FALSE(r.contains("formats")) << c.out;
  }
}

// A report that can not be written is an error: a line on standard error and exit status 1,
// whether the output is full or closed, as text or as JSON. Closed output fails before the
// run starts.
TEST(Measure, AReportThatCannotBeWrittenIsAnError) {
  for (const bool json : {false, true}) {
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(cameras::measure::RunMeasure({0.3, "pattern:160x120x24", "", json, ""}, full, err), 1) << json;
    std::fclose(full);
    std::string text;
    std::rewind(err);
    for (int ch; (ch = std::fgetc(err)) != EOF;) text.push_back(static_cast<char>(ch));
    std::fclose(err);
    EXPECT_EQ(text, "tavreltest: --measure: cannot write the report: " + std::string(std::strerror(ENOSPC)) + "\n")
        << json;
  }
  // A stream whose descriptor has been closed, as standard output is under `>&-` (the error
  // file is made first, so that it can not take the closed descriptor's number).
  std::FILE* err = std::tmpfile();
  std::FILE* closed = std::fopen("/dev/null", "w");
  ASSERT_NE(closed, nullptr);
  ::close(::fileno(closed));
  Captured c;
  c.status = cameras::measure::RunMeasure({5, "pattern:160x120x24", "", true, ""}, closed, err);
  std::rewind(err);
  for (int ch; (ch = std::fgetc(err)) != EOF;) c.err.push_back(static_cast<char>(ch));
  std::fclose(err);
  std::fclose(closed);
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(c.err, "tavreltest: --measure: cannot write the report: " + std::string(std::strerror(EBADF)) + "\n");
}

}  // namespace
