// The test pattern's dialogs as modal Qt dialogs over their models.
#pragma once

#include "cameras/pattern/pattern_dialog_presenter.h"

#include <QDialog>

class QComboBox;
class QSlider;

namespace cameras::pattern {

// Frame size, colour depth and frame rate.
class PatternFormatDialog final : public QDialog {
 public:
  PatternFormatDialog(QWidget* owner, PatternFormatModel& model);
  QComboBox* SizeBox() const { return m_size; }
  QComboBox* DepthBox() const { return m_depth; }
  QComboBox* RateBox() const { return m_rate; }

 private:
  QComboBox* m_size;
  QComboBox* m_depth;
  QComboBox* m_rate;
};

// Which pattern and its brightness.
class PatternSourceDialog final : public QDialog {
 public:
  PatternSourceDialog(QWidget* owner, PatternSourceModel& model);
  QComboBox* PatternBox() const { return m_pattern; }
  QSlider* BrightnessSlider() const { return m_brightness; }

 private:
  QComboBox* m_pattern;
  QSlider* m_brightness;
};

class QtPatternDialogPresenter final : public PatternDialogPresenter {
 public:
  bool RunFormatDialog(QWidget* owner, PatternFormatModel& model) override;
  bool RunSourceDialog(QWidget* owner, PatternSourceModel& model) override;
};

}  // namespace cameras::pattern
