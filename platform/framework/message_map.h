// Message maps: the rows that bind window messages, commands and update handlers to members.
#pragma once

#include "platform/base/win_types.h"

#include <cstddef>

class CCmdTarget;
class CCmdUI;

namespace platform::framework {

enum class MapEntryKind { Message, Command, UpdateCommandUI };

// One message-map row: a window message, a command id, or a command's menu-state handler.
struct MessageMapEntry {
  MapEntryKind kind;
  UINT message;  // window message (WM_COMMAND for commands)
  UINT id;       // command id; 0 for plain messages
  LRESULT (*onMessage)(CCmdTarget* target, WPARAM wParam, LPARAM lParam, BOOL* handled);
  void (*onCommand)(CCmdTarget* target);
  void (*onUpdate)(CCmdTarget* target, CCmdUI* ui);
  // A range of command ids: the entry stands for id ... idLast (0: just id). A range's command
  // handler gets the id it runs for.
  UINT idLast;
  void (*onCommandId)(CCmdTarget* target, UINT id);
};

struct MessageMap {
  const MessageMap* (*base)();  // the base class's map, or null at the root
  const MessageMapEntry* entries;
  std::size_t count;
};

}  // namespace platform::framework

// clang-format off: the macros keep their rows readable as tables.
#define DECLARE_MESSAGE_MAP()                                          \
 protected:                                                            \
  static const ::platform::framework::MessageMap* GetThisMessageMap(); \
  const ::platform::framework::MessageMap* GetMessageMap() const override;

// BEGIN_MESSAGE_MAP(theClass, baseClass) ... entries ... END_MESSAGE_MAP()
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                             \
  const ::platform::framework::MessageMap* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const ::platform::framework::MessageMap* theClass::GetThisMessageMap() {                                 \
    using ThisClass [[maybe_unused]] = theClass;                                                           \
    using TheBaseClass = baseClass;                                                                        \
    static const ::platform::framework::MessageMapEntry entries[] = {
#define END_MESSAGE_MAP()                                                                       \
  { ::platform::framework::MapEntryKind::Message, 0, 0, nullptr, nullptr, nullptr, 0, nullptr } \
  }                                                                                             \
  ;                                                                                             \
  static const ::platform::framework::MessageMap map{&TheBaseClass::GetThisMessageMap, entries, \
                                                     sizeof(entries) / sizeof(entries[0]) - 1}; \
  return &map;                                                                                  \
  }

#define ON_COMMAND(id, memberFn)                                  \
  {::platform::framework::MapEntryKind::Command,                  \
   WM_COMMAND,                                                    \
   static_cast<UINT>(id),                                         \
   nullptr,                                                       \
   [](CCmdTarget* t) { static_cast<ThisClass*>(t)->memberFn(); }, \
   nullptr,                                                       \
   0,                                                             \
   nullptr},

#define ON_UPDATE_COMMAND_UI(id, memberFn)                                      \
  {::platform::framework::MapEntryKind::UpdateCommandUI,                        \
   WM_COMMAND,                                                                  \
   static_cast<UINT>(id),                                                       \
   nullptr,                                                                     \
   nullptr,                                                                     \
   [](CCmdTarget* t, CCmdUI* ui) { static_cast<ThisClass*>(t)->memberFn(ui); }, \
   0,                                                                           \
   nullptr},

// Commands first ... last, handled by void memberFn(UINT id).
#define ON_COMMAND_RANGE(first, last, memberFn)  \
  {::platform::framework::MapEntryKind::Command, \
   WM_COMMAND,                                   \
   static_cast<UINT>(first),                     \
   nullptr,                                      \
   nullptr,                                      \
   nullptr,                                      \
   static_cast<UINT>(last),                      \
   [](CCmdTarget* t, UINT id) { static_cast<ThisClass*>(t)->memberFn(id); }},

// The update handler void memberFn(CCmdUI* ui) for commands first ... last (ui->m_nID says which).
#define ON_UPDATE_COMMAND_UI_RANGE(first, last, memberFn)                       \
  {::platform::framework::MapEntryKind::UpdateCommandUI,                        \
   WM_COMMAND,                                                                  \
   static_cast<UINT>(first),                                                    \
   nullptr,                                                                     \
   nullptr,                                                                     \
   [](CCmdTarget* t, CCmdUI* ui) { static_cast<ThisClass*>(t)->memberFn(ui); }, \
   static_cast<UINT>(last),                                                     \
   nullptr},

// A window message bound to a handler of the usual signature (see the ON_WM_* macros below).
#define TAVREL_ON_MESSAGE_ENTRY(msg, body)                                     \
  {::platform::framework::MapEntryKind::Message,                               \
   msg,                                                                        \
   0,                                                                          \
   [](CCmdTarget* t, WPARAM wParam, LPARAM lParam, BOOL* handled) -> LRESULT { \
     [[maybe_unused]] auto* self = static_cast<ThisClass*>(t);                 \
     [[maybe_unused]] WPARAM w = wParam;                                       \
     [[maybe_unused]] LPARAM l = lParam;                                       \
     *handled = TRUE;                                                          \
     body                                                                      \
   },                                                                          \
   nullptr,                                                                    \
   nullptr,                                                                    \
   0,                                                                          \
   nullptr},

// void OnTimer(UINT_PTR id)
#define ON_WM_TIMER() TAVREL_ON_MESSAGE_ENTRY(WM_TIMER, self->OnTimer(static_cast<UINT_PTR>(w)); return 0;)
// BOOL OnEraseBkgnd(CDC* dc)
#define ON_WM_ERASEBKGND()                                                            \
  TAVREL_ON_MESSAGE_ENTRY(WM_ERASEBKGND, CDC dc; dc.Attach(reinterpret_cast<HDC>(w)); \
                          BOOL r = self->OnEraseBkgnd(&dc); dc.Detach(); return r;)
// void OnDestroy()
#define ON_WM_DESTROY() TAVREL_ON_MESSAGE_ENTRY(WM_DESTROY, self->OnDestroy(); return 0;)
// void OnPaint()
#define ON_WM_PAINT() TAVREL_ON_MESSAGE_ENTRY(WM_PAINT, self->OnPaint(); return 0;)
// void OnSize(UINT type, int cx, int cy)
#define ON_WM_SIZE() \
  TAVREL_ON_MESSAGE_ENTRY(WM_SIZE, self->OnSize(static_cast<UINT>(w), LOWORD(l), HIWORD(l)); return 0;)
// void OnClose()
#define ON_WM_CLOSE() TAVREL_ON_MESSAGE_ENTRY(WM_CLOSE, self->OnClose(); return 0;)
// BOOL OnDeviceChange(UINT event, DWORD_PTR data)  (event: DBT_DEVICEARRIVAL, ...)
#define ON_WM_DEVICECHANGE()               \
  TAVREL_ON_MESSAGE_ENTRY(WM_DEVICECHANGE, \
                          return self->OnDeviceChange(static_cast<UINT>(w), static_cast<DWORD_PTR>(l));)
// int OnCreate()  (no create-struct is passed; return 0 to go on, -1 to fail the creation)
#define ON_WM_CREATE() TAVREL_ON_MESSAGE_ENTRY(WM_CREATE, return self->OnCreate();)
// clang-format on
