// The device menu's items: order, names (same-model cameras told apart by their by-id names),
// greyed cameras with their reason, and which item is checked.
#include "cameras/devices/device_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using cameras::devices::BuildDeviceMenu;
using cameras::devices::ConnectedDevice;
using cameras::devices::DeviceMenuItem;
using cameras::drivers::CaptureDeviceInfo;
using cameras::drivers::SourceInfo;
using Kind = DeviceMenuItem::Kind;

CaptureDeviceInfo Camera(std::string path, std::string card, std::string byId = "", std::string whyNot = "") {
  CaptureDeviceInfo d;
  d.path = std::move(path);
  d.card = std::move(card);
  d.byIdName = std::move(byId);
  d.usable = whyNot.empty();
  d.whyNot = std::move(whyNot);
  return d;
}

ConnectedDevice CameraConnected(std::string path) { return {ConnectedDevice::Kind::kCamera, std::move(path)}; }
const ConnectedDevice kNothing{};
const ConnectedDevice kPattern{ConnectedDevice::Kind::kPattern, ""};

std::vector<std::string> Texts(const std::vector<DeviceMenuItem>& items) {
  std::vector<std::string> out;
  for (const DeviceMenuItem& i : items) out.push_back(i.kind == Kind::kSeparator ? "-" : i.text);
  return out;
}

// Cameras in the order given, then a separator and the test pattern; the text is the card name
// with the node; same-model cameras also show their by-id name.
TEST(DeviceMenu, NamesAndOrder) {
  struct Case {
    const char* what;
    std::vector<CaptureDeviceInfo> devices;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"no camera", {}, {"-", "Test pattern", "-", "Add &Network Camera..."}},
      {"two models",
       {Camera("/dev/video2", "HD Webcam C270", "usb-046d_C270_AB12-video-index0"),
        Camera("/dev/video0", "Integrated Camera", "usb-Chicony_Integrated-video-index0")},
       {"HD Webcam C270 (/dev/video2)", "Integrated Camera (/dev/video0)", "-", "Test pattern", "-",
        "Add &Network Camera..."}},
      {"same model, told apart by their by-id names",
       {Camera("/dev/video0", "HD Webcam C270", "usb-046d_C270_AB12-video-index0"),
        Camera("/dev/video4", "HD Webcam C270", "usb-046d_C270_CD34-video-index0"),
        Camera("/dev/video6", "Other", "usb-other-video-index0")},
       {"HD Webcam C270 (/dev/video0, usb-046d_C270_AB12-video-index0)",
        "HD Webcam C270 (/dev/video4, usb-046d_C270_CD34-video-index0)", "Other (/dev/video6)", "-", "Test pattern",
        "-", "Add &Network Camera..."}},
      {"same model without udev: the nodes still differ",
       {Camera("/dev/video0", "vivid"), Camera("/dev/video4", "vivid")},
       {"vivid (/dev/video0)", "vivid (/dev/video4)", "-", "Test pattern", "-", "Add &Network Camera..."}},
      {"an ampersand shows as itself",
       {Camera("/dev/video1", "Cam & Co")},
       {"Cam && Co (/dev/video1)", "-", "Test pattern", "-", "Add &Network Camera..."}},
      {"no card name",
       {Camera("/dev/video9", "")},
       {"Camera (/dev/video9)", "-", "Test pattern", "-", "Add &Network Camera..."}},
  };
  for (const Case& c : cases) {
    const std::vector<DeviceMenuItem> items = BuildDeviceMenu(c.devices, kNothing);
    EXPECT_EQ(Texts(items), c.texts) << c.what;
    ASSERT_EQ(items.size(), c.devices.size() + 4) << c.what;
    for (std::size_t i = 0; i < c.devices.size(); ++i) {
      EXPECT_EQ(items[i].kind, Kind::kCamera) << c.what;
      EXPECT_EQ(items[i].device, c.devices[i].path) << c.what;
    }
    EXPECT_EQ(items[items.size() - 4].kind, Kind::kSeparator) << c.what;
    EXPECT_EQ(items[items.size() - 3].kind, Kind::kPattern) << c.what;
    EXPECT_EQ(items[items.size() - 2].kind, Kind::kSeparator) << c.what;
    EXPECT_EQ(items.back().kind, Kind::kAddNetworkCamera) << c.what;
  }
}

