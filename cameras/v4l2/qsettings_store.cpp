/*
 * Keeps string settings in a QSettings object and tells whether writing them worked. SetValue()
 * hands a value to QSettings and also notes it in a pending map; Commit() syncs, judges from the
 * status, and where that is not enough from the pending values, whether the write failed, and then
 * empties the map. Value() reads through the same QSettings object, so a value can be read back
 * before it is committed.
 */
#include "cameras/v4l2/qsettings_store.h"

#include "platform/base/diagnostics.h"

#include <QCoreApplication>
#include <QSettings>
#include <QString>

namespace cameras::v4l2 {

QSettingsStore::QSettingsStore()
    : m_settings(
          std::make_unique<QSettings>(QCoreApplication::organizationName(), QCoreApplication::applicationName())) {}

QSettingsStore::QSettingsStore(const std::string& iniFile)
    : m_settings(std::make_unique<QSettings>(QString::fromStdString(iniFile), QSettings::IniFormat)) {}

QSettingsStore::~QSettingsStore() = default;

std::optional<std::string> QSettingsStore::Value(const std::string& key) const {
  const QString k = QString::fromStdString(key);
  // Asked first so that a key stored with an empty string gives an empty string, while an absent
  // key gives nullopt.
  if (!m_settings->contains(k)) return std::nullopt;
  return m_settings->value(k).toString().toStdString();
}

void QSettingsStore::SetValue(const std::string& key, const std::string& value) {
  m_settings->setValue(QString::fromStdString(key), QString::fromStdString(value));
  // Keyed by name, so after two calls for one key only the last value is checked.
  m_pending[key] = value;
}

void QSettingsStore::Remove(const std::string& key) {
  m_settings->remove(QString::fromStdString(key));
  // The key must leave the map too, or PendingOnDisk() would look for its old value and call the
  // commit failed.
  m_pending.erase(key);
}

bool QSettingsStore::PendingOnDisk() const {
  const QSettings reread(m_settings->fileName(), QSettings::IniFormat);
  if (reread.status() != QSettings::NoError) return false;
  for (const auto& [key, value] : m_pending) {
    if (reread.value(QString::fromStdString(key)).toString().toStdString() != value) return false;
  }
  return true;
}

bool QSettingsStore::Commit() {
  if (m_pending.empty()) return true;
  m_settings->sync();
  // The status holds the first error only: after a file that could not be parsed it says
  // FormatError whether or not the write worked. Then what is on disk tells.
  bool failed = m_settings->status() == QSettings::AccessError;
  if (m_settings->status() == QSettings::FormatError) failed = !PendingOnDisk();
  m_pending.clear();
  if (failed) {
    platform::base::ReportOnce("settings-write",
                               "cannot write the settings file " + m_settings->fileName().toStdString());
  }
  return !failed;
}

}  // namespace cameras::v4l2
