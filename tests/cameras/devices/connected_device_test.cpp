// The device list the menu is built from, with the connected camera in it: a camera connected
// through a by-id link is the listed node it names, one of another name is added while it is
// there, and a camera that went away or the test pattern changes nothing.
#include "cameras/devices/connected_device.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using cameras::devices::ConnectedDevice;
using cameras::devices::DevicesWith;
using cameras::drivers::CaptureDeviceInfo;

CaptureDeviceInfo Camera(std::string path, std::string card) {
  CaptureDeviceInfo d;
  d.path = std::move(path);
  d.card = std::move(card);
  return d;
}

std::vector<std::string> Paths(const std::vector<CaptureDeviceInfo>& devices) {
  std::vector<std::string> out;
  for (const CaptureDeviceInfo& d : devices) out.push_back(d.path);
  return out;
}

TEST(DevicesWith, TheConnectedCameraIsTheListedNodeOrIsAddedWhileItIsThere) {
  std::vector<std::string> described;
  cameras::drivers::DeviceBackend backend;
  backend.listDevices = [] { return std::vector{Camera("/dev/video0", "Integrated"), Camera("/dev/video2", "C270")}; };
  backend.sameDevice = [](const std::string& a, const std::string& b) {
    return a == "/dev/video2" && b == "/dev/v4l/by-id/usb-046d_C270-video-index0";
  };
  backend.describeDevice = [&](const std::string& path) -> std::optional<CaptureDeviceInfo> {
    described.push_back(path);
    if (path == "/dev/capture-left") return Camera(path, "Left");
    return std::nullopt;
  };
  const cameras::drivers::DeviceChoice choice(backend);
  struct Case {
    const char* what;
    ConnectedDevice connected;
    std::string pathAfter;
    std::vector<std::string> listed;
    std::vector<std::string> described;
  };
  const std::string byId = "/dev/v4l/by-id/usb-046d_C270-video-index0";
  const std::vector<Case> cases = {
      {"a listed node",
       {ConnectedDevice::Kind::kCamera, "/dev/video0"},
       "/dev/video0",
       {"/dev/video0", "/dev/video2"},
       {}},
      {"through its by-id link",
       {ConnectedDevice::Kind::kCamera, byId},
       "/dev/video2",
       {"/dev/video0", "/dev/video2"},
       {}},
      {"a node of another name",
       {ConnectedDevice::Kind::kCamera, "/dev/capture-left"},
       "/dev/capture-left",
       {"/dev/video0", "/dev/video2", "/dev/capture-left"},
       {"/dev/capture-left"}},
      {"gone",
       {ConnectedDevice::Kind::kCamera, "/dev/video9"},
       "/dev/video9",
       {"/dev/video0", "/dev/video2"},
       {"/dev/video9"}},
      {"the test pattern", {ConnectedDevice::Kind::kPattern, ""}, "", {"/dev/video0", "/dev/video2"}, {}},
      {"nothing", {ConnectedDevice::Kind::kNone, ""}, "", {"/dev/video0", "/dev/video2"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    described.clear();
    ConnectedDevice connected = c.connected;
    EXPECT_EQ(Paths(DevicesWith(choice, connected)), c.listed);
    EXPECT_EQ(connected.path, c.pathAfter);
    EXPECT_EQ(connected.kind, c.connected.kind);
    EXPECT_EQ(described, c.described);
  }
}

}  // namespace
