// CWnd: window objects attached to window handles, the framework's window procedure,
// subclassing, and CPaintDC.
//
// Every window the framework makes belongs to one window class whose procedure looks the
// handle up in a table of attached objects and calls the object's WindowProc. WM_CREATE and
// the other creation-time messages arrive inside CreateWindowEx, before it has returned the
// handle, so CreateEx leaves the object in a "being created" slot and the first message for an
// unknown handle attaches it. A subclassed window gets the same procedure; its own procedure is
// kept in m_pfnSuper and receives whatever the object's message map does not handle.
//
// WM_DESTROY reaches a window before its children; WM_NCDESTROY is the very last message, children
// before their parent. After WM_NCDESTROY (which a subclassed window's own procedure also sees)
// the object is detached from the handle and its PostNcDestroy runs; frames and views delete
// themselves there.
#include "platform/base/diagnostics.h"
#include "platform/framework/framework.h"
#include "platform/framework/framework_internal.h"

#include <algorithm>
#include <unordered_map>

// Access to CWnd's protected members for the window procedure.
struct CWndAccess {
  static WNDPROC& Super(CWnd* wnd) { return wnd->m_pfnSuper; }
};

namespace platform::framework::detail {
namespace {

struct Attachment {
  CWnd* wnd = nullptr;
  bool destroyPassedOn = false;
};

// Never destroyed: objects may still go away during the program's static destruction.
std::unordered_map<HWND, Attachment>& Attached() {
  static auto* table = new std::unordered_map<HWND, Attachment>;
  return *table;
}

// The object whose CreateEx is running and that no message has attached yet.
CWnd* g_beingCreated = nullptr;

// Set while a window being created through CreateEx is destroyed before CreateEx returns.
struct CreationRecord {
  CWnd* wnd;
  bool postNcDestroyRan;
};
CreationRecord* g_creation = nullptr;

using GoneListenerList = std::vector<std::pair<const void*, std::function<void(CWnd*)>>>;
GoneListenerList& GoneListeners() {
  static auto* listeners = new GoneListenerList;
  return *listeners;
}

}  // namespace

void AttachWindow(HWND hwnd, CWnd* wnd) {
  Attached()[hwnd] = Attachment{wnd, false};
  wnd->m_hWnd = hwnd;
}

void DetachWindow(HWND hwnd) {
  auto it = Attached().find(hwnd);
  if (it == Attached().end()) return;
  CWnd* wnd = it->second.wnd;
  Attached().erase(it);
  WNDPROC& super = CWndAccess::Super(wnd);
  if (super != nullptr) {
    // Give the window its own procedure back for anything that still arrives.
    ::SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(super));
    super = nullptr;
  }
  wnd->m_hWnd = nullptr;
}

void NoteDestroyPassedOn(HWND hwnd) {
  auto it = Attached().find(hwnd);
  if (it != Attached().end()) it->second.destroyPassedOn = true;
}

std::vector<CWnd*> AttachedWindows() {
  std::vector<CWnd*> out;
  out.reserve(Attached().size());
  for (const auto& [hwnd, a] : Attached()) out.push_back(a.wnd);
  return out;
}

void AddWindowGoneListener(const void* key, std::function<void(CWnd*)> listener) {
  GoneListeners().emplace_back(key, std::move(listener));
}

void RemoveWindowGoneListener(const void* key) {
  auto& l = GoneListeners();
  l.erase(std::remove_if(l.begin(), l.end(), [key](const auto& p) { return p.first == key; }), l.end());
}

