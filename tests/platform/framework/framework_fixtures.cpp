/*
 * Supplies the recording document, view, frame and application for the framework tests, together
 * with the menus, accelerators, strings, dialog and icons they run on. A command travels through
 * the message maps to a handler, which usually appends a line to the shared Log(), and the tests
 * read there who was reached. TestResources() is built once and has to be registered before a
 * template or dialog is used. The counters and choices are static and outlive a test, so
 * ResetAll() has to run between tests.
 */
#include "tests/platform/framework/framework_fixtures.h"

#include "platform/window/qt_bridge.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

namespace fwtest {

using platform::framework::AcceleratorEntry;
using platform::framework::ControlKind;
using platform::framework::MenuItemResource;

// Created on first use, so it does not depend on the order in which the files' global objects are
// set up.
std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}

int TestDoc::s_newCount = 0;
int TestDoc::s_openCount = 0;
// The s_live counts follow constructors and destructors only. ResetAll() leaves them alone, since
// zeroing one while an object lives would send it to -1 later.
int TestDoc::s_live = 0;
int TestDoc::s_saveAsOverride = 0;
int TestView::s_initialUpdates = 0;
int TestView::s_live = 0;
int TestFrame::s_live = 0;
std::vector<std::string> TestView::s_choices;
UINT TestView::s_picked = 0;
UINT TestView::s_greyed = 0;

IMPLEMENT_DYNCREATE(TestDoc, CDocument)
BEGIN_MESSAGE_MAP(TestDoc, CDocument)
  ON_COMMAND(ID_VDFA, OnVDFA)
  ON_COMMAND(ID_DFA, OnDFA)
  ON_COMMAND(ID_DISABLED, OnDisabled)
  ON_UPDATE_COMMAND_UI(ID_DISABLED, OnUpdateDisabled)
  ON_COMMAND(ID_CHECKED, OnChecked)
  ON_UPDATE_COMMAND_UI(ID_CHECKED, OnUpdateChecked)
  ON_COMMAND(ID_SILENT_UPDATE, OnSilent)
  ON_UPDATE_COMMAND_UI(ID_SILENT_UPDATE, OnUpdateSilent)
  ON_UPDATE_COMMAND_UI(ID_SILENT_NO_CMD, OnUpdateSilent)
  ON_COMMAND(ID_VIEW_UPDATE_WINS, OnViewUpdateWins)
  ON_UPDATE_COMMAND_UI(ID_VIEW_UPDATE_WINS, OnUpdateDocDisables)
  ON_COMMAND(ID_FILE_SAVE_AS, OnOwnSaveAs)
  ON_UPDATE_COMMAND_UI(ID_RENAMED, OnUpdateRenamed)
END_MESSAGE_MAP()

BOOL TestDoc::OnNewDocument() {
  // Counted before the base class runs, so an attempt that the base class refuses is counted too.
  ++s_newCount;
  return CDocument::OnNewDocument();
}

BOOL TestDoc::OnOpenDocument(const char* path) {
  ++s_openCount;
  return CDocument::OnOpenDocument(path);
}

IMPLEMENT_DYNCREATE(TestView, CView)
BEGIN_MESSAGE_MAP(TestView, CView)
  ON_COMMAND(ID_VDFA, OnVDFA)
  ON_UPDATE_COMMAND_UI(ID_VIEW_UPDATE_WINS, OnUpdateViewEnables)
  ON_COMMAND_RANGE(ID_CHOICE_FIRST, ID_CHOICE_LAST, OnChoice)
  ON_UPDATE_COMMAND_UI_RANGE(ID_CHOICE_FIRST, ID_CHOICE_LAST, OnUpdateChoice)
END_MESSAGE_MAP()

BOOL TestView::OnFillPopup(UINT popupId, std::vector<platform::framework::MenuItemResource>& items) {
  // Only the "&Pick" popup is filled here; other popups go to the base class.
  if (popupId != kPopupChoices) return CView::OnFillPopup(popupId, items);
  // Ids go to real entries only, as a separator uses none up: "a", "-", "b" become 40100, a
  // separator and 40101. The range handlers end at ID_CHOICE_LAST, which leaves room for ten
  // entries.
  UINT id = ID_CHOICE_FIRST;
  for (const std::string& text : s_choices) {
    if (text == "-") {
      items.push_back({"", 0, MF_SEPARATOR, {}});
    } else {
      items.push_back({text, id++, MF_STRING, {}});
    }
  }
  return TRUE;
}

IMPLEMENT_DYNCREATE(TestFrame, CFrameWnd)
BEGIN_MESSAGE_MAP(TestFrame, CFrameWnd)
  ON_COMMAND(ID_VDFA, OnVDFA)
  ON_COMMAND(ID_DFA, OnDFA)
  ON_COMMAND(ID_FA, OnFA)
  ON_COMMAND(ID_COMMAND_ONLY, OnCommandOnly)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(TestApp, CWinApp)
  ON_COMMAND(ID_VDFA, OnVDFA)
  ON_COMMAND(ID_DFA, OnDFA)
  ON_COMMAND(ID_FA, OnFA)
  ON_COMMAND(ID_A, OnA)
  ON_COMMAND(ID_FILE_NEW, OnFileNew)
  ON_COMMAND(ID_FILE_OPEN, OnFileOpen)
END_MESSAGE_MAP()

void TestApp::Reset() {
  // The application owns its templates, so they are deleted here, and the list is cleared at once
  // so that no dead pointer remains.
  for (CDocTemplate* t : m_templates) delete t;
  m_templates.clear();
  m_recentFiles.clear();
  m_nMaxMRU = 0;
  m_pszRegistryKey.Empty();
  m_pMainWnd = nullptr;
  m_init = nullptr;
}

