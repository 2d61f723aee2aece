// The graphics service: registries of DCs and GDI objects, device contexts, selection, fills,
// block transfers, palettes and device capabilities. DIB conversions are in gdi_dib.cpp, fonts
// and text in gdi_text.cpp.
#include "platform/gdi/gdi.h"

#include "platform/base/diagnostics.h"
#include "platform/base/dib_layout.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/surface.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

namespace platform::gdi {
namespace detail {
namespace {

// Emulates the part of GDI that hands out integer handles for device contexts, bitmaps, fonts,
// palettes and brushes, all kept in one process-wide registry. A public call turns its handles
// into records with the Find functions, and an unknown handle makes the call fail with its own
// error value. Drawing calls then ask SurfaceOf for plain pixel memory, clip to it, write, and
// finish with NotifyDrawn so that a window hears of the change. Stock objects are made on first
// need and outlive DeleteObject. Other objects that are deleted while selected stay until the last
// DC holding them lets go.
struct Registry {
  std::unordered_map<std::uintptr_t, std::unique_ptr<Object>> objects;
  std::unordered_map<std::uintptr_t, std::unique_ptr<DeviceContext>> dcs;
  std::uintptr_t nextId = 0x100;  // above the system-colour "brushes" (index + 1)
  WindowSurfaceProvider provider;
  WindowDrawnNotifier notifier;
  SharedPixelsAllocator sharedAllocator;
  SharedBlitPresenter sharedPresenter;
  int screenBitsPerPixel = 32;
  HGDIOBJ defaultPalette = nullptr;
  HGDIOBJ systemFont = nullptr;
  HGDIOBJ monoBitmap = nullptr;
  // Filled on demand by GetSysColorBrush, which keeps one brush per colour index, so repeated
  // requests return the same handle.
  std::unordered_map<int, HBRUSH> sysColorBrushes;

