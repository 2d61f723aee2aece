/*
 * Builds each dialog on the stack, blocks in exec() until it is closed and returns true only if it
 * was accepted, any other result giving false; a plain text is shown in a message box titled with
 * the application name.
 */
#include "cameras/v4l2/qt_dialog_presenter.h"

#include "cameras/v4l2/format_dialog.h"
#include "cameras/v4l2/source_dialog.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace cameras::v4l2 {

bool QtDialogPresenter::RunFormatDialog(QWidget* owner, FormatModel& model, const FormatAccept& accept) {
  FormatDialog dialog(owner, model, accept);
  return dialog.exec() == QDialog::Accepted;
}

bool QtDialogPresenter::RunSourceDialog(QWidget* owner, SourceModel& model, const SourceAccept& accept) {
  SourceDialog dialog(owner, model, accept);
  return dialog.exec() == QDialog::Accepted;
}

void QtDialogPresenter::ShowUnavailable(QWidget* owner, const std::string& text) {
  QMessageBox::information(owner, QCoreApplication::applicationName(), QString::fromStdString(text));
}

}  // namespace cameras::v4l2
