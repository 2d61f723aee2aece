// Test hooks of the capture-window service. Not used by the program itself.
#pragma once

#include "platform/base/win_types.h"
#include "platform/capture/capture_driver.h"

#include <cstddef>
#include <functional>
#include <memory>

namespace platform::capture {

// When set, CreateDriver(index) asks this factory instead of following the driver order, so a
// test can plug in drivers of its own (for example ones that fail on purpose). Empty: the normal
// driver order.
using DriverFactory = std::function<std::unique_ptr<CaptureDriver>(int index)>;
void SetDriverFactoryForTesting(DriverFactory factory);

// The driver a capture window is connected to, or null.
CaptureDriver* ConnectedDriverForTesting(HWND captureWindow);

// How many capture windows the service still keeps state for.
std::size_t CaptureWindowCountForTesting();

}  // namespace platform::capture
