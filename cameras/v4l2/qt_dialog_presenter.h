// Shows the V4L2 driver's dialogs as modal Qt dialogs.
#pragma once

#include "cameras/v4l2/dialog_presenter.h"

namespace cameras::v4l2 {

class QtDialogPresenter final : public DialogPresenter {
 public:
  bool RunFormatDialog(QWidget* owner, FormatModel& model, const FormatAccept& accept) override;
  bool RunSourceDialog(QWidget* owner, SourceModel& model, const SourceAccept& accept) override;
  void ShowUnavailable(QWidget* owner, const std::string& text) override;
};

}  // namespace cameras::v4l2
