// CWinApp (the one application object, start-up, the message loop, the standard New, Open and
// Exit commands, the recent-file list kept in the per-user settings), CCommandLineInfo,
// AfxMessageBox and RunApplication.
//
// The recent-file list lives in QSettings(organisation = the registry key, application = the
// application name), group "Recent File List", keys File1 ... FileN, most recent first. Without
// a registry key the list is kept for the session only.
#include "platform/base/diagnostics.h"
#include "platform/framework/framework.h"
#include "platform/framework/framework_internal.h"
#include "platform/window/user_settings.h"

#include <QCoreApplication>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace detail = platform::framework::detail;

namespace {

CWinApp* g_app = nullptr;
int g_toolkitArgc = 0;  // platform::window::InitToolkit keeps a reference to the argument count
constexpr UINT kMaxRecentFiles = 16;
constexpr const char* kRecentGroup = "Recent File List";

template <UINT N>
void OpenRecent(CCmdTarget* target) {
  static_cast<CWinApp*>(target)->OnOpenRecentFile(ID_FILE_MRU_FILE1 + N);
}

// A recent-file command is enabled when the list has that entry.
template <UINT N>
void UpdateRecent(CCmdTarget* target, CCmdUI* ui) {
  ui->Enable(N < static_cast<CWinApp*>(target)->RecentFiles().size() ? TRUE : FALSE);
}

// Reaches the application's protected members for RunApplication and the menu code.
struct WinAppAccess : CWinApp {
  static std::vector<CDocTemplate*>& Templates(CWinApp* app) { return app->*(&WinAppAccess::m_templates); }
};

CDocument* OpenWithFirstTemplate(CWinApp* app, const char* path) {
  auto& templates = WinAppAccess::Templates(app);
  if (templates.empty()) {
    platform::base::Report("no document template is registered");
    return nullptr;
  }
  return templates.front()->OpenDocumentFile(path);
}

// Whether the settings file, read afresh, holds exactly this list.
bool RecentFilesOnDisk(const CWinApp& app, const std::vector<std::string>& files, UINT max) {
  QSettings settings(QString::fromStdString(app.m_pszRegistryKey.str()),
                     QString::fromStdString(app.m_pszAppName.str()));
  if (settings.status() != QSettings::NoError) return false;
  settings.beginGroup(QString::fromLatin1(kRecentGroup));
  const QStringList keys = settings.childKeys();
  const UINT count = static_cast<UINT>(std::min<std::size_t>(max, files.size()));
  if (static_cast<UINT>(keys.size()) != count) return false;
  for (UINT i = 0; i < count; ++i) {
    if (settings.value(QStringLiteral("File%1").arg(i + 1)).toString().toStdString() != files[i]) return false;
  }
  return true;
}

void SaveRecentFiles(const CWinApp& app, const std::vector<std::string>& files, UINT max) {
  if (app.m_pszRegistryKey.IsEmpty()) return;
  QSettings settings(QString::fromStdString(app.m_pszRegistryKey.str()),
                     QString::fromStdString(app.m_pszAppName.str()));
  settings.remove(QString::fromLatin1(kRecentGroup));
  settings.beginGroup(QString::fromLatin1(kRecentGroup));
  for (UINT i = 0; i < max && i < files.size(); ++i) {
    settings.setValue(QStringLiteral("File%1").arg(i + 1), QString::fromStdString(files[i]));
  }
  settings.endGroup();
  settings.sync();
  // The status holds the first error only: after a file that could not be parsed it says
  // FormatError whether or not the write worked. Then what is on disk tells.
  bool failed = settings.status() == QSettings::AccessError;
  if (settings.status() == QSettings::FormatError) failed = !RecentFilesOnDisk(app, files, max);
  if (failed) {
    platform::base::ReportOnce("settings-write", "cannot write the settings file " + settings.fileName().toStdString());
  }
}

}  // namespace

#define TAVREL_RECENT_FILE_ENTRY(n)                          \
  {::platform::framework::MapEntryKind::Command,             \
   WM_COMMAND,                                               \
   ID_FILE_MRU_FILE1 + (n),                                  \
   nullptr,                                                  \
   &OpenRecent<(n)>,                                         \
   nullptr,                                                  \
   0,                                                        \
   nullptr},                                                 \
      {::platform::framework::MapEntryKind::UpdateCommandUI, \
       WM_COMMAND,                                           \
       ID_FILE_MRU_FILE1 + (n),                              \
       nullptr,                                              \
       nullptr,                                              \
       &UpdateRecent<(n)>,                                   \
       0,                                                    \
       nullptr},

