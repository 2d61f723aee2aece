#include "cameras/v4l2/qsettings_store.h"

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
  if (!m_settings->contains(k)) return std::nullopt;
  return m_settings->value(k).toString().toStdString();
}

void QSettingsStore::SetValue(const std::string& key, const std::string& value) {
  m_settings->setValue(QString::fromStdString(key), QString::fromStdString(value));
}

void QSettingsStore::Sync() { m_settings->sync(); }

}  // namespace cameras::v4l2