  // Objects and DCs draw from the same counter, so a DC handle and an object handle do not share a
  // value, and a stale handle is not soon taken over by a newer object. The first value is (0x100
  // << 4) | 4 = 0x1004 and the next is 0x1014.
  std::uintptr_t NewHandleValue() { return (nextId++ << 4) | 4; }
};

// Never destroyed: objects with static lifetime (the application object, say) may still release
// DCs and objects while the program exits. It stays reachable, so leak checkers ignore it.
Registry& R() {
  static Registry* const registry = new Registry;
  return *registry;
}

// The stock flag is what makes DeleteObject keep the object, lets a bitmap be selected into many
// DCs, and leaves the object out of ObjectCountsForTesting.
HGDIOBJ AddStock(Object object) {
  object.stock = true;
  return AddObject(std::move(object));
}

// Runs once; a non-null defaultPalette marks the work as done. It relies on AddObject not calling
// back into InitStock or FindObject. The mono bitmap is a single 1-bit pixel whose row takes 4
// bytes, and it is what a new memory DC holds until a real bitmap is selected.
void InitStock() {
  Registry& r = R();
  if (r.defaultPalette) return;
  r.defaultPalette = AddStock(Object{Palette{}});
  Font system;
  system.height = -14;
  system.face = "DejaVu Sans";
  r.systemFont = AddStock(Object{system});
  Bitmap mono;
  mono.width = 1;
  mono.height = 1;
  mono.bitsPerPixel = 1;
  mono.stride = 4;
  AllocateRows(mono, 4);
  r.monoBitmap = AddStock(Object{std::move(mono)});
}

std::uintptr_t Key(const void* handle) { return reinterpret_cast<std::uintptr_t>(handle); }

}  // namespace

// Each object has its own heap allocation, so pointers returned by FindObject stay valid while
// other objects are added. They dangle once that handle is erased.
HGDIOBJ AddObject(Object object) {
  Registry& r = R();
  const std::uintptr_t value = r.NewHandleValue();
  r.objects.emplace(value, std::make_unique<Object>(std::move(object)));
  return reinterpret_cast<HGDIOBJ>(value);
}

// Creates the stock objects if needed before looking up. The null test comes first, so a null
// handle costs nothing and gives null.
Object* FindObject(HGDIOBJ handle) {
  if (!handle) return nullptr;
  InitStock();
  auto it = R().objects.find(Key(handle));
  return it == R().objects.end() ? nullptr : it->second.get();
}

// Gives null both for an unknown handle and for a handle of another kind, so callers need a single
// test.
Bitmap* FindBitmap(HGDIOBJ handle) {
  Object* object = FindObject(handle);
  return object ? std::get_if<Bitmap>(&object->data) : nullptr;
}

Font* FindFont(HGDIOBJ handle) {
  Object* object = FindObject(handle);
  return object ? std::get_if<Font>(&object->data) : nullptr;
}

DeviceContext* FindDC(HDC dc) {
  if (!dc) return nullptr;
  auto it = R().dcs.find(Key(dc));
  return it == R().dcs.end() ? nullptr : it->second.get();
}

int ScreenBitsPerPixel() { return R().screenBitsPerPixel; }

// Places the first row so that its address is 40 (the size of BITMAPINFOHEADER) past a 64-byte
// boundary, as if a header stood in front of it on that boundary. The offset is at most 63, which
// the extra kLine bytes cover. With an address that is 16 past a boundary, the offset is (40 + 64
// - 16) % 64 = 24, and 16 + 24 = 40.
void AllocateRows(Bitmap& bitmap, std::size_t bytes, bool shareable) {
  constexpr std::size_t kLine = 64, kPhase = sizeof(BITMAPINFOHEADER) % kLine;
  bitmap.shared = nullptr;
  if (shareable && R().sharedAllocator) bitmap.shared = R().sharedAllocator(bytes + kLine);  // zeroed
  // A shared block too small for the rows plus the alignment slack is dropped, and private memory
  // is used instead. The bitmap therefore has its pixels in exactly one of the two places.
  if (bitmap.shared && bitmap.shared->Size() < bytes + kLine) bitmap.shared = nullptr;
  if (bitmap.shared) {
    bitmap.storage = platform::base::FrameMemory();
  } else {
    bitmap.storage = platform::base::FrameMemory(bytes + kLine);  // zeroed
  }
  const auto address = reinterpret_cast<std::uintptr_t>(bitmap.shared ? bitmap.shared->Data() : bitmap.storage.data());
  bitmap.offset = (kPhase + kLine - address % kLine) % kLine;
}

int RowBytes(int width, int bitsPerPixel) {
  return static_cast<int>(platform::base::DibRowBytes(width, static_cast<std::uint64_t>(bitsPerPixel)));
}

// Returns null for an empty or oversized picture. Both limits are inclusive and the product is
// computed in 64 bits: 32768 x 8192 at 32 bits is exactly 2^30 bytes and passes, while 32768 x
// 32768 would need 2^32 and is refused.
HGDIOBJ NewBitmap(int width, int height, int bitsPerPixel) {
  constexpr int kMaxSide = 1 << 15;
  constexpr std::int64_t kMaxBytes = std::int64_t{1} << 30;
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return nullptr;
  const int stride = RowBytes(width, bitsPerPixel);
  if (static_cast<std::int64_t>(stride) * height > kMaxBytes) return nullptr;
  Bitmap bitmap;
  bitmap.width = width;
  bitmap.height = height;
  bitmap.bitsPerPixel = bitsPerPixel;
  bitmap.stride = stride;
  // The screen's own format (32 bits, the X server's ZPixmap layout) is what a display can show
  // from shared pixels.
  AllocateRows(bitmap, static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), bitsPerPixel == 32);
  InitStock();
  return AddObject(Object{std::move(bitmap)});
}

// Gives an empty Surface whenever there are no pixels to work on: a screen DC, a memory DC whose
// bitmap has fewer than 16 bits per pixel (the initial stock bitmap included), or a window without
// a usable provider surface. Drawing callers treat that as nothing to do, while the pixel
// functions return CLR_INVALID.
Surface SurfaceOf(const DeviceContext& dc, SurfaceUse use) {
  Surface surface;
  switch (dc.type) {
    case DcType::Screen:
      return surface;
    case DcType::Memory: {
      Bitmap* bitmap = FindBitmap(dc.bitmap);
      if (!bitmap || bitmap->bitsPerPixel < 16) return surface;
      // Must come before Bits() is read, so that the address put in the surface is the one in
      // force after the bitmap has prepared for writing.
      if (use == SurfaceUse::Draw) bitmap->BeforeWrite();
      surface.bits = bitmap->Bits();
      surface.width = bitmap->width;
      surface.height = bitmap->height;
      surface.stride = bitmap->stride;
      surface.bitsPerPixel = bitmap->bitsPerPixel;
      return surface;
    }
    case DcType::Window: {
      if (!R().provider) return surface;
      surface = R().provider(dc.hwnd, use);
      const bool formatOk = surface.bitsPerPixel == 32 || surface.bitsPerPixel == 24 || surface.bitsPerPixel == 16;
      // The pixel helpers handle only these three depths and step through rows by stride, so a row
      // must hold at least its own pixels: 10 pixels at 24 bits need a stride of 30 or more.
      if (!surface || !formatOk || surface.stride < surface.width * surface.bitsPerPixel / 8) return Surface{};
      return surface;
    }
  }
  return surface;
}

// Call after the pixels are written. Memory DCs have no window to tell, so nothing happens for
// them.
void NotifyDrawn(const DeviceContext& dc) {
  if (dc.type == DcType::Window && R().notifier) R().notifier(dc.hwnd);
}

}  // namespace detail

