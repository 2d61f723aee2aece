#include "cameras/v4l2/v4l2_driver.h"

#include "cameras/v4l2/device_list.h"
#include "cameras/v4l2/qsettings_store.h"
#include "cameras/v4l2/qt_dialog_presenter.h"
#include "cameras/v4l2/v4l2_capture_driver.h"

namespace cameras::v4l2 {

std::vector<std::string> EnumerateCaptureDevices() { return ListCaptureNodes(); }

std::unique_ptr<platform::capture::CaptureDriver> CreateDriver(const std::string& path) {
  if (path.empty()) return nullptr;
  return std::make_unique<V4l2CaptureDriver>(path, std::make_shared<QSettingsStore>(),
                                             std::make_shared<QtDialogPresenter>());
}

std::string PreferredCaptureDevice() {
  const std::vector<std::string> nodes = ListCaptureNodes();
  const std::string last = LastDevice(QSettingsStore());
  if (!last.empty() && Device::Probe(last, nullptr)) return last;
  return nodes.empty() ? std::string() : nodes.front();
}

}  // namespace cameras::v4l2
