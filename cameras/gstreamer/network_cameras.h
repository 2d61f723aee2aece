// The network cameras the user added (File > Device > Add Network Camera...): their URL, the
// RTSP transport and the latency, kept in the per-user settings under "NetworkCameras/". A URL
// is kept without its password, always: the password of a camera is kept for this run only,
// in this process's memory (or, when the user asks to remember it, in the desktop's secret
// store, see secret_store.h), and put back into the URL only to connect.
#pragma once

#include "cameras/gstreamer/media_source.h"

#include <optional>
#include <string>
#include <vector>

namespace cameras::v4l2 {
class SettingsStore;
}

namespace cameras::gstreamer {

struct NetworkCamera {
  std::string url;  // without a password: "rtsp://user@host:8554/path"
  Transport transport = Transport::kAutomatic;
  int latencyMs = kDefaultLatencyMs;

  bool operator==(const NetworkCamera&) const = default;
};

// The cameras added, in the order they were added.
std::vector<NetworkCamera> LoadNetworkCameras(const v4l2::SettingsStore& store);
// Adds `camera` (its URL stripped of any password), or replaces the one of the same URL.
void SaveNetworkCamera(v4l2::SettingsStore& store, NetworkCamera camera);
// Takes out the added camera whose URL, without a password, is `device`'s; the others keep
// their order. False when none was.
bool RemoveNetworkCamera(v4l2::SettingsStore& store, const std::string& device);
// The added camera whose URL, without a password, is `device`'s; nothing when none is.
std::optional<NetworkCamera> FindNetworkCamera(const v4l2::SettingsStore& store, const std::string& device);

// "TCP", "UDP" or "automatic", and back; nothing for another word.
const char* TransportName(Transport transport);
std::optional<Transport> ParseTransport(const std::string& text);

// `url` ("scheme://user@host/...") with `password` put in ("scheme://user:password@host/...");
// `url` itself when it names no user or the password is empty.
std::string WithPassword(const std::string& url, const std::string& password);

// The password of a camera for this run, by its URL without the password; "" when none was
// given. Never written anywhere.
void KeepPasswordForRun(const std::string& url, const std::string& password);
std::string PasswordForRun(const std::string& url);

}  // namespace cameras::gstreamer
