// --test-formats on the test pattern: the three reports agree with each other and with the
// mode list, and every usage error is found before anything is measured.
#include "cameras/sweep/test_formats_run.h"
#include "cameras/sweep/sweep_report.h"

#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using cameras::sweep::ReportKind;
using cameras::sweep::RunTestFormats;
using cameras::sweep::TestFormatsRequest;

// Reads back what was written through the same stream. The rewind is needed because the position
// stands at the end after the writes, and C also asks for a repositioning between writing and
// reading.
std::string ReadAll(std::FILE* f) {
  std::rewind(f);
  std::string text;
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, f)) text.append(buffer, n);
  return text;
}

// A file that cannot be opened reads as an empty string, so a missing report shows up as a failed
// check on its content.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What one run left behind: its exit status and the text of both streams. The tests below expect
// status 0 for a passed sweep, 1 for a device that is missing or has no mode to test, and 2 for a
// usage error.
struct Outcome {
  int status;
  std::string out, err;
};

// Runs the command in this process, with temporary files in place of standard output and standard
// error, as it writes to FILE streams.
Outcome Sweep(const TestFormatsRequest& request) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const int status = RunTestFormats(request, out, err);
  // Both must be read before the fclose calls, since a tmpfile is deleted when it is closed.
  Outcome run{status, ReadAll(out), ReadAll(err)};
  std::fclose(out);
  std::fclose(err);
  return run;
}

// Gives each test a directory of its own for report files and a valid request to start from.
class TestFormats : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name of the running test is part of the path, so the tests of this fixture do not write
    // into each other's directory.
    m_dir = std::filesystem::temp_directory_path() /
            ("tavrel-sweep-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  // A request that passes the usage checks and needs no camera: one 24-bit mode at 30 fps,
  // measured for 1 s, the shortest time allowed. Tests change the fields they are about.
  TestFormatsRequest Pattern() const {
    TestFormatsRequest r;
    r.device = "pattern:160x120x24@30";
    r.seconds = 1;
    return r;
  }
  std::filesystem::path m_dir;
};

// A mode's jitter needs two intervals, its mean interval one; with fewer they are null.
TEST(SweepJson, JitterFromTwoIntervalsAndTheMeanFromOne) {
  cameras::sweep::SweepReport report;
  cameras::sweep::DeviceSweep device;
  // The mode at index n gets n intervals, so the index in the JSON array below tells how many
  // intervals that mode had.
  for (std::size_t n = 0; n <= 3; ++n) {
    cameras::sweep::ModeResult r;
    r.tested = true;
    for (std::size_t i = 0; i < n; ++i) r.intervals.push_back({0.1 * static_cast<double>(i), 33.0 + 1.0 * i});
    // With too few intervals the result holds 0, which the JSON must give as null and not as a
    // measured jitter of 0 ms.
    r.jitterMs = n >= 2 ? 0.5 : 0;
    r.meanIntervalMs = n >= 1 ? 33.5 : 0;
    device.results.push_back(r);
  }
  report.devices.push_back(device);
  const QJsonArray modes = cameras::sweep::SweepJson(report)["devices"][0]["modes"].toArray();
  ASSERT_EQ(modes.size(), 4);
  for (qsizetype n = 0; n < modes.size(); ++n) {
    const QJsonObject m = modes[n].toObject();
    EXPECT_EQ(m["jitter_ms"].isNull(), n < 2) << n << " intervals";
    EXPECT_EQ(m["mean_interval_ms"].isNull(), n < 1) << n << " intervals";
    EXPECT_EQ(m["jitter_ms"].toDouble(-1), n >= 2 ? 0.5 : -1);
    EXPECT_EQ(m["mean_interval_ms"].toDouble(-1), n >= 1 ? 33.5 : -1);
  }
}

