// The device monitor without a camera: it opens the kernel's or udev's event socket as asked
// (by itself udev's only while its daemon runs), says which one it took, and with nothing
// plugged in has no event to read. Its events are tested against vivid in the VM.
#include "cameras/devices/device_monitor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

using cameras::devices::DeviceMonitor;

TEST(DeviceMonitor, OpensTheSocketAskedForAndSaysWhichOne) {
  const DeviceMonitor::Source daemon =
      std::filesystem::exists("/run/udev/control") ? DeviceMonitor::Source::kUdev : DeviceMonitor::Source::kKernel;
  for (const auto& [asked, taken] : {std::pair{DeviceMonitor::Source::kKernel, DeviceMonitor::Source::kKernel},
                                     std::pair{DeviceMonitor::Source::kUdev, DeviceMonitor::Source::kUdev},
                                     std::pair{DeviceMonitor::Source::kAuto, daemon}}) {
    std::string error;
    const auto monitor = DeviceMonitor::Open(asked, &error);
    ASSERT_NE(monitor, nullptr) << static_cast<int>(asked) << ": " << error;
    EXPECT_EQ(monitor->ActualSource(), taken) << static_cast<int>(asked);
    EXPECT_GE(monitor->Fd(), 0);
    EXPECT_TRUE(monitor->ReadEvents().empty()) << "nothing was plugged in or out";
  }
}

}  // namespace
