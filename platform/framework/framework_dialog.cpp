// CDialog: a modal toolkit dialog built from a dialog template.
//
// Dialog units become pixels through the dialog font, as the classic dialog manager does: the
// horizontal base unit is the average width of the letters A-Z and a-z, the vertical one is the
// font's height; x pixels = units * baseX / 4 and y pixels = units * baseY / 8. The font is the
// template's face at its point size on a 96-dpi logical screen; "MS Sans Serif" and the other
// classic dialog faces name "DejaVu Sans" explicitly, so the layout does not depend on which other
// fonts are installed.
#include "platform/base/diagnostics.h"
#include "platform/framework/framework.h"
#include "platform/framework/framework_internal.h"
#include "platform/window/qt_bridge.h"

#include <QDialog>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>

namespace detail = platform::framework::detail;
using platform::framework::ControlKind;
using platform::framework::DialogControl;
using platform::framework::DialogTemplate;

namespace {

QFont DialogFont(const DialogTemplate& t) {
  QString face = QString::fromStdString(t.fontFace);
  if (face.isEmpty() || face == QLatin1String("MS Sans Serif") || face == QLatin1String("MS Shell Dlg") ||
      face == QLatin1String("MS Shell Dlg 2") || face == QLatin1String("System")) {
    face = QStringLiteral("DejaVu Sans");
  }
  QFont font(face);
  const int points = t.pointSize > 0 ? t.pointSize : 8;
  font.setPixelSize((points * 96 + 36) / 72);
  return font;
}

// The text of a static control: '&' marks a mnemonic there too, "&&" is a plain '&'.
QString StaticText(const std::string& text) {
  QString out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') {
        out += QLatin1Char('&');
        ++i;
      }
      continue;
    }
    out += QLatin1Char(text[i]);
  }
  return out;
}

}  // namespace

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

INT_PTR CDialog::DoModal() {
  const DialogTemplate* t = platform::framework::FindDialog(m_nIDTemplate);
  if (t == nullptr) {
    platform::base::Report("dialog template " + std::to_string(m_nIDTemplate) + " does not exist");
    return -1;
  }
  if (!platform::window::ToolkitStarted()) {
    platform::base::Report("a dialog needs the toolkit");
    return -1;
  }
  QWidget* parent = m_pParentWnd != nullptr ? platform::window::WidgetForWindow(m_pParentWnd->m_hWnd) : nullptr;
  if (parent == nullptr) parent = platform::window::ActiveModalParent();

  QPointer<QDialog> dialog =
      new QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  dialog->setWindowTitle(QString::fromStdString(t->caption));
  const QFont font = DialogFont(*t);
  dialog->setFont(font);
  const QFontMetrics metrics(font);
  const int average = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  const int baseX = (average / 26 + 1) / 2;
  const int baseY = metrics.height();
  auto px = [baseX](int du) { return du * baseX / 4; };
  auto py = [baseY](int du) { return du * baseY / 8; };

  for (const DialogControl& c : t->controls) {
    const QRect rect(px(c.x), py(c.y), px(c.cx), py(c.cy));
    switch (c.kind) {
      case ControlKind::Icon: {
        auto* label = new QLabel(dialog);
        if (const auto* icon = platform::framework::FindIcon(c.iconId)) {
          QPixmap pixmap;
          if (pixmap.loadFromData(icon->png, static_cast<uint>(icon->pngSize))) {
            label->setPixmap(pixmap.scaled(rect.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
          } else {
            platform::base::Report("icon " + std::to_string(c.iconId) + " is not a readable PNG");
          }
        }
        label->setGeometry(rect);
        break;
      }
      case ControlKind::Static: {
        auto* label = new QLabel(StaticText(c.text), dialog);
        label->setGeometry(rect);
        break;
      }
      case ControlKind::DefPushButton:
      case ControlKind::PushButton: {
        auto* button = new QPushButton(QString::fromStdString(c.text), dialog);
        button->setGeometry(rect);
        const bool isDefault = c.kind == ControlKind::DefPushButton;
        button->setDefault(isDefault);
        button->setAutoDefault(isDefault);
        if (isDefault) button->setFocus();
        const int id = static_cast<int>(c.id);
        QDialog* d = dialog;
        QObject::connect(button, &QPushButton::clicked, d, [d, id] {
          if (id == IDOK) {
            d->accept();
          } else if (id == IDCANCEL) {
            d->reject();
          } else {
            d->done(id);
          }
        });
        break;
      }
    }
  }
  dialog->setFixedSize(px(t->cx), py(t->cy));

  const int result = dialog->exec();
  delete dialog.data();  // null when the parent took it away during the loop
  // Accepted is 1 (IDOK); a rejected dialog (Escape, the close button) answers IDCANCEL.
  return result == QDialog::Rejected ? IDCANCEL : result;
}