// Three modes, one passed: the counts in JSON and HTML, and the first-frame time in the CSV
// (read by its column) empty for a mode that showed no frame.
TEST(SweepReports, CountsAndTheFirstFrameTimeOfEachMode) {
  cameras::sweep::SweepReport report;
  cameras::sweep::DeviceSweep device;
  device.device.path = "/dev/video0";
  device.device.card = "Cam";
  // The middle mode's -1 means that no frame was seen; the third is late but has a time, so a
  // failed mode does not by itself empty the column.
  for (const auto& [passed, first] : {std::pair{true, 0.25}, std::pair{false, -1.0}, std::pair{false, 1.5}}) {
    cameras::sweep::ModeResult r;
    r.tested = true;
    r.passed = passed;
    r.reason = passed ? "ok" : "too slow";
    r.firstFrameSeconds = first;
    device.results.push_back(r);
  }
  report.devices.push_back(device);
  const QJsonObject json = cameras::sweep::SweepJson(report)["devices"][0].toObject();
  // The default of -1 makes a missing key fail the check, where a plain toInt would read it as 0.
  EXPECT_EQ(json["passed_count"].toInt(-1), 1);
  EXPECT_EQ(json["failed_count"].toInt(-1), 2);
  EXPECT_NE(cameras::sweep::SweepHtml(report).find("3 modes, 2 failed"), std::string::npos);

  std::vector<std::vector<std::string>> rows;
  std::istringstream csv(cameras::sweep::SweepCsv(report));
  for (std::string line; std::getline(csv, line);) {
    std::vector<std::string>& fields = rows.emplace_back();
    // getline yields no last cell after a closing comma, so a row ending in an empty field would
    // come out one short; the added comma keeps that field. Splitting at every comma works because
    // no field of these rows contains one.
    std::istringstream cells(line + ",");
    for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
  }
  // The header and three modes.
  ASSERT_EQ(rows.size(), 4u);
  const std::vector<std::string>& columns = cameras::sweep::CsvColumns();
  EXPECT_EQ(rows[0], columns);
  // Looked up by name, so the test holds when columns are moved or added. An unknown name gives
  // the size of the list, and the assertion below stops before that is used as an index.
  const auto at = std::find(columns.begin(), columns.end(), "first_frame_s") - columns.begin();
  ASSERT_LT(static_cast<std::size_t>(at), columns.size());
  EXPECT_EQ(rows[1][static_cast<std::size_t>(at)], "0.250");
  EXPECT_EQ(rows[2][static_cast<std::size_t>(at)], "");
  EXPECT_EQ(rows[3][static_cast<std::size_t>(at)], "1.500");
}

