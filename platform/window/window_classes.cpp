// Window classes, the module handle, icons and cursors.
#include "platform/window/qt_bridge.h"
#include "platform/window/window_internal.h"
#include "platform/window/window_service.h"

#include <cstdint>
#include <string>
#include <utility>

namespace {
// Registers window classes in the shared state, keyed by name, and hands out handle values for the
// module, icons and cursors. A class stays registered until UnregisterClass finds no window in the
// shared window table that still carries its name. The handles are plain numbers computed here,
// not addresses of loaded resources.
const auto kModuleHandle = reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(0x400000));
}  // namespace

using namespace platform::window::detail;
using platform::window::MenuBarHeight;
using platform::window::ToolkitStarted;

ATOM RegisterClass(const WNDCLASS* wc) {
  if (!wc || !wc->lpszClassName || !wc->lpszClassName[0] || !wc->lpfnWndProc) return 0;
  auto& classes = S().classes;
  const std::string name = wc->lpszClassName;
  // A second registration under the same name returns 0 and leaves the first one as it was.
  if (classes.count(name)) return 0;
  ClassRecord rec;
  rec.name = name;
  rec.wc = *wc;
  rec.wc.lpszClassName = nullptr;  // the record keeps its own copy of the name
  // The struct copy is shallow, so this pointer would still be the caller's and could dangle
  // later.
  rec.wc.lpszMenuName = nullptr;
  rec.atom = S().nextAtom++;
  const ATOM atom = rec.atom;
  classes.emplace(name, std::move(rec));
  return atom;
}

BOOL UnregisterClass(LPCSTR className, HINSTANCE) {
  if (!className || CallFailsForTesting(platform::window::FailingCall::UnregisterClass)) return FALSE;
  auto& classes = S().classes;
  auto it = classes.find(className);
  if (it == classes.end()) return FALSE;
  for (const auto& [value, w] : S().windows) {
    if (w->className == it->first) return FALSE;  // windows of the class still exist
  }
  classes.erase(it);
  return TRUE;
}

HMODULE GetModuleHandle(LPCSTR moduleName) { return moduleName ? nullptr : kModuleHandle; }

HICON LoadIcon(HINSTANCE, UINT_PTR id) {
  // Id 5 gives 0x20005 here and 0x30005 in LoadCursor; id 0 gives null.
  return id ? reinterpret_cast<HICON>(static_cast<std::uintptr_t>(0x20000) + id) : nullptr;
}

HCURSOR LoadCursor(HINSTANCE, UINT_PTR id) {
  return id ? reinterpret_cast<HCURSOR>(static_cast<std::uintptr_t>(0x30000) + id) : nullptr;
}