// A camera that can not be used is greyed with its reason, unless it is the connected one
// (whose own connection makes it look busy).
TEST(DeviceMenu, BusyAndNoPermissionAreGreyedWithTheReason) {
  const std::vector<CaptureDeviceInfo> devices = {
      Camera("/dev/video0", "Front", "", "busy"),
      Camera("/dev/video2", "Back", "", "no permission"),
      Camera("/dev/video4", "Side"),
  };
  struct Case {
    ConnectedDevice connected;
    std::vector<std::string> texts;
    std::vector<bool> enabled;
  };
  const Case cases[] = {
      {kNothing,
       {"Front (/dev/video0) - busy", "Back (/dev/video2) - no permission", "Side (/dev/video4)", "-", "Test pattern",
        "-", "Add &Network Camera..."},
       {false, false, true, true, true, true, true}},
      {CameraConnected("/dev/video0"),
       {"Front (/dev/video0)", "Back (/dev/video2) - no permission", "Side (/dev/video4)", "-", "Test pattern", "-",
        "Add &Network Camera..."},
       {true, false, true, true, true, true, true}},
  };
  for (const Case& c : cases) {
    const std::vector<DeviceMenuItem> items = BuildDeviceMenu(devices, c.connected);
    EXPECT_EQ(Texts(items), c.texts);
    std::vector<bool> enabled;
    for (const DeviceMenuItem& i : items) enabled.push_back(i.enabled);
    EXPECT_EQ(enabled, c.enabled);
  }
}

// Exactly the connected item is checked: a camera by its node or its by-id link, or the pattern.
TEST(DeviceMenu, TheConnectedItemIsChecked) {
  const std::vector<CaptureDeviceInfo> devices = {
      Camera("/dev/video0", "Cam", "usb-cam-A-video-index0"),
      Camera("/dev/video4", "Cam", "usb-cam-B-video-index0"),
  };
  struct Case {
    const char* what;
    ConnectedDevice connected;
    std::vector<bool> checked;  // video0, video4, separator, pattern, separator, add
  };
  const Case cases[] = {
      {"nothing connected", kNothing, {false, false, false, false, false, false}},
      {"by node", CameraConnected("/dev/video4"), {false, true, false, false, false, false}},
      {"by its by-id link",
       CameraConnected("/dev/v4l/by-id/usb-cam-A-video-index0"),
       {true, false, false, false, false, false}},
      {"another device's by-id link is not this one",
       CameraConnected("/dev/v4l/by-id/usb-cam-C-video-index0"),
       {false, false, false, false, false, false}},
      {"the pattern", kPattern, {false, false, false, true, false, false}},
      {"a camera that is not listed", CameraConnected("/dev/video8"), {false, false, false, false, false, false}},
  };
  for (const Case& c : cases) {
    std::vector<bool> checked;
    for (const DeviceMenuItem& i : BuildDeviceMenu(devices, c.connected)) checked.push_back(i.checked);
    EXPECT_EQ(checked, c.checked) << c.what;
  }
}

