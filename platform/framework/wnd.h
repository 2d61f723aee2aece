// CWnd: a window object attached to a window handle, whose messages go through its message map.
#pragma once

#include "platform/framework/cmd_target.h"
#include "platform/window/window_service.h"

class CFrameWnd;

class CWnd : public CCmdTarget {
 public:
  CWnd() = default;
  ~CWnd() override;

  HWND m_hWnd = nullptr;
  HWND GetSafeHwnd() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }  // NOLINT

  // Creates a window of the framework's own class whose messages go through this object's map.
  virtual BOOL CreateEx(DWORD exStyle, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id);
  virtual BOOL DestroyWindow();
  // Routes an existing window's messages through this object's message map first; the
  // window's own procedure gets whatever the map does not handle.
  BOOL SubclassWindow(HWND hwnd);
  HWND UnsubclassWindow();

  BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);
  void GetClientRect(RECT* rect) const;
  void GetWindowRect(RECT* rect) const;
  void Invalidate(BOOL erase = TRUE);
  BOOL ShowWindow(int command);
  void UpdateWindow();
  BOOL IsWindowVisible() const;
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs, TIMERPROC proc);
  BOOL KillTimer(UINT_PTR id);
  CWnd* GetParent() const;
  CFrameWnd* GetParentFrame() const;
  void SetWindowText(const char* text);
  BOOL OpenClipboard();

  // The object attached to a window made or subclassed through the framework, else null.
  static CWnd* FromHandlePermanent(HWND hwnd);

  // Message dispatch: the map first, then DefWindowProc.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // Called after the window is gone (WM_NCDESTROY was the last message); the object has been
  // detached from the handle. Also called when CreateEx fails.
  virtual void PostNcDestroy() {}

 protected:
  // The framework's own WM_DESTROY handling: passes the message on to DefWindowProc (so that a
  // subclassed window's own procedure sees it). The object is detached from the handle once
  // the whole WM_DESTROY handling is over, whether or not a derived handler calls this.
  void OnDestroy();
  WNDPROC m_pfnSuper = nullptr;  // the subclassed window's own procedure
  DECLARE_MESSAGE_MAP()
  friend struct CWndAccess;
};
