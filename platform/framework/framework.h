// The document/view application framework: application object, single-document template,
// frame window, view, document, command routing with menu update handlers, message maps,
// modal dialogs, files and the file dialog, strings and the application message box.
//
// The classes keep the shape of the classic C++ desktop framework the program is written in,
// so the program's own classes read naturally; their workings are our own, built on the window
// service (window_service.h) and the graphics service (platform/gdi).
//
// How it behaves:
// - Windows. CWnd::CreateEx makes a window of the framework's one class; its messages go to the
//   object's WindowProc: the first entry for the message in the map chain (most derived class
//   first), else DefWindowProc, which calls a subclassed window's own procedure or the default
//   one. The object is attached before WM_CREATE. After WM_NCDESTROY (the last message) it is
//   detached and PostNcDestroy runs; frames and views delete themselves there. A CreateEx that
//   fails has also run PostNcDestroy, so do not touch a self-deleting object after it.
// - Commands. A command goes to the active view, its document, the frame, then the application
//   object; the first map with an entry runs it. A command's state comes from the first update
//   handler on that route (Enable, SetCheck, SetRadio, SetText; ON_COMMAND_RANGE and
//   ON_UPDATE_COMMAND_UI_RANGE bind one handler to a range of ids); when no handler calls Enable, the command
//   is enabled exactly when some target on the route has a command handler. A disabled command
//   is never run: menu items and accelerators post WM_COMMAND to the frame, and the frame's
//   WM_COMMAND goes through ExecuteCommand, which asks first.
// - The frame. LoadFrame(id) builds the menu bar from menu `id` (before each popup opens, its
//   items' update handlers run, and the "Recent File" item ID_FILE_MRU_FILE1 becomes the list
//   "&1 path", "&2 path", ... when there are recent files; a popup with an id is filled anew
//   each time, from CCmdTarget::OnFillPopup along the frame's route), installs accelerator table `id` as
//   window-wide shortcuts (the "\t" text of a menu item is only shown), takes its icon from icon
//   `id` and its title from the first substring of string `id`. The caption is
//   "<document title> - <title>"; a new document is titled "Untitled". Destroying the main frame
//   (WM_CLOSE, ID_APP_EXIT) posts the quit message with exit code 0.
// - Start-up. RunApplication starts the toolkit (unless started already), takes the application
//   name from string AFX_IDS_APP_TITLE when none was given (and gives it to the toolkit's
//   application object, as SetRegistryKey gives it the organisation), runs InitInstance (FALSE: exit code 1),
//   the message loop and ExitInstance (a non-zero result replaces the loop's exit code), then
//   destroys what is left: the main window, the templates with their documents, the toolkit.
// - Recent files: QSettings(organisation = SetRegistryKey's key, application = the application
//   name), group "Recent File List", keys File1..FileN, most recent first, saved on each change.
// - Dialogs: CDialog builds a toolkit dialog from its template (dialog units through the dialog
//   font's metrics; "MS Sans Serif" is DejaVu Sans). CFileDialog is the toolkit's own non-native
//   file dialog, or the test hook. AfxMessageBox goes through MessageBox, whose hook tests use.
#pragma once

#include "platform/framework/archive.h"
#include "platform/framework/cmd_target.h"
#include "platform/framework/cmd_ui.h"
#include "platform/framework/command_line_info.h"
#include "platform/framework/dialog.h"
#include "platform/framework/doc_template.h"
#include "platform/framework/document.h"
#include "platform/framework/file.h"
#include "platform/framework/file_dialog.h"
#include "platform/framework/file_exception.h"
#include "platform/framework/frame_wnd.h"
#include "platform/framework/framework_ids.h"
#include "platform/framework/framework_string.h"
#include "platform/framework/message_map.h"
#include "platform/framework/object.h"
#include "platform/framework/paint_dc.h"
#include "platform/framework/resources.h"
#include "platform/framework/single_doc_template.h"
#include "platform/framework/view.h"
#include "platform/framework/win_app.h"
#include "platform/framework/wnd.h"
#include "platform/gdi/gdi_objects.h"
#include "platform/window/window_service.h"
