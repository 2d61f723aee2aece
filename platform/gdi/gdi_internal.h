// Inside the graphics service: the objects behind GDI handles and the registries that keep
// them. Only the service's own sources include this.
#pragma once

#include "platform/base/frame_memory.h"
#include "platform/base/win_types.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/shared_pixels.h"
#include "platform/gdi/surface.h"

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace platform::gdi::detail {

struct Bitmap {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 32;  // 32, 24, 16 (5-6-5) or 1 (the memory DCs' stock bitmap)
  int stride = 0;         // rows padded to 4 bytes
  // Top-down rows. They start 40 bytes past a 64-byte boundary, where the rows of a packed
  // frame (a 40-byte header in a 64-byte aligned global block) start, so that copies between the
  // two run with both sides equally aligned. Frame memory: a screen-sized bitmap is on huge pages.
  // A screen-format bitmap made while the display takes shared pixels has them in `shared`
  // instead (and `storage` is empty).
  platform::base::FrameMemory storage;
  std::shared_ptr<SharedPixels> shared;
  std::size_t offset = 0;
  BYTE* Bits() { return (shared ? shared->Data() : storage.data()) + offset; }
  // Before the rows are written: shared pixels may still be on their way to the screen.
  void BeforeWrite() {
    if (shared) shared->BeforeWrite();
  }
  HDC selectedInto = nullptr;
};

// Sizes the storage of `bitmap` for `bytes` bytes of rows (zeroed), placed as described above;
// in shared pixels when `shareable` and the display takes them.
void AllocateRows(Bitmap& bitmap, std::size_t bytes, bool shareable = false);

struct Font {
  int height = 0;  // as given to CreateFont
  int width = 0;
  int escapement = 0;
  int weight = 0;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  DWORD quality = DEFAULT_QUALITY;
  std::string face;
  int fittedPixelSize = 0;  // for a positive (cell) height, once worked out
  std::string family;       // the installed family drawn with, once looked up
};

struct Palette {};

struct Brush {
  COLORREF color = 0;
};

struct Object {
  std::variant<Bitmap, Font, Palette, Brush> data;
  bool stock = false;
  bool deleteWhenDeselected = false;  // DeleteObject was asked while it was selected
};

enum class DcType { Screen, Window, Memory };

struct DeviceContext {
  DcType type = DcType::Screen;
  HWND hwnd = nullptr;
  bool fromGetDC = false;
  HGDIOBJ bitmap = nullptr;  // memory DCs: the selected bitmap
  HGDIOBJ font = nullptr;
  HGDIOBJ palette = nullptr;
  COLORREF textColor = 0x000000;
  COLORREF bkColor = 0xFFFFFF;
  int bkMode = OPAQUE;
};

// Lookups: null for a handle that is not live (or not of that kind).
Object* FindObject(HGDIOBJ handle);
Bitmap* FindBitmap(HGDIOBJ handle);
Font* FindFont(HGDIOBJ handle);
DeviceContext* FindDC(HDC dc);

// Registers a new object and answers its handle.
HGDIOBJ AddObject(Object object);

// The pixels a DC draws into now (empty when its drawing is dropped).
Surface SurfaceOf(const DeviceContext& dc, SurfaceUse use = SurfaceUse::Draw);
// Tells the window service that a window DC was drawn into.
void NotifyDrawn(const DeviceContext& dc);

int ScreenBitsPerPixel();
int RowBytes(int width, int bitsPerPixel);  // padded to 4 bytes

// Creates a bitmap object in the given format, zero-filled; null when the size is refused.
HGDIOBJ NewBitmap(int width, int height, int bitsPerPixel);

// Copies a width x height block between surfaces of any of the surface formats (32, 24,
// 5-6-5). `opaque` sets the fourth byte of 32-bit destination pixels to 0xFF.
void CopyBlock(const Surface& source, int sourceX, int sourceY, const Surface& dest, int x, int y, int width,
               int height, bool opaque);

}  // namespace platform::gdi::detail
