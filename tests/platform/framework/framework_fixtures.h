// Small document, view, frame and application classes for the framework tests, the resources
// they are made from, and a log of which handler ran.
#pragma once

#include "platform/framework/framework.h"

#include <functional>
#include <string>
#include <vector>

namespace fwtest {

// Resource ids of the test program.
inline constexpr UINT kResFrame = 300;   // menu, accelerators, template string
inline constexpr UINT kResDialog = 310;  // dialog template
inline constexpr UINT kResIcon = 320;

// Commands, each handled at the places its name says (V view, D document, F frame, A app).
inline constexpr UINT ID_VDFA = 40001;
inline constexpr UINT ID_DFA = 40002;
inline constexpr UINT ID_FA = 40003;
inline constexpr UINT ID_A = 40004;
inline constexpr UINT ID_NO_HANDLER = 40010;        // no handler anywhere
inline constexpr UINT ID_COMMAND_ONLY = 40011;      // a command handler (frame), no update handler
inline constexpr UINT ID_DISABLED = 40012;          // document command, update handler disables it
inline constexpr UINT ID_CHECKED = 40013;           // document command, update handler checks it
inline constexpr UINT ID_SILENT_UPDATE = 40014;     // update handler that says nothing, command in doc
inline constexpr UINT ID_SILENT_NO_CMD = 40015;     // update handler that says nothing, no command
inline constexpr UINT ID_VIEW_UPDATE_WINS = 40016;  // update handlers in view (enables) and doc (disables)
inline constexpr UINT ID_RENAMED = 40017;           // update handler gives the item a new text
// The filled popup "&Pick": the view gives one radio item per entry of TestView::s_choices,
// ids ID_CHOICE_FIRST + i, handled by one range handler and one range update handler.
inline constexpr UINT kPopupChoices = 330;
inline constexpr UINT ID_CHOICE_FIRST = 40100;
inline constexpr UINT ID_CHOICE_LAST = 40109;

// Who ran: "view:40001", "doc:40002", ...
std::vector<std::string>& Log();

const platform::framework::ResourceSet& TestResources();
extern std::string g_configDir;

class TestDoc : public CDocument {
  DECLARE_DYNCREATE(TestDoc)

 public:
  static int s_newCount;
  static int s_openCount;
  static int s_live;
  static int s_saveAsOverride;
  TestDoc() { ++s_live; }
  ~TestDoc() override { --s_live; }
  BOOL OnNewDocument() override;
  BOOL OnOpenDocument(const char* path) override;

 protected:
  void OnVDFA() { Log().push_back("doc:" + std::to_string(ID_VDFA)); }
  void OnDFA() { Log().push_back("doc:" + std::to_string(ID_DFA)); }
  void OnDisabled() { Log().push_back("doc:" + std::to_string(ID_DISABLED)); }
  void OnChecked() { Log().push_back("doc:" + std::to_string(ID_CHECKED)); }
  void OnSilent() { Log().push_back("doc:" + std::to_string(ID_SILENT_UPDATE)); }
  void OnViewUpdateWins() { Log().push_back("doc:" + std::to_string(ID_VIEW_UPDATE_WINS)); }
  void OnOwnSaveAs() { ++s_saveAsOverride; }
  void OnUpdateDisabled(CCmdUI* ui) { ui->Enable(FALSE); }
  void OnUpdateChecked(CCmdUI* ui) { ui->SetCheck(1); }
  void OnUpdateSilent(CCmdUI*) {}
  void OnUpdateDocDisables(CCmdUI* ui) { ui->Enable(FALSE); }
  void OnUpdateRenamed(CCmdUI* ui) { ui->SetText("&Renamed"); }
  DECLARE_MESSAGE_MAP()
};

class TestView : public CView {
  DECLARE_DYNCREATE(TestView)

 public:
  static int s_initialUpdates;
  static int s_live;
  TestView() { ++s_live; }
  ~TestView() override { --s_live; }
  int m_updates = 0;
  CView* m_lastSender = nullptr;
  // The "&Pick" popup's entries ("-" for a separator), the checked one and the greyed one.
  static std::vector<std::string> s_choices;
  static UINT s_picked;
  static UINT s_greyed;
  void OnDraw(CDC*) override {}
  BOOL OnFillPopup(UINT popupId, std::vector<platform::framework::MenuItemResource>& items) override;
  void OnInitialUpdate() override {
    ++s_initialUpdates;
    CView::OnInitialUpdate();
  }
  void OnUpdate(CView* sender, LPARAM, CObject*) override {
    ++m_updates;
    m_lastSender = sender;
  }

 protected:
  void OnVDFA() { Log().push_back("view:" + std::to_string(ID_VDFA)); }
  void OnUpdateViewEnables(CCmdUI* ui) { ui->Enable(TRUE); }
  void OnChoice(UINT id) { Log().push_back("view:choice:" + std::to_string(id)); }
  void OnUpdateChoice(CCmdUI* ui) {
    ui->SetRadio(ui->m_nID == s_picked);
    ui->Enable(ui->m_nID != s_greyed);
  }
  DECLARE_MESSAGE_MAP()
};

class TestFrame : public CFrameWnd {
  DECLARE_DYNCREATE(TestFrame)

 public:
  static int s_live;
  TestFrame() { ++s_live; }
  ~TestFrame() override { --s_live; }

 protected:
  void OnVDFA() { Log().push_back("frame:" + std::to_string(ID_VDFA)); }
  void OnDFA() { Log().push_back("frame:" + std::to_string(ID_DFA)); }
  void OnFA() { Log().push_back("frame:" + std::to_string(ID_FA)); }
  void OnCommandOnly() { Log().push_back("frame:" + std::to_string(ID_COMMAND_ONLY)); }
  DECLARE_MESSAGE_MAP()
};

// The one application object of the test program.
class TestApp : public CWinApp {
 public:
  TestApp() : CWinApp("FwTestApp") {}
  BOOL InitInstance() override { return m_init ? m_init() : TRUE; }
  std::function<BOOL()> m_init;
  // Back to a fresh start: no templates (their documents and windows go), no recent files.
  void Reset();
  CSingleDocTemplate* AddTestTemplate();

 protected:
  void OnVDFA() { Log().push_back("app:" + std::to_string(ID_VDFA)); }
  void OnDFA() { Log().push_back("app:" + std::to_string(ID_DFA)); }
  void OnFA() { Log().push_back("app:" + std::to_string(ID_FA)); }
  void OnA() { Log().push_back("app:" + std::to_string(ID_A)); }
  DECLARE_MESSAGE_MAP()
};

TestApp& App();

// Resets the counters, the log and the application; closes what an earlier test left open.
void ResetAll();

}  // namespace fwtest
