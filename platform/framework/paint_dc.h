// CPaintDC: a device context for painting a window, between BeginPaint and EndPaint.
#pragma once

#include "platform/framework/wnd.h"
#include "platform/gdi/gdi_objects.h"

// A DC for painting a window, between BeginPaint and EndPaint.
class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* wnd);
  ~CPaintDC() override;
  PAINTSTRUCT m_ps{};

 private:
  HWND m_hWndPaint;
};
