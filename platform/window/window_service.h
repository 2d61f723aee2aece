// The window service: window handles, classes, messages, timers, painting, focus, message boxes,
// the clipboard and the message loop, in the shape of the classic Win32 user services.
//
// Windows are records behind HWND handles; on-screen ones are backed by Qt widgets. Messages
// reach window procedures as the familiar WM_* messages. Everything runs on the user-interface
// thread. Handles are never reused, so a destroyed window's handle simply stops being a window.
#pragma once

#include "platform/base/win_types.h"

#include <functional>
#include <string>
#include <vector>

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);
using ATOM = WORD;

// Class styles.
inline constexpr UINT CS_VREDRAW = 0x0001;
inline constexpr UINT CS_HREDRAW = 0x0002;
inline constexpr UINT CS_OWNDC = 0x0020;

struct WNDCLASS {
  UINT style = 0;
  WNDPROC lpfnWndProc = nullptr;
  int cbClsExtra = 0;
  int cbWndExtra = 0;
  HINSTANCE hInstance = nullptr;
  HICON hIcon = nullptr;
  HCURSOR hCursor = nullptr;
  HBRUSH hbrBackground = nullptr;
  LPCSTR lpszMenuName = nullptr;
  LPCSTR lpszClassName = nullptr;
};

struct PAINTSTRUCT {
  HDC hdc = nullptr;
  BOOL fErase = FALSE;
  RECT rcPaint{};
};

// Messages of the window service beyond the common set in win_types.h.
// DestroyWindow(w) hides w, then sends WM_DESTROY to w and afterwards to its children, depth
// first (while a window handles WM_DESTROY all of its children still exist); then it frees the
// tree bottom-up. WM_NCDESTROY is the very last message a window gets: each window of the tree
// (children before their parent) gets it right before its timers are killed and its handle stops
// being valid. Windows may be destroyed from inside their own message handlers.
inline constexpr UINT WM_NCDESTROY = 0x0082;

// WM_ACTIVATE: low word of wParam.
inline constexpr WPARAM WA_INACTIVE = 0;
inline constexpr WPARAM WA_ACTIVE = 1;

// WM_SIZE: wParam.
inline constexpr WPARAM SIZE_RESTORED = 0;

// WM_CREATE's lParam points to this for the duration of the message.
struct CREATESTRUCT {
  LPVOID lpCreateParams = nullptr;  // CreateWindowEx's last argument
  HINSTANCE hInstance = nullptr;
  HMENU hMenu = nullptr;
  HWND hwndParent = nullptr;
  int cy = 0;
  int cx = 0;
  int y = 0;
  int x = 0;
  LONG style = 0;
  LPCSTR lpszName = nullptr;
  LPCSTR lpszClass = nullptr;
  DWORD dwExStyle = 0;
};

// CreateWindowEx position or size chosen by the window service.
inline constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

// ShowWindow commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOW = 5;

// SetWindowPos flags.
inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;

// GetWindowLongPtr / SetWindowLongPtr index of the window procedure.
inline constexpr int GWLP_WNDPROC = -4;
// Further indexes: the child id, the style, the extended style and a pointer-sized value kept
// for the window's owner object (0 until set).
inline constexpr int GWLP_ID = -12;
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr int GWLP_USERDATA = -21;

// Message boxes.
inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_OKCANCEL = 0x00000001;
inline constexpr UINT MB_YESNO = 0x00000004;
inline constexpr UINT MB_ICONHAND = 0x00000010;
inline constexpr UINT MB_ICONQUESTION = 0x00000020;
inline constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
inline constexpr UINT MB_ICONINFORMATION = 0x00000040;
inline constexpr UINT MB_DEFBUTTON2 = 0x00000100;  // the second button is the default
inline constexpr UINT MB_TYPEMASK = 0x0000000F;    // the buttons
inline constexpr UINT MB_ICONMASK = 0x000000F0;    // the icon
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Clipboard formats.
inline constexpr UINT CF_DIB = 8;

// Stock icons and cursors (LoadIcon / LoadCursor with a null instance).
inline constexpr UINT_PTR IDI_APPLICATION = 32512;
inline constexpr UINT_PTR IDI_WINLOGO = 32517;
inline constexpr UINT_PTR IDC_ARROW = 32512;

// Virtual keys used by accelerators.
inline constexpr WORD VK_BACK = 0x08;
inline constexpr WORD VK_INSERT = 0x2D;
inline constexpr WORD VK_DELETE = 0x2E;
inline constexpr WORD VK_F6 = 0x75;

// Window classes.
ATOM RegisterClass(const WNDCLASS* wc);  // 0 while a class of that name is registered
BOOL UnregisterClass(LPCSTR className, HINSTANCE instance);
HMODULE GetModuleHandle(LPCSTR moduleName);  // null name: the program itself
HICON LoadIcon(HINSTANCE instance, UINT_PTR id);
HCURSOR LoadCursor(HINSTANCE instance, UINT_PTR id);

