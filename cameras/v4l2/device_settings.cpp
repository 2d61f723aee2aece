/*
 * Keeps each device's settings as text in a SettingsStore, under one group per device, and reads
 * them back. The Save functions and LoadDeviceSettings share the key names and the number formats,
 * so a change to one side needs the same change on the other. Text that does not parse is treated
 * as absent instead of raising an error, so damaged settings cost only the value concerned or, for
 * a size, the format.
 */
#include "cameras/v4l2/device_settings.h"

#include "cameras/v4l2/pixel_format.h"

#include <charconv>
#include <sstream>

namespace cameras::v4l2 {

namespace {

const char kRoot[] = "V4L2";

// The width of a device keyed "cam" is under "V4L2/Devices/cam/Width".
std::string Key(const std::string& device, const char* name) {
  return std::string(kRoot) + "/Devices/" + device + "/" + name;
}

// The whole text must be one number that fits T. "640x" fails because parsing stops before the
// end, and "-1" fails for an unsigned type.
template <typename T>
std::optional<T> Number(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  T value{};
  const char* begin = text->data();
  const char* end = begin + text->size();
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> MemorySettingsStore::Value(const std::string& key) const {
  const auto it = m_values.find(key);
  if (it == m_values.end()) return std::nullopt;
  return it->second;
}

void MemorySettingsStore::SetValue(const std::string& key, const std::string& value) { m_values[key] = value; }

DeviceSettings LoadDeviceSettings(const SettingsStore& store, const std::string& device) {
  DeviceSettings s;
  const auto fourcc = store.Value(Key(device, "PixelFormat"));
  const auto width = Number<std::uint32_t>(store.Value(Key(device, "Width")));
  const auto height = Number<std::uint32_t>(store.Value(Key(device, "Height")));
  const auto num = Number<std::uint32_t>(store.Value(Key(device, "IntervalNumerator")));
  const auto den = Number<std::uint32_t>(store.Value(Key(device, "IntervalDenominator")));
  const auto bits = Number<int>(store.Value(Key(device, "BitCount")));
  // A format is restored only with a known pixel format and a size without zeros; otherwise it
  // stays unset, whatever else was stored.
  if (fourcc && FourccFromString(*fourcc) != 0 && width && height && *width != 0 && *height != 0) {
    FormatChoice f;
    f.fourcc = FourccFromString(*fourcc);
    f.width = *width;
    f.height = *height;
    // Half an interval is no use, so both numbers must be there or the FormatChoice keeps its
    // initial one.
    if (num && den) f.interval = {*num, *den};
    // Anything but a stored 32, including no value, gives 24.
    f.bitCount = bits && *bits == 32 ? 32 : 24;
    s.format = f;
  }
  s.input = Number<int>(store.Value(Key(device, "Input")));
  // "id=value" pairs with ids in hexadecimal, separated by commas.
  if (const auto controls = store.Value(Key(device, "Controls"))) {
    std::istringstream in(*controls);
    std::string pair;
    // Each pair stands alone: "980900=128,zz=1" keeps the first and drops the second, since zz is
    // not hexadecimal. If an id comes twice, the later value wins.
    while (std::getline(in, pair, ',')) {
      const auto eq = pair.find('=');
      if (eq == std::string::npos) continue;
      std::uint32_t id = 0;
      std::int32_t value = 0;
      const std::string idText = pair.substr(0, eq);
      const std::string valueText = pair.substr(eq + 1);
      const auto r1 = std::from_chars(idText.data(), idText.data() + idText.size(), id, 16);
      const auto r2 = std::from_chars(valueText.data(), valueText.data() + valueText.size(), value);
      // Both numbers must parse to their last character, so a value such as "12x" is dropped and
      // not read as 12.
      if (r1.ec == std::errc() && r2.ec == std::errc() && r1.ptr == idText.data() + idText.size() &&
          r2.ptr == valueText.data() + valueText.size()) {
        s.controls[id] = value;
      }
    }
  }
  return s;
}

// All six values are set before the single commit, so the size, rate and depth of one choice are
// written out together.
void SaveFormat(SettingsStore& store, const std::string& device, const FormatChoice& f) {
  store.SetValue(Key(device, "PixelFormat"), FourccToString(f.fourcc));
  store.SetValue(Key(device, "Width"), std::to_string(f.width));
  store.SetValue(Key(device, "Height"), std::to_string(f.height));
  store.SetValue(Key(device, "IntervalNumerator"), std::to_string(f.interval.numerator));
  store.SetValue(Key(device, "IntervalDenominator"), std::to_string(f.interval.denominator));
  store.SetValue(Key(device, "BitCount"), std::to_string(f.bitCount));
  store.Commit();
}

void SaveInput(SettingsStore& store, const std::string& device, int input) {
  store.SetValue(Key(device, "Input"), std::to_string(input));
  store.Commit();
}

// The stored list is replaced as a whole, so a control missing from the map is forgotten.
void SaveControls(SettingsStore& store, const std::string& device,
                  const std::map<std::uint32_t, std::int32_t>& controls) {
  std::ostringstream out;
  bool first = true;
  for (const auto& [id, value] : controls) {
    if (!first) out << ',';
    first = false;
    // The stream stays in hexadecimal until told otherwise, so the value needs the switch back to
    // decimal, as the reader expects. Id 0x980900 with value -5 is written as "980900=-5".
    out << std::hex << id << std::dec << '=' << value;
  }
  store.SetValue(Key(device, "Controls"), out.str());
  store.Commit();
}

// This key lies beside the Devices group, not in it, as it belongs to no single device.
std::string LastDevice(const SettingsStore& store) {
  return store.Value(std::string(kRoot) + "/LastDevice").value_or("");
}

void SaveLastDevice(SettingsStore& store, const std::string& path) {
  store.SetValue(std::string(kRoot) + "/LastDevice", path);
  store.Commit();
}

}  // namespace cameras::v4l2