// clang-format off: one row per recent-file entry.
BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
  ON_COMMAND(ID_APP_EXIT, OnAppExit)
  TAVREL_RECENT_FILE_ENTRY(0)
  TAVREL_RECENT_FILE_ENTRY(1)
  TAVREL_RECENT_FILE_ENTRY(2)
  TAVREL_RECENT_FILE_ENTRY(3)
  TAVREL_RECENT_FILE_ENTRY(4)
  TAVREL_RECENT_FILE_ENTRY(5)
  TAVREL_RECENT_FILE_ENTRY(6)
  TAVREL_RECENT_FILE_ENTRY(7)
  TAVREL_RECENT_FILE_ENTRY(8)
  TAVREL_RECENT_FILE_ENTRY(9)
  TAVREL_RECENT_FILE_ENTRY(10)
  TAVREL_RECENT_FILE_ENTRY(11)
  TAVREL_RECENT_FILE_ENTRY(12)
  TAVREL_RECENT_FILE_ENTRY(13)
  TAVREL_RECENT_FILE_ENTRY(14)
  TAVREL_RECENT_FILE_ENTRY(15)
END_MESSAGE_MAP()

#undef TAVREL_RECENT_FILE_ENTRY
// clang-format on

CWinApp::CWinApp(const char* appName) {
  if (appName != nullptr) m_pszAppName = appName;
  if (g_app != nullptr) {
    platform::base::Report("a second application object is ignored");
    return;
  }
  g_app = this;
  // The main window pointer must not outlive the window object.
  detail::AddWindowGoneListener(this, [this](CWnd* wnd) {
    if (m_pMainWnd == wnd) m_pMainWnd = nullptr;
  });
}

CWinApp::~CWinApp() {
  if (g_app != this) return;
  detail::RemoveWindowGoneListener(this);
  for (CDocTemplate* t : m_templates) delete t;
  m_templates.clear();
  g_app = nullptr;
}

int CWinApp::Run() { return platform::window::RunMessageLoop(); }

// The toolkit's application object carries the same names, so that the program's other settings
// stores and captions take them from there.
void CWinApp::SetRegistryKey(const char* key) {
  m_pszRegistryKey = key ? key : "";
  QCoreApplication::setOrganizationName(QString::fromStdString(m_pszRegistryKey.str()));
  if (!m_pszAppName.IsEmpty()) QCoreApplication::setApplicationName(QString::fromStdString(m_pszAppName.str()));
  // Before any settings object opens the files: a FIFO there would hold the program in open().
  platform::window::CheckUserSettingsFiles(m_pszRegistryKey.str(), m_pszAppName.str());
}

void CWinApp::LoadStdProfileSettings(UINT mruCount) {
  m_nMaxMRU = std::min(mruCount, kMaxRecentFiles);
  m_recentFiles.clear();
  if (m_pszRegistryKey.IsEmpty() || m_nMaxMRU == 0) return;
  QSettings settings(QString::fromStdString(m_pszRegistryKey.str()), QString::fromStdString(m_pszAppName.str()));
  settings.beginGroup(QString::fromLatin1(kRecentGroup));
  for (UINT i = 0; i < m_nMaxMRU; ++i) {
    const std::string path = settings.value(QStringLiteral("File%1").arg(i + 1)).toString().toStdString();
    if (path.empty() || std::find(m_recentFiles.begin(), m_recentFiles.end(), path) != m_recentFiles.end()) continue;
    m_recentFiles.push_back(path);
  }
}

void CWinApp::AddDocTemplate(CDocTemplate* docTemplate) {
  if (docTemplate != nullptr) m_templates.push_back(docTemplate);
}

void CWinApp::AddToRecentFileList(const char* path) {
  if (m_nMaxMRU == 0 || path == nullptr || *path == '\0') return;
  const std::string full = detail::AbsolutePath(path);
  // The new list is built afresh (the path first, then the others as they were): inserting at
  // the front in place makes GCC at -O3 warn about a null dereference inside the library.
  std::vector<std::string> list;
  list.reserve(m_nMaxMRU);
  list.push_back(full);
  for (std::string& other : m_recentFiles) {
    if (other != full && list.size() < m_nMaxMRU) list.push_back(std::move(other));
  }
  m_recentFiles = std::move(list);
  SaveRecentFiles(*this, m_recentFiles, m_nMaxMRU);
}

void CCommandLineInfo::ParseParam(const char* param, BOOL isFlag, BOOL /*isLast*/) {
  if (isFlag || param == nullptr) return;
  if (m_strFileName.IsEmpty()) {
    m_strFileName = param;
    m_nShellCommand = FileOpen;
  }
}

void CWinApp::ParseCommandLine(CCommandLineInfo& info) {
  for (int i = 1; i < m_argc && m_argv != nullptr; ++i) {
    const char* arg = m_argv[i];
    if (arg == nullptr) continue;
    bool flag = arg[0] == '-';
    if (arg[0] == '/' && arg[1] != '\0') {
      // On this system '/' starts absolute paths: it marks a flag only for a single word that
      // names nothing on disk.
      std::error_code ec;
      flag = std::strchr(arg + 1, '/') == nullptr && !std::filesystem::exists(arg, ec);
    }
    info.ParseParam(flag ? arg + 1 : arg, flag ? TRUE : FALSE, i + 1 == m_argc ? TRUE : FALSE);
  }
}

