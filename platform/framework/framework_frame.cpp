// CFrameWnd: the main frame window with its menu bar (built from a menu resource), its
// accelerators (window-wide shortcuts), its caption and the one view in its client area; and
// command routing with menu update handlers.
//
// Menu items and accelerators do not run commands directly: they post WM_COMMAND to the frame,
// as a menu selection or an accelerator translation does, and the frame runs the command
// through ExecuteCommand once the menu has closed. ExecuteCommand first asks the command's
// update handler (or, with none, whether any handler exists along the route) and does not run
// a disabled command.
#include "platform/base/diagnostics.h"
#include "platform/framework/framework.h"
#include "platform/framework/framework_internal.h"
#include "platform/window/qt_bridge.h"

#include <QAction>
#include <QActionGroup>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QShortcut>
#include <QVariant>
#include <QWidget>

namespace detail = platform::framework::detail;

IMPLEMENT_DYNCREATE(CFrameWnd, CWnd)

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
  ON_WM_CLOSE()
  ON_WM_SIZE()
END_MESSAGE_MAP()

namespace platform::framework::detail {
namespace {

constexpr const char* kCommandProperty = "tavrelCommand";     // UINT command id of an item
constexpr const char* kMruProperty = "tavrelRecentFile";      // an item of the recent-file list
constexpr const char* kMruSlotProperty = "tavrelRecentSlot";  // the resource's "Recent File" item
constexpr std::size_t kRecentFileChars = 60;                  // the longest entry shown, in characters
constexpr const char* kFillProperty = "tavrelFilledPopup";    // UINT id of a popup filled before it opens

CFrameWnd* FrameOf(HWND hwnd) { return dynamic_cast<CFrameWnd*>(CWnd::FromHandlePermanent(hwnd)); }

void PostCommand(HWND frame, UINT id) {
  if (::IsWindow(frame)) ::PostMessage(frame, WM_COMMAND, static_cast<WPARAM>(id), 0);
}

QAction* AddCommandItem(HWND frame, QMenu* menu, const QString& text, UINT id, QAction* before) {
  auto* action = new QAction(text, menu);
  action->setProperty(kCommandProperty, QVariant::fromValue(id));
  // A "\t" in the text puts what follows in the menu's shortcut column; the key itself belongs
  // to the accelerator table, so the action registers no shortcut of its own.
  QObject::connect(action, &QAction::triggered, action, [frame, id] { PostCommand(frame, id); });
  if (before != nullptr) {
    menu->insertAction(before, action);
  } else {
    menu->addAction(action);
  }
  return action;
}

// Replaces the "Recent File" item by the recent-file list ("&1 path", ...) when it is not empty.
void RebuildRecentFiles(HWND frame, QMenu* menu) {
  QAction* slot = nullptr;
  for (QAction* a : menu->actions()) {
    if (a->property(kMruSlotProperty).toBool()) slot = a;
  }
  if (slot == nullptr) return;
  for (QAction* a : menu->actions()) {
    if (a->property(kMruProperty).toBool()) {
      menu->removeAction(a);
      delete a;
    }
  }
  const CWinApp* app = AfxGetApp();
  const std::vector<std::string> none;
  const auto& files = app != nullptr ? app->RecentFiles() : none;
  slot->setVisible(files.empty());
  slot->setEnabled(false);
  for (std::size_t i = 0; i < files.size() && i < 16; ++i) {
    const QString text =
        QStringLiteral("&%1 %2").arg(i + 1).arg(QString::fromStdString(RecentFileMenuText(files[i], kRecentFileChars)));
    QAction* a = AddCommandItem(frame, menu, text, ID_FILE_MRU_FILE1 + static_cast<UINT>(i), slot);
    a->setProperty(kMruProperty, true);
  }
}

}  // namespace

std::string RecentFileMenuText(const std::string& path, std::size_t maxChars) {
  // Control characters (a tab would start the shortcut column) become U+FFFD.
  QString text = QString::fromStdString(path);
  for (QChar& c : text) {
    const char16_t u = c.unicode();
    if (u < 0x20 || (u >= 0x7F && u < 0xA0) || u == 0x2028 || u == 0x2029) c = QChar(0xFFFD);
  }
  // Too long: the name stays whole, the directories are cut in the middle: as much of the
  // start as fits, then "…", then "/name".
  if (static_cast<std::size_t>(text.size()) > maxChars) {
    const qsizetype slash = text.lastIndexOf(QLatin1Char('/'));
    const QString tail = slash >= 0 ? text.mid(slash) : text;  // "/name"
    const QString ellipsis(QChar(0x2026));
    const qsizetype budget = static_cast<qsizetype>(maxChars) - tail.size() - ellipsis.size() - 1;  // 1: its '/'
    if (slash <= 0 || budget <= 0) {
      text = slash > 0 ? ellipsis + tail : text;
    } else {
      QString head = text.left(budget);
      const qsizetype cut = head.lastIndexOf(QLatin1Char('/'));
      if (cut > 0) head.truncate(cut + 1);  // end the start at a directory boundary
      if (head.endsWith(QLatin1Char('/'))) head.chop(1);
      text = head + QLatin1Char('/') + ellipsis + tail;
    }
  }
  return text.replace(QLatin1Char('&'), QStringLiteral("&&")).toStdString();
}

bool QueryCommand(CFrameWnd& frame, UINT id, CCmdUI& ui) {
  ui.m_nID = id;
  const BOOL updated = frame.OnCmdMsg(id, &ui);
  if (!updated) ui.m_nCheck = 0;
  if (updated && ui.m_bEnableChanged) return ui.m_bEnabled != FALSE;
  // No update handler said anything: enabled exactly when some target handles the command.
  CommandProbe probe;
  probe.m_nID = id;
  return frame.OnCmdMsg(id, &probe) != FALSE;
}

namespace {

void AddItems(HWND frame, QMenu* menu, const std::vector<MenuItemResource>& items);

// Replaces a filled popup's items by the ones its owner gives now.
void FillPopup(HWND frame, CFrameWnd& f, QMenu* menu) {
  const QVariant id = menu->property(kFillProperty);
  if (!id.isValid()) return;
  std::vector<MenuItemResource> items;
  f.OnFillPopup(id.toUInt(), items);
  for (QAction* a : menu->actions()) {
    menu->removeAction(a);
    delete a;
  }
  AddItems(frame, menu, items);
}

// The radio group of a popup: its radio items show a round mark.
QActionGroup* RadioGroup(QMenu* menu) {
  auto* group = menu->findChild<QActionGroup*>(QString(), Qt::FindDirectChildrenOnly);
  if (group == nullptr) {
    group = new QActionGroup(menu);
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  }
  return group;
}

// Fills a filled popup, then runs the update handlers of its items, as before it is shown.
void UpdatePopup(HWND frame, QMenu* menu) {
  CFrameWnd* f = FrameOf(frame);
  if (f == nullptr) return;
  FillPopup(frame, *f, menu);
  RebuildRecentFiles(frame, menu);
  for (QAction* a : menu->actions()) {
    if (a->isSeparator() || a->menu() != nullptr) continue;
    if (a->property(kMruSlotProperty).toBool()) continue;  // stays greyed
    const QVariant v = a->property(kCommandProperty);
    if (!v.isValid()) continue;
    CCmdUI ui;
    const bool enabled = QueryCommand(*f, v.toUInt(), ui);
    a->setEnabled(enabled);
    if (ui.m_bRadio) {
      RadioGroup(menu)->addAction(a);
    } else if (a->actionGroup() != nullptr) {
      a->actionGroup()->removeAction(a);
    }
    a->setCheckable(ui.m_nCheck != 0 || ui.m_bRadio);
    a->setChecked(ui.m_nCheck != 0);
    if (ui.m_bTextChanged) a->setText(QString::fromStdString(ui.m_text));
  }
}

QMenu* BuildPopup(HWND frame, const MenuItemResource& popup, QWidget* parent);

void AddItems(HWND frame, QMenu* menu, const std::vector<MenuItemResource>& items) {
  for (const MenuItemResource& item : items) {
    if ((item.flags & MF_SEPARATOR) != 0) {
      menu->addSeparator();
    } else if ((item.flags & MF_POPUP) != 0) {
      menu->addMenu(BuildPopup(frame, item, menu));
    } else {
      QAction* a = AddCommandItem(frame, menu, QString::fromStdString(item.text), item.id, nullptr);
      if ((item.flags & MF_GRAYED) != 0) a->setEnabled(false);
      if (item.id == ID_FILE_MRU_FILE1) a->setProperty(kMruSlotProperty, true);
    }
  }
}

QMenu* BuildPopup(HWND frame, const MenuItemResource& popup, QWidget* parent) {
  auto* menu = new QMenu(QString::fromStdString(popup.text), parent);
  if (popup.id != 0) {
    menu->setProperty(kFillProperty, QVariant::fromValue(popup.id));
  } else {
    AddItems(frame, menu, popup.items);
  }
  QObject::connect(menu, &QMenu::aboutToShow, menu, [frame, menu] { UpdatePopup(frame, menu); });
  return menu;
}

}  // namespace

QMenuBar* BuildMenuBar(HWND frame, const MenuResource& menu) {
  auto* bar = new QMenuBar();
  for (const MenuItemResource& item : menu.items) {
    if ((item.flags & MF_POPUP) != 0) {
      bar->addMenu(BuildPopup(frame, item, bar));
    } else if ((item.flags & MF_SEPARATOR) == 0) {
      auto* a = new QAction(QString::fromStdString(item.text), bar);
      const UINT id = item.id;
      QObject::connect(a, &QAction::triggered, a, [frame, id] { PostCommand(frame, id); });
      bar->addAction(a);
    }
  }
  return bar;
}

void InstallAccelerators(HWND frame, const AcceleratorTable& table) {
  QWidget* widget = platform::window::WidgetForWindow(frame);
  if (widget == nullptr) {
    platform::base::Report("accelerators: the frame window has no widget");
    return;
  }
  for (const AcceleratorEntry& e : table.entries) {
    const int key = platform::window::QtKeyFromVirtualKey(e.key);
    if (key == 0) {
      platform::base::Report("accelerators: no key for virtual key " + std::to_string(e.key));
      continue;
    }
    Qt::KeyboardModifiers mods;
    if ((e.flags & FCONTROL) != 0) mods |= Qt::ControlModifier;
    if ((e.flags & FSHIFT) != 0) mods |= Qt::ShiftModifier;
    if ((e.flags & FALT) != 0) mods |= Qt::AltModifier;
    auto* shortcut = new QShortcut(QKeySequence(QKeyCombination(mods, static_cast<Qt::Key>(key))), widget);
    shortcut->setContext(Qt::WindowShortcut);
    const UINT id = e.command;
    QObject::connect(shortcut, &QShortcut::activated, shortcut, [frame, id] { PostCommand(frame, id); });
  }
}

// The window icon: every picture registered under the resource id.
void SetWindowIconFromResources(HWND frame, UINT id) {
  const ResourceSet* resources = Resources();
  QWidget* widget = platform::window::WidgetForWindow(frame);
  if (resources == nullptr || widget == nullptr) return;
  QIcon icon;
  for (const IconResource& r : resources->icons) {
    QPixmap pixmap;
    if (r.id == id && pixmap.loadFromData(r.png, static_cast<uint>(r.pngSize))) icon.addPixmap(pixmap);
  }
  if (!icon.isNull()) widget->setWindowIcon(icon);
}

}  // namespace platform::framework::detail

