// A build without libsecret: no password is remembered.
#include "cameras/gstreamer/secret_store.h"

namespace cameras::gstreamer {

bool RememberPassword(const std::string& /*url*/, const std::string& /*password*/, std::string* why) {
  if (why) *why = "this build of the program was made without libsecret (libsecret-1-dev)";
  return false;
}

bool ForgetPassword(const std::string& /*url*/) { return false; }

std::string RememberedPassword(const std::string& /*url*/) { return {}; }

}  // namespace cameras::gstreamer
