/*
 * Turns device descriptions into the JSON that reports share. DeviceListJson builds each entry on
 * DeviceIdentityJson and adds whether the device can be used, while PatternIdentity fills the same
 * struct for the test pattern, so it passes through the same code as a camera.
 */
#include "cameras/drivers/device_json.h"

#include <QJsonArray>
#include <QString>

namespace cameras::drivers {

QJsonValue TextOrNull(const std::string& text) {
  return text.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(QString::fromStdString(text));
}

QJsonObject DeviceIdentityJson(const CaptureDeviceInfo& device) {
  QJsonObject identity;
  // Never null, unlike the facts below: without a card name it is the path.
  identity.insert("name", QString::fromStdString(DeviceDisplayName(device)));
  identity.insert("path", QString::fromStdString(device.path));
  identity.insert("card", TextOrNull(device.card));
  identity.insert("driver", TextOrNull(device.driver));
  identity.insert("bus", TextOrNull(device.busInfo));
  // The directory is put in front only when there is a link name; otherwise a bare
  // "/dev/v4l/by-id/" would be written instead of null.
  identity.insert("by_id", TextOrNull(device.byIdName.empty() ? "" : "/dev/v4l/by-id/" + device.byIdName));
  identity.insert("serial", TextOrNull(device.serial));
  return identity;
}

CaptureDeviceInfo PatternIdentity(const std::string& device) {
  CaptureDeviceInfo info;
  info.path = device;
  info.card = "Test pattern";
  info.driver = "pattern";  // the program's own, built in
  info.usable = true;
  return info;
}

QJsonObject DeviceListJson(const std::vector<CaptureDeviceInfo>& devices) {
  QJsonArray list;
  for (const CaptureDeviceInfo& device : devices) {
    QJsonObject entry = DeviceIdentityJson(device);
    entry.insert("usable", device.usable);
    entry.insert("why_not", device.usable ? QJsonValue(QJsonValue::Null) : TextOrNull(device.whyNot));
    list.append(entry);
  }
  QJsonObject document;
  document.insert("schema", kJsonSchema);
  document.insert("devices", list);
  return document;
}

}  // namespace cameras::drivers
