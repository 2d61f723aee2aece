// Reading the JSON the program wrote back as structure, in tests.
#pragma once

#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <string>

namespace json_test {

// The object `text` holds; a failure (and an empty object) when it is not a JSON object.
inline QJsonObject ParseObject(const std::string& text) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << ": " << text;
  EXPECT_TRUE(document.isObject()) << text;
  return document.object();
}

// A number of a report with one format: the top-level `key`, else the format's `key`, or with
// `inner` the `key` of the format's object `inner`. NaN when missing or not JSON, so that every
// comparison with it fails.
inline double ReportNumber(const std::string& json, const std::string& key, const char* inner = nullptr) {
  const QJsonObject report = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
  const QString name = QString::fromStdString(key);
  if (inner == nullptr && report.contains(name)) return report[name].toDouble(std::nan(""));
  QJsonObject format = report["formats"].toArray().first().toObject();
  if (inner != nullptr) format = format[inner].toObject();
  return format.contains(name) ? format[name].toDouble(std::nan("")) : std::nan("");
}

inline std::string Text(const QJsonValue& value) { return value.toString().toStdString(); }

}  // namespace json_test
