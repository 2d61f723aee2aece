// Message boxes: a modal QMessageBox, or the test hook's answer when one is set.
#include "platform/base/diagnostics.h"
#include "platform/window/host_widget.h"
#include "platform/window/window_internal.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>


#include <utility>

namespace {

std::function<int(const platform::ui::MessageBoxCall&)>& Hook() {
  static auto* hook = new std::function<int(const platform::ui::MessageBoxCall&)>;
  return *hook;
}

QMessageBox::Icon IconFor(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

}  // namespace

namespace platform::ui {
void SetMessageBoxHook(std::function<int(const MessageBoxCall&)> hook) { Hook() = std::move(hook); }
}  // namespace platform::ui

int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  using platform::ui::detail::Find;
  const platform::ui::MessageBoxCall call{owner, text ? text : "", caption ? caption : "Error", type};
  if (const auto hook = Hook()) return hook(call);
  if (!platform::ui::ToolkitStarted()) {
    platform::base::ReportOnce("box-without-toolkit", "MessageBox: the toolkit is not started");
    platform::base::Report(call.caption + ": " + call.text);
    return 0;
  }
  QWidget* parent = nullptr;
  if (const auto* w = Find(owner); w && w->widget) parent = w->widget->window();

  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
  QMessageBox::StandardButton escape = QMessageBox::Ok;
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      buttons = QMessageBox::Ok | QMessageBox::Cancel;
      escape = QMessageBox::Cancel;
      break;
    case MB_YESNO:
      buttons = QMessageBox::Yes | QMessageBox::No;
      escape = QMessageBox::No;
      break;
    default:
      break;
  }
  // On the heap and watched: the owner may be destroyed (and the box with it) while it is up.
  QPointer<QMessageBox> box =
      new QMessageBox(IconFor(type), QString::fromStdString(call.caption), QString::fromStdString(call.text), buttons, parent);
  box->setEscapeButton(escape);
  const int answer = box->exec();
  delete box.data();
  switch (answer) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    default: return (type & MB_TYPEMASK) == MB_OK ? IDOK : IDCANCEL;
  }
}