void SetWindowSurfaceProvider(WindowSurfaceProvider provider) { detail::R().provider = std::move(provider); }
void SetWindowDrawnNotifier(WindowDrawnNotifier notifier) { detail::R().notifier = std::move(notifier); }
void SetSharedPixelsAllocator(SharedPixelsAllocator allocator) { detail::R().sharedAllocator = std::move(allocator); }
void SetSharedBlitPresenter(SharedBlitPresenter presenter) { detail::R().sharedPresenter = std::move(presenter); }

// Changes what GetDeviceCaps reports and the depth of bitmaps that CreateCompatibleBitmap makes
// from then on; existing bitmaps keep their own depth. An unsupported value is reported and leaves
// the setting as it was.
void SetScreenBitsPerPixelForTesting(int bitsPerPixel) {
  if (bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32) {
    platform::base::Report("screen depth " + std::to_string(bitsPerPixel) + " is not supported (16, 24 or 32)");
    return;
  }
  detail::R().screenBitsPerPixel = bitsPerPixel;
}

namespace {
// Indexed by the enumerator's numeric value, so the array needs a slot for each FailingCall.
bool g_failing[2] = {false, false};  // by FailingCall
}  // namespace

// Whether a test has set the call failing (SetFailingCallForTesting).
static bool CallFailsForTesting(FailingCall call) { return g_failing[static_cast<int>(call)]; }

void SetFailingCallForTesting(FailingCall call, bool failing) { g_failing[static_cast<int>(call)] = failing; }

void ClearFailingCallsForTesting() {
  for (bool& failing : g_failing) failing = false;
}

// Creating the stock objects first and then skipping them keeps the count independent of whether
// anything had used the service yet.
ObjectCounts ObjectCountsForTesting() {
  detail::InitStock();
  ObjectCounts counts;
  counts.dcs = static_cast<int>(detail::R().dcs.size());
  for (const auto& [handle, object] : detail::R().objects) {
    if (!object->stock) ++counts.objects;
  }
  return counts;
}

}  // namespace platform::gdi

using namespace platform::gdi::detail;
using platform::gdi::Surface;