LRESULT FrameworkWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* wnd = nullptr;
  if (auto it = Attached().find(hwnd); it != Attached().end()) {
    wnd = it->second.wnd;
  } else if (g_beingCreated != nullptr) {
    wnd = g_beingCreated;
    g_beingCreated = nullptr;
    AttachWindow(hwnd, wnd);
  }
  if (wnd == nullptr) return ::DefWindowProc(hwnd, message, wParam, lParam);
  if (message == WM_DESTROY) {
    // The handlers of a derived class may or may not call the framework's OnDestroy; a
    // subclassed window's own procedure is given WM_DESTROY here when nobody passed it on.
    const LRESULT result = wnd->WindowProc(message, wParam, lParam);
    auto it = Attached().find(hwnd);
    if (it != Attached().end() && it->second.wnd == wnd && !it->second.destroyPassedOn) {
      it->second.destroyPassedOn = true;
      if (WNDPROC super = CWndAccess::Super(wnd)) ::CallWindowProc(super, hwnd, message, wParam, lParam);
    }
    return result;
  }
  if (message != WM_NCDESTROY) return wnd->WindowProc(message, wParam, lParam);

  // The very last message: the window's own procedure gets it (through DefWindowProc unless a
  // map entry takes it), then the object lets go of the handle.
  const LRESULT result = wnd->WindowProc(message, wParam, lParam);
  auto it = Attached().find(hwnd);
  if (it == Attached().end() || it->second.wnd != wnd) return result;
  DetachWindow(hwnd);
  if (g_creation != nullptr && g_creation->wnd == wnd) g_creation->postNcDestroyRan = true;
  wnd->PostNcDestroy();
  return result;
}

const char* FrameworkWindowClass() {
  static constexpr const char* kName = "TavrelFrameworkWnd";
  static bool registered = false;
  if (!registered) {
    WNDCLASS wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &FrameworkWndProc;
    wc.hInstance = ::GetModuleHandle(nullptr);
    wc.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = kName;
    if (::RegisterClass(&wc) == 0) {
      platform::base::Report("cannot register the framework's window class");
      return kName;
    }
    registered = true;
  }
  return kName;
}

}  // namespace platform::framework::detail

namespace detail = platform::framework::detail;

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CWnd::~CWnd() {
  if (m_hWnd != nullptr) {
    // The object goes before its window: detach it first, so that the window's last messages
    // do not reach a half-destroyed object, then destroy the window.
    HWND hwnd = m_hWnd;
    detail::DetachWindow(hwnd);
    if (::IsWindow(hwnd)) ::DestroyWindow(hwnd);
  }
  // A copy: a listener may remove itself.
  const auto listeners = detail::GoneListeners();
  for (const auto& entry : listeners) entry.second(this);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  if (m_hWnd != nullptr) {
    platform::base::Report("CWnd::CreateEx: the object already has a window");
    return FALSE;
  }
  const char* cls = detail::FrameworkWindowClass();
  CWnd* savedSlot = detail::g_beingCreated;
  detail::CreationRecord* savedRecord = detail::g_creation;
  detail::CreationRecord record{this, false};
  detail::g_beingCreated = this;
  detail::g_creation = &record;
  HMENU menu = (style & WS_CHILD) != 0 ? reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)) : nullptr;
  // A rectangle starting at CW_USEDEFAULT leaves position and size to the window service.
  const bool byDefault = rect.left == CW_USEDEFAULT;
  const int x = byDefault ? CW_USEDEFAULT : rect.left;
  const int y = byDefault ? CW_USEDEFAULT : rect.top;
  const int cx = byDefault ? CW_USEDEFAULT : static_cast<int>(rect.right - rect.left);
  const int cy = byDefault ? CW_USEDEFAULT : static_cast<int>(rect.bottom - rect.top);
  HWND hwnd = ::CreateWindowEx(exStyle, cls, windowName ? windowName : "", style, x, y, cx, cy,
                               parent ? parent->m_hWnd : nullptr, menu, ::GetModuleHandle(nullptr), nullptr);
  const bool neverAttached = detail::g_beingCreated == this;
  detail::g_beingCreated = savedSlot;
  detail::g_creation = savedRecord;
  if (record.postNcDestroyRan) return FALSE;  // destroyed while being created: the object may be gone
  if (hwnd == nullptr) {
    if (m_hWnd != nullptr) detail::DetachWindow(m_hWnd);
    platform::base::Report("CWnd::CreateEx: the window could not be created");
    PostNcDestroy();  // as for a window that is gone: self-deleting objects delete themselves
    return FALSE;
  }
  if (neverAttached) detail::AttachWindow(hwnd, this);
  return TRUE;
}

BOOL CWnd::DestroyWindow() {
  if (m_hWnd == nullptr) return FALSE;
  return ::DestroyWindow(m_hWnd);  // may delete this object (PostNcDestroy)
}

