// The added network cameras in the settings, and their passwords for the run.
#include "cameras/gstreamer/network_cameras.h"

#include "cameras/v4l2/device_settings.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace cameras::gstreamer {

namespace {

constexpr const char* kRoot = "NetworkCameras/";

std::string Key(std::size_t index, const char* name) { return kRoot + std::to_string(index + 1) + "/" + name; }

std::size_t Count(const v4l2::SettingsStore& store) {
  const std::optional<std::string> text = store.Value(std::string(kRoot) + "Count");
  if (!text) return 0;
  try {
    const long n = std::stol(*text);
    return n > 0 && n < 1000 ? static_cast<std::size_t>(n) : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

int Latency(const std::optional<std::string>& text) {
  if (!text) return kDefaultLatencyMs;
  try {
    const int ms = std::stoi(*text);
    return ms >= 0 ? ms : kDefaultLatencyMs;
  } catch (const std::exception&) {
    return kDefaultLatencyMs;
  }
}

void Write(v4l2::SettingsStore& store, std::size_t index, const NetworkCamera& camera) {
  store.SetValue(Key(index, "Url"), camera.url);
  store.SetValue(Key(index, "Transport"), TransportName(camera.transport));
  store.SetValue(Key(index, "LatencyMs"), std::to_string(camera.latencyMs));
}

std::mutex& PasswordMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::string, std::string>& Passwords() {
  static std::map<std::string, std::string> passwords;
  return passwords;
}

}  // namespace

const char* TransportName(Transport transport) {
  switch (transport) {
    case Transport::kTcp:
      return "TCP";
    case Transport::kUdp:
      return "UDP";
    case Transport::kAutomatic:
      break;
  }
  return "automatic";
}

std::optional<Transport> ParseTransport(const std::string& text) {
  for (const Transport t : {Transport::kAutomatic, Transport::kTcp, Transport::kUdp}) {
    if (text == TransportName(t)) return t;
  }
  return std::nullopt;
}

std::vector<NetworkCamera> LoadNetworkCameras(const v4l2::SettingsStore& store) {
  std::vector<NetworkCamera> cameras;
  const std::size_t n = Count(store);
  for (std::size_t i = 0; i < n; ++i) {
    const std::optional<std::string> url = store.Value(Key(i, "Url"));
    if (!url || url->empty()) continue;
    NetworkCamera camera;
    // Whatever wrote the file, no password leaves it into the program.
    camera.url = WithoutPassword(*url);
    camera.transport = ParseTransport(store.Value(Key(i, "Transport")).value_or("")).value_or(Transport::kAutomatic);
    camera.latencyMs = Latency(store.Value(Key(i, "LatencyMs")));
    cameras.push_back(std::move(camera));
  }
  return cameras;
}

void SaveNetworkCamera(v4l2::SettingsStore& store, NetworkCamera camera) {
  camera.url = WithoutPassword(camera.url);
  std::vector<NetworkCamera> cameras = LoadNetworkCameras(store);
  std::size_t index = cameras.size();
  for (std::size_t i = 0; i < cameras.size(); ++i) {
    if (cameras[i].url == camera.url) index = i;
  }
  if (index == cameras.size()) store.SetValue(std::string(kRoot) + "Count", std::to_string(cameras.size() + 1));
  Write(store, index, camera);
  store.Commit();
}

bool RemoveNetworkCamera(v4l2::SettingsStore& store, const std::string& device) {
  const std::string url = WithoutPassword(device);
  std::vector<NetworkCamera> cameras = LoadNetworkCameras(store);
  const std::size_t before = std::max(Count(store), cameras.size());
  const auto gone =
      std::remove_if(cameras.begin(), cameras.end(), [&](const NetworkCamera& c) { return c.url == url; });
  if (gone == cameras.end()) return false;
  cameras.erase(gone, cameras.end());
  // Written again from the first, so that the numbers stay 1..Count; the entries past the new
  // count are taken out, so that the file names the removed camera nowhere.
  for (std::size_t i = 0; i < cameras.size(); ++i) Write(store, i, cameras[i]);
  for (std::size_t i = cameras.size(); i < before; ++i) {
    for (const char* name : {"Url", "Transport", "LatencyMs"}) store.Remove(Key(i, name));
  }
  store.SetValue(std::string(kRoot) + "Count", std::to_string(cameras.size()));
  store.Commit();
  return true;
}

std::optional<NetworkCamera> FindNetworkCamera(const v4l2::SettingsStore& store, const std::string& device) {
  const std::string url = WithoutPassword(device);
  for (NetworkCamera& camera : LoadNetworkCameras(store)) {
    if (camera.url == url) return std::move(camera);
  }
  return std::nullopt;
}

std::string WithPassword(const std::string& url, const std::string& password) {
  if (password.empty()) return url;
  const std::size_t start = url.find("://");
  if (start == std::string::npos) return url;
  const std::size_t authorityStart = start + 3;
  const std::size_t slash = url.find('/', authorityStart);
  const std::size_t at = url.rfind('@', slash == std::string::npos ? std::string::npos : slash);
  if (at == std::string::npos || at < authorityStart) return url;
  const std::string user = url.substr(authorityStart, at - authorityStart);
  if (user.empty() || user.find(':') != std::string::npos) return url;
  return url.substr(0, at) + ":" + password + url.substr(at);
}

void KeepPasswordForRun(const std::string& url, const std::string& password) {
  const std::lock_guard<std::mutex> lock(PasswordMutex());
  if (password.empty()) {
    Passwords().erase(WithoutPassword(url));
  } else {
    Passwords()[WithoutPassword(url)] = password;
  }
}

std::string PasswordForRun(const std::string& url) {
  const std::lock_guard<std::mutex> lock(PasswordMutex());
  const auto it = Passwords().find(WithoutPassword(url));
  return it == Passwords().end() ? std::string() : it->second;
}

}  // namespace cameras::gstreamer
