// CView: the child window that fills its frame's client area and shows the document.
#pragma once

#include "platform/framework/wnd.h"
#include "platform/gdi/gdi_objects.h"

class CDocument;

class CView : public CWnd {
 public:
  CView() = default;
  ~CView() override;
  CDocument* GetDocument() const { return m_pDocument; }

  virtual BOOL PreCreateWindow(DWORD& style, DWORD& exStyle);
  virtual void OnInitialUpdate();                                          // default: OnUpdate(nullptr, 0, nullptr)
  virtual void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject);  // default: Invalidate
  virtual void OnDraw(CDC* dc) = 0;
  BOOL OnCmdMsg(UINT id, CCmdUI* ui) override;  // the view, then its document
  // Views are made by the document template and delete themselves when their window is gone.
  void PostNcDestroy() override;

 protected:
  void OnPaint();
  BOOL OnEraseBkgnd(CDC* dc);  // the framework's default erasing
  CDocument* m_pDocument = nullptr;
  DECLARE_MESSAGE_MAP()
  friend class CDocument;
  friend class CSingleDocTemplate;
};
