// CView: the child window that fills its frame's client area and shows the document.
#include "platform/framework/framework.h"
#include "platform/framework/framework_internal.h"

namespace detail = platform::framework::detail;

// Links a view to its document and frame: painting goes through OnDraw, commands the view leaves
// unhandled pass to the document, and the window's end deletes the view.
BEGIN_MESSAGE_MAP(CView, CWnd)
  ON_WM_PAINT()
END_MESSAGE_MAP()

CView::~CView() {
  if (m_pDocument != nullptr) m_pDocument->RemoveView(this);
  // A frame keeps a plain pointer to its active view, so clear it wherever it names this one.
  for (CWnd* wnd : detail::AttachedWindows()) {
    if (auto* frame = dynamic_cast<CFrameWnd*>(wnd); frame != nullptr && frame->GetActiveView() == this) {
      frame->SetActiveView(nullptr);
    }
  }
}

BOOL CView::PreCreateWindow(DWORD& /*style*/, DWORD& /*exStyle*/) { return TRUE; }

void CView::OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }

void CView::OnUpdate(CView* /*sender*/, LPARAM /*hint*/, CObject* /*hintObject*/) { Invalidate(TRUE); }

BOOL CView::OnCmdMsg(UINT id, CCmdUI* ui) {
  if (CWnd::OnCmdMsg(id, ui)) return TRUE;
  return m_pDocument != nullptr && m_pDocument->OnCmdMsg(id, ui);
}

// A failed CreateEx also ends here, so views must be allocated with new.
void CView::PostNcDestroy() { delete this; }

void CView::OnPaint() {
  CPaintDC dc(this);
  OnDraw(&dc);
}

BOOL CView::OnEraseBkgnd(CDC* dc) {
  return DefWindowProc(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc != nullptr ? dc->GetSafeHdc() : nullptr), 0) != 0
             ? TRUE
             : FALSE;
}
