#include "app/tavrel_test_app.h"

#include "app/about_box.h"
#include "app/main_frame.h"
#include "cameras/drivers/system_backend.h"
#include "frame/tavrel_test_doc.h"
#include "platform/capture/driver_source.h"
#include "res/resource.h"
#include "scene/scene_window.h"
#include "view/tavrel_test_view.h"

BEGIN_MESSAGE_MAP(CTavrelTestApp, CWinApp)
  ON_COMMAND(ID_APP_ABOUT, OnAppAbout)
  ON_COMMAND(ID_FILE_NEW, OnFileNew)
  ON_COMMAND(ID_FILE_OPEN, OnFileOpen)
END_MESSAGE_MAP()

CTavrelTestApp::CTavrelTestApp() : m_devices(cameras::drivers::ProgramBackend()) {}

CTavrelTestApp theApp;

BOOL CTavrelTestApp::InitInstance() {
  // Capture windows take driver 0 from the device choice.
  platform::capture::SetDriverSource(&m_devices);

  // Per-user settings (the recent-file list) live under this organisation and the
  // application name.
  SetRegistryKey("Local AppWizard-Generated Applications");
  LoadStdProfileSettings(4);

  RegisterSceneWindowLink();  // View > Initialize Window opens the scene window

  // The framework owns the template once it is added.
  AddDocTemplate(new CSingleDocTemplate(IDR_MAINFRAME, RUNTIME_CLASS(CTavrelTestDoc), RUNTIME_CLASS(CMainFrame),
                                        RUNTIME_CLASS(CTavrelTestView)));

  // No arguments: a new document with its frame and view; a path: open it.
  CCommandLineInfo cmdInfo;
  ParseCommandLine(cmdInfo);
  if (!ProcessShellCommand(cmdInfo)) return FALSE;

  m_pMainWnd->ShowWindow(SW_SHOW);
  m_pMainWnd->UpdateWindow();
  return TRUE;
}

void CTavrelTestApp::OnAppAbout() {
  CAboutBox aboutBox;
  aboutBox.DoModal();
}