namespace {

// Starts each DC with the stock font and palette, overwriting whatever the caller put in those two
// fields. The stock bitmap's selectedInto is left alone, because many DCs hold that bitmap at
// once.
HDC NewDC(DeviceContext dc) {
  InitStock();
  Registry& r = R();
  dc.font = r.systemFont;
  dc.palette = r.defaultPalette;
  if (dc.type == DcType::Memory) {
    dc.bitmap = r.monoBitmap;
  }
  const std::uintptr_t value = r.NewHandleValue();
  auto owned = std::make_unique<DeviceContext>(dc);
  r.dcs.emplace(value, std::move(owned));
  HDC handle = reinterpret_cast<HDC>(value);
  return handle;
}

// Scans every live DC. Fonts and palettes may be selected into several DCs at the same time, so no
// single back pointer could answer this.
bool IsSelectedAnywhere(HGDIOBJ object) {
  for (const auto& [value, dc] : R().dcs) {
    if (dc->bitmap == object || dc->font == object || dc->palette == object) return true;
  }
  return false;
}

// An object whose deletion was asked while it was selected goes once no DC holds it.
void DeleteIfOrphaned(HGDIOBJ handle) {
  Object* object = FindObject(handle);
  if (object && object->deleteWhenDeselected && !IsSelectedAnywhere(handle)) R().objects.erase(Key(handle));
}

void DestroyDC(HDC handle) {
  DeviceContext* dc = FindDC(handle);
  if (!dc) return;
  if (Bitmap* bitmap = FindBitmap(dc->bitmap); bitmap && bitmap->selectedInto == handle) bitmap->selectedInto = nullptr;
  // The handles are copied out because erasing the DC frees the record that dc points to. The
  // orphan check has to follow the erase, or this DC would still count as holding its objects.
  const HGDIOBJ held[] = {dc->bitmap, dc->font, dc->palette};
  R().dcs.erase(Key(handle));
  for (HGDIOBJ object : held) DeleteIfOrphaned(object);
}

// Pixel access on a surface.
COLORREF ReadPixel(const Surface& s, int x, int y) {
  const BYTE* p = s.bits + static_cast<std::ptrdiff_t>(y) * s.stride;
  switch (s.bitsPerPixel) {
    case 32:
    case 24: {
      const BYTE* q = p + x * (s.bitsPerPixel / 8);
      return RGB(q[2], q[1], q[0]);
    }
    default: {
      const WORD v = static_cast<WORD>(p[x * 2] | (p[x * 2 + 1] << 8));
      const int r5 = (v >> 11) & 0x1F, g6 = (v >> 5) & 0x3F, b5 = v & 0x1F;
      return RGB(static_cast<BYTE>((r5 << 3) | (r5 >> 2)), static_cast<BYTE>((g6 << 2) | (g6 >> 4)),
                 static_cast<BYTE>((b5 << 3) | (b5 >> 2)));
    }
  }
}

// Like ReadPixel, expects x and y within the surface. With opaque set, a 32-bit pixel also gets
// alpha 0xFF; otherwise its fourth byte is left as it was. At 16 bits the low bits are lost: a red
// of 200 is stored as 25 and reads back as 206.
void WritePixel(const Surface& s, int x, int y, COLORREF color, bool opaque) {
  BYTE* p = s.bits + static_cast<std::ptrdiff_t>(y) * s.stride;
  switch (s.bitsPerPixel) {
    case 32:
      p += x * 4;
      p[0] = GetBValue(color), p[1] = GetGValue(color), p[2] = GetRValue(color);
      if (opaque) p[3] = 0xFF;
      break;
    case 24:
      p += x * 3;
      p[0] = GetBValue(color), p[1] = GetGValue(color), p[2] = GetRValue(color);
      break;
    default: {
      const WORD v =
          static_cast<WORD>(((GetRValue(color) >> 3) << 11) | ((GetGValue(color) >> 2) << 5) | (GetBValue(color) >> 3));
      p[x * 2] = static_cast<BYTE>(v & 0xFF);
      p[x * 2 + 1] = static_cast<BYTE>(v >> 8);
      break;
    }
  }
}

// Fills a rectangle (clipped to the surface) with one colour; false when nothing was touched.
bool FillSurface(const Surface& s, RECT rect, COLORREF color, bool opaque) {
  rect.left = std::max<LONG>(rect.left, 0);
  rect.top = std::max<LONG>(rect.top, 0);
  rect.right = std::min<LONG>(rect.right, s.width);
  rect.bottom = std::min<LONG>(rect.bottom, s.height);
  if (rect.left >= rect.right || rect.top >= rect.bottom) return false;
  for (int y = rect.top; y < rect.bottom; ++y) {
    if (s.bitsPerPixel == 32) {
      auto* row = reinterpret_cast<std::uint32_t*>(s.bits + static_cast<std::ptrdiff_t>(y) * s.stride);
      // COLORREF keeps red in the low byte, while the pixel word keeps blue there, so the channels
      // are swapped: RGB(0, 120, 215) becomes 0x0078D7. Building the word once lets the inner loop
      // write whole pixels.
      const std::uint32_t value = (static_cast<std::uint32_t>(GetRValue(color)) << 16) |
                                  (static_cast<std::uint32_t>(GetGValue(color)) << 8) | GetBValue(color);
      for (int x = rect.left; x < rect.right; ++x) {
        row[x] = value | (opaque ? 0xFF000000u : (row[x] & 0xFF000000u));
      }
    } else {
      for (int x = rect.left; x < rect.right; ++x) WritePixel(s, x, y, color, opaque);
    }
  }
  return true;
}

bool ValidSysColor(int index) { return index >= COLOR_SCROLLBAR && index <= COLOR_INFOBK; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Objects

HGDIOBJ GetStockObject(int index) {
  InitStock();
  switch (index) {
    case DEFAULT_PALETTE:
      return R().defaultPalette;
    case SYSTEM_FONT:
    case DEFAULT_GUI_FONT:
    case ANSI_VAR_FONT:
      return R().systemFont;
    default:
      return nullptr;
  }
}

BOOL DeleteObject(HGDIOBJ handle) {
  Object* object = FindObject(handle);
  if (!object) return FALSE;
  // Reports success but keeps the object, since new DCs go on receiving these handles.
  if (object->stock) return TRUE;
  if (IsSelectedAnywhere(handle)) {
    // Refused, as the object is in use; it is deleted when its DC lets go of it, so that a
    // wrapper destroyed before its DC does not leak it.
    object->deleteWhenDeselected = true;
    return FALSE;
  }
  R().objects.erase(Key(handle));
  return TRUE;
}

// With a null buffer it returns the size needed; with a buffer that is too small it returns 0 and
// writes nothing. Only bitmaps and palettes are described, and fonts and brushes give 0.
int GetObject(HGDIOBJ handle, int bufferSize, void* buffer) {
  Object* object = FindObject(handle);
  if (!object) return 0;
  if (const Bitmap* bitmap = std::get_if<Bitmap>(&object->data)) {
    constexpr int size = static_cast<int>(sizeof(BITMAP));
    if (!buffer) return size;
    if (bufferSize < size) return 0;
    BITMAP description{};
    description.bmType = 0;
    description.bmWidth = bitmap->width;
    description.bmHeight = bitmap->height;
    description.bmWidthBytes = bitmap->stride;
    description.bmPlanes = 1;
    description.bmBitsPixel = static_cast<WORD>(bitmap->bitsPerPixel);
    description.bmBits = nullptr;
    *static_cast<BITMAP*>(buffer) = description;
    return size;
  }
  if (std::holds_alternative<Palette>(object->data)) {
    constexpr int size = static_cast<int>(sizeof(WORD));
    if (!buffer) return size;
    if (bufferSize < size) return 0;
    *static_cast<WORD*>(buffer) = 20;  // the entries of the default palette
    return size;
  }
  return 0;
}

// The DC is only checked for validity; a null one is accepted. The depth comes from the screen
// setting, so a memory DC still holding the 1-bit stock bitmap gives a screen-depth bitmap too.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  if (dc && !FindDC(dc)) return nullptr;
  return NewBitmap(width, height, ScreenBitsPerPixel());
}

// ---------------------------------------------------------------------------------------------
// Device contexts

HDC GetDC(HWND hwnd) {
  if (hwnd && platform::gdi::CallFailsForTesting(platform::gdi::FailingCall::GetDC)) return nullptr;
  DeviceContext dc;
  dc.type = hwnd ? DcType::Window : DcType::Screen;
  dc.hwnd = hwnd;
  dc.fromGetDC = true;
  return NewDC(dc);
}

// Releases only a DC that came from GetDC, and only with the same window it was asked for;
// otherwise it returns 0 and the DC lives on.
int ReleaseDC(HWND hwnd, HDC handle) {
  if (platform::gdi::CallFailsForTesting(platform::gdi::FailingCall::ReleaseDC)) return 0;
  DeviceContext* dc = FindDC(handle);
  if (!dc || !dc->fromGetDC || dc->hwnd != hwnd) return 0;
  DestroyDC(handle);
  return 1;
}

HWND WindowFromDC(HDC handle) {
  DeviceContext* dc = FindDC(handle);
  return dc && dc->type == DcType::Window ? dc->hwnd : nullptr;
}

HDC CreateCompatibleDC(HDC handle) {
  if (handle && !FindDC(handle)) return nullptr;
  DeviceContext dc;
  dc.type = DcType::Memory;
  return NewDC(dc);
}

BOOL DeleteDC(HDC handle) {
  if (!FindDC(handle)) return FALSE;
  DestroyDC(handle);
  return TRUE;
}

// Returns the handle that was replaced, or null if nothing changed because the selection was
// refused. If the replaced object was waiting for deletion, it is erased here, and the returned
// handle no longer finds anything.
HGDIOBJ SelectObject(HDC handle, HGDIOBJ objectHandle) {
  DeviceContext* dc = FindDC(handle);
  Object* object = FindObject(objectHandle);
  if (!dc || !object) return nullptr;
  if (Bitmap* bitmap = std::get_if<Bitmap>(&object->data)) {
    if (dc->type != DcType::Memory) return nullptr;
    if (dc->bitmap == objectHandle) return objectHandle;
    // A bitmap lives in one DC at a time (the stock bitmap may be in many).
    if (!object->stock && bitmap->selectedInto != nullptr) return nullptr;
    HGDIOBJ previous = dc->bitmap;
    // The old bitmap's back pointer is cleared so that another DC can take it, and dc->bitmap is
    // changed before the orphan check so that this DC no longer counts as a holder.
    if (Bitmap* old = FindBitmap(previous); old && old->selectedInto == handle) old->selectedInto = nullptr;
    if (!object->stock) bitmap->selectedInto = handle;
    dc->bitmap = objectHandle;
    DeleteIfOrphaned(previous);
    return previous;
  }
  if (std::holds_alternative<Font>(object->data)) {
    HGDIOBJ previous = dc->font;
    dc->font = objectHandle;
    if (previous != objectHandle) DeleteIfOrphaned(previous);
    return previous;
  }
  return nullptr;  // palettes go through SelectPalette; brushes are not selected here
}

HGDIOBJ GetCurrentObject(HDC handle, UINT type) {
  DeviceContext* dc = FindDC(handle);
  if (!dc) return nullptr;
  switch (type) {
    case OBJ_BITMAP:
      return dc->bitmap;
    case OBJ_FONT:
      return dc->font;
    case OBJ_PAL:
      return dc->palette;
    default:
      return nullptr;
  }
}

int GetDeviceCaps(HDC handle, int index) {
  if (!FindDC(handle)) return 0;
  switch (index) {
    case BITSPIXEL:
      return ScreenBitsPerPixel();
    case PLANES:
      return 1;
    case NUMCOLORS:
      return -1;
    case SIZEPALETTE:
      return 0;
    case LOGPIXELSX:
    case LOGPIXELSY:
      return 96;
    case HORZRES:
    case VERTRES: {
      // Stands in for the screen size when no GUI application or primary screen exists, as in a
      // console program.
      QSize size(1920, 1080);
      if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && QGuiApplication::primaryScreen()) {
        size = QGuiApplication::primaryScreen()->size();
      }
      return index == HORZRES ? size.width() : size.height();
    }
    default:
      return 0;
  }
}