BOOL CWinApp::ProcessShellCommand(CCommandLineInfo& info) {
  BOOL ok = TRUE;
  switch (info.m_nShellCommand) {
    case CCommandLineInfo::FileNew:
      // The program's own New command when its map has one, else the framework's.
      if (!OnCmdMsg(ID_FILE_NEW, nullptr)) OnFileNew();
      if (m_pMainWnd == nullptr) ok = FALSE;
      break;
    case CCommandLineInfo::FileOpen:
      // A document that cannot be opened has been reported to the user by OnOpenDocument.
      if (OpenWithFirstTemplate(this, info.m_strFileName) == nullptr) ok = FALSE;
      break;
    case CCommandLineInfo::FileNothing:
      break;
  }
  if (ok && m_pMainWnd != nullptr) {
    m_pMainWnd->ShowWindow(SW_SHOW);
    m_pMainWnd->UpdateWindow();
  }
  return ok;
}

void CWinApp::OnFileNew() { OpenWithFirstTemplate(this, nullptr); }

void CWinApp::OnFileOpen() {
  CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, "All Files (*.*)|*.*||", m_pMainWnd);
  if (dialog.DoModal() != IDOK) return;
  OpenWithFirstTemplate(this, dialog.GetPathName());
}

void CWinApp::OnAppExit() {
  if (m_pMainWnd != nullptr) {
    m_pMainWnd->SendMessage(WM_CLOSE);
  } else {
    ::PostQuitMessage(0);
  }
}

BOOL CWinApp::OnOpenRecentFile(UINT id) {
  if (id < ID_FILE_MRU_FILE1) return FALSE;
  const std::size_t index = id - ID_FILE_MRU_FILE1;
  if (index >= m_recentFiles.size()) return FALSE;
  const std::string path = m_recentFiles[index];
  if (OpenWithFirstTemplate(this, path.c_str()) == nullptr) {
    // A file that cannot be opened any more leaves the list.
    m_recentFiles.erase(std::remove(m_recentFiles.begin(), m_recentFiles.end(), path), m_recentFiles.end());
    SaveRecentFiles(*this, m_recentFiles, m_nMaxMRU);
  }
  return TRUE;
}

CWinApp* AfxGetApp() { return g_app; }
CWinApp* AfxGetThread() { return g_app; }

int AfxMessageBox(const char* text, UINT type, UINT /*helpId*/) {
  if ((type & MB_ICONMASK) == 0) {
    // As the framework does: an exclamation for OK boxes, a question for Yes/No.
    type |= (type & MB_TYPEMASK) == MB_YESNO ? MB_ICONQUESTION : MB_ICONEXCLAMATION;
  }
  CWinApp* app = AfxGetApp();
  HWND owner = app != nullptr && app->m_pMainWnd != nullptr ? app->m_pMainWnd->m_hWnd : nullptr;
  const char* caption = app != nullptr ? static_cast<const char*>(app->m_pszAppName) : "";
  return ::MessageBox(owner, text ? text : "", caption, type);
}

namespace platform::framework {

int RunApplication(int argc, char** argv) {
  CWinApp* app = AfxGetApp();
  if (app == nullptr) {
    platform::base::Report("no application object");
    return 1;
  }
  app->m_argc = argc;
  app->m_argv = argv;
  bool startedHere = false;
  if (!platform::window::ToolkitStarted()) {
    g_toolkitArgc = argc;
    if (!platform::window::InitToolkit(g_toolkitArgc, argv)) return 1;  // platform::window::InitToolkit has said why
    startedHere = true;
    app->m_argc = g_toolkitArgc;  // the toolkit takes its own options (-platform, ...) out of argv
  }
  if (app->m_pszAppName.IsEmpty()) {
    std::string title;
    if (LoadStringResource(AFX_IDS_APP_TITLE, title)) {
      app->m_pszAppName = title;
    } else if (argc > 0 && argv != nullptr && argv[0] != nullptr) {
      app->m_pszAppName = detail::FileNameOf(argv[0]);
    }
  }
  if (!app->m_pszAppName.IsEmpty())
    QCoreApplication::setApplicationName(QString::fromStdString(app->m_pszAppName.str()));

  int code = 0;
  if (!app->InitInstance()) {
    if (app->m_pMainWnd != nullptr) {
      CWnd* main = app->m_pMainWnd;
      app->m_pMainWnd = nullptr;
      main->DestroyWindow();
    }
    app->ExitInstance();
    code = 1;
  } else {
    const int loopCode = app->Run();
    const int exitCode = app->ExitInstance();
    code = exitCode != 0 ? exitCode : loopCode;
  }

  // The main window (when the loop ended some other way), its view and the capture window go
  // first, then the documents; then the toolkit.
  if (app->m_pMainWnd != nullptr) {
    CWnd* main = app->m_pMainWnd;
    app->m_pMainWnd = nullptr;
    main->DestroyWindow();
  }
  auto& templates = WinAppAccess::Templates(app);
  for (CDocTemplate* t : templates) delete t;
  templates.clear();
  if (startedHere) platform::window::ShutdownToolkit();
  return code;
}

}  // namespace platform::framework
