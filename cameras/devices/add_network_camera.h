// The Add Network Camera dialog for the view, which knows no toolkit, and the removal of a
// network camera added with it.
#pragma once

#include "platform/base/win_types.h"

#include <string>

namespace cameras::v4l2 {
class SettingsStore;
}

namespace cameras::devices {

// Runs the dialog over `owner`'s window with the program's settings; the device string of the
// camera added (its URL without a password), "" when none was. `url` and `note`, when given,
// fill the URL field and the status line: an added camera that did not open is offered again
// this way, so that its password can be typed for this run.
std::string RunAddNetworkCameraDialog(HWND owner, const std::string& url = {}, const std::string& note = {});

// Takes the added network camera `device` out of the program's settings and forgets its
// password: this run's and the one remembered in the desktop's secret store. False when no such camera was added.
bool RemoveNetworkCamera(const std::string& device);
// The same in `settings`.
bool RemoveNetworkCamera(v4l2::SettingsStore& settings, const std::string& device);

// True when `a` and `b` name the same network camera: their URLs without a password are equal.
bool SameNetworkCamera(const std::string& a, const std::string& b);

}  // namespace cameras::devices
