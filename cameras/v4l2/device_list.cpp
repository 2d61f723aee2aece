/*
 * Finds video nodes by number, by their by-id link or by the identity they report. FindCaptureNode
 * tries the saved link first and probes the nodes one by one only when that fails. Directory
 * errors end a listing quietly, so a missing directory gives an empty result.
 */
#include "cameras/v4l2/device_list.h"

#include "cameras/v4l2/v4l2_device.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

namespace cameras::v4l2 {

namespace fs = std::filesystem;

namespace {

// N of "videoN", or -1.
int NodeNumber(const std::string& name) {
  if (name.rfind("video", 0) != 0 || name.size() == 5) return -1;
  int n = 0;
  for (std::size_t i = 5; i < name.size(); ++i) {
    // The limit is tested before the multiplication, so n never exceeds 100000 * 10 + 9 = 1000009
    // and cannot overflow.
    if (name[i] < '0' || name[i] > '9' || n > 100000) return -1;
    n = n * 10 + (name[i] - '0');
  }
  return n;
}

}  // namespace

std::vector<std::string> ListVideoNodes() {
  std::vector<std::pair<int, std::string>> nodes;
  std::error_code ec;
  for (fs::directory_iterator it("/dev", ec), end; !ec && it != end; it.increment(ec)) {
    const int n = NodeNumber(it->path().filename().string());
    if (n >= 0) nodes.push_back({n, it->path().string()});
  }
  // The number is compared first, which puts video2 before video10; sorting by name would reverse
  // them.
  std::sort(nodes.begin(), nodes.end());
  std::vector<std::string> out;
  for (auto& node : nodes) out.push_back(std::move(node.second));
  return out;
}

std::string ByIdNameOf(const std::string& path) {
  std::error_code ec;
  const fs::path target = fs::canonical(path, ec);
  if (ec) return {};
  std::vector<std::string> names;
  for (fs::directory_iterator it("/dev/v4l/by-id", ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code linkError;
    // Both sides are resolved to the real node, so `path` may be a link or the node itself. A
    // dangling link sets linkError and is passed over.
    if (fs::canonical(it->path(), linkError) == target && !linkError) {
      names.push_back(it->path().filename().string());
    }
  }
  if (names.empty()) return {};
  std::sort(names.begin(), names.end());  // stable when a node has several names
  return names.front();
}

std::string FindCaptureNode(const DeviceIdentity& identity) {
  if (!identity.byIdName.empty()) {
    const std::string link = "/dev/v4l/by-id/" + identity.byIdName;
    std::error_code ec;
    // The link's existence is not enough: the node behind it must also pass the probe, or the
    // search below takes over.
    if (fs::exists(link, ec) && Device::Probe(link, nullptr)) return link;
  }
  for (const std::string& node : ListVideoNodes()) {
    DeviceIdentity found;
    if (Device::Probe(node, &found) && found.SameDevice(identity)) return node;
  }
  return {};
}

}  // namespace cameras::v4l2
