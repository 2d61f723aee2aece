// How the test pattern's format and source dialogs are shown. The program shows Qt dialogs
// (qt_pattern_dialog_presenter.h); tests script the user's choices on the models instead.
#pragma once

#include "cameras/pattern/pattern_dialog_models.h"

#include <memory>

class QWidget;

namespace cameras::pattern {

class PatternDialogPresenter {
 public:
  virtual ~PatternDialogPresenter() = default;
  // Each shows its dialog over `model` (modal, owned by `owner`) and returns true when the
  // user accepted it; the model then holds the choice.
  virtual bool RunFormatDialog(QWidget* owner, PatternFormatModel& model) = 0;
  virtual bool RunSourceDialog(QWidget* owner, PatternSourceModel& model) = 0;
};

// The presenter pattern drivers get unless they are given one: the Qt dialogs, or the one a
// test has put in their place when a dialog is due. Null restores the Qt dialogs.
std::shared_ptr<PatternDialogPresenter> DefaultPatternPresenter();
void SetPatternPresenterForTesting(std::shared_ptr<PatternDialogPresenter> presenter);

}  // namespace cameras::pattern
