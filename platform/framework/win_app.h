// CWinApp: the one application object, start-up, the message loop, New, Open, Exit and recent files.
#pragma once

#include "platform/framework/cmd_target.h"
#include "platform/framework/command_line_info.h"
#include "platform/framework/doc_template.h"
#include "platform/framework/framework_string.h"
#include "platform/framework/wnd.h"

#include <string>
#include <vector>

class CWinApp : public CCmdTarget {
 public:
  explicit CWinApp(const char* appName = nullptr);
  ~CWinApp() override;

  virtual BOOL InitInstance() { return TRUE; }
  virtual int ExitInstance() { return 0; }
  // Runs the message loop until the quit message; returns its exit code.
  virtual int Run();

  void SetRegistryKey(const char* key);
  void LoadStdProfileSettings(UINT mruCount = 4);
  void AddDocTemplate(CDocTemplate* docTemplate);
  void ParseCommandLine(CCommandLineInfo& info);
  BOOL ProcessShellCommand(CCommandLineInfo& info);
  void AddToRecentFileList(const char* path);
  const std::vector<std::string>& RecentFiles() const { return m_recentFiles; }
  CWnd* GetMainWnd() const { return m_pMainWnd; }

  // The framework's standard commands.
  void OnFileNew();
  void OnFileOpen();
  void OnAppExit();
  BOOL OnOpenRecentFile(UINT id);  // ID_FILE_MRU_FILE1 ... ID_FILE_MRU_FILE1 + 3

  CWnd* m_pMainWnd = nullptr;
  CString m_pszAppName;      // from string 57344 (AFX_IDS_APP_TITLE) unless given
  CString m_pszRegistryKey;  // settings organisation
  int m_argc = 0;
  char** m_argv = nullptr;

 protected:
  std::vector<CDocTemplate*> m_templates;
  std::vector<std::string> m_recentFiles;
  UINT m_nMaxMRU = 0;
  DECLARE_MESSAGE_MAP()
};

CWinApp* AfxGetApp();
CWinApp* AfxGetThread();  // the application object (there is one thread)
// The application message box: the application title as caption, MB_OK | icon from `type`.
int AfxMessageBox(const char* text, UINT type = MB_OK, UINT helpId = 0);

namespace platform::framework {
// The program's entry into the framework: starts the toolkit, runs InitInstance of the one
// application object, then its message loop. Returns the process exit code.
int RunApplication(int argc, char** argv);
}  // namespace platform::framework
