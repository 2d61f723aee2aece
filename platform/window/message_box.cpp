// Message boxes: a modal QMessageBox, or the test hook's answer when one is set.
#include "platform/base/diagnostics.h"
#include "platform/window/host_widget.h"
#include "platform/window/window_internal.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>

#include <utility>

namespace {

std::function<int(const platform::window::MessageBoxCall&)>& Hook() {
  static auto* hook = new std::function<int(const platform::window::MessageBoxCall&)>;
  return *hook;
}

QMessageBox::Icon IconFor(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
      return QMessageBox::Critical;
    case MB_ICONQUESTION:
      return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
      return QMessageBox::Warning;
    case MB_ICONINFORMATION:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

}  // namespace

namespace platform::window {
void SetMessageBoxHook(std::function<int(const MessageBoxCall&)> hook) { Hook() = std::move(hook); }
}  // namespace platform::window

int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  using platform::window::detail::Find;
  const platform::window::MessageBoxCall call{owner, text ? text : "", caption ? caption : "Error", type};
  if (const auto hook = Hook()) return hook(call);
  if (!platform::window::ToolkitStarted()) {
    platform::base::ReportOnce("box-without-toolkit", "MessageBox: the toolkit is not started");
    platform::base::Report(call.caption + ": " + call.text);
    return 0;
  }
  QWidget* parent = nullptr;
  if (const auto* w = Find(owner); w && w->widget) parent = w->widget->window();

  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
  QMessageBox::StandardButton escape = QMessageBox::Ok;
  QMessageBox::StandardButton second = QMessageBox::NoButton;
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      buttons = QMessageBox::Ok | QMessageBox::Cancel;
      escape = QMessageBox::Cancel;
      second = QMessageBox::Cancel;
      break;
    case MB_YESNO:
      buttons = QMessageBox::Yes | QMessageBox::No;
      escape = QMessageBox::No;
      second = QMessageBox::No;
      break;
    default:
      break;
  }
  // On the heap and watched: the owner may be destroyed (and the box with it) while it is up.
  QPointer<QMessageBox> box = new QMessageBox(IconFor(type), QString::fromStdString(call.caption),
                                              QString::fromStdString(call.text), buttons, parent);
  box->setEscapeButton(escape);
  if ((type & 0xF00) == MB_DEFBUTTON2 && second != QMessageBox::NoButton) box->setDefaultButton(second);
  // A box without an owner is modal to no window of the program, as such a box is on the
  // desktop this program comes from: every window stays usable, and a request to close one (the
  // 3-D window's, which ends the program) is not lost while the box is up. The toolkit has no
  // modal-to-nothing box, so it is made modal to a window of its own that is never shown.
  QWidget anchor;
  if (parent == nullptr) {
    // Centred on the screen, as a box without a parent is.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) anchor.setGeometry(screen->availableGeometry());
    box->setParent(&anchor, box->windowFlags());
    box->setWindowModality(Qt::WindowModal);
  }
  const int answer = box->exec();
  delete box.data();
  switch (answer) {
    case QMessageBox::Ok:
      return IDOK;
    case QMessageBox::Cancel:
      return IDCANCEL;
    case QMessageBox::Yes:
      return IDYES;
    case QMessageBox::No:
      return IDNO;
    default:
      return (type & MB_TYPEMASK) == MB_OK ? IDOK : IDCANCEL;
  }
}
