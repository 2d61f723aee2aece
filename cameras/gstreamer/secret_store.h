// A network camera's password in the desktop's secret store (the freedesktop Secret Service,
// through libsecret), for a user who asked to remember it: never in a file of ours. Stored
// under the schema "io.github.tavreltest.NetworkCamera" with the camera's URL without its
// password as the one attribute. Without a secret service (no session bus, no keyring, or a
// build without libsecret) nothing is remembered and the password stays for the run only.
#pragma once

#include <string>

namespace cameras::gstreamer {

// Keeps `password` for the camera at `url`; false (and why) when no secret store took it.
bool RememberPassword(const std::string& url, const std::string& password, std::string* why = nullptr);
// Takes the password remembered for the camera at `url` out of the store; false when none was
// there (or no store answers).
bool ForgetPassword(const std::string& url);
// The password remembered for the camera at `url`; "" when none is (or no store answers).
std::string RememberedPassword(const std::string& url);

}  // namespace cameras::gstreamer
