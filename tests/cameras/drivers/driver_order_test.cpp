// The driver order: the device choice, the pattern as driver 0, missing devices, the cameras
// that follow, and the test factory.
#include "cameras/drivers/driver_order.h"
#include "cameras/pattern/pattern_driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using cameras::pattern::PatternDriver;

// Driver order, with the device choice set explicitly.
class DriverOrder : public testing::Test {
 protected:
  void TearDown() override {
    cameras::drivers::SetDeviceChoice("");
    cameras::drivers::SetDriverFactoryForTesting({});
  }
};

TEST_F(DriverOrder, PatternChoiceIsDriverZeroInItsStartFormat) {
  cameras::drivers::SetDeviceChoice("pattern:320x240x16");
  auto driver = cameras::drivers::CreateDriver(0);
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(driver->Name(), "Test pattern");
  ASSERT_TRUE(driver->Connect());
  BITMAPINFOHEADER hdr;
  std::memcpy(&hdr, driver->Format().data(), sizeof hdr);
  EXPECT_EQ(hdr.biWidth, 320);
  EXPECT_EQ(hdr.biHeight, 240);
  EXPECT_EQ(hdr.biBitCount, 16);
}

TEST_F(DriverOrder, UnsupportedPatternFormatSaysSoAndUsesTheDefault) {
  cameras::drivers::SetDeviceChoice("pattern:123x45x24");
  testing::internal::CaptureStderr();
  auto driver = cameras::drivers::CreateDriver(0);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_NE(driver, nullptr);
  EXPECT_NE(err.find("pattern:123x45x24"), std::string::npos) << err;
  ASSERT_TRUE(driver->Connect());
  BITMAPINFOHEADER hdr;
  std::memcpy(&hdr, driver->Format().data(), sizeof hdr);
  EXPECT_EQ(hdr.biWidth, 640);
  EXPECT_EQ(hdr.biHeight, 480);
  EXPECT_EQ(hdr.biBitCount, 24);
}

TEST_F(DriverOrder, MissingDevicePathMeansNoDriverZero) {
  cameras::drivers::SetDeviceChoice("/dev/tavrel-no-such-camera");
  testing::internal::CaptureStderr();
  EXPECT_EQ(cameras::drivers::CreateDriver(0), nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("/dev/tavrel-no-such-camera"), std::string::npos) << err;
}

TEST_F(DriverOrder, PatternIsNeverImplicitAndCamerasFollowTheChoice) {
  const std::vector<std::string> cameras = cameras::drivers::ListCaptureDevices();
  cameras::drivers::SetDeviceChoice("pattern");
  EXPECT_EQ(cameras::drivers::CreateDriver(-1), nullptr);
  auto second = cameras::drivers::CreateDriver(1);
  EXPECT_EQ(second != nullptr, !cameras.empty());
  if (second) {
    EXPECT_NE(second->Name(), "Test pattern");
  }
  cameras::drivers::SetDeviceChoice("");
  for (int i = 0; i < 3; ++i) {
    auto driver = cameras::drivers::CreateDriver(i);
    EXPECT_EQ(driver != nullptr, static_cast<std::size_t>(i) < cameras.size()) << i;
    if (driver) {
      EXPECT_NE(driver->Name(), "Test pattern");
    }
  }
}

TEST_F(DriverOrder, TestFactoryReplacesTheOrder) {
  std::vector<int> asked;
  cameras::drivers::SetDriverFactoryForTesting([&](int index) -> std::unique_ptr<platform::capture::CaptureDriver> {
    asked.push_back(index);
    return index == 2 ? std::make_unique<PatternDriver>() : nullptr;
  });
  EXPECT_EQ(cameras::drivers::CreateDriver(0), nullptr);
  EXPECT_NE(cameras::drivers::CreateDriver(2), nullptr);
  EXPECT_EQ(asked, (std::vector<int>{0, 2}));
}

}  // namespace
