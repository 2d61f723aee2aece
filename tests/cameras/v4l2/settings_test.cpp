// What the driver remembers per device, through the program's QSettings store, in a file of
// the test's own.
#include "cameras/v4l2/device_settings.h"
#include "cameras/v4l2/pixel_format.h"
#include "cameras/v4l2/qsettings_store.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include "platform/base/diagnostics.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace cameras::v4l2 {
namespace {

TEST(DeviceSettings, RoundTripThroughTheSettingsFilePerDevice) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string file = (dir.path() + "/settings.ini").toStdString();
  const FormatChoice format{V4L2_PIX_FMT_MJPEG, 1280, 720, {1001, 30000}, 32};
  const std::map<std::uint32_t, std::int32_t> controls = {
      {V4L2_CID_BRIGHTNESS, -12}, {V4L2_CID_GAIN, 200}, {0x00f0f000, 3}};
  const std::string key = "usb-046d_HD_Webcam_C615_1234ABCD-video-index0";
  {
    QSettingsStore store(file);
    SaveFormat(store, key, format);
    SaveInput(store, key, 2);
    SaveControls(store, key, controls);
    SaveLastDevice(store, "/dev/v4l/by-id/" + key);
    SaveFormat(store, "other", {V4L2_PIX_FMT_YUYV, 640, 480, {1, 30}, 24});
    store.Sync();
  }
  QSettingsStore reopened(file);
  const DeviceSettings s = LoadDeviceSettings(reopened, key);
  ASSERT_TRUE(s.format.has_value());
  EXPECT_EQ(*s.format, format);
  EXPECT_EQ(s.format->interval.numerator, 1001u);
  ASSERT_TRUE(s.input.has_value());
  EXPECT_EQ(*s.input, 2);
  EXPECT_EQ(s.controls, controls);
  EXPECT_EQ(LastDevice(reopened), "/dev/v4l/by-id/" + key);
  EXPECT_EQ(LoadDeviceSettings(reopened, "other").format->fourcc, V4L2_PIX_FMT_YUYV);

  const DeviceSettings none = LoadDeviceSettings(reopened, "never-seen");
  EXPECT_FALSE(none.format.has_value());
  EXPECT_FALSE(none.input.has_value());
  EXPECT_TRUE(none.controls.empty());
}

// Every choice reaches the file when it is made, not when the store is closed: a program that
// is killed later has still remembered it. The file is read from the disk here, line by line
// (0x980900 is the brightness control).
TEST(DeviceSettings, EachChoiceIsOnTheDiskAsSoonAsItIsSaved) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const auto onDisk = [](const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  };
  const auto has = [](const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  struct Case {
    const char* what;
    std::function<void(SettingsStore&)> save;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"format",
       [](SettingsStore& st) {
         SaveFormat(st, "cam", {V4L2_PIX_FMT_YUYV, 640, 480, {1, 30}, 24});
       },
       "Devices\\cam\\Width=640"},
      {"input", [](SettingsStore& st) { SaveInput(st, "cam", 2); }, "Devices\\cam\\Input=2"},
      {"controls",
       [](SettingsStore& st) {
         SaveControls(st, "cam", {{V4L2_CID_BRIGHTNESS, -12}});
       },
       "Devices\\cam\\Controls=\"980900=-12\""},
      {"last device", [](SettingsStore& st) { SaveLastDevice(st, "/dev/video4"); }, "LastDevice=/dev/video4"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = (dir.path() + "/settings" + QString::number(++n) + ".ini").toStdString();
    QSettingsStore store(file);
    c.save(store);
    const std::vector<std::string> lines = onDisk(file);
    EXPECT_TRUE(has(lines, "[V4L2]")) << "not on the disk yet";
    EXPECT_TRUE(has(lines, c.line)) << "not on the disk yet: " << c.line;
  }
}

// The program's own store takes its names from the application object, where the framework
// put the registry key and the application name.
TEST(DeviceSettings, TheProgramsStoreUsesTheApplicationObjectsNames) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
  QCoreApplication::setOrganizationName(QStringLiteral("Store Test Organisation"));
  QCoreApplication::setApplicationName(QStringLiteral("StoreTestApp"));
  {
    QSettingsStore store;
    SaveLastDevice(store, "/dev/video7");
    store.Sync();
  }
  QSettings direct(QStringLiteral("Store Test Organisation"), QStringLiteral("StoreTestApp"));
  EXPECT_TRUE(direct.fileName().startsWith(dir.path())) << direct.fileName().toStdString();
  EXPECT_TRUE(direct.fileName().contains(QStringLiteral("Store Test Organisation/StoreTestApp")))
      << direct.fileName().toStdString();
  EXPECT_EQ(LastDevice(QSettingsStore()), "/dev/video7");
  EXPECT_EQ(direct.allKeys().size(), 1) << "the one value, under the application's own file";
}

