// The V4L2 driver's format dialog: pixel format, frame size, frame rate and output depth as
// the device lists them, over a FormatModel. OK hands the choice to the driver, which applies
// it; when the device refuses or adjusts it, the dialog says so and stays open.
#pragma once

#include "cameras/v4l2/dialog_presenter.h"
#include "cameras/v4l2/format_model.h"

#include <QDialog>

class QComboBox;
class QLabel;

namespace cameras::v4l2 {

class FormatDialog : public QDialog {
 public:
  FormatDialog(QWidget* owner, FormatModel& model, DialogPresenter::FormatAccept accept);

  // The widgets, for tests.
  QComboBox* FormatBox() const { return m_format; }
  QComboBox* SizeBox() const { return m_size; }
  QComboBox* RateBox() const { return m_rate; }
  QComboBox* DepthBox() const { return m_depth; }
  QLabel* OutputLabel() const { return m_output; }
  QLabel* EncodingLabel() const { return m_encoding; }
  QLabel* StatusLabel() const { return m_status; }
  // What OK does.
  void TryAccept();

 private:
  void Fill();

  FormatModel& m_model;
  DialogPresenter::FormatAccept m_accept;
  QComboBox* m_format;
  QComboBox* m_size;
  QComboBox* m_rate;
  QComboBox* m_depth;
  QLabel* m_output;
  QLabel* m_encoding;
  QLabel* m_status;
  bool m_filling = false;
};

}  // namespace cameras::v4l2
