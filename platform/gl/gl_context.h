// The OpenGL window-system binding: pixel formats, rendering contexts and buffer swaps on window
// device contexts, in the shape of the classic Win32 GDI/WGL calls.
//
// Model
// - One pixel format is offered, index 1: RGBA, double-buffered, a 16-bit depth buffer, no
//   stencil, accumulation or auxiliary buffers, drawn to a window with OpenGL. ChoosePixelFormat
//   answers it for every request a window can satisfy (RGBA, PFD_DRAW_TO_WINDOW and
//   PFD_SUPPORT_OPENGL, main plane), as the closest match; the colour-bit count is taken as a
//   minimum, the screen's own true-colour visual is used. It answers 0 when the request can not
//   be met or where the platform has no OpenGL: whether a compatibility-profile OpenGL context
//   can be created is probed once, the first time the toolkit is running (the offscreen
//   platform without an X display, for example, has none).
// - The pixel format belongs to the window, not to the DC: SetPixelFormat on any DC of a window
//   (GetDC gives a new DC record on every call) gives the window an OpenGL surface, a QWindow of
//   surface type OpenGL kept over the window's client area through the window service's client
//   content (so the GL surface has a native window of its own and never shares one with the
//   raster host widget). From then on every DC of that window addresses that surface: the DC a
//   CS_OWNDC window's owner keeps, and any other. Setting the same format again succeeds, a
//   different one fails, as on Windows. The surface follows the client area as it is resized
//   and goes with the window. (Mesa's software driver takes a new native size on the next
//   buffer swap, so the first frame drawn after a resize may be clipped to the old size.)
// - wglCreateContext makes a compatibility-profile context (fixed-function OpenGL 1.1 with GLU
//   works: glBegin/glEnd, lighting, glColorMaterial) for a DC whose window has the pixel
//   format. wglMakeCurrent(dc, context) makes it current on the window's surface for the calling
//   thread; wglMakeCurrent with a null context releases the current one. wglDeleteContext
//   releases it first when it is current. Contexts left when the toolkit ends are deleted with
//   it. Handles are never reused: a stale handle gives a failure, never a crash.
// - SwapBuffers(dc) presents the back buffer of the window's surface with the context current on
//   it; while the surface is not on screen (not yet exposed) there is nothing to present and it
//   answers TRUE without swapping. It does not wait for a vertical blank.
// - Failures answer FALSE / null / 0 and are logged once on standard error.
//
// All of this is for the user-interface thread.
#pragma once

#include "platform/base/win_types.h"

// The pixel format description, laid out as the Windows structure (40 bytes).
struct PIXELFORMATDESCRIPTOR {
  WORD nSize;
  WORD nVersion;
  DWORD dwFlags;
  BYTE iPixelType;
  BYTE cColorBits;
  BYTE cRedBits;
  BYTE cRedShift;
  BYTE cGreenBits;
  BYTE cGreenShift;
  BYTE cBlueBits;
  BYTE cBlueShift;
  BYTE cAlphaBits;
  BYTE cAlphaShift;
  BYTE cAccumBits;
  BYTE cAccumRedBits;
  BYTE cAccumGreenBits;
  BYTE cAccumBlueBits;
  BYTE cAccumAlphaBits;
  BYTE cDepthBits;
  BYTE cStencilBits;
  BYTE cAuxBuffers;
  BYTE iLayerType;
  BYTE bReserved;
  DWORD dwLayerMask;
  DWORD dwVisibleMask;
  DWORD dwDamageMask;
};
static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40, "PIXELFORMATDESCRIPTOR is 40 bytes");

// dwFlags.
inline constexpr DWORD PFD_DOUBLEBUFFER = 0x00000001;
inline constexpr DWORD PFD_STEREO = 0x00000002;
inline constexpr DWORD PFD_DRAW_TO_WINDOW = 0x00000004;
inline constexpr DWORD PFD_DRAW_TO_BITMAP = 0x00000008;
inline constexpr DWORD PFD_SUPPORT_GDI = 0x00000010;
inline constexpr DWORD PFD_SUPPORT_OPENGL = 0x00000020;
// iPixelType.
inline constexpr BYTE PFD_TYPE_RGBA = 0;
inline constexpr BYTE PFD_TYPE_COLORINDEX = 1;
// iLayerType.
inline constexpr BYTE PFD_MAIN_PLANE = 0;

// The index of the closest pixel format of the DC's device, 0 when none fits.
int ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* pfd);
// Gives the DC's window the pixel format (see the model above).
BOOL SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR* pfd);
// The window's pixel format, 0 when none is set.
int GetPixelFormat(HDC dc);

HGLRC wglCreateContext(HDC dc);
BOOL wglMakeCurrent(HDC dc, HGLRC context);  // null context: releases the current one
BOOL wglDeleteContext(HGLRC context);
HGLRC wglGetCurrentContext();  // null when none is current
HDC wglGetCurrentDC();         // the DC given to the wglMakeCurrent that made it current

BOOL SwapBuffers(HDC dc);

namespace platform::gl {

// Test hooks: a call set failing fails as it would on a system where it can not be done (it
// answers 0 / FALSE / null and changes nothing) until it is set back or all are cleared.
enum class FailingCall {
  ChoosePixelFormat,
  SetPixelFormat,
  CreateContext,
  MakeCurrent,     // wglMakeCurrent with a context
  ReleaseCurrent,  // wglMakeCurrent with a null context
  DeleteContext,
};
void SetFailingCallForTesting(FailingCall call, bool failing);
void ClearFailingCallsForTesting();

// Live rendering contexts, for tests that check nothing is left behind.
int ContextCountForTesting();

}  // namespace platform::gl
