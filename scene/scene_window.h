// The scene window: a separate top-level window "Name of Project" of class "OpenGL" with a
// double-buffered OpenGL rendering context, in which the document's scene mode draws every
// frame as a height field (height_field.h). It shares the user-interface thread and the message
// loop with the rest of the program; closing it ends the program.
//
// At most one scene window exists. Once opened it stays open until the program ends: its
// context is made current once and stays current, so that ResizeScene from the window procedure
// and DrawHeightField from the timer tick both draw into it without switching contexts.
// CloseSceneWindow runs only on the failure paths of OpenSceneWindow (and in tests). Asking to
// open it again while it is open fails at the class registration with the box "Failed To
// Register The Window Class." and leaves the open window as it is; after a failed opening the
// class is unregistered again, so the next opening starts afresh.
#pragma once

#include "platform/base/win_types.h"
#include "platform/gl/gl_context.h"

// Process-wide state of the scene window.
extern HINSTANCE g_hInstance;        // the program's module, taken when the window is opened
extern HWND g_hWnd;                  // the scene window, or null
extern HDC g_hDC;                    // its DC, kept while the window is open, or null
extern HGLRC g_hRC;                  // its rendering context, or null
extern bool g_bFullScreen;           // always false: the program only asks for a windowed opening
extern PIXELFORMATDESCRIPTOR g_pfd;  // filled on the first opening

// Opens the scene window with a client area of width x height and a pixel format of `bits`
// colour bits (RGBA, double-buffered, 16-bit depth), makes its context current, shows it and
// sets up the scene (ResizeScene, then InitScene). On failure one box captioned "ERROR" says
// which step failed, after everything made so far has been torn down (CloseSceneWindow); FALSE.
// A full-screen opening is never asked for: the flag is stored and the window opens windowed.
BOOL OpenSceneWindow(const char* title, int width, int height, int bits, bool fullScreen);

// Tears down what exists, in this order: the rendering context (released, then deleted), the
// DC, the window, the window class. A step that fails shows a box captioned "SHUTDOWN ERROR".
void CloseSceneWindow();

// The window procedure of class "OpenGL".
LRESULT SceneWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// Registers the scene window with the document (frame/scene_link.h), so that View > Initialize
// Window opens it and the scene mode draws into it. Call once at start, before the document is
// made.
void RegisterSceneWindowLink();