// A bad handle or an unsupported operation gives FALSE. An empty area, a fully clipped one or a
// missing surface gives TRUE with nothing drawn. The two fill operations ignore the source handle
// altogether.
BOOL BitBlt(HDC destHandle, int x, int y, int width, int height, HDC sourceHandle, int sourceX, int sourceY,
            DWORD rop) {
  DeviceContext* dest = FindDC(destHandle);
  if (!dest) return FALSE;
  const bool usesSource = rop != BLACKNESS && rop != WHITENESS;
  if (rop != SRCCOPY && rop != BLACKNESS && rop != WHITENESS) {
    platform::base::ReportOnce("rop", "BitBlt: only SRCCOPY, BLACKNESS and WHITENESS are supported");
    return FALSE;
  }
  DeviceContext* source = usesSource ? FindDC(sourceHandle) : nullptr;
  if (usesSource && !source) return FALSE;
  if (width <= 0 || height <= 0) return TRUE;
  if (usesSource && dest->type == DcType::Window && source->type == DcType::Memory && R().sharedPresenter) {
    // A picture in shared pixels: the window service may show it from where it is.
    Bitmap* bitmap = FindBitmap(source->bitmap);
    if (bitmap && bitmap->shared && bitmap->bitsPerPixel == 32) {
      platform::gdi::SharedBlit blit{dest->hwnd, bitmap->shared, SurfaceOf(*source, platform::gdi::SurfaceUse::Read),
                                     sourceX,    sourceY,        x,
                                     y,          width,          height};
      // Clipping works on the blit's own fields, so x, y, width and height are untouched for the
      // ordinary copy below if the presenter declines. Only the source edges are clipped here.
      // With sourceX = -3, x = 10 and width = 20, the result is sourceX = 0, x = 13 and width =
      // 17; sourceX is zeroed last because the other two need it.
      if (blit.sourceX < 0) {
        blit.x -= blit.sourceX;
        blit.width += blit.sourceX;
        blit.sourceX = 0;
      }
      if (blit.sourceY < 0) {
        blit.y -= blit.sourceY;
        blit.height += blit.sourceY;
        blit.sourceY = 0;
      }
      blit.width = std::min(blit.width, blit.source.width - blit.sourceX);
      blit.height = std::min(blit.height, blit.source.height - blit.sourceY);
      if (blit.width <= 0 || blit.height <= 0) return TRUE;
      // When the presenter accepts, no pixels are copied and NotifyDrawn is not called.
      if (R().sharedPresenter(blit)) return TRUE;
    }
  }
  const Surface to = SurfaceOf(*dest);
  if (!to) return TRUE;  // nothing to draw into: dropped
  // Window pixels are written with full alpha, while memory bitmaps are not forced to be opaque.
  const bool opaque = dest->type == DcType::Window;
  if (!usesSource) {
    const bool drawn = FillSurface(to, RECT{x, y, x + width, y + height}, rop == WHITENESS ? 0xFFFFFF : 0, opaque);
    if (drawn) NotifyDrawn(*dest);
    return TRUE;
  }
  const Surface from = SurfaceOf(*source, platform::gdi::SurfaceUse::Read);
  if (!from) return TRUE;  // the screen has no pixels to read
  // Clip against the source, then against the destination.
  if (sourceX < 0) {
    x -= sourceX;
    width += sourceX;
    sourceX = 0;
  }
  if (sourceY < 0) {
    y -= sourceY;
    height += sourceY;
    sourceY = 0;
  }
  width = std::min(width, from.width - sourceX);
  height = std::min(height, from.height - sourceY);
  // Moving the source start by the same amount that the width shrinks keeps the source's right
  // edge in place, so the source needs no second clip. With x = -4, sourceX = 0 and width = 10,
  // this gives x = 0, sourceX = 4 and width = 6.
  if (x < 0) {
    sourceX -= x;
    width += x;
    x = 0;
  }
  if (y < 0) {
    sourceY -= y;
    height += y;
    y = 0;
  }
  width = std::min(width, to.width - x);
  height = std::min(height, to.height - y);
  if (width <= 0 || height <= 0) return TRUE;
  CopyBlock(from, sourceX, sourceY, to, x, y, width, height, opaque);
  NotifyDrawn(*dest);
  return TRUE;
}

