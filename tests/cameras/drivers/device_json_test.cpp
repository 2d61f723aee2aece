// The devices as JSON (read back with Qt's JSON parser) and --list-devices' output.
#include "cameras/drivers/device_json.h"
#include "cameras/drivers/list_devices.h"
#include "tests/support/json_read_back.h"

#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using cameras::drivers::CaptureDeviceInfo;

std::string Text(const QJsonValue& value) { return value.toString().toStdString(); }

using json_test::ParseObject;

TEST(DeviceJson, ListGivesEveryDeviceItsIdentityAndWhetherItCanBeUsed) {
  CaptureDeviceInfo webcam;
  webcam.path = "/dev/video0";
  webcam.card = "HD Webcam C270";
  webcam.byIdName = "usb-046d_HD_Webcam_C270_8F3A1B2C-video-index0";
  webcam.usable = true;
  webcam.driver = "uvcvideo";
  webcam.busInfo = "usb-0000:00:14.0-1";
  webcam.serial = "8F3A1B2C";
  CaptureDeviceInfo busy;
  busy.path = "/dev/video2";
  busy.card = "vivid";
  busy.whyNot = "busy";
  busy.driver = "vivid";
  busy.busInfo = "platform:vivid-000";
  const QJsonObject list = ParseObject(
      QJsonDocument(cameras::drivers::DeviceListJson({webcam, busy})).toJson(QJsonDocument::Compact).toStdString());
  EXPECT_EQ(list["schema"].toInt(), 1);
  const QJsonArray devices = list["devices"].toArray();
  ASSERT_EQ(devices.size(), 2);
  const QJsonObject first = devices[0].toObject();
  EXPECT_EQ(Text(first["name"]), "HD Webcam C270 (/dev/video0)");
  EXPECT_EQ(Text(first["path"]), "/dev/video0");
  EXPECT_EQ(Text(first["card"]), "HD Webcam C270");
  EXPECT_EQ(Text(first["driver"]), "uvcvideo");
  EXPECT_EQ(Text(first["bus"]), "usb-0000:00:14.0-1");
  EXPECT_EQ(Text(first["by_id"]), "/dev/v4l/by-id/usb-046d_HD_Webcam_C270_8F3A1B2C-video-index0");
  EXPECT_EQ(Text(first["serial"]), "8F3A1B2C");
  EXPECT_TRUE(first["usable"].toBool());
  EXPECT_TRUE(first["why_not"].isNull());
  const QJsonObject second = devices[1].toObject();
  EXPECT_EQ(Text(second["name"]), "vivid (/dev/video2)");
  EXPECT_EQ(Text(second["bus"]), "platform:vivid-000");
  EXPECT_TRUE(second["by_id"].isNull());
  EXPECT_TRUE(second["serial"].isNull());
  EXPECT_FALSE(second["usable"].toBool(true));
  EXPECT_EQ(Text(second["why_not"]), "busy");
  // The same identity fields, and only those, as a measurement report gives a device.
  QJsonObject identity = first;
  identity.remove("usable");
  identity.remove("why_not");
  EXPECT_EQ(identity, cameras::drivers::DeviceIdentityJson(webcam));
}

// This machine's list as --list-devices --json prints it: one line of JSON with an entry for
// every device the text listing has.
TEST(DeviceJson, ListDevicesPrintsOneLineOfJsonAndFailsWhenItCanNotWrite) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ASSERT_EQ(cameras::drivers::RunListDevices(true, out, err), 0);
  std::string text;
  std::rewind(out);
  for (int ch; (ch = std::fgetc(out)) != EOF;) text.push_back(static_cast<char>(ch));
  std::fclose(out);
  std::fclose(err);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
  const QJsonObject list = ParseObject(text);
  EXPECT_EQ(list["schema"].toInt(), 1);
  EXPECT_EQ(static_cast<std::size_t>(list["devices"].toArray().size()),
            cameras::drivers::ListCaptureDeviceInfo().size());

  for (const bool json : {false, true}) {
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    std::FILE* why = std::tmpfile();
    // Without devices the text list is empty: only the JSON has something to write.
    const int status = cameras::drivers::RunListDevices(json, full, why);
    std::string said;
    std::rewind(why);
    for (int ch; (ch = std::fgetc(why)) != EOF;) said.push_back(static_cast<char>(ch));
    std::fclose(full);
    std::fclose(why);
    if (!json && cameras::drivers::ListCaptureDeviceInfo().empty()) continue;
    EXPECT_EQ(status, 1) << json;
    EXPECT_NE(said.find("cannot write the list: " + std::string(std::strerror(ENOSPC))), std::string::npos) << said;
  }
}

}  // namespace
