/*
 * Lists the capture devices as text or JSON, building the whole output first and writing it once,
 * so that a single check decides the exit status.
 */
#include "cameras/drivers/list_devices.h"

#include "cameras/drivers/device_json.h"
#include "cameras/drivers/output_file.h"

#include <QJsonDocument>

#include <string>

namespace cameras::drivers {

int RunListDevices(bool json, std::FILE* out, std::FILE* err) {
  const std::vector<CaptureDeviceInfo> devices = ListCaptureDeviceInfo();
  std::string text;
  if (json) {
    text = QJsonDocument(DeviceListJson(devices)).toJson(QJsonDocument::Compact).toStdString() + "\n";
  } else {
    // Goes to `err`, so `out` stays empty for scripts; finding no device still returns 0. JSON
    // gives an empty "devices" array instead.
    if (devices.empty()) std::fprintf(err, "no video capture devices found\n");
    for (const CaptureDeviceInfo& device : devices) {
      text += device.path + "\t" + device.card + "\t" +
              (device.byIdName.empty() ? std::string("-") : "/dev/v4l/by-id/" + device.byIdName);
      if (!device.usable) text += "\t" + device.whyNot;
      text += "\n";
    }
  }
  std::string why;
  if (!WriteOutput(out, text, &why)) {
    std::fprintf(err, "tavreltest: --list-devices: cannot write the list: %s\n", why.c_str());
    return 1;
  }
  return 0;
}

}  // namespace cameras::drivers
