// Test hooks of the capture-window service. Not used by the program itself.
#pragma once

#include "platform/base/win_types.h"
#include "platform/capture/capture_driver.h"

#include <cstddef>
#include <functional>
#include <memory>

namespace platform::capture {

// The driver a capture window is connected to, or null.
CaptureDriver* ConnectedDriverForTesting(HWND captureWindow);

// How many capture windows the service still keeps state for.
std::size_t CaptureWindowCountForTesting();

}  // namespace platform::capture
