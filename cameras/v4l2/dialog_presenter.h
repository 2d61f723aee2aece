// How the driver's format and source dialogs are shown. The program shows Qt dialogs
// (qt_dialog_presenter.h); tests script the user's choices instead.
#pragma once

#include "cameras/v4l2/format_model.h"
#include "cameras/v4l2/source_model.h"

#include <functional>
#include <string>

class QWidget;

namespace cameras::v4l2 {

class DialogPresenter {
 public:
  virtual ~DialogPresenter() = default;

  // Called when the user presses OK, with the selection. An empty result closes the dialog
  // as accepted; otherwise the dialog shows the text (the device refused or adjusted the
  // choice, and the model now shows what is in effect) and stays open.
  using FormatAccept = std::function<std::string(const FormatChoice&)>;
  using SourceAccept = std::function<std::string(int input)>;

  // Both return true when the dialog was accepted.
  virtual bool RunFormatDialog(QWidget* owner, FormatModel& model, const FormatAccept& accept) = 0;
  virtual bool RunSourceDialog(QWidget* owner, SourceModel& model, const SourceAccept& accept) = 0;
  // Tells the user that the camera cannot be reached right now.
  virtual void ShowUnavailable(QWidget* owner, const std::string& text) = 0;
};

}  // namespace cameras::v4l2
