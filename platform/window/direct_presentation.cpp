// A window shown from shared memory: its screen image, the paint that puts it, and the blocks
// put straight from a bitmap's own pixels.
#include "platform/window/direct_presentation.h"

#include "platform/window/shm_display.h"
#include "platform/window/window_internal.h"

#include <QPainter>
#include <QWidget>

#include <cstring>

namespace platform::window::detail {

DirectPresentation::DirectPresentation(QWidget* widget, ShmDisplay* display, std::uint32_t window)
    : m_widget(widget), m_display(display), m_window(window) {}

std::unique_ptr<DirectPresentation> DirectPresentation::Attach(QWidget* widget, ShmDisplay* display) {
  if (!widget || !display) return nullptr;
  // A native window of its own (its parents stay as they are), painted without the backing store.
  widget->setAttribute(Qt::WA_DontCreateNativeAncestors);
  widget->setAttribute(Qt::WA_NativeWindow);
  const auto window = static_cast<std::uint32_t>(widget->winId());
  if (!display->CanPutTo(window)) return nullptr;
  widget->setAttribute(Qt::WA_PaintOnScreen);
  return std::unique_ptr<DirectPresentation>(new DirectPresentation(widget, display, window));
}

bool DirectPresentation::EnsureScreen() {
  const QSize size = m_widget->size();
  if (size.isEmpty()) return false;
  if (m_screen && m_image.size() == size) return true;
  const std::size_t bytes = static_cast<std::size_t>(size.width()) * 4 * static_cast<std::size_t>(size.height());
  std::shared_ptr<platform::gdi::SharedPixels> screen = m_display->Allocate(bytes);
  if (!screen) return false;
  // Pages nothing draws into are never touched, so they take no memory: a window that shows
  // only the picture keeps its screen image all but empty. (A new image reads as black; a window
  // that is its own picture keeps what it had.)
  QImage image(screen->Data(), size.width(), size.height(), size.width() * 4, QImage::Format_RGB32);
  if (m_ownPicture && !m_image.isNull()) {
    QPainter keep(&image);
    keep.drawImage(0, 0, m_image);
  }
  m_image = image;
  m_screen = std::move(screen);
  return true;
}

void DirectPresentation::CopyPutsIntoScreen() {
  if (m_puts.empty()) return;
  m_screen->BeforeWrite();
  for (const Put& put : m_puts) {
    const QRect to = put.to & m_image.rect();
    for (int y = to.top(); y <= to.bottom(); ++y) {
      const BYTE* from = put.bits + static_cast<std::ptrdiff_t>(y - put.to.top()) * put.stride +
                         static_cast<std::ptrdiff_t>(to.left() - put.to.left()) * 4;
      std::memcpy(m_image.scanLine(y) + static_cast<std::ptrdiff_t>(to.left()) * 4, from,
                  static_cast<std::size_t>(to.width()) * 4);
    }
  }
  m_puts.clear();
  m_covered = QRegion();
}

void DirectPresentation::PutNonClient(const WindowRecord& w, const QRect& client) {
  // Each edge drawn into a strip of its own and put from there: the screen image stays untouched.
  const QRegion edges = QRegion(m_image.rect()) - client;
  for (const QRect& r : edges) {
    QImage strip(r.size(), QImage::Format_RGB32);
    strip.fill(Qt::white);
    {
      QPainter painter(&strip);
      painter.translate(-r.topLeft());
      DrawNonClient(w, painter);
    }
    m_display->PutCopy(m_window, strip, r.topLeft());
  }
}

void DirectPresentation::PutScreen(const QRegion& region) {
  for (const QRect& r : region) {
    m_display->Put(m_window, *m_screen, 0, m_image.width(), m_image.height(), r, r.topLeft());
  }
}

void DirectPresentation::Paint(HWND hwnd, const QRegion& asked) {
  WindowRecord* w = Find(hwnd);
  if (!w || !w->direct || !w->direct->Active()) return;
  DirectPresentation* d = w->direct.get();
  if (!d->EnsureScreen()) {
    PaintWithoutTarget(hwnd);  // no memory for the screen image: the drawing is dropped
    return;
  }
  const Insets in = InsetsOf(*w);
  const SIZE cs = ClientSize(*w);
  const QRect client(in.left, in.top, cs.cx, cs.cy);
  const QRegion shown = asked & d->m_image.rect();
  const QRegion askedClient = shown & client;
  if (!d->m_ownPicture && !w->paintPending && !askedClient.isEmpty()) {
    // As for a window painted into the backing store: what the toolkit asks for is painted anew.
    const QRect r = askedClient.boundingRect().translated(-in.left, -in.top);
    const RECT missing{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
    MarkInvalid(*w, &missing, true);
  }
  d->m_screen->BeforeWrite();
  d->m_painting = true;
  d->m_asked = shown;
  d->m_covered = QRegion();
  d->m_puts.clear();
  w->paintSurface = StoreSurface(d->m_image, client);
  w->inWidgetPaint = true;
  ++WidgetPaintDepth();
  if (w->paintPending) RunPaintCycle(hwnd);
  --WidgetPaintDepth();
  w = Find(hwnd);
  if (!w || !w->direct) return;  // destroyed while painting
  d = w->direct.get();
  w->inWidgetPaint = false;
  w->paintSurface = {};
  d->m_painting = false;
  d->PutNonClient(*w, client);
  d->PutScreen((shown & client) - d->m_covered);
  d->m_display->Flush();
}

bool DirectPresentation::Blit(const platform::gdi::SharedBlit& blit) {
  WindowRecord* w = Find(blit.hwnd);
  if (!w || !w->direct || !w->direct->Active() || !w->inWidgetPaint) return false;
  DirectPresentation* d = w->direct.get();
  if (!d->m_painting || d->m_ownPicture || blit.source.bitsPerPixel != 32 || blit.source.stride % 4 != 0) return false;
  const Insets in = InsetsOf(*w);
  const SIZE cs = ClientSize(*w);
  const QRect wanted(blit.x, blit.y, blit.width, blit.height);
  const QRect inClient = wanted & QRect(0, 0, cs.cx, cs.cy);
  if (inClient.isEmpty()) return true;  // outside the client area: nothing to show
  const int sourceX = blit.sourceX + (inClient.x() - wanted.x());
  const int sourceY = blit.sourceY + (inClient.y() - wanted.y());
  const QRect onWidget = inClient.translated(in.left, in.top);
  const std::size_t offset = static_cast<std::size_t>(blit.source.bits - blit.pixels->Data());
  const int rowPixels = blit.source.stride / 4;
  for (const QRect& r : QRegion(onWidget) & d->m_asked) {
    const QRect from(sourceX + (r.x() - onWidget.x()), sourceY + (r.y() - onWidget.y()), r.width(), r.height());
    d->m_display->Put(d->m_window, *blit.pixels, offset, rowPixels, blit.source.height, from, r.topLeft());
  }
  d->m_covered += onWidget;
  const BYTE* bits = blit.source.bits + static_cast<std::ptrdiff_t>(sourceY) * blit.source.stride +
                     static_cast<std::ptrdiff_t>(sourceX) * 4;
  d->m_puts.push_back(Put{blit.pixels, bits, blit.source.stride, onWidget});
  return true;
}

platform::gdi::Surface DirectPresentation::ClientSurface(HWND hwnd, platform::gdi::SurfaceUse use) {
  WindowRecord* w = Find(hwnd);
  if (!w) return {};
  if (m_painting) {
    // Drawing or reading on top of blocks put from bitmaps: they come into the screen image first.
    CopyPutsIntoScreen();
    return w->paintSurface;
  }
  if (!EnsureScreen()) return {};
  CopyPutsIntoScreen();
  if (use == platform::gdi::SurfaceUse::Draw) {
    m_ownPicture = true;
    m_screen->BeforeWrite();
  }
  const Insets in = InsetsOf(*w);
  const SIZE cs = ClientSize(*w);
  return StoreSurface(m_image, QRect(in.left, in.top, cs.cx, cs.cy));
}

void DirectPresentation::DrawnOutsidePaint() { m_widget->update(); }

void DirectPresentation::Suspend(HWND hwnd, bool suspended) {
  if (suspended == m_suspended) return;
  m_suspended = suspended;
  m_puts.clear();
  m_covered = QRegion();
  m_widget->setAttribute(Qt::WA_PaintOnScreen, !suspended);
  if (WindowRecord* w = Find(hwnd)) MarkInvalid(*w, nullptr, true);
  m_widget->update();
}

}  // namespace platform::window::detail
