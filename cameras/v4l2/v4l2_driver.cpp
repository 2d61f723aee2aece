/*
 * Builds the capture driver for a path and supplies its settings store and dialog presenter.
 */
#include "cameras/v4l2/v4l2_driver.h"

#include "cameras/v4l2/qsettings_store.h"
#include "cameras/v4l2/qt_dialog_presenter.h"
#include "cameras/v4l2/v4l2_capture_driver.h"

namespace cameras::v4l2 {

std::unique_ptr<platform::capture::CaptureDriver> CreateDriver(const std::string& path) {
  // An empty path gives a null pointer, so callers must check the result.
  if (path.empty()) return nullptr;
  return std::make_unique<V4l2CaptureDriver>(path, std::make_shared<QSettingsStore>(),
                                             std::make_shared<QtDialogPresenter>());
}

}  // namespace cameras::v4l2
