// The per-user settings store of the program (QSettings), for the V4L2 driver. A commit that
// fails (a settings folder that cannot be written) is reported once, in the words the
// recent-file list uses for the same file.
#pragma once

#include "cameras/v4l2/device_settings.h"

#include <map>
#include <memory>
#include <string>

class QSettings;

namespace cameras::v4l2 {

class QSettingsStore final : public SettingsStore {
 public:
  // The program's settings: the organisation and application names of the application object
  // (the framework's SetRegistryKey key and application name).
  QSettingsStore();
  // An INI file of its own, for tests.
  explicit QSettingsStore(const std::string& iniFile);
  ~QSettingsStore() override;

  std::optional<std::string> Value(const std::string& key) const override;
  void SetValue(const std::string& key, const std::string& value) override;
  void Remove(const std::string& key) override;
  bool Commit() override;
  void Sync() { Commit(); }

 private:
  // Whether the file, read afresh, holds what was set since the last commit.
  bool PendingOnDisk() const;

  std::unique_ptr<QSettings> m_settings;
  std::map<std::string, std::string> m_pending;
};

}  // namespace cameras::v4l2