// The plain table, line for line as the README shows vivid's modes: the header, a passed mode,
// one that failed on its drops; then a mode the device adjusted (marked "*"), one not tested
// (its unknown figures "-"), and the notes under the table.
TEST(SweepReports, TheTextTableAsTheReadmeShowsIt) {
  const auto mode = [](std::uint32_t fps) { return cameras::sweep::SweepMode{0x56595559, 640, 480, {1, fps}, false}; };
  // Builds a judged result at the nominal rate. Judge has to come last, as the verdict column
  // shows what it makes of the figures set before it.
  const auto measured = [&](std::uint32_t fps, double first, double delivered, std::uint64_t frames,
                            std::uint64_t dropped, double jitter) {
    cameras::sweep::ModeResult r;
    r.asked = r.negotiated = mode(fps);
    r.tested = true;
    r.firstFrameSeconds = first;
    r.nominalFps = fps;
    r.deliveredFps = delivered;
    r.delivered = frames;
    r.droppedByDevice = dropped;
    r.jitterMs = jitter;
    // Two intervals are the fewest for which the jitter is shown; their values do not appear in
    // the text table.
    r.intervals = {{1.0, 1000.0 / fps}, {0.5, 1000.0 / fps}};
    // 640 x 480 pixels at 2 bytes each, a full YUYV frame.
    r.meanBytes = 614400;
    cameras::sweep::Judge(&r, {});
    return r;
  };
  cameras::sweep::DeviceSweep device;
  device.device.path = "/dev/video0";
  device.device.card = "vivid";
  // A first frame after 1.26 s still passes under the default limit of 2 s.
  device.results.push_back(measured(1, 1.26, 1.0, 3, 0, 17.2));
  // 1 dropped of 62 is 1.6 %, over the default limit of 1 %. The table's column shows one decimal
  // and the reason rounds to whole percent, hence "1.6%" and "2 %" in the same row. The rate,
  // 24.95 of 25, is within its limit.
  device.results.push_back(measured(25, 0.08, 24.95, 61, 1, 9.13));
  cameras::sweep::ModeResult adjusted = measured(30, 0.5, 30, 75, 0, 1);
  adjusted.negotiated.width = 320;
  adjusted.adjusted = true;
  adjusted.intervals.resize(1);  // one interval: no jitter
  // measured() has already judged this mode as passed, so it is judged again once the adjustment
  // is set; otherwise the row would still say "pass".
  cameras::sweep::Judge(&adjusted, {});
  device.results.push_back(adjusted);
  // Only the mode asked for is known; Judge supplies the reason for a result that was not tested.
  cameras::sweep::ModeResult untested;
  untested.asked = mode(60);
  cameras::sweep::Judge(&untested, {});
  device.results.push_back(untested);
  cameras::sweep::SweepReport report;
  report.devices.push_back(device);

  std::vector<std::string> lines;
  std::istringstream text(cameras::sweep::SweepText(report));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  // Adjacent literals join into one string, so these are six lines: the device, the header and
  // four modes. The column widths are part of what is compared.
  const std::vector<std::string> expected = {
      "Device: vivid (/dev/video0)",
      "Asked                        Negotiated                  First s   Nominal Delivered   Drop Jitter ms    "
      "Bytes  Verdict",
      "YUYV 640x480 @1 fps          YUYV 640x480 @1 fps            1.26      1.00      1.00   0.0%     17.20   "
      "614400  pass",
      "YUYV 640x480 @25 fps         YUYV 640x480 @25 fps           0.08     25.00     24.95   1.6%      9.13   "
      "614400  FAIL: dropped 2 %",
      "YUYV 640x480 @30 fps         YUYV 320x480 @30 fps *         0.50     30.00     30.00   0.0%         -   "
      "614400  FAIL: adjusted to YUYV 320x480 @30 fps",
      "YUYV 640x480 @60 fps         -                                 -         -      0.00   0.0%         -        "
      "0  FAIL: not tested: the sweep stopped before it"};
  EXPECT_EQ(lines, expected);

  // The notes: a device that went away, a cancelled sweep, modes sampled from ranges.
  for (const auto& [change, note] :
       {std::pair<void (*)(cameras::sweep::DeviceSweep&), const char*>{[](auto& d) { d.gone = true; },
                                                                       "The device went away during the sweep."},
        {[](auto& d) { d.cancelled = true; }, "The sweep was cancelled."},
        {[](auto& d) { d.sampled = true; }, "Modes marked sampled were taken from a range of sizes or rates."}}) {
    // A fresh copy for each note, so the marks do not add up and one note is expected at a time.
    cameras::sweep::SweepReport noted = report;
    change(noted.devices[0]);
    const std::string out = cameras::sweep::SweepText(noted);
    // The text must end with the note and one line break, which is the extra 1 in the offset.
    EXPECT_EQ(out.substr(out.size() - std::string(note).size() - 1), note + std::string("\n")) << out;
    // Six table lines and one note, seven line breaks in all; a second note or a blank line would
    // fail here.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), static_cast<long>(expected.size() + 1)) << out;
  }
}

