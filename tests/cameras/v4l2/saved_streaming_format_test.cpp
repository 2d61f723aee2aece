// The streaming format and rate a camera had, put back after a run changed them.
#include "cameras/v4l2/saved_streaming_format.h"
#include "cameras/v4l2/v4l2_capture_driver.h"
#include "cameras/v4l2/v4l2_device.h"
#include "tests/cameras/v4l2/fake_v4l2_device.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using cameras::v4l2::FormatChoice;
using cameras::v4l2::SavedStreamingFormat;
using tavrel_test::FakeV4l2Device;

// Sets the fake device to `width` x `height` at `fps` as another program would.
void SetDevice(FakeV4l2Device& device, std::uint32_t width, std::uint32_t height, std::uint32_t fps) {
  cameras::v4l2::Device node(device);
  ASSERT_TRUE(node.Open(FakeV4l2Device::kPath));
  v4l2_pix_format pix{};
  pix.width = width;
  pix.height = height;
  pix.pixelformat = V4L2_PIX_FMT_YUYV;
  ASSERT_TRUE(node.SetFormat(&pix));
  cameras::v4l2::FrameInterval rate{1, fps};
  ASSERT_TRUE(node.SetInterval(&rate));
}

TEST(SavedStreamingFormat, RunThatChangedTheFormatAndRateLeavesTheCameraAsFound) {
  FakeV4l2Device device;
  SetDevice(device, 32, 24, 15);
  {
    SavedStreamingFormat found(FakeV4l2Device::kPath, device);
    ASSERT_TRUE(found.Saved());
    EXPECT_EQ(found.Format().width, 32u);
    EXPECT_EQ(found.Interval().denominator, 15u);
    // A run streams in another format and rate, and ends.
    cameras::v4l2::V4l2CaptureDriver driver(FakeV4l2Device::kPath,
                                            std::make_shared<cameras::v4l2::MemorySettingsStore>(), nullptr, device);
    ASSERT_TRUE(driver.Connect());
    FormatChoice other{V4L2_PIX_FMT_YUYV, 64, 48, {1, 30}, 24};
    ASSERT_EQ(driver.ApplyFormat(&other), "");
    ASSERT_EQ(device.Format().width, 64u);
    driver.Disconnect();
    std::string error;
    EXPECT_TRUE(found.Restore(&error)) << error;
  }
  EXPECT_EQ(device.Format().width, 32u);
  EXPECT_EQ(device.Format().height, 24u);
  EXPECT_EQ(device.Interval().denominator, 15u);
}

TEST(SavedStreamingFormat, RestoresWhenTheRunEndsWithoutAskingToo) {
  FakeV4l2Device device;
  {
    SavedStreamingFormat found(FakeV4l2Device::kPath, device);
    SetDevice(device, 32, 24, 15);
  }
  EXPECT_EQ(device.Format().width, 64u);
  EXPECT_EQ(device.Interval().denominator, 30u);
}

// A camera that takes the format back but refuses the rate: Restore says so, and the
// format is back all the same.
TEST(SavedStreamingFormat, ARefusedRateIsReported) {
  FakeV4l2Device device;
  SetDevice(device, 32, 24, 15);
  SavedStreamingFormat found(FakeV4l2Device::kPath, device);
  SetDevice(device, 64, 48, 30);
  device.FailNext(VIDIOC_S_PARM, EIO);
  std::string error;
  EXPECT_FALSE(found.Restore(&error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(device.Format().width, 32u);
  EXPECT_EQ(device.Interval().denominator, 30u) << "the rate the camera kept";
}

TEST(SavedStreamingFormat, SaysWhyWhenTheCameraIsGoneAndKeepsNothingItCouldNotRead) {
  FakeV4l2Device device;
  SavedStreamingFormat found(FakeV4l2Device::kPath, device);
  device.Unplug();
  std::string error;
  EXPECT_FALSE(found.Restore(&error));
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;

  SavedStreamingFormat missing("/fake/nothing-here", device);
  EXPECT_FALSE(missing.Saved());
  EXPECT_TRUE(missing.Restore(&error));
}

}  // namespace
