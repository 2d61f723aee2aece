// Which drivers exist and in what order: the choice of driver 0 and the list of capture devices.
//
// This is the one place that knows both drivers (the built-in test pattern and V4L2 cameras);
// the capture-window service asks it for the driver with a given index.
#pragma once

#include "platform/capture/capture_driver.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cameras::drivers {

// Which device driver 0 is: set from the --device option or the TAVRELTEST_DEVICE environment
// variable. Empty means "the first V4L2 capture device". "pattern" or "pattern:WxHxBITS" selects
// the built-in test-pattern driver; anything else is a V4L2 device path.
void SetDeviceChoice(std::string device);
const std::string& DeviceChoice();

// Creates the driver with the given index in driver order, or null when there is none.
// Driver 0 is the chosen device, else the camera used last time when it is plugged in, else the
// first V4L2 capture device; the other capture devices follow in enumeration order.
std::unique_ptr<platform::capture::CaptureDriver> CreateDriver(int index);

// The device the last driver 0 was made for, in the choice's terms: the choice itself, or the
// camera picked for it when there was no choice; "" when none was made.
const std::string& DriverZeroDevice();

// The V4L2 video-capture device nodes of this machine, in a stable order (by node number).
std::vector<std::string> ListCaptureDevices();

// When set, CreateDriver(index) asks this factory instead of following the driver order, so a
// test can plug in drivers of its own (for example ones that fail on purpose). Empty: the normal
// driver order. Not used by the program itself.
using DriverFactory = std::function<std::unique_ptr<platform::capture::CaptureDriver>(int index)>;
void SetDriverFactoryForTesting(DriverFactory factory);

}  // namespace cameras::drivers
