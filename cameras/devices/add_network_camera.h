// The Add Network Camera dialog for the view, which knows no toolkit.
#pragma once

#include "platform/base/win_types.h"

#include <string>

namespace cameras::devices {

// Runs the dialog over `owner`'s window with the program's settings; the device string of the
// camera added (its URL without a password), "" when none was. `url` and `note`, when given,
// fill the URL field and the status line: an added camera that did not open is offered again
// this way, so that its password can be typed for this run.
std::string RunAddNetworkCameraDialog(HWND owner, const std::string& url = {}, const std::string& note = {});

}  // namespace cameras::devices
