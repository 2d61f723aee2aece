// Framework internals shared by the m_framework*.cpp files (never included outside platform/framework).
#pragma once

#include "platform/framework/framework.h"

#include <functional>
#include <string>
#include <vector>

class QMenuBar;

namespace platform::framework::detail {

// A CCmdUI that only asks whether a command handler exists along the route: the targets' maps
// answer TRUE for a matching ON_COMMAND entry without running it.
class CommandProbe final : public CCmdUI {};

// The window procedure of every window the framework creates or subclasses.
LRESULT FrameworkWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The name of the framework's window class (registered on first use).
const char* FrameworkWindowClass();

// Attaching objects to handles.
void AttachWindow(HWND hwnd, CWnd* wnd);
void DetachWindow(HWND hwnd);
// Marks that WM_DESTROY has been passed on to the window's own procedure.
void NoteDestroyPassedOn(HWND hwnd);
// Every object attached to a window now.
std::vector<CWnd*> AttachedWindows();

// Called from ~CWnd with the object going away, so that the holders of plain pointers to
// windows (templates, the application) can forget it. `key` identifies the listener.
void AddWindowGoneListener(const void* key, std::function<void(CWnd*)> listener);
void RemoveWindowGoneListener(const void* key);

// Runs the command's update handler along the frame's route into `ui`; answers whether the
// command is enabled (with no handler saying so: whether any target handles the command).
bool QueryCommand(CFrameWnd& frame, UINT id, CCmdUI& ui);

// Builds the frame's menu bar from a menu resource; the actions run frame commands through
// ExecuteCommand and ask the update handlers before each popup opens.
QMenuBar* BuildMenuBar(HWND frame, const MenuResource& menu);
// Installs the accelerator table on the frame's window as window-wide shortcuts.
void InstallAccelerators(HWND frame, const AcceleratorTable& table);
// Gives the frame's window the icon pictures registered under `id`.
void SetWindowIconFromResources(HWND frame, UINT id);

// The template string (or any string) split at '\n'; false when the string does not exist or
// has no substring `index`.
bool StringSubstring(UINT id, int index, std::string& out);

// Converts a filter "Name (*.x)|*.x|...||" into toolkit name filters (patterns matched in any
// letter case).
std::vector<std::string> ToolkitNameFilters(const std::string& filter);

// The CFileException cause of an error number.
int FileCauseOf(int osError);

// How a recent file is shown in the File menu: control characters replaced (U+FFFD), a path
// longer than `maxChars` shortened in the middle ("/start/…/name.bmp", the name always whole),
// '&' doubled so that it is not taken for a mnemonic.
std::string RecentFileMenuText(const std::string& path, std::size_t maxChars);

// The file-name part of a path.
std::string FileNameOf(const std::string& path);
// An absolute, normalised form of a path.
std::string AbsolutePath(const std::string& path);

}  // namespace platform::framework::detail
