// Toolkit side of the OpenGL binding, for the rest of platform/ and for tests (never included by
// the program's own folders, which see gl_context.h alone).
#pragma once

#include "platform/base/win_types.h"

class QWindow;

namespace platform::gl {

// The OpenGL surface of a window (the QWindow kept over its client area since SetPixelFormat),
// or null when the window has none. It belongs to the window: do not delete it or keep it
// across DestroyWindow.
QWindow* SurfaceForWindow(HWND hwnd);

}  // namespace platform::gl
