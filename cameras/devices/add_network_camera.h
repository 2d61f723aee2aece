// The Add Network Camera dialog for the view, which knows no toolkit.
#pragma once

#include "platform/base/win_types.h"

#include <string>

namespace cameras::devices {

// Runs the dialog over `owner`'s window with the program's settings; the device string of the
// camera added (its URL without a password), "" when none was.
std::string RunAddNetworkCameraDialog(HWND owner);

}  // namespace cameras::devices
