// The device choice: the driver order (the choice, the remembered camera, usable cameras
// first), the one-shot device of a switch, what is connected, and when a camera is
// remembered; on a fake device list. Then the program's backend: the pattern as driver 0 and
// a missing device path.
#include "cameras/drivers/device_choice.h"
#include "cameras/drivers/output_file.h"
#include "cameras/drivers/system_backend.h"
#include "cameras/pattern/pattern_driver.h"
#include "cameras/v4l2/device_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using cameras::drivers::CaptureDeviceInfo;
using cameras::drivers::DeviceBackend;
using cameras::drivers::DeviceChoice;
using cameras::pattern::PatternDriver;
using Order = std::vector<std::string>;

// A machine of fake cameras: a list, by-id links to them, a remembered camera, and drivers
// that name the device they were made for.
struct FakeMachine {
  std::vector<CaptureDeviceInfo> devices;
  std::map<std::string, std::string> links;  // link -> node
  std::string remembered;
  std::vector<std::string> rememberWrites;
  std::vector<std::string> made;  // the devices drivers were made for, in order

  std::string Node(const std::string& path) const {
    const auto it = links.find(path);
    return it == links.end() ? path : it->second;
  }
  DeviceBackend Backend() {
    DeviceBackend backend;
    backend.listDevices = [this] { return devices; };
    backend.makeDriver = [this](const std::string& device) -> std::unique_ptr<platform::capture::CaptureDriver> {
      if (device == "/dev/gone") return nullptr;
      made.push_back(device);
      return std::make_unique<PatternDriver>();
    };
    backend.rememberedCamera = [this] { return remembered; };
    backend.rememberCamera = [this](const std::string& path) {
      remembered = path;
      rememberWrites.push_back(path);
    };
    backend.sameDevice = [this](const std::string& a, const std::string& b) { return Node(a) == Node(b); };
    return backend;
  }
};

CaptureDeviceInfo Camera(const std::string& path, bool usable = true) {
  return {path, "Cam", "", usable, usable ? "" : "busy"};
}