// Windows. Top-level windows take (x, y) in screen coordinates, children in their parent's client
// coordinates. A child window has no on-screen presence until it is shown.
HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
BOOL DestroyWindow(HWND hwnd);  // children first; WM_DESTROY reaches each before it goes
BOOL IsWindow(HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);
HWND GetParent(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int command);
BOOL GetClientRect(HWND hwnd, RECT* rect);  // (0, 0, client width, client height)
BOOL GetWindowRect(HWND hwnd, RECT* rect);  // screen coordinates of the whole window
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL hasMenu, DWORD exStyle);
BOOL SetWindowText(HWND hwnd, LPCSTR text);
std::string GetWindowTextString(HWND hwnd);
LONG_PTR GetWindowLongPtr(HWND hwnd, int index);
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value);  // returns the previous value
DWORD GetWindowStyle(HWND hwnd);

// Painting. InvalidateRect marks the window for a repaint (with WM_ERASEBKGND first when `erase`);
// the repaint happens from the message loop, or at once through UpdateWindow.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL UpdateWindow(HWND hwnd);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);

// Focus and activation.
HWND SetFocus(HWND hwnd);  // returns the window that had the focus
HWND GetFocus();           // null when none of the program's windows has the keyboard focus
BOOL SetForegroundWindow(HWND hwnd);
HWND GetDesktopWindow();

// Messages. SendMessage is synchronous: it returns after the window procedure (and anything it
// calls) has finished. PostMessage queues the message for the message loop.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

// Window timers: ticks arrive as WM_TIMER (wParam = id) through the message loop, modal loops
// included. Setting an existing id again restarts it with the new period.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// Modal message box; returns the button pressed (IDOK, ...).
int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// Clipboard. SetClipboardData(CF_DIB, block) takes ownership of a movable global memory block
// holding a packed DIB; the image is offered to other programs until the clipboard changes.
BOOL OpenClipboard(HWND owner);
BOOL EmptyClipboard();
HANDLE SetClipboardData(UINT format, HANDLE data);
BOOL CloseClipboard();

namespace platform::window {

// Starts the toolkit (once, before any window is made). Returns false, with a message on
// standard error, when no display can be opened. argc/argv must outlive the program.
bool InitToolkit(int& argc, char** argv);
bool ToolkitStarted();
// Ends the toolkit: destroys the windows that are left (without sending them messages), frees
// the clipboard's block and deletes the application object. Call once, after the message loop
// has returned and before main returns; the toolkit can not be started again afterwards.
void ShutdownToolkit();

// Asks that `hwnd` (a child window) be shown from shared memory: on X11 with the MIT-SHM
// extension it gets an X window of its own, the screen-format bitmaps made from then on live in
// memory the X server reads, and a BitBlt from one of them to the window's DC puts the pixels
// from there to the screen, with no copy into the toolkit's backing store. What else the window
// draws appears as before. Elsewhere (Wayland, no extension, no segment, TAVRELTEST_SHM=0) nothing
// changes. With TAVRELTEST_VERBOSE=1 the first call says on standard error which way pictures are
// shown. Answers whether the window is (or, once shown, will be) shown from shared memory.
bool PresentFromSharedMemory(HWND hwnd);

// Runs the message loop until PostQuitMessage; returns the exit code.
int RunMessageLoop();

// Processes pending messages (posted messages, timers that are due, repaints) for up to `ms`
// milliseconds, for tests and for waiting loops.
void PumpMessages(int ms = 0);

// Message boxes seen by tests: when a hook is set, MessageBox calls it instead of showing a
// window, and returns its answer.
struct MessageBoxCall {
  HWND owner;
  std::string text;
  std::string caption;
  UINT type;
};
void SetMessageBoxHook(std::function<int(const MessageBoxCall&)> hook);  // empty: real boxes

// Window creation failures seen by tests: the next CreateWindowEx of a window of class
// `className` fails as it would when the system can make no more windows: it answers null, no
// window is made and no message is sent. Null cancels a failure that has not happened yet.
void FailNextWindowCreationForTesting(LPCSTR className);

// Test hooks: a call set failing fails as it would on a system where it can not be done (it
// answers FALSE and changes nothing: the window, or the class, stays) until it is set back or
// all are cleared.
enum class FailingCall {
  DestroyWindow,
  UnregisterClass,
};
void SetFailingCallForTesting(FailingCall call, bool failing);
void ClearFailingCallsForTesting();

// Called after each WM_PAINT a window's paint cycle sends, with the painted window (the
// capture service uses it to measure how old a frame is when the view paints it). Empty: none.
void SetPaintObserver(std::function<void(HWND)> observer);

// What the clipboard now holds as a packed DIB (a copy), for tests. Empty when it holds none.
std::vector<BYTE> ClipboardDibForTesting();

// The period in milliseconds of the window's timer `id` as it runs (after the minimum period is
// applied), for tests; 0 when there is no such timer.
UINT TimerPeriodForTesting(HWND hwnd, UINT_PTR id);

}  // namespace platform::window
