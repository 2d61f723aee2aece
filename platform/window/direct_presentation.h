// Showing a window from the program's own memory: a window whose client area the X server
// takes from shared memory instead of the toolkit's backing store.
//
// The window gets a native X window and paints on screen (the toolkit keeps no pixels of it).
// What its DCs draw goes into the window's screen image, itself shared memory, and a paint puts
// the part the toolkit asked for from there. A BitBlt from a bitmap in shared memory (the
// document's picture) is not copied at all: that block is put from the bitmap's own pixels, and
// the screen image is left alone under it. Should anything be drawn or read through the window's
// DC on top of such a block, the block is first copied into the screen image, so that what shows
// is always what the same drawing shows through the backing store. A window that is drawn into
// outside a paint keeps its screen image as its picture from then on (as other windows keep an
// image of their own) and copies the blocks into it. While the window has toolkit widgets of its
// own on top (an overlay drawn over the picture), it is suspended: it paints into the backing
// store as any other window, which the toolkit needs to draw such widgets over it. Not for use
// outside platform/window.
#pragma once

#include "platform/base/win_types.h"
#include "platform/gdi/shared_pixels.h"
#include "platform/gdi/surface.h"

#include <QImage>
#include <QRegion>

#include <memory>
#include <vector>

class QWidget;

namespace platform::window::detail {

class ShmDisplay;
struct WindowRecord;

class DirectPresentation {
 public:
  // Makes `widget` (a window's host widget, not yet shown) paint on screen through `display`;
  // null when its X window can not take the puts (the window then paints as any other).
  static std::unique_ptr<DirectPresentation> Attach(QWidget* widget, ShmDisplay* display);

  // The host widget's paint: `asked` in the widget's coordinates.
  static void Paint(HWND hwnd, const QRegion& asked);
  // The gdi presenter: shows the block when its window presents directly and paints now.
  static bool Blit(const platform::gdi::SharedBlit& blit);
  // The window DC's surface (SurfaceOf of the window service), for a direct window.
  platform::gdi::Surface ClientSurface(HWND hwnd, platform::gdi::SurfaceUse use);
  // Something was drawn through a DC of the window outside a paint.
  void DrawnOutsidePaint();
  // A paint of this window runs (its blocks are put).
  bool Painting() const { return m_painting; }
  // Shown from shared memory now (not suspended).
  bool Active() const { return !m_suspended; }
  // Suspends (while toolkit widgets lie over the window) or resumes showing from shared memory.
  void Suspend(HWND hwnd, bool suspended);

 private:
  struct Put {
    std::shared_ptr<platform::gdi::SharedPixels> pixels;
    const BYTE* bits = nullptr;  // the block's top-left pixel
    int stride = 0;
    QRect to;  // in the widget's coordinates
  };

  DirectPresentation(QWidget* widget, ShmDisplay* display, std::uint32_t window);
  // The screen image, the widget's size (its old pixels kept where they overlap); false when
  // no shared memory is left for it.
  bool EnsureScreen();
  // Copies the blocks put so far into the screen image (they are then covered no more).
  void CopyPutsIntoScreen();
  void PutScreen(const QRegion& region);
  // The non-client edges around `client` (the widget's coordinates).
  void PutNonClient(const WindowRecord& w, const QRect& client);

  QWidget* m_widget;
  ShmDisplay* m_display;
  std::uint32_t m_window;
  std::shared_ptr<platform::gdi::SharedPixels> m_screen;
  QImage m_image;             // over m_screen's pixels (Format_RGB32)
  bool m_painting = false;    // a paint runs: blocks are put
  QRegion m_asked;            // what the running paint shows
  QRegion m_covered;          // blocks put in this paint and not copied into the screen image
  std::vector<Put> m_puts;    // those blocks, most recent paint (kept after it for reads)
  bool m_ownPicture = false;  // drawn into outside a paint: the screen image is the picture
  bool m_suspended = false;
};

}  // namespace platform::window::detail
