// Message maps, command routing through a target's map chain, and CCmdUI.
#include "platform/framework/framework.h"
#include "platform/framework/framework_internal.h"

#include <algorithm>

using platform::framework::MapEntryKind;
using platform::framework::MessageMap;
using platform::framework::MessageMapEntry;

// Finds the handler for a command, a command update or a window message by walking a chain of
// static maps from the most derived class down to its last base. The CCmdUI setters just record
// what an update handler asked for; applying it is left to whoever passed the object in. OnCmdMsg
// serves three uses, told apart by its ui argument: null runs the command, a CommandProbe asks
// whether a handler exists without running it, and another CCmdUI runs the update handler.
void CCmdUI::Enable(BOOL on) {
  m_bEnabled = on ? TRUE : FALSE;
  m_bEnableChanged = TRUE;
}

void CCmdUI::SetCheck(int check) { m_nCheck = check; }

void CCmdUI::SetRadio(BOOL on) {
  m_nCheck = on ? 1 : 0;
  m_bRadio = TRUE;
}

void CCmdUI::SetText(const char* text) {
  m_text = text ? text : "";
  m_bTextChanged = TRUE;
}

const MessageMap* CCmdTarget::GetThisMessageMap() {
  // The single entry is a filler, since an array cannot be empty; the count of 0 in the map keeps
  // the search loops from reading it.
  static const MessageMapEntry entries[] = {{MapEntryKind::Message, 0, 0, nullptr, nullptr, nullptr, 0, nullptr}};
  static const MessageMap map{nullptr, entries, 0};
  return &map;
}

const MessageMap* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

BOOL CCmdTarget::OnCmdMsg(UINT id, CCmdUI* ui) {
  const bool probe = dynamic_cast<platform::framework::detail::CommandProbe*>(ui) != nullptr;
  const bool wantCommand = ui == nullptr || probe;
  const MapEntryKind wanted = wantCommand ? MapEntryKind::Command : MapEntryKind::UpdateCommandUI;
  // The most derived class's map comes first, so its entries win over its bases'.
  for (const MessageMap* map = GetMessageMap(); map != nullptr; map = map->base ? map->base() : nullptr) {
    for (std::size_t i = 0; i < map->count; ++i) {
      const MessageMapEntry& e = map->entries[i];
      // A single command may leave idLast at 0: with id 5 the range is then 5 to max(5, 0), so
      // just 5.
      if (e.kind != wanted || e.message != WM_COMMAND || id < e.id || id > std::max(e.id, e.idLast)) continue;
      // An entry without a suitable function does not end the search; a later entry or a base map
      // may still match.
      if (wantCommand ? e.onCommand == nullptr && e.onCommandId == nullptr : e.onUpdate == nullptr) continue;
      if (probe) return TRUE;
      if (wantCommand && e.onCommandId != nullptr) {
        e.onCommandId(this, id);
      } else if (wantCommand) {
        e.onCommand(this);
      } else {
        ui->m_nID = id;
        e.onUpdate(this, ui);
      }
      return TRUE;
    }
  }
  return FALSE;
}

BOOL CCmdTarget::OnFillPopup(UINT /*popupId*/, std::vector<platform::framework::MenuItemResource>& /*items*/) {
  return FALSE;
}

const MessageMapEntry* CCmdTarget::FindMessageEntry(UINT message) const {
  for (const MessageMap* map = GetMessageMap(); map != nullptr; map = map->base ? map->base() : nullptr) {
    for (std::size_t i = 0; i < map->count; ++i) {
      const MessageMapEntry& e = map->entries[i];
      if (e.kind == MapEntryKind::Message && e.message == message && e.onMessage != nullptr) return &e;
    }
  }
  return nullptr;
}