BOOL CWnd::SubclassWindow(HWND hwnd) {
  if (m_hWnd != nullptr || hwnd == nullptr || !::IsWindow(hwnd)) {
    platform::base::Report("CWnd::SubclassWindow: no window, or the object already has one");
    return FALSE;
  }
  if (FromHandlePermanent(hwnd) != nullptr) {
    platform::base::Report("CWnd::SubclassWindow: the window already has an object");
    return FALSE;
  }
  const LONG_PTR old = ::SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&detail::FrameworkWndProc));
  WNDPROC oldProc = reinterpret_cast<WNDPROC>(old);
  if (oldProc == &detail::FrameworkWndProc) oldProc = nullptr;  // a framework window: nothing below us
  detail::AttachWindow(hwnd, this);
  m_pfnSuper = oldProc;
  return TRUE;
}

HWND CWnd::UnsubclassWindow() {
  HWND hwnd = m_hWnd;
  if (hwnd == nullptr) return nullptr;
  detail::DetachWindow(hwnd);  // restores the window's own procedure
  return hwnd;
}

BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags) {
  return ::SetWindowPos(m_hWnd, insertAfter ? insertAfter->m_hWnd : nullptr, x, y, cx, cy, flags);
}

void CWnd::GetClientRect(RECT* rect) const {
  if (!::GetClientRect(m_hWnd, rect)) *rect = RECT{};
}

void CWnd::GetWindowRect(RECT* rect) const {
  if (!::GetWindowRect(m_hWnd, rect)) *rect = RECT{};
}

void CWnd::Invalidate(BOOL erase) { ::InvalidateRect(m_hWnd, nullptr, erase); }
BOOL CWnd::ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
void CWnd::UpdateWindow() { ::UpdateWindow(m_hWnd); }
BOOL CWnd::IsWindowVisible() const { return m_hWnd != nullptr && ::IsWindowVisible(m_hWnd); }

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::SendMessage(m_hWnd, message, wParam, lParam);
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapseMs, TIMERPROC proc) { return ::SetTimer(m_hWnd, id, elapseMs, proc); }

BOOL CWnd::KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }

CWnd* CWnd::GetParent() const { return m_hWnd != nullptr ? FromHandlePermanent(::GetParent(m_hWnd)) : nullptr; }

CFrameWnd* CWnd::GetParentFrame() const {
  if (m_hWnd == nullptr) return nullptr;
  for (HWND h = ::GetParent(m_hWnd); h != nullptr; h = ::GetParent(h)) {
    if (auto* frame = dynamic_cast<CFrameWnd*>(FromHandlePermanent(h))) return frame;
  }
  return nullptr;
}

void CWnd::SetWindowText(const char* text) { ::SetWindowText(m_hWnd, text ? text : ""); }

BOOL CWnd::OpenClipboard() { return ::OpenClipboard(m_hWnd); }

CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
  if (hwnd == nullptr) return nullptr;
  auto it = detail::Attached().find(hwnd);
  return it != detail::Attached().end() ? it->second.wnd : nullptr;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (const auto* entry = FindMessageEntry(message)) {
    BOOL handled = FALSE;
    const LRESULT result = entry->onMessage(this, wParam, lParam, &handled);
    if (handled) return result;  // the object may be gone now: touch nothing
  } else if (message == WM_COMMAND) {
    if (OnCmdMsg(LOWORD(static_cast<LPARAM>(wParam)), nullptr)) return 0;
  }
  return DefWindowProc(message, wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) detail::NoteDestroyPassedOn(m_hWnd);
  if (m_pfnSuper != nullptr) return ::CallWindowProc(m_pfnSuper, m_hWnd, message, wParam, lParam);
  return ::DefWindowProc(m_hWnd, message, wParam, lParam);
}

void CWnd::OnDestroy() {
  // The window's own procedure (of a subclassed window) sees WM_DESTROY too; the object stays
  // attached until the whole WM_DESTROY handling is over.
  DefWindowProc(WM_DESTROY, 0, 0);
}

// ---------------------------------------------------------------------------------------------

CPaintDC::CPaintDC(CWnd* wnd) : m_hWndPaint(wnd ? wnd->m_hWnd : nullptr) {
  HDC hdc = m_hWndPaint != nullptr ? ::BeginPaint(m_hWndPaint, &m_ps) : nullptr;
  if (hdc != nullptr) Attach(hdc);
}

CPaintDC::~CPaintDC() {
  if (m_hWndPaint == nullptr) return;
  Detach();
  ::EndPaint(m_hWndPaint, &m_ps);
}
