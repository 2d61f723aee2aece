// The main frame window: the framework's frame with the menu and accelerators of IDR_MAINFRAME,
// and nothing else (no toolbar, no status bar), so that the view's client area plus the menu bar
// is the whole window.
#pragma once

#include "platform/framework/framework.h"

class CMainFrame : public CFrameWnd {
  DECLARE_DYNCREATE(CMainFrame)

 public:
  CMainFrame() = default;

 protected:
  DECLARE_MESSAGE_MAP()
};