BOOL CFrameWnd::LoadFrame(UINT resourceId, DWORD style, CWnd* parent) {
  m_nIDResource = resourceId;
  std::string title;
  if (!detail::StringSubstring(resourceId, 0, title) && AfxGetApp() != nullptr) {
    title = AfxGetApp()->m_pszAppName.str();
  }
  const RECT rect{CW_USEDEFAULT, CW_USEDEFAULT, 0, 0};  // the window service's default place and size
  if (!CreateEx(0, title.c_str(), style, rect, parent, 0)) return FALSE;
  HWND hwnd = m_hWnd;
  if (const auto* menu = platform::framework::FindMenu(resourceId)) {
    platform::window::SetWindowMenuBar(hwnd, detail::BuildMenuBar(hwnd, *menu));
  }
  if (const auto* accel = platform::framework::FindAccelerators(resourceId)) detail::InstallAccelerators(hwnd, *accel);
  detail::SetWindowIconFromResources(hwnd, resourceId);
  return TRUE;
}

CDocument* CFrameWnd::GetActiveDocument() const {
  return m_pViewActive != nullptr ? m_pViewActive->GetDocument() : nullptr;
}

void CFrameWnd::RecalcLayout() {
  if (m_hWnd == nullptr || m_pViewActive == nullptr || m_pViewActive->m_hWnd == nullptr) return;
  RECT client{};
  GetClientRect(&client);
  m_pViewActive->SetWindowPos(nullptr, 0, 0, client.right - client.left, client.bottom - client.top,
                              SWP_NOZORDER | SWP_NOACTIVATE);
}