// A mode's interval plot in the HTML report: 240 x 60, each counted frame at its age across the
// mode's counted time (the newest at the right, 2 pixels in; one older than that time at the
// left edge) and at its interval up the height, the top being twice the nominal interval or the
// longest interval if longer; the dashed line is the nominal interval.
TEST(SweepReports, TheIntervalPlotPutsEachFrameAtItsAgeAndInterval) {
  cameras::sweep::ModeResult r;
  r.tested = true;
  r.seconds = 1;
  r.nominalFps = 30;
  // Each pair is the frame's age in seconds and its interval in ms. Inside the counted time x is
  // 238 - age * 236, so 0.5 s gives 120; the frame 2 s old would fall at -234 and is held at 0.
  r.intervals = {{2.0, 30.0}, {0.5, 35.0}, {0.0, 33.0}};
  cameras::sweep::DeviceSweep device;
  device.results.push_back(r);
  // Added last although its age lies between two others: the points follow the order of the list,
  // so its 179.0 comes after 238.0 below. Its 200 ms is more than twice the nominal 33.3 ms and
  // sets the top.
  r.intervals.push_back({0.25, 200.0});  // a long one raises the top
  device.results.push_back(r);
  cameras::sweep::SweepReport report;
  report.devices.push_back(device);
  const std::string html = cameras::sweep::SweepHtml(report);
  std::vector<std::string> lines, points;
  // The step past each match makes the next find go on to a later line instead of finding the same
  // one again.
  for (std::size_t at = 0; (at = html.find("<line ", at)) != std::string::npos; ++at) {
    lines.push_back(html.substr(at, html.find("/>", at) - at));
  }
  for (std::size_t at = 0; (at = html.find("points=\"", at)) != std::string::npos; ++at) {
    // 8 is the length of the text searched for, up to and including its opening quote.
    const std::size_t from = at + 8;
    points.push_back(html.substr(from, html.find('"', from) - from));
  }
  // The top is 2000 / 30 ms in the first plot, 200 ms in the second: y = 58 - ms / top * 56.
  EXPECT_EQ(points,
            (std::vector<std::string>{"0.0,32.8 120.0,28.6 238.0,30.3 ", "0.0,49.6 120.0,48.2 238.0,48.8 179.0,2.0 "}));
  // One nominal line for each plot. At 33.3 ms it lies at 58 - 33.3 / 66.7 * 56 = 30.0 in the
  // first and, under the higher top, at 58 - 33.3 / 200 * 56 = 48.7 in the second.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("y1=\"30.0\" y2=\"30.0\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("y1=\"48.7\" y2=\"48.7\""), std::string::npos) << lines[1];
}

// A CSV field holding a comma, a quote or a line break is quoted, its quotes doubled; others
// stay as they are.
TEST(SweepReports, CsvQuotesTheFieldsThatNeedIt) {
  cameras::sweep::ModeResult r;
  r.asked = {0x56595559, 640, 480, {1, 30}, false};
  r.tested = true;
  // Holds all three characters that call for quoting. Judge makes it the reason, which is the last
  // column.
  r.error = "the driver said \"no\", twice\nand gave up";
  cameras::sweep::Judge(&r, {});
  cameras::sweep::DeviceSweep device;
  device.device.path = "/dev/v4l/by-path/pci-0000:00:14.0-usb-0:1,2:1.0-video-index0";
  device.results.push_back(r);
  cameras::sweep::SweepReport report;
  report.devices.push_back(device);
  const std::string csv = cameras::sweep::SweepCsv(report);
  // Cut after the header's line break rather than split into lines, because the reason itself
  // contains a line break.
  const std::string row = csv.substr(csv.find('\n') + 1);
  // rfind from position 0 is a test for the start of the row. The path is quoted for its comma,
  // while the fields after it stay bare.
  EXPECT_EQ(row.rfind("\"/dev/v4l/by-path/pci-0000:00:14.0-usb-0:1,2:1.0-video-index0\",YUYV,640,480,", 0), 0u) << row;
  EXPECT_TRUE(row.ends_with(",no,\"the driver said \"\"no\"\", twice\nand gave up\"\n")) << row;
}

