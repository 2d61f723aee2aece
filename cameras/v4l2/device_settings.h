// What the driver remembers per device in the per-user settings: the last format, size,
// rate and depth, the input and the control values, and which device was used last.
//
// Devices are keyed by their /dev/v4l/by-id name where there is one (it survives replugging
// and reboots), else by driver, card and bus. The store itself is an interface so that
// tests never touch the real user's settings; the program uses QSettings (qsettings_store.h).
#pragma once

#include "cameras/v4l2/format_model.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace cameras::v4l2 {

// A flat string store; keys use '/' between groups.
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  virtual std::optional<std::string> Value(const std::string& key) const = 0;
  virtual void SetValue(const std::string& key, const std::string& value) = 0;
  // Takes `key` out, so that it has no value.
  virtual void Remove(const std::string& key) = 0;
  // Writes what was set to lasting storage now; false when that failed (a store says so
  // itself, once).
  virtual bool Commit() { return true; }
};

class MemorySettingsStore : public SettingsStore {
 public:
  std::optional<std::string> Value(const std::string& key) const override;
  void SetValue(const std::string& key, const std::string& value) override;
  void Remove(const std::string& key) override { m_values.erase(key); }
  const std::map<std::string, std::string>& Values() const { return m_values; }

 private:
  std::map<std::string, std::string> m_values;
};

struct DeviceSettings {
  std::optional<FormatChoice> format;
  std::optional<int> input;
  std::map<std::uint32_t, std::int32_t> controls;
};

DeviceSettings LoadDeviceSettings(const SettingsStore& store, const std::string& deviceKey);
// Each Save function sets its values and commits them.
void SaveFormat(SettingsStore& store, const std::string& deviceKey, const FormatChoice& format);
void SaveInput(SettingsStore& store, const std::string& deviceKey, int input);
void SaveControls(SettingsStore& store, const std::string& deviceKey,
                  const std::map<std::uint32_t, std::int32_t>& controls);

// The path of the device connected last ("" when none).
std::string LastDevice(const SettingsStore& store);
void SaveLastDevice(SettingsStore& store, const std::string& path);

}  // namespace cameras::v4l2