void CFrameWnd::OnUpdateFrameTitle() {
  if (m_hWnd == nullptr) return;
  std::string title;
  if (!detail::StringSubstring(m_nIDResource, 0, title) && AfxGetApp() != nullptr) {
    title = AfxGetApp()->m_pszAppName.str();
  }
  const CDocument* doc = GetActiveDocument();
  if (doc != nullptr && !doc->GetTitle().IsEmpty()) title = doc->GetTitle().str() + " - " + title;
  SetWindowText(title.c_str());
}

BOOL CFrameWnd::OnCmdMsg(UINT id, CCmdUI* ui) {
  // Each step returns at once when it handled the command: a command may destroy this frame.
  if (m_pViewActive != nullptr && m_pViewActive->OnCmdMsg(id, ui)) return TRUE;
  if (CWnd::OnCmdMsg(id, ui)) return TRUE;
  CWinApp* app = AfxGetApp();
  return app != nullptr && app->OnCmdMsg(id, ui);
}

BOOL CFrameWnd::OnFillPopup(UINT popupId, std::vector<platform::framework::MenuItemResource>& items) {
  if (m_pViewActive != nullptr && m_pViewActive->OnFillPopup(popupId, items)) return TRUE;
  if (CWnd::OnFillPopup(popupId, items)) return TRUE;
  CWinApp* app = AfxGetApp();
  return app != nullptr && app->OnFillPopup(popupId, items);
}

BOOL CFrameWnd::IsCommandEnabled(UINT id, int* checked) {
  CCmdUI ui;
  const bool enabled = detail::QueryCommand(*this, id, ui);
  if (checked != nullptr) *checked = ui.m_nCheck;
  return enabled ? TRUE : FALSE;
}

BOOL CFrameWnd::ExecuteCommand(UINT id) {
  if (!IsCommandEnabled(id)) return FALSE;
  return OnCmdMsg(id, nullptr);
}

void CFrameWnd::OnClose() { DestroyWindow(); }

void CFrameWnd::OnSize(UINT type, int /*cx*/, int /*cy*/) {
  constexpr UINT kSizeMinimized = 1;
  if (type != kSizeMinimized) RecalcLayout();
}

LRESULT CFrameWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) {
    ExecuteCommand(LOWORD(static_cast<LPARAM>(wParam)));
    return 0;
  }
  if (message == WM_DESTROY) {
    CWinApp* app = AfxGetApp();
    if (app != nullptr && app->m_pMainWnd == this) {
      // The main window going ends the message loop.
      app->m_pMainWnd = nullptr;
      ::PostQuitMessage(0);
    }
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

void CFrameWnd::PostNcDestroy() { delete this; }
