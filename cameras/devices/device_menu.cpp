// Building the device menu's items from the device descriptions.
#include "cameras/devices/device_menu.h"

#include "cameras/gstreamer/media_source.h"

#include <algorithm>

namespace cameras::devices {

using drivers::CaptureDeviceInfo;

namespace {

std::string EscapeMnemonics(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += '&';
    out += c;
  }
  return out;
}

bool IsConnected(const CaptureDeviceInfo& device, const ConnectedDevice& connected) {
  if (connected.kind != ConnectedDevice::Kind::kCamera || connected.path.empty()) return false;
  return connected.path == device.path ||
         (!device.byIdName.empty() && connected.path == "/dev/v4l/by-id/" + device.byIdName);
}

}  // namespace

std::string DeviceMenuText(const CaptureDeviceInfo& device, bool sameCard) {
  const std::string card = device.card.empty() ? std::string("Camera") : device.card;
  std::string text = card + " (" + device.path;
  if (sameCard && !device.byIdName.empty()) text += ", " + device.byIdName;
  text += ")";
  return EscapeMnemonics(text);
}

std::string SourceMenuText(const drivers::SourceInfo& source) {
  if (source.kind == drivers::SourceInfo::Kind::kPipeWire) {
    const std::string prefix = "pipewire:";
    const std::string serial =
        source.device.rfind(prefix, 0) == 0 ? source.device.substr(prefix.size()) : source.device;
    return EscapeMnemonics("PipeWire: " + (source.name.empty() ? std::string("camera") : source.name) + " (node " +
                           serial + ")");
  }
  return EscapeMnemonics("Network: " + source.name);
}

std::vector<DeviceMenuItem> BuildDeviceMenu(const std::vector<CaptureDeviceInfo>& devices,
                                            const ConnectedDevice& connected,
                                            const std::vector<drivers::SourceInfo>& sources) {
  std::vector<DeviceMenuItem> items;
  for (const CaptureDeviceInfo& device : devices) {
    const bool sameCard = std::count_if(devices.begin(), devices.end(),
                                        [&](const CaptureDeviceInfo& d) { return d.card == device.card; }) > 1;
    DeviceMenuItem item;
    item.kind = DeviceMenuItem::Kind::kCamera;
    item.device = device.path;
    item.text = DeviceMenuText(device, sameCard);
    item.checked = IsConnected(device, connected);
    item.enabled = item.checked || device.usable;
    if (!item.enabled) item.text += " - " + EscapeMnemonics(device.whyNot.empty() ? "not usable" : device.whyNot);
    items.push_back(std::move(item));
  }
  const DeviceMenuItem separator{DeviceMenuItem::Kind::kSeparator, "", "", true, false};
  for (const auto kind : {drivers::SourceInfo::Kind::kPipeWire, drivers::SourceInfo::Kind::kNetwork}) {
    bool first = true;
    for (const drivers::SourceInfo& source : sources) {
      if (source.kind != kind) continue;
      if (first && !items.empty()) items.push_back(separator);
      first = false;
      // A network camera may be connected by its URL with the password in it (--device).
      const bool checked =
          connected.kind == ConnectedDevice::Kind::kCamera &&
          (connected.path == source.device || (source.kind == drivers::SourceInfo::Kind::kNetwork &&
                                               gstreamer::WithoutPassword(connected.path) == source.device));
      items.push_back(
          DeviceMenuItem{DeviceMenuItem::Kind::kSource, SourceMenuText(source), source.device, true, checked});
    }
  }
  items.push_back(separator);
  items.push_back(DeviceMenuItem{DeviceMenuItem::Kind::kPattern, "Test pattern", "", true,
                                 connected.kind == ConnectedDevice::Kind::kPattern});
  items.push_back(separator);
  items.push_back(DeviceMenuItem{DeviceMenuItem::Kind::kAddNetworkCamera, kAddNetworkCameraText, "", true, false});
  return items;
}

std::vector<DeviceMenuItem> BuildRemoveNetworkCameraMenu(const std::vector<drivers::SourceInfo>& sources) {
  std::vector<DeviceMenuItem> items;
  for (const drivers::SourceInfo& source : sources) {
    if (source.kind != drivers::SourceInfo::Kind::kNetwork) continue;
    items.push_back(DeviceMenuItem{DeviceMenuItem::Kind::kRemoveNetworkCamera, EscapeMnemonics(source.name),
                                   source.device, true, false});
  }
  return items;
}

}  // namespace cameras::devices
