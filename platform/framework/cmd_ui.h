// CCmdUI: the state of one menu item or accelerator command while its update handler runs.
#pragma once

#include "platform/base/win_types.h"

#include <string>

class CCmdUI {
 public:
  UINT m_nID = 0;
  virtual ~CCmdUI() = default;
  virtual void Enable(BOOL on = TRUE);
  virtual void SetCheck(int check = 1);
  virtual void SetText(const char* text);
  // Checks (or unchecks) the item as one of a group of choices: a radio mark instead of a tick.
  virtual void SetRadio(BOOL on = TRUE);
  // What the handlers said; a command with no update handler keeps m_bEnableChanged false.
  BOOL m_bEnabled = TRUE;
  BOOL m_bEnableChanged = FALSE;
  int m_nCheck = 0;
  std::string m_text;
  BOOL m_bTextChanged = FALSE;
  BOOL m_bRadio = FALSE;
};