// The driver order for each kind of choice and remembered camera, over three cameras.
TEST(DeviceChoiceOrder, ChoiceThenRememberedThenUsableCamerasByNode) {
  struct Case {
    const char* name;
    std::vector<CaptureDeviceInfo> devices;
    std::string choice;
    std::string remembered;
    Order order;
  };
  const std::vector<CaptureDeviceInfo> three = {Camera("/dev/video0"), Camera("/dev/video4"), Camera("/dev/video8")};
  const Case cases[] = {
      {"no choice, nothing remembered", three, "", "", {"/dev/video0", "/dev/video4", "/dev/video8"}},
      {"the remembered camera leads", three, "", "/dev/video8", {"/dev/video8", "/dev/video0", "/dev/video4"}},
      {"remembered by its by-id link",
       three,
       "",
       "/dev/v4l/by-id/cam-8",
       {"/dev/video8", "/dev/video0", "/dev/video4"}},
      {"a remembered camera that is not there",
       three,
       "",
       "/dev/video12",
       {"/dev/video0", "/dev/video4", "/dev/video8"}},
      {"busy cameras come last, the remembered one too",
       {Camera("/dev/video0", false), Camera("/dev/video4"), Camera("/dev/video8", false)},
       "",
       "/dev/video8",
       {"/dev/video4", "/dev/video8", "/dev/video0"}},
      {"a busy remembered camera comes after every usable one, whatever its node",
       {Camera("/dev/video0", false), Camera("/dev/video4"), Camera("/dev/video8")},
       "",
       "/dev/video0",
       {"/dev/video4", "/dev/video8", "/dev/video0"}},
      {"the chosen camera leads, the remembered is not read",
       three,
       "/dev/video4",
       "/dev/video8",
       {"/dev/video4", "/dev/video0", "/dev/video8"}},
      {"chosen by its by-id link",
       three,
       "/dev/v4l/by-id/cam-8",
       "",
       {"/dev/v4l/by-id/cam-8", "/dev/video0", "/dev/video4"}},
      {"a chosen path that is not listed",
       three,
       "/dev/video9",
       "",
       {"/dev/video9", "/dev/video0", "/dev/video4", "/dev/video8"}},
      {"the chosen pattern leads, every camera follows",
       three,
       "pattern:320x240x24",
       "/dev/video8",
       {"pattern:320x240x24", "/dev/video0", "/dev/video4", "/dev/video8"}},
      {"no camera and no choice", {}, "", "/dev/video8", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMachine machine;
    machine.devices = c.devices;
    machine.links = {{"/dev/v4l/by-id/cam-8", "/dev/video8"}};
    machine.remembered = c.remembered;
    DeviceChoice devices(machine.Backend());
    devices.SetChoice(c.choice);
    EXPECT_EQ(devices.Order(), c.order);
    // Driver i is made for the order's device i; past the end and below 0 there is none.
    for (std::size_t i = 0; i < c.order.size(); ++i) {
      EXPECT_NE(devices.CreateDriver(static_cast<int>(i)), nullptr) << i;
    }
    EXPECT_EQ(machine.made, c.order);
    EXPECT_EQ(devices.CreateDriver(static_cast<int>(c.order.size())), nullptr);
    EXPECT_EQ(devices.CreateDriver(-1), nullptr);
    EXPECT_TRUE(machine.rememberWrites.empty()) << "making drivers remembers nothing";
  }
}

// What is connected follows the service's reports about driver 0; a switch's device is driver
// 0 once; a camera connected without being chosen is never remembered, a chosen one is.
TEST(DeviceChoice, ConnectedDeviceTryNextAndRemembering) {
  FakeMachine machine;
  machine.devices = {Camera("/dev/video0"), Camera("/dev/video4")};
  machine.remembered = "/dev/video4";
  DeviceChoice devices(machine.Backend());
  EXPECT_EQ(devices.ConnectedDevice(), "");

  ASSERT_NE(devices.CreateDriver(0), nullptr);
  EXPECT_EQ(devices.ConnectedDevice(), "") << "made, not yet connected";
  devices.ConnectionChanged(0, true);
  EXPECT_EQ(devices.ConnectedDevice(), "/dev/video4");
  devices.ConnectionChanged(1, false);
  EXPECT_EQ(devices.ConnectedDevice(), "/dev/video4") << "another index changes nothing";
  EXPECT_TRUE(machine.rememberWrites.empty()) << "connected because nothing was chosen";

  // A switch being tried: driver 0 once, then the order again; nothing chosen yet.
  devices.TryNext("/dev/video0");
  ASSERT_NE(devices.CreateDriver(0), nullptr);
  EXPECT_EQ(devices.ConnectedDevice(), "") << "a new driver 0 is not connected yet";
  devices.ConnectionChanged(0, true);
  EXPECT_EQ(devices.ConnectedDevice(), "/dev/video0");
  EXPECT_EQ(devices.Choice(), "");
  EXPECT_TRUE(machine.rememberWrites.empty());
  ASSERT_NE(devices.CreateDriver(0), nullptr);
  EXPECT_EQ(machine.made.back(), "/dev/video4") << "TryNext is for one driver only";

  // The user chose it: the choice, and remembered.
  devices.Chosen("/dev/video0");
  EXPECT_EQ(devices.Choice(), "/dev/video0");
  EXPECT_EQ(machine.rememberWrites, (std::vector<std::string>{"/dev/video0"}));
  EXPECT_EQ(devices.Order().front(), "/dev/video0");

  // The pattern is chosen but never remembered.
  devices.Chosen("pattern");
  EXPECT_EQ(machine.rememberWrites.size(), 1u);

  // A failed connection and a disconnection leave nothing connected.
  ASSERT_NE(devices.CreateDriver(0), nullptr);
  devices.ConnectionChanged(0, false);
  EXPECT_EQ(devices.ConnectedDevice(), "");
  // A device with no driver is never connected.
  devices.TryNext("/dev/gone");
  EXPECT_EQ(devices.CreateDriver(0), nullptr);
  devices.ConnectionChanged(0, true);
  EXPECT_EQ(devices.ConnectedDevice(), "");
}

// A camera named at start (--device) is remembered once it connects as driver 0.
TEST(DeviceChoice, CameraChosenAtStartIsRememberedWhenItConnects) {
  FakeMachine machine;
  machine.devices = {Camera("/dev/video0"), Camera("/dev/video4")};
  DeviceChoice devices(machine.Backend());
  devices.SetChoice("/dev/video4");
  EXPECT_TRUE(machine.rememberWrites.empty());
  ASSERT_NE(devices.CreateDriver(0), nullptr);
  devices.ConnectionChanged(0, false);
  EXPECT_TRUE(machine.rememberWrites.empty()) << "not while it does not connect";
  ASSERT_NE(devices.CreateDriver(0), nullptr);
  devices.ConnectionChanged(0, true);
  EXPECT_EQ(machine.rememberWrites, (std::vector<std::string>{"/dev/video4"}));
}

// A network camera's password is for the run only: what is remembered has none.
TEST(DeviceChoice, NetworkCameraIsRememberedWithoutItsPassword) {
  FakeMachine machine;
  DeviceChoice devices(machine.Backend());
  devices.Chosen("rtsp://viewer:Pw0rd@127.0.0.1:8554/cam");
  devices.SetChoice("http://127.0.0.1/mjpg");
  ASSERT_NE(devices.CreateDriver(0), nullptr);
  devices.ConnectionChanged(0, true);
  EXPECT_EQ(machine.rememberWrites,
            (std::vector<std::string>{"rtsp://viewer@127.0.0.1:8554/cam", "http://127.0.0.1/mjpg"}));
}

// The program's backend, on this machine's own devices.
class ProgramBackend : public testing::Test {
 protected:
  DeviceChoice m_devices{cameras::drivers::ProgramBackend()};
};

TEST_F(ProgramBackend, PatternChoiceIsDriverZeroInItsFormatOrTheDefaultWithALine) {
  struct Case {
    const char* choice;
    bool refused;  // a format the pattern does not offer: one line naming it, then 640 x 480 x 24
    LONG width, height;
    WORD bits;
  };
  for (const Case& c :
       {Case{"pattern:320x240x16", false, 320, 240, 16}, Case{"pattern:123x45x24", true, 640, 480, 24}}) {
    m_devices.SetChoice(c.choice);
    testing::internal::CaptureStderr();
    auto driver = m_devices.CreateDriver(0);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(driver, nullptr) << c.choice;
    EXPECT_EQ(driver->Name(), "Test pattern");
    EXPECT_EQ(err.find(c.choice) != std::string::npos, c.refused) << err;
    ASSERT_TRUE(driver->Connect()) << c.choice;
    BITMAPINFOHEADER hdr;
    std::memcpy(&hdr, driver->Format().data(), sizeof hdr);
    EXPECT_EQ(hdr.biWidth, c.width) << c.choice;
    EXPECT_EQ(hdr.biHeight, c.height) << c.choice;
    EXPECT_EQ(hdr.biBitCount, c.bits) << c.choice;
  }
}

// Two paths are the same camera when one is a link to the other, or when both are device
// nodes of one device number (a node made by hand beside the kernel's).
TEST_F(ProgramBackend, SameDeviceFollowsLinksAndDeviceNumbers) {
  char dirName[] = "/tmp/same_device_test.XXXXXX";
  ASSERT_NE(::mkdtemp(dirName), nullptr);
  const std::filesystem::path dir = dirName;
  std::ofstream(dir / "a") << "a";
  std::ofstream(dir / "b") << "b";
  std::filesystem::create_symlink(dir / "a", dir / "link-to-a");
  std::filesystem::create_symlink("/dev/null", dir / "link-to-null");
  const bool madeNode = ::mknod((dir / "null-by-hand").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  struct Case {
    std::filesystem::path a, b;
    bool same;
  };
  std::vector<Case> cases = {
      {dir / "a", dir / "link-to-a", true},      {dir / "a", dir / "b", false},
      {"/dev/null", dir / "link-to-null", true}, {"/dev/null", "/dev/zero", false},
      {dir / "a", dir / "missing", false},       {dir / "missing", dir / "missing-too", false},
      {dir / "link-to-null", dir / "a", false},
  };
  if (madeNode) cases.push_back({"/dev/null", dir / "null-by-hand", true});
  for (const Case& c : cases) {
    EXPECT_EQ(m_devices.SameDevice(c.a, c.b), c.same) << c.a << " " << c.b;
    EXPECT_EQ(m_devices.SameDevice(c.b, c.a), c.same) << c.b << " " << c.a;
  }
  std::filesystem::remove_all(dir);
}

// Whether a command's output can be written, and a write that fails, with the system's reason.
TEST(OutputFile, AClosedReadOnlyOrFullOutputIsRefusedWithTheReason) {
  using cameras::drivers::OutputWritable;
  using cameras::drivers::WriteOutput;
  std::string error;
  EXPECT_FALSE(OutputWritable(nullptr, &error));
  EXPECT_EQ(error, std::strerror(EBADF));

  std::FILE* closedFd = std::tmpfile();
  ASSERT_NE(closedFd, nullptr);
  ::close(::fileno(closedFd));  // the stream's descriptor is gone, as a closed standard output
  error.clear();
  EXPECT_FALSE(OutputWritable(closedFd, &error));
  EXPECT_EQ(error, std::strerror(EBADF));
  std::fclose(closedFd);

  std::FILE* readOnly = std::fopen("/dev/null", "r");
  ASSERT_NE(readOnly, nullptr);
  error.clear();
  EXPECT_FALSE(OutputWritable(readOnly, &error));
  EXPECT_EQ(error, std::strerror(EBADF));
  std::fclose(readOnly);

  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(OutputWritable(file, &error));
  EXPECT_TRUE(WriteOutput(file, "report\n", &error)) << error;
  std::fclose(file);

  if (std::FILE* full = std::fopen("/dev/full", "w")) {
    error.clear();
    EXPECT_TRUE(OutputWritable(full, &error));
    EXPECT_FALSE(WriteOutput(full, "report\n", &error));
    EXPECT_EQ(error, std::strerror(ENOSPC));
    std::fclose(full);
  }
}

// --measure's backend makes no driver for an empty device string or a path that is not there,
// and names the missing one once.
TEST(MeasureBackend, NoDriverForNothingOrAMissingPath) {
  const cameras::drivers::DeviceBackend backend =
      cameras::drivers::MeasureBackend(std::make_shared<cameras::v4l2::MemorySettingsStore>());
  testing::internal::CaptureStderr();
  EXPECT_EQ(backend.makeDriver(""), nullptr);
  EXPECT_EQ(backend.makeDriver("/dev/tavrel-no-camera-to-measure"), nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("capture device \"/dev/tavrel-no-camera-to-measure\" does not exist"), std::string::npos) << err;
  auto pattern = backend.makeDriver("pattern");
  ASSERT_NE(pattern, nullptr);
  EXPECT_EQ(pattern->Name(), "Test pattern");
}

TEST_F(ProgramBackend, MissingDevicePathMeansNoDriverZero) {
  m_devices.SetChoice("/dev/tavrel-no-such-camera");
  testing::internal::CaptureStderr();
  EXPECT_EQ(m_devices.CreateDriver(0), nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("/dev/tavrel-no-such-camera"), std::string::npos) << err;
}

TEST_F(ProgramBackend, PatternIsNeverImplicitAndCamerasFollowTheChoice) {
  const std::vector<CaptureDeviceInfo> cameras = m_devices.Devices();
  m_devices.SetChoice("pattern");
  auto second = m_devices.CreateDriver(1);
  EXPECT_EQ(second != nullptr, !cameras.empty());
  if (second) {
    EXPECT_NE(second->Name(), "Test pattern");
  }
  m_devices.SetChoice("");
  for (int i = 0; i < 3; ++i) {
    auto driver = m_devices.CreateDriver(i);
    EXPECT_EQ(driver != nullptr, static_cast<std::size_t>(i) < cameras.size()) << i;
    if (driver) {
      EXPECT_NE(driver->Name(), "Test pattern");
    }
  }
}

}  // namespace
