// CFrameWnd: a top-level window with a menu and accelerators hosting one view.
#pragma once

#include "platform/framework/wnd.h"

class CDocument;
class CView;
class CDocTemplate;

// A top-level window with a menu and accelerators that hosts one view filling its client area.
class CFrameWnd : public CWnd {
  DECLARE_DYNCREATE(CFrameWnd)

 public:
  CFrameWnd() = default;
  // Creates the window with menu, accelerators, icon and title from resource `resourceId`.
  virtual BOOL LoadFrame(UINT resourceId, DWORD style = WS_OVERLAPPEDWINDOW, CWnd* parent = nullptr);
  CView* GetActiveView() const { return m_pViewActive; }
  void SetActiveView(CView* view) { m_pViewActive = view; }
  CDocument* GetActiveDocument() const;
  // Lays the view out over the whole client area.
  virtual void RecalcLayout();
  // Updates the caption from the active document's title and the application title.
  void OnUpdateFrameTitle();
  // Routes a command: active view (and its document), this frame, then the application.
  BOOL OnCmdMsg(UINT id, CCmdUI* ui) override;
  // Fills a filled popup: the active view, this frame's own targets, then the application.
  BOOL OnFillPopup(UINT popupId, std::vector<platform::framework::MenuItemResource>& items) override;
  // Runs the command with this id if its update handler leaves it enabled (menus, accelerators).
  BOOL ExecuteCommand(UINT id);
  // Asks the update handlers about one command, as before showing a menu.
  BOOL IsCommandEnabled(UINT id, int* checked = nullptr);
  // Frames are made by the document template and delete themselves when their window is gone.
  void PostNcDestroy() override;

 protected:
  void OnClose();
  void OnSize(UINT type, int cx, int cy);
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  CView* m_pViewActive = nullptr;
  UINT m_nIDResource = 0;
  DECLARE_MESSAGE_MAP()
};
