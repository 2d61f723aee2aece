// The GStreamer driver's dialogs in Qt, over the models of gst_dialog_models.h.
//
// The format dialog is a read-only text view of the model (the text can be selected and
// copied) with a Close button. The source dialog lists the source's facts; for an RTSP camera
// it has the transport (automatic, TCP, UDP) and latency the Add Network Camera dialog sets,
// and OK with changed values hands them to the driver, which connects again with them on a
// thread of its own while the windows go on painting; when that fails the dialog says why and
// stays open. For a PipeWire camera it has the node's controls (a check box, a choice or a
// number box each, beside its range), and OK with changed values sets them on the node, again
// saying a refusal and staying open. Without anything to change it has OK only.
#pragma once

#include "cameras/gstreamer/gst_dialog_presenter.h"

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QPlainTextEdit;
class QSpinBox;

namespace cameras::gstreamer {

class GstFormatDialog : public QDialog {
 public:
  GstFormatDialog(QWidget* owner, const GstFormatModel& model);
  QPlainTextEdit* TextView() const { return m_text; }

 private:
  QPlainTextEdit* m_text;
};

class GstSourceDialog : public QDialog {
 public:
  GstSourceDialog(QWidget* owner, const GstSourceModel& model, GstDialogPresenter::SourceAccept accept,
                  GstDialogPresenter::ControlsAccept setControls = {});

  // The widgets, for tests; the two boxes are null when nothing can be changed.
  QComboBox* TransportBox() const { return m_transport; }
  QSpinBox* LatencyBox() const { return m_latency; }
  QLabel* StatusLabel() const { return m_status; }
  QDialogButtonBox* Buttons() const { return m_buttons; }
  // The widget of the model's control `index`: a QCheckBox, QComboBox, QSpinBox or
  // QDoubleSpinBox by its type.
  QWidget* ControlWidget(std::size_t index) const { return m_controls.at(index); }
  // What OK does. The dialog ends accepted when the options changed and the driver took them,
  // rejected when nothing changed.
  void TryAccept();
  // Closing the dialog waits while it connects again.
  void reject() override;
  bool Connecting() const { return m_connecting; }

 private:
  // Runs `work` on a thread of its own, saying `status`, and returns what it answered.
  std::string WhileWaiting(const QString& status, const std::function<std::string()>& work);

  const GstSourceModel& m_model;
  GstDialogPresenter::SourceAccept m_accept;
  GstDialogPresenter::ControlsAccept m_setControls;
  std::vector<QWidget*> m_controls;
  QComboBox* m_transport = nullptr;
  QSpinBox* m_latency = nullptr;
  QLabel* m_status = nullptr;
  QDialogButtonBox* m_buttons = nullptr;
  bool m_connecting = false;  // TryAccept is waiting for the driver
};

}  // namespace cameras::gstreamer
