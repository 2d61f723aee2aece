// Fuzzes the per-device settings loader with any values a settings file can hold: the input is
// split at newlines into the values of the device's keys (and the last device). Whatever is
// loaded must survive a save and a reload unchanged, and nothing may crash on the way.
#include "cameras/v4l2/device_settings.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace cameras::v4l2;

namespace {

constexpr const char* kDevice = "usb-Fuzz_Camera-video-index0";
constexpr const char* kKeys[] = {"PixelFormat",         "Width",    "Height", "IntervalNumerator",
                                 "IntervalDenominator", "BitCount", "Input",  "Controls"};

bool Same(const DeviceSettings& a, const DeviceSettings& b) {
  return a.format == b.format && a.input == b.input && a.controls == b.controls;
}

// What the driver saves of what it loaded.
void SaveAll(SettingsStore& store, const DeviceSettings& s) {
  if (s.format) SaveFormat(store, kDevice, *s.format);
  if (s.input) SaveInput(store, kDevice, *s.input);
  if (!s.controls.empty()) SaveControls(store, kDevice, s.controls);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  MemorySettingsStore file;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= std::size(kKeys) && start <= input.size(); ++i) {
    const std::size_t end = std::min(input.find('\n', start), input.size());
    const std::string value(input.substr(start, end - start));
    if (i < std::size(kKeys)) {
      file.SetValue(std::string("V4L2/Devices/") + kDevice + "/" + kKeys[i], value);
    } else {
      file.SetValue("V4L2/LastDevice", value);
    }
    start = end + 1;
  }

  const DeviceSettings loaded = LoadDeviceSettings(file, kDevice);
  if (loaded.format && (loaded.format->width == 0 || loaded.format->height == 0 ||
                        (loaded.format->bitCount != 24 && loaded.format->bitCount != 32))) {
    __builtin_trap();  // the loader let through a format the driver cannot use
  }
  MemorySettingsStore saved;
  SaveAll(saved, loaded);
  SaveLastDevice(saved, LastDevice(file));
  const DeviceSettings reloaded = LoadDeviceSettings(saved, kDevice);
  if (!Same(loaded, reloaded)) __builtin_trap();
  if (LastDevice(saved) != LastDevice(file)) __builtin_trap();
  // A second round changes nothing either.
  MemorySettingsStore again;
  SaveAll(again, reloaded);
  SaveLastDevice(again, LastDevice(saved));
  if (again.Values() != saved.Values()) __builtin_trap();
  return 0;
}