// Every device's sampled, cancelled and gone marks in the JSON, each both ways.
TEST(SweepJson, TheDevicesMarks) {
  // The three low bits run through all eight combinations: 5, for example, is sampled and gone but
  // not cancelled. A mark written under another's key would show up in some of them.
  for (int bits = 0; bits < 8; ++bits) {
    cameras::sweep::SweepReport report;
    cameras::sweep::DeviceSweep device;
    device.sampled = (bits & 1) != 0;
    device.cancelled = (bits & 2) != 0;
    device.gone = (bits & 4) != 0;
    device.seconds = 12.5;
    // The space at the end of "Y16 " belongs to the four-character code and must survive into the
    // JSON.
    device.skippedFormats = {"Y16 ", "HEVC"};
    report.devices.push_back(device);
    const QJsonObject d = cameras::sweep::SweepJson(report)["devices"][0].toObject();
    // The default is the opposite of the value expected, so a missing key fails whichever way the
    // mark is set.
    EXPECT_EQ(d["sampled"].toBool(!device.sampled), device.sampled) << bits;
    EXPECT_EQ(d["cancelled"].toBool(!device.cancelled), device.cancelled) << bits;
    EXPECT_EQ(d["device_gone"].toBool(!device.gone), device.gone) << bits;
    EXPECT_EQ(d["seconds"].toDouble(), 12.5);
    EXPECT_EQ(d["skipped_formats"].toArray(), (QJsonArray{"Y16 ", "HEVC"}));
  }
}

// Runs the same request three times, changing only the kind of report and where it goes. Each run
// measures again, so the CSV is compared with the JSON by its number of modes and not by measured
// figures.
TEST_F(TestFormats, ReportsAgreeAndPass) {
  TestFormatsRequest request = Pattern();
  request.kind = ReportKind::kJson;
  request.file = (m_dir / "r.json").string();
  Outcome run = Sweep(request);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "") << "the report went to its file";
  // Progress goes to standard error, which leaves standard output free for a report.
  EXPECT_NE(run.err.find("mode 1 of 1: BGR3 160x120 @30 fps"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("s left"), std::string::npos) << run.err;

  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(ReadFile(request.file)), &error);
  // Stops here on broken JSON, as the checks below would only report missing values.
  ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
  const QJsonObject root = doc.object();
  EXPECT_EQ(root["schema"].toInt(), 1);
  EXPECT_EQ(root["kind"].toString(), "test-formats");
  EXPECT_TRUE(root["passed"].toBool());
  EXPECT_DOUBLE_EQ(root["thresholds"]["min_rate_share"].toDouble(), 0.95);
  const QJsonArray devices = root["devices"].toArray();
  ASSERT_EQ(devices.size(), 1);
  const QJsonObject device = devices[0].toObject();
  EXPECT_EQ(device["device"]["path"].toString(), "pattern:160x120x24@30");
  const QJsonArray modes = device["modes"].toArray();
  ASSERT_EQ(modes.size(), 1);
  EXPECT_EQ(device["passed_count"].toInt() + device["failed_count"].toInt(), modes.size());
  const QJsonObject mode = modes[0].toObject();
  EXPECT_EQ(mode["asked"]["width"].toInt(), 160);
  EXPECT_EQ(mode["negotiated"]["height"].toInt(), 120);
  // 1.5 fps is 5 % of 30, the same margin as the default rate threshold.
  EXPECT_NEAR(mode["delivered_fps"].toDouble(), 30, 1.5);
  EXPECT_DOUBLE_EQ(mode["mean_bytes"].toDouble(), 160.0 * 120 * 3);
  EXPECT_EQ(mode["reason"].toString(), "ok");
  EXPECT_GT(mode["picture"]["frames"].toInt(), 0) << "the picture figures of the mode's frames";
  EXPECT_EQ(mode["picture"]["region"].toString(), "centre half");

  // CSV: a header and one row per mode the JSON lists.
  request.kind = ReportKind::kCsv;
  request.file = (m_dir / "r.csv").string();
  run = Sweep(request);
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream csv(ReadFile(request.file));
  std::vector<std::string> lines;
  for (std::string line; std::getline(csv, line);) lines.push_back(line);
  // One mode makes two lines. This count relies on no field containing a line break, which holds
  // for a passed mode whose reason is "ok".
  ASSERT_EQ(lines.size(), 1u + static_cast<std::size_t>(modes.size()));
  EXPECT_EQ(lines[0].substr(0, 30), "device,fourcc,width,height,fps");
  EXPECT_EQ(lines[1].substr(0, 40), "pattern:160x120x24@30,BGR3,160,120,30.00");
  // n columns have n - 1 commas between them; the row has no quoted field that could add one.
  EXPECT_EQ(std::count(lines[1].begin(), lines[1].end(), ','),
            static_cast<long>(cameras::sweep::CsvColumns().size() - 1));

  // HTML on standard output: a table with the verdict and an inline plot, nothing fetched.
  request.kind = ReportKind::kHtml;
  // "-" sends the report to standard output.
  request.file = "-";
  run = Sweep(request);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(run.out.find("<table>"), std::string::npos);
  EXPECT_NE(run.out.find("<svg"), std::string::npos);
  EXPECT_NE(run.out.find("<polyline"), std::string::npos);
  EXPECT_NE(run.out.find(">pass<"), std::string::npos);
  // Markup that would load or link to something outside the page; the report has to be readable as
  // a single file.
  for (const char* outside : {"src=", "href=", "<script", "<link", "url("}) {
    EXPECT_EQ(run.out.find(outside), std::string::npos) << outside;
  }
}

