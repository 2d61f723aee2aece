// The V4L2 driver's source dialog: the device's inputs, and a panel built from its own
// control list over a SourceModel. Integer controls are a slider with a spin box, booleans
// check boxes, menus and integer menus combo boxes, buttons push buttons. Inactive,
// read-only and grabbed controls are greyed and say so. Changes reach the device at once.
#pragma once

#include "cameras/v4l2/dialog_presenter.h"
#include "cameras/v4l2/source_model.h"

#include <QDialog>

#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;

namespace cameras::v4l2 {

class SourceDialog : public QDialog {
 public:
  SourceDialog(QWidget* owner, SourceModel& model, DialogPresenter::SourceAccept accept);

  // The widgets of control `index` of the model, for tests; null where the kind has none.
  struct ControlWidgets {
    QLabel* label = nullptr;
    QSlider* slider = nullptr;
    QSpinBox* spin = nullptr;
    QCheckBox* check = nullptr;
    QComboBox* combo = nullptr;
    QPushButton* button = nullptr;
  };
  const ControlWidgets& Widgets(int index) const { return m_widgets[static_cast<std::size_t>(index)]; }
  QComboBox* InputBox() const { return m_input; }
  QPushButton* ResetButton() const { return m_reset; }
  QLabel* StatusLabel() const { return m_status; }
  void TryAccept();

 private:
  void Build(QWidget* panel);
  void Change(int index, int value);
  void Show();  // shows the model's values and states in the widgets

  SourceModel& m_model;
  DialogPresenter::SourceAccept m_accept;
  QComboBox* m_input = nullptr;
  QPushButton* m_reset = nullptr;
  QLabel* m_status = nullptr;
  std::vector<ControlWidgets> m_widgets;
  bool m_showing = false;
};

}  // namespace cameras::v4l2