COLORREF GetPixel(HDC handle, int x, int y) {
  DeviceContext* dc = FindDC(handle);
  if (!dc) return CLR_INVALID;
  const Surface s = SurfaceOf(*dc, platform::gdi::SurfaceUse::Read);
  if (!s || x < 0 || y < 0 || x >= s.width || y >= s.height) return CLR_INVALID;
  return ReadPixel(s, x, y);
}

// Returns the colour as stored, which can differ from the one asked for: on a 16-bit surface
// RGB(200, 200, 200) comes back as RGB(206, 203, 206).
COLORREF SetPixel(HDC handle, int x, int y, COLORREF color) {
  DeviceContext* dc = FindDC(handle);
  if (!dc) return CLR_INVALID;
  const Surface s = SurfaceOf(*dc);
  if (!s || x < 0 || y < 0 || x >= s.width || y >= s.height) return CLR_INVALID;
  WritePixel(s, x, y, color & 0xFFFFFF, dc->type == DcType::Window);
  NotifyDrawn(*dc);
  return ReadPixel(s, x, y);
}

// ---------------------------------------------------------------------------------------------
// Palettes

HPALETTE SelectPalette(HDC handle, HPALETTE palette, BOOL /*forceBackground*/) {
  DeviceContext* dc = FindDC(handle);
  Object* object = FindObject(palette);
  if (!dc || !object || !std::holds_alternative<Palette>(object->data)) return nullptr;
  HPALETTE previous = dc->palette;
  dc->palette = palette;
  if (previous != palette) DeleteIfOrphaned(previous);
  return previous;
}