// PipeWire nodes, then network cameras, follow the cameras, each group after a separator; a
// source is checked by its device string and chosen by it; the menu still ends with the
// pattern and Add Network Camera.
TEST(DeviceMenu, PipeWireNodesAndNetworkCamerasFollowTheCameras) {
  const std::vector<CaptureDeviceInfo> cameras = {Camera("/dev/video0", "Integrated Camera")};
  const std::vector<SourceInfo> sources = {
      {SourceInfo::Kind::kNetwork, "rtsp://admin@10.0.0.7:554/live", "rtsp://admin@10.0.0.7:554/live"},
      {SourceInfo::Kind::kPipeWire, "pipewire:42", "Front & Back"},
      {SourceInfo::Kind::kPipeWire, "pipewire:57", ""},
  };
  struct Case {
    const char* what;
    std::vector<CaptureDeviceInfo> cameras;
    ConnectedDevice connected;
    std::vector<std::string> texts;
    std::vector<bool> checked;
  };
  const Case cases[] = {
      {"with a camera, PipeWire node 57 connected",
       cameras,
       CameraConnected("pipewire:57"),
       {"Integrated Camera (/dev/video0)", "-", "PipeWire: Front && Back (node 42)", "PipeWire: camera (node 57)", "-",
        "Network: rtsp://admin@10.0.0.7:554/live", "-", "Test pattern", "-", "Add &Network Camera..."},
       {false, false, false, true, false, false, false, false, false, false}},
      {"no camera, the network camera connected",
       {},
       CameraConnected("rtsp://admin@10.0.0.7:554/live"),
       {"PipeWire: Front && Back (node 42)", "PipeWire: camera (node 57)", "-",
        "Network: rtsp://admin@10.0.0.7:554/live", "-", "Test pattern", "-", "Add &Network Camera..."},
       {false, false, false, true, false, false, false, false}},
      {"no camera, the network camera connected by its URL with the password",
       {},
       CameraConnected("rtsp://admin:Sesame-8812@10.0.0.7:554/live"),
       {"PipeWire: Front && Back (node 42)", "PipeWire: camera (node 57)", "-",
        "Network: rtsp://admin@10.0.0.7:554/live", "-", "Test pattern", "-", "Add &Network Camera..."},
       {false, false, false, true, false, false, false, false}},
  };
  for (const Case& c : cases) {
    const std::vector<DeviceMenuItem> items = BuildDeviceMenu(c.cameras, c.connected, sources);
    EXPECT_EQ(Texts(items), c.texts) << c.what;
    std::vector<bool> checked;
    for (const DeviceMenuItem& i : items) checked.push_back(i.checked);
    EXPECT_EQ(checked, c.checked) << c.what;
    for (const DeviceMenuItem& i : items) {
      if (i.text.starts_with("PipeWire: camera")) {
        EXPECT_EQ(i.device, "pipewire:57") << c.what;
      }
      if (i.text.starts_with("Network:")) {
        EXPECT_EQ(i.device, "rtsp://admin@10.0.0.7:554/live") << c.what;
      }
      if (i.text.starts_with("PipeWire:") || i.text.starts_with("Network:")) {
        EXPECT_EQ(i.kind, Kind::kSource) << c.what;
        EXPECT_TRUE(i.enabled) << c.what;
      }
    }
  }
}

// The Remove Network Camera submenu: the network cameras only, in their order, by their URL
// (mnemonics escaped); none without one.
TEST(DeviceMenu, RemoveNetworkCameraListsTheAddedNetworkCamerasOnly) {
  const std::vector<SourceInfo> sources = {
      {SourceInfo::Kind::kPipeWire, "pipewire:42", "Integrated Camera"},
      {SourceInfo::Kind::kNetwork, "rtsp://admin@10.0.0.7:554/live", "rtsp://admin@10.0.0.7:554/live"},
      {SourceInfo::Kind::kNetwork, "http://cam/a?x=1&y=2", "http://cam/a?x=1&y=2"},
  };
  const std::vector<DeviceMenuItem> items = cameras::devices::BuildRemoveNetworkCameraMenu(sources);
  const std::vector<DeviceMenuItem> expected = {
      {Kind::kRemoveNetworkCamera, "rtsp://admin@10.0.0.7:554/live", "rtsp://admin@10.0.0.7:554/live", true, false},
      {Kind::kRemoveNetworkCamera, "http://cam/a?x=1&&y=2", "http://cam/a?x=1&y=2", true, false},
  };
  EXPECT_EQ(items, expected);
  EXPECT_TRUE(cameras::devices::BuildRemoveNetworkCameraMenu({sources[0]}).empty());
}

}  // namespace
