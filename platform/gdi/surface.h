// Pixel surfaces: what a device context draws into.
//
// A surface is a top-down block of pixel rows. Bitmaps own theirs; a window's DC draws into
// whatever the window service hands to the graphics service through the provider below (during a
// paint, the toolkit's own backing store), so the graphics code never needs to know about windows
// or the toolkit.
#pragma once

#include "platform/base/win_types.h"

#include <functional>

namespace platform::gdi {

struct Surface {
  BYTE* bits = nullptr;  // first (top) row
  int width = 0;
  int height = 0;
  int stride = 0;         // bytes from one row to the next
  int bitsPerPixel = 32;  // 32: B, G, R, X bytes (the toolkit's RGB32 layout); also 24 (B, G, R) and 16 (RGB 5-6-5)
  explicit operator bool() const { return bits != nullptr && width > 0 && height > 0; }
};

// What a DC wants a window's surface for: reading pixels only, or drawing.
enum class SurfaceUse { Read, Draw };

// Answers the client-area surface of a window, or an empty surface when the window has none
// (hidden windows, windows that are not on screen, and, during a paint, windows whose client
// area is covered). The surface stays valid until the window is resized, repainted by the
// toolkit, or destroyed; DCs ask again on every use.
using WindowSurfaceProvider = std::function<Surface(HWND, SurfaceUse)>;
void SetWindowSurfaceProvider(WindowSurfaceProvider provider);

// Called after something was drawn through a DC of this window outside a paint cycle, so that
// the window service can present it.
using WindowDrawnNotifier = std::function<void(HWND)>;
void SetWindowDrawnNotifier(WindowDrawnNotifier notifier);

// The screen's bits per pixel as GetDeviceCaps(BITSPIXEL) reports it: 32 unless a test sets 16 or 24.
void SetScreenBitsPerPixelForTesting(int bitsPerPixel);

}  // namespace platform::gdi