// A settings folder that cannot be written (here a file stands where the folder should be,
// which stops root too) loses what the driver saves: that is said once, in one line naming the
// file, and not again at every later save. A store that can write says nothing, even when the
// file it read was damaged.
TEST(DeviceSettings, AFailedWriteIsReportedOnce) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  std::vector<std::string> said;
  const auto previous = platform::base::SetDiagnosticHandler([&](std::string_view m) { said.emplace_back(m); });
  const FormatChoice format{V4L2_PIX_FMT_YUYV, 640, 480, {1, 30}, 24};

  // Writable, over a file that cannot be parsed: the write works and nothing is said.
  const std::string damaged = (dir.path() + "/damaged.ini").toStdString();
  std::ofstream(damaged, std::ios::binary) << std::string("\xff\xfe\0garbage\n", 11);
  {
    QSettingsStore store(damaged);
    SaveFormat(store, "cam", format);
    EXPECT_TRUE(store.Commit());
  }
  EXPECT_EQ(LoadDeviceSettings(QSettingsStore(damaged), "cam").format, format);
  EXPECT_TRUE(said.empty()) << said.front();

  // The program's store, with a file where the organisation's folder should be.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
  QCoreApplication::setOrganizationName(QStringLiteral("Blocked Organisation"));
  QCoreApplication::setApplicationName(QStringLiteral("StoreTestApp"));
  std::ofstream((dir.path() + "/Blocked Organisation").toStdString()) << "not a folder\n";
  const std::string file = (dir.path() + "/Blocked Organisation/StoreTestApp.conf").toStdString();
  {
    QSettingsStore store;
    SaveFormat(store, "cam", format);
    ASSERT_EQ(said.size(), 1u) << "the failed write was not reported";
    EXPECT_EQ(said[0], "cannot write the settings file " + file);
    SaveInput(store, "cam", 1);
    SaveControls(store, "cam", {{V4L2_CID_BRIGHTNESS, 3}});
    SaveLastDevice(store, "/dev/video0");
    store.SetValue("V4L2/Other", "1");
    EXPECT_FALSE(store.Commit());
  }
  EXPECT_EQ(said.size(), 1u) << "said again: " << said.back();
  EXPECT_FALSE(LoadDeviceSettings(QSettingsStore(), "cam").format.has_value()) << "nothing was written";
  platform::base::SetDiagnosticHandler(previous);
}

TEST(DeviceSettings, DamagedValuesAreIgnored) {
  MemorySettingsStore store;
  const std::string d = "V4L2/Devices/cam/";
  store.SetValue(d + "PixelFormat", "YUYV");
  store.SetValue(d + "Width", "wide");
  store.SetValue(d + "Height", "480");
  store.SetValue(d + "Input", "");
  store.SetValue(d + "Controls", "980900=5,zz=1,980901=,980902=7x,980903=-3");
  const DeviceSettings s = LoadDeviceSettings(store, "cam");
  EXPECT_FALSE(s.format.has_value());
  EXPECT_FALSE(s.input.has_value());
  const std::map<std::uint32_t, std::int32_t> expected = {{0x980900, 5}, {0x980903, -3}};
  EXPECT_EQ(s.controls, expected);
}

// Whatever the loader accepts comes back unchanged from a save: a big-endian code ("Y16 -BE")
// survives, and a code whose bytes the saved text cannot show is not accepted at all (it would
// come back as a different code). Found by the settings fuzzer.
TEST(DeviceSettings, EveryLoadedFormatSurvivesASaveAndAReload) {
  struct Case {
    const char* name;
    std::string fourcc;
    bool loaded;
  };
  const Case cases[] = {
      {"plain", "YUYV", true},
      {"trailing blank", "Y10 ", true},
      {"big-endian", "Y16 -BE", true},
      {"a control character", std::string("M\x15PG"), false},
      {"a byte above ASCII", std::string("M\xC3PG"), false},
      {"a question mark (an unshowable byte)", "M?PG", false},
      {"too short", "MJP", false},
      {"a wrong suffix", "Y16 -LE", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySettingsStore file;
    const std::string d = "V4L2/Devices/cam/";
    file.SetValue(d + "PixelFormat", c.fourcc);
    file.SetValue(d + "Width", "640");
    file.SetValue(d + "Height", "480");
    const DeviceSettings loaded = LoadDeviceSettings(file, "cam");
    ASSERT_EQ(loaded.format.has_value(), c.loaded);
    if (!loaded.format) continue;
    MemorySettingsStore saved;
    SaveFormat(saved, "cam", *loaded.format);
    EXPECT_EQ(saved.Value(d + "PixelFormat"), c.fourcc);
    const DeviceSettings reloaded = LoadDeviceSettings(saved, "cam");
    ASSERT_TRUE(reloaded.format.has_value());
    EXPECT_EQ(*reloaded.format, *loaded.format);
  }
  EXPECT_EQ(FourccFromString("Y16 -BE"), V4L2_PIX_FMT_Y16_BE);
}

}  // namespace
}  // namespace cameras::v4l2