// Zero says that no palette entries were remapped, which is a success; GDI_ERROR is for an unknown
// DC.
UINT RealizePalette(HDC handle) { return FindDC(handle) ? 0 : GDI_ERROR; }

// ---------------------------------------------------------------------------------------------
// Brushes, fills and system colours

COLORREF GetSysColor(int index) {
  switch (index) {
    case COLOR_SCROLLBAR:
      return RGB(200, 200, 200);
    case COLOR_BACKGROUND:
      return RGB(0, 0, 0);
    case COLOR_ACTIVECAPTION:
      return RGB(153, 180, 209);
    case COLOR_INACTIVECAPTION:
      return RGB(191, 205, 219);
    case COLOR_MENU:
      return RGB(240, 240, 240);
    case COLOR_WINDOW:
      return RGB(255, 255, 255);
    case COLOR_WINDOWFRAME:
      return RGB(100, 100, 100);
    case COLOR_MENUTEXT:
      return RGB(0, 0, 0);
    case COLOR_WINDOWTEXT:
      return RGB(0, 0, 0);
    case COLOR_CAPTIONTEXT:
      return RGB(0, 0, 0);
    case COLOR_ACTIVEBORDER:
      return RGB(180, 180, 180);
    case COLOR_INACTIVEBORDER:
      return RGB(244, 247, 252);
    case COLOR_APPWORKSPACE:
      return RGB(171, 171, 171);
    case COLOR_HIGHLIGHT:
      return RGB(0, 120, 215);
    case COLOR_HIGHLIGHTTEXT:
      return RGB(255, 255, 255);
    case COLOR_BTNFACE:
      return RGB(240, 240, 240);
    case COLOR_BTNSHADOW:
      return RGB(160, 160, 160);
    case COLOR_GRAYTEXT:
      return RGB(109, 109, 109);
    case COLOR_BTNTEXT:
      return RGB(0, 0, 0);
    case COLOR_INACTIVECAPTIONTEXT:
      return RGB(0, 0, 0);
    case COLOR_BTNHIGHLIGHT:
      return RGB(255, 255, 255);
    case COLOR_3DDKSHADOW:
      return RGB(105, 105, 105);
    case COLOR_3DLIGHT:
      return RGB(227, 227, 227);
    case COLOR_INFOTEXT:
      return RGB(0, 0, 0);
    case COLOR_INFOBK:
      return RGB(255, 255, 225);
    default:
      return 0;
  }
}

