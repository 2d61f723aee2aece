// The V4L2 driver's format dialog: pixel format, frame size, frame rate and output depth as
// the device lists them, over a FormatModel. OK hands the choice to the driver, which applies
// it; when the device refuses or adjusts it, the dialog says so and stays open.
#pragma once

#include "platform/v4l2/dialog_presenter.h"
#include "platform/v4l2/format_model.h"

#include <QDialog>

class QComboBox;
class QLabel;

namespace platform::v4l2 {

class FormatDialog : public QDialog {
 public:
  FormatDialog(QWidget* owner, FormatModel& model, DialogPresenter::FormatAccept accept);

  // The widgets, for tests.
  QComboBox* FormatBox() const { return format_; }
  QComboBox* SizeBox() const { return size_; }
  QComboBox* RateBox() const { return rate_; }
  QComboBox* DepthBox() const { return depth_; }
  QLabel* OutputLabel() const { return output_; }
  QLabel* EncodingLabel() const { return encoding_; }
  QLabel* StatusLabel() const { return status_; }
  // What OK does.
  void TryAccept();

 private:
  void Fill();

  FormatModel& model_;
  DialogPresenter::FormatAccept accept_;
  QComboBox* format_;
  QComboBox* size_;
  QComboBox* rate_;
  QComboBox* depth_;
  QLabel* output_;
  QLabel* encoding_;
  QLabel* status_;
  bool filling_ = false;
};

}  // namespace platform::v4l2
