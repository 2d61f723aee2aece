// CDialog: a modal dialog built from a dialog template.
#pragma once

#include "platform/framework/wnd.h"

class CDialog : public CWnd {
 public:
  explicit CDialog(UINT templateId, CWnd* parent = nullptr);
  // Runs the dialog modally from its template; IDOK or IDCANCEL (-1 when it cannot be shown).
  virtual INT_PTR DoModal();

 protected:
  UINT m_nIDTemplate;
  CWnd* m_pParentWnd;
};