HBRUSH CreateSolidBrush(COLORREF color) {
  InitStock();
  return reinterpret_cast<HBRUSH>(AddObject(Object{Brush{color & 0xFFFFFF}}));
}

HBRUSH GetSysColorBrush(int index) {
  if (!ValidSysColor(index)) return nullptr;
  InitStock();
  auto& brushes = R().sysColorBrushes;
  auto it = brushes.find(index);
  if (it != brushes.end()) return it->second;
  Object object{Brush{GetSysColor(index)}};
  // Marked as stock so that a caller's DeleteObject leaves it alive; the cache would otherwise
  // keep returning a dead handle.
  object.stock = true;
  HBRUSH brush = reinterpret_cast<HBRUSH>(AddObject(std::move(object)));
  brushes.emplace(index, brush);
  return brush;
}

// Checks that the handle really is a brush, then the cast picks the HGDIOBJ overload instead of
// calling this one again. The small "index + 1" brush values are not registered objects and give
// FALSE.
BOOL DeleteObject(HBRUSH brush) {
  Object* object = FindObject(reinterpret_cast<HGDIOBJ>(brush));
  if (!object || !std::holds_alternative<Brush>(object->data)) return FALSE;
  return DeleteObject(reinterpret_cast<HGDIOBJ>(brush));
}

// Returns TRUE for a valid DC and rectangle even if clipping leaves nothing to fill; the window is
// notified only when pixels were touched.
BOOL FillSolidRect(HDC handle, const RECT* rect, COLORREF color) {
  DeviceContext* dc = FindDC(handle);
  if (!dc || !rect) return FALSE;
  const Surface s = SurfaceOf(*dc);
  if (s && FillSurface(s, *rect, color & 0xFFFFFF, dc->type == DcType::Window)) NotifyDrawn(*dc);
  return TRUE;
}

int FillRect(HDC handle, const RECT* rect, HBRUSH brush) {
  COLORREF color = 0;
  const auto value = reinterpret_cast<std::uintptr_t>(brush);
  // Registered handles start at 0x1004, far above this range, so the two kinds of brush cannot be
  // confused. COLOR_WINDOW + 1, for example, is turned back into COLOR_WINDOW and fills with
  // white.
  if (value >= 1 && value <= static_cast<std::uintptr_t>(COLOR_INFOBK) + 1) {
    color = GetSysColor(static_cast<int>(value) - 1);  // a system colour index + 1
  } else {
    Object* object = FindObject(reinterpret_cast<HGDIOBJ>(brush));
    const Brush* b = object ? std::get_if<Brush>(&object->data) : nullptr;
    if (!b) return 0;
    color = b->color;
  }
  return FillSolidRect(handle, rect, color) ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// DC attributes

COLORREF SetTextColor(HDC handle, COLORREF color) {
  DeviceContext* dc = FindDC(handle);
  if (!dc) return CLR_INVALID;
  const COLORREF previous = dc->textColor;
  dc->textColor = color & 0xFFFFFF;
  return previous;
}

COLORREF GetTextColor(HDC handle) {
  DeviceContext* dc = FindDC(handle);
  return dc ? dc->textColor : CLR_INVALID;
}

COLORREF SetBkColor(HDC handle, COLORREF color) {
  DeviceContext* dc = FindDC(handle);
  if (!dc) return CLR_INVALID;
  const COLORREF previous = dc->bkColor;
  dc->bkColor = color & 0xFFFFFF;
  return previous;
}

COLORREF GetBkColor(HDC handle) {
  DeviceContext* dc = FindDC(handle);
  return dc ? dc->bkColor : CLR_INVALID;
}

// Any mode other than the two known ones is refused with 0 and leaves the DC as it was; 0 is
// neither of the valid modes, so it is unambiguous as an error.
int SetBkMode(HDC handle, int mode) {
  DeviceContext* dc = FindDC(handle);
  if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  const int previous = dc->bkMode;
  dc->bkMode = mode;
  return previous;
}

int GetBkMode(HDC handle) {
  DeviceContext* dc = FindDC(handle);
  return dc ? dc->bkMode : 0;
}
