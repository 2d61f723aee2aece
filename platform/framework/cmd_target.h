// CCmdTarget: an object that receives commands through its message map.
#pragma once

#include "platform/framework/cmd_ui.h"
#include "platform/framework/message_map.h"
#include "platform/framework/object.h"
#include "platform/framework/resources.h"

#include <vector>

class CCmdTarget : public CObject {
 public:
  // Routes a command (WM_COMMAND with this id) or its update request (ui non-null) through this
  // target's message map. Returns TRUE when a handler was found and run.
  virtual BOOL OnCmdMsg(UINT id, CCmdUI* ui);
  // Gives the items of the filled popup `popupId` (a menu resource popup with that id) just
  // before it opens: commands (their update handlers run next, as for any item) and separators.
  // TRUE when this target filled it. The frame asks its view, itself, then the application.
  virtual BOOL OnFillPopup(UINT popupId, std::vector<platform::framework::MenuItemResource>& items);
  // Finds the first entry for a window message in this object's map chain.
  const platform::framework::MessageMapEntry* FindMessageEntry(UINT message) const;

 protected:
  static const ::platform::framework::MessageMap* GetThisMessageMap();
  virtual const ::platform::framework::MessageMap* GetMessageMap() const;
  friend class CWnd;
};
