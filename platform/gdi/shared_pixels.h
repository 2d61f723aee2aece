// Pixel memory that the display can read: bitmaps in it are shown without a copy.
//
// The window service installs an allocator when the display can take pictures straight from
// the program's memory (X11 with the shared-memory extension). Screen-format bitmaps are then
// made in such memory, and a BitBlt from one of them to a window's DC is offered to the window
// service's presenter first, which may show those pixels itself instead of having them copied
// into the window's surface. Without an allocator, or when it answers null, bitmaps live in
// ordinary frame memory and every BitBlt copies, as on any other display.
#pragma once

#include "platform/base/win_types.h"
#include "platform/gdi/surface.h"

#include <cstddef>
#include <functional>
#include <memory>

namespace platform::gdi {

class SharedPixels {
 public:
  virtual ~SharedPixels() = default;
  virtual BYTE* Data() = 0;
  virtual std::size_t Size() const = 0;
  // Called before the pixels are written: waits until the display has read what it was asked to
  // show from them, so that a picture on its way to the screen is never torn.
  virtual void BeforeWrite() = 0;
};

// Answers `bytes` zeroed bytes of shared pixel memory, or null (the bitmap then uses frame memory).
using SharedPixelsAllocator = std::function<std::shared_ptr<SharedPixels>(std::size_t bytes)>;
void SetSharedPixelsAllocator(SharedPixelsAllocator allocator);

// One copy from a bitmap in shared memory to a window DC: `source` is the bitmap's surface,
// (sourceX, sourceY) the block's corner in it (inside it), (x, y) the destination in the window's
// client coordinates; width and height are clipped to the source only.
struct SharedBlit {
  HWND hwnd = nullptr;
  std::shared_ptr<SharedPixels> pixels;
  Surface source;
  int sourceX = 0;
  int sourceY = 0;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};
// Answers true when the window service showed the block itself (nothing is copied then).
using SharedBlitPresenter = std::function<bool(const SharedBlit& blit)>;
void SetSharedBlitPresenter(SharedBlitPresenter presenter);

}  // namespace platform::gdi