// Also at both ends of --seconds, which are allowed (1 and 3600 s a mode).
TEST_F(TestFormats, NoModeToTestFails) {
  for (const double seconds : {1.0, 3600.0}) {
    TestFormatsRequest request = Pattern();
    // The filter is well formed and names the pattern's own format, but the pattern only offers
    // 160x120. That is status 1, a run with nothing to measure, and not the usage error 2. With no
    // mode left, the 3600 s case does not wait for an hour.
    request.only = "BGR3:640x480";
    request.seconds = seconds;
    const Outcome run = Sweep(request);
    EXPECT_EQ(run.status, 1) << seconds << ": " << run.err;
    EXPECT_NE(run.err.find("offers no mode to test"), std::string::npos) << seconds << ": " << run.err;
  }
}

// A camera path that is not there: the run fails with the reason, and ends.
TEST_F(TestFormats, AMissingCameraFailsWithTheReason) {
  TestFormatsRequest r = Pattern();
  // Only opening the device can show that this path is missing, so status 1 is expected here too.
  r.device = "/dev/tavrel-no-camera-to-sweep";
  const Outcome run = Sweep(r);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("/dev/tavrel-no-camera-to-sweep"), std::string::npos) << run.err;
}

TEST_F(TestFormats, UsageErrorsBeforeAnythingIsMeasured) {
  struct Case {
    const char* name;
    TestFormatsRequest request;
    const char* message;
  };
  std::vector<Case> cases;
  // Every case starts from a fresh valid request and changes one field, so the status and the
  // message can only come from that change.
  const auto with = [&](const char* name, const char* message, auto change) {
    TestFormatsRequest r = Pattern();
    change(r);
    cases.push_back({name, r, message});
  };
  with("unknown fourcc", "unknown pixel format", [](auto& r) { r.only = "ZZZZ"; });
  with("malformed only", "no frame size", [](auto& r) { r.only = "YUYV:640"; });
  with("rate share over 1", "--min-rate-share", [](auto& r) { r.thresholds.minRateShare = 1.5; });
  with("drop share under 0", "--max-drop-share", [](auto& r) { r.thresholds.maxDropShare = -0.01; });
  with("seconds 0", "--seconds", [](auto& r) { r.seconds = 0; });
  with("seconds just under 1", "--seconds", [](auto& r) { r.seconds = 0.99; });
  with("seconds over an hour", "--seconds", [](auto& r) { r.seconds = 3600.5; });
  // The directory "no" is not created, so opening the file fails. The request is otherwise valid,
  // which shows that the file is tried before the sweep and not after it.
  with("unwritable file", "cannot write the report", [&](auto& r) { r.file = (m_dir / "no" / "r.json").string(); });
  with("bad pattern", "test pattern", [](auto& r) { r.device = "pattern:7x7x24"; });
  for (const Case& c : cases) {
    const Outcome run = Sweep(c.request);
    EXPECT_EQ(run.status, 2) << c.name << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
    // A sweep prints this progress line for its first mode, so its absence shows that no mode was
    // begun.
    EXPECT_EQ(run.err.find("mode 1 of"), std::string::npos) << c.name << ": measured anyway";
    EXPECT_EQ(run.out, "") << c.name;
  }
}

}  // namespace