// The resource id ties the template to the menu, accelerators and string registered under
// kResFrame. The runtime classes let the framework create the three objects itself. The
// application keeps the template, so the returned pointer is good only until the next Reset() and
// must not be deleted by the caller.
CSingleDocTemplate* TestApp::AddTestTemplate() {
  auto* t =
      new CSingleDocTemplate(kResFrame, RUNTIME_CLASS(TestDoc), RUNTIME_CLASS(TestFrame), RUNTIME_CLASS(TestView));
  AddDocTemplate(t);
  return t;
}

// Constructed on the first call, which the test environment makes once the toolkit is up.
TestApp& App() {
  static TestApp app;
  return app;
}

void ResetAll() {
  // Goes first, so that whatever closing documents and windows still logs or counts is wiped by
  // the lines below.
  App().Reset();
  Log().clear();
  TestDoc::s_newCount = TestDoc::s_openCount = TestDoc::s_saveAsOverride = 0;
  TestView::s_initialUpdates = 0;
  TestView::s_choices.clear();
  TestView::s_picked = TestView::s_greyed = 0;
  platform::framework::SetFileDialogHook(nullptr);
  platform::window::SetMessageBoxHook(nullptr);
}

namespace {

MenuItemResource Item(const char* text, UINT id, UINT flags = MF_STRING) { return {text, id, flags, {}}; }
MenuItemResource Separator() { return {"", 0, MF_SEPARATOR, {}}; }
// Gives the popup id 0. "&Pick" is therefore written out in full in Build(), because the view
// recognises it by its id.
MenuItemResource Popup(const char* text, std::vector<MenuItemResource> items) {
  return {text, 0, MF_POPUP, std::move(items)};
}

// Draws a plain 32 by 32 picture and encodes it once. The resource set stores only a pointer to
// these bytes, so they have to be static. They are finished before the set in TestResources() is,
// and are therefore destroyed after it.
const QByteArray& IconPng() {
  static const QByteArray png = [] {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(QColor(200, 30, 30));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
  }();
  return png;
}

platform::framework::ResourceSet Build() {
  platform::framework::ResourceSet set;
  set.menus.push_back({kResFrame,
                       {
                           Popup("&File",
                                 {
                                     Item("&Save\tCtrl+S", ID_FILE_SAVE),
                                     Separator(),
                                     Item("Command &only", ID_COMMAND_ONLY),
                                     Item("Recent File", ID_FILE_MRU_FILE1, MF_GRAYED),
                                     Separator(),
                                     Item("E&xit", ID_APP_EXIT),
                                 }),
                           Popup("&Edit",
                                 {
                                     Item("&Checked\tCtrl+K", ID_CHECKED),
                                     Item("&Disabled\tCtrl+D", ID_DISABLED),
                                     Item("&No handler", ID_NO_HANDLER),
                                     Popup("&More", {Item("&Silent", ID_SILENT_UPDATE), Item("&Plain", ID_RENAMED)}),
                                 }),
                           // Filled by the view each time before it opens; this item is never shown.
                           MenuItemResource{"&Pick", kPopupChoices, MF_POPUP, {Item("Placeholder", ID_A)}},
                       }});
  // FVIRTKEY makes the key a virtual key code instead of a character, so 'K' means the key itself.
  constexpr BYTE kCtrl = FVIRTKEY | FCONTROL;
  set.accelerators.push_back({kResFrame,
                              {
                                  AcceleratorEntry{kCtrl, 'K', static_cast<WORD>(ID_CHECKED)},
                                  AcceleratorEntry{kCtrl, 'D', static_cast<WORD>(ID_DISABLED)},
                                  AcceleratorEntry{kCtrl, 'J', static_cast<WORD>(ID_COMMAND_ONLY)},
                                  AcceleratorEntry{FVIRTKEY | FALT, VK_BACK, static_cast<WORD>(ID_NO_HANDLER)},
                                  AcceleratorEntry{FVIRTKEY | FSHIFT, VK_INSERT, static_cast<WORD>(ID_COMMAND_ONLY)},
                              }});
  // The frame's string has seven fields separated by line breaks, and their position gives them
  // their meaning. The empty ones have to stay, or the later fields would move up.
  set.strings = {
      {kResFrame, "FwTest\n\nFwDoc\n\n\nFwTest.Document\nFw Document"},
      {AFX_IDS_APP_TITLE, "FwTestApp"},
  };
  // Positions and sizes are in dialog units. The dialog test repeats these numbers, so both have
  // to change together. OK spans 178 to 228 of the 235 units across, which leaves 7 at the right
  // edge.
  set.dialogs.push_back({kResDialog,
                         "About FwTest",
                         0,
                         0,
                         235,
                         55,
                         DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU,
                         "MS Sans Serif",
                         8,
                         {
                             {ControlKind::Icon, "", 0xFFFF, 11, 17, 20, 20, kResIcon},
                             {ControlKind::Static, "Fw &Version 1.0", 0xFFFF, 40, 10, 119, 8, 0},
                             {ControlKind::DefPushButton, "OK", static_cast<UINT>(IDOK), 178, 7, 50, 14, 0},
                             {ControlKind::PushButton, "Cancel", static_cast<UINT>(IDCANCEL), 178, 26, 50, 14, 0},
                         }});
  const QByteArray& png = IconPng();
  // One picture serves both the dialog's icon control and the frame.
  for (const UINT id : {kResIcon, kResFrame}) {
    set.icons.push_back(
        {id, reinterpret_cast<const unsigned char*>(png.constData()), static_cast<std::size_t>(png.size())});
  }
  return set;
}

}  // namespace

const platform::framework::ResourceSet& TestResources() {
  static const platform::framework::ResourceSet set = Build();
  return set;
}

}  // namespace fwtest
