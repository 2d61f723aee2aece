/*
 * Moves pictures between packed frames in memory and GDI bitmaps, and draws them. SetFromFrame
 * finds the pixels in a frame and passes them to SetFromPixels, which overwrites the held bitmap
 * when size and depth still fit and otherwise replaces it. ToPackedFrame goes the other way,
 * asking GDI first for the format and then for the rows. Draw borrows a memory DC through GetMemDC
 * and gives it back through ReleaseMemDC; in between m_pOldBitmap is set and SetFromPixels refuses
 * new pixels.
 */
#include "frame/frame_bitmap.h"

#include "frame/packed_frame.h"
#include "platform/base/dib_layout.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/global_memory.h"
#include "platform/window/window_service.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr UINT kBlockFlags = GMEM_MOVEABLE | GMEM_DDESHARE;  // 0x2002

// The screen DC prepared for reading a bitmap with the focus window's palette (or the default
// palette); the screen DC's previous palette is put back, and the DC released, on every exit.
class ScreenPaletteDC {
 public:
  ScreenPaletteDC() {
    HPALETTE palette = static_cast<HPALETTE>(::GetStockObject(DEFAULT_PALETTE));
    HWND focus = ::GetFocus();
    if (focus) {
      HDC focusDC = ::GetDC(focus);
      // SelectPalette returns the palette it displaces, so selecting the default one here is how
      // the focus window's current palette is learnt.
      HPALETTE focusPalette = ::SelectPalette(focusDC, palette, FALSE);
      m_dc = ::GetDC(nullptr);
      m_previous = ::SelectPalette(m_dc, focusPalette, FALSE);
      ::RealizePalette(m_dc);
      ::ReleaseDC(focus, focusDC);
    } else {
      m_dc = ::GetDC(nullptr);
      m_previous = ::SelectPalette(m_dc, palette, FALSE);
      ::RealizePalette(m_dc);
    }
  }
  ~ScreenPaletteDC() {
    if (m_previous) ::SelectPalette(m_dc, m_previous, FALSE);
    ::ReleaseDC(nullptr, m_dc);
  }
  ScreenPaletteDC(const ScreenPaletteDC&) = delete;
  ScreenPaletteDC& operator=(const ScreenPaletteDC&) = delete;
  HDC get() const { return m_dc; }

 private:
  HDC m_dc = nullptr;
  HPALETTE m_previous = nullptr;
};

}  // namespace

// The caller owns the returned handle and must free it with GlobalFree; a failure frees what was
// allocated and gives null.
HGLOBAL ToPackedFrame(HBITMAP bitmap) {
  if (!bitmap) return nullptr;
  BITMAP description{};
  if (!::GetObject(bitmap, static_cast<int>(sizeof description), &description)) return nullptr;

  BITMAPINFOHEADER header{};
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = description.bmWidth;
  header.biHeight = description.bmHeight;
  header.biPlanes = 1;
  header.biBitCount = description.bmBitsPixel;
  header.biCompression = BI_RGB;

  const DWORD n = DefaultColorCount(header.biBitCount);
  const SIZE_T firstSize = sizeof(BITMAPINFOHEADER) + 4 * n;
  HGLOBAL first = ::GlobalAlloc(kBlockFlags, firstSize);
  if (!first) return nullptr;
  auto* firstInfo = static_cast<BITMAPINFO*>(::GlobalLock(first));
  if (!firstInfo) {
    ::GlobalFree(first);
    return nullptr;
  }
  std::memcpy(firstInfo, &header, sizeof header);

  ScreenPaletteDC screen;

  // With no bits buffer, GetDIBits completes the header (biSizeImage above all).
  ::GetDIBits(screen.get(), bitmap, 0, static_cast<UINT>(header.biHeight), nullptr, firstInfo, DIB_RGB_COLORS);
  // GDI completed the copy inside the block, so the local header is stale until it is read back.
  header = platform::base::ReadDibHeader(firstInfo);
  ::GlobalUnlock(first);

  DWORD imageSize = header.biSizeImage;
  if (imageSize == 0) {
    // A 3-pixel row at 24 bits is 9 bytes, padded to 12, so 2 rows need 24; a compressed format
    // would get half as much again, 36.
    imageSize = static_cast<DWORD>(platform::base::DibRowBytes(header.biWidth, header.biBitCount) *
                                   static_cast<std::uint64_t>(header.biHeight));
    if (header.biCompression != BI_RGB) imageSize = imageSize * 3 / 2;
  }
  const DWORD m = header.biClrUsed != 0 ? header.biClrUsed : DefaultColorCount(header.biBitCount);

  HGLOBAL result = ::GlobalAlloc(kBlockFlags, header.biSize + 4 * m + imageSize);
  if (!result) {
    ::GlobalFree(first);
    return nullptr;
  }
  auto* out = static_cast<BYTE*>(::GlobalLock(result));
  const void* firstBytes = ::GlobalLock(first);
  if (!out || !firstBytes) {
    ::GlobalUnlock(first);
    ::GlobalFree(first);
    ::GlobalFree(result);
    return nullptr;
  }
  std::memcpy(out, firstBytes, firstSize);
  ::GlobalUnlock(first);
  ::GlobalFree(first);

  auto* info = reinterpret_cast<BITMAPINFO*>(out);
  // SaveAsBmp computes the same place for bfOffBits: a 40-byte header with 256 colours puts the
  // rows at 40 + 1024 = 1064.
  const DWORD bitsOffset = (info->bmiHeader.biSize & 0xFFFF) + 4 * ColorCount(info->bmiHeader);
  const int lines = ::GetDIBits(screen.get(), bitmap, 0, static_cast<UINT>(info->bmiHeader.biHeight), out + bitsOffset,
                                info, DIB_RGB_COLORS);
  ::GlobalUnlock(result);
  if (lines == 0) {
    ::GlobalFree(result);
    return nullptr;
  }
  return result;
}

CFrameBitmap::CFrameBitmap() = default;

CFrameBitmap::~CFrameBitmap() {
  // GDI does not delete a bitmap that is selected into a DC, so the old one goes back before
  // DeleteObject.
  if (m_pOldBitmap) m_memDC.SelectObject(m_pOldBitmap);
  m_memDC.DeleteDC();
  m_pOldBitmap = nullptr;
  DeleteObject();
}

BOOL CFrameBitmap::SetFromFrame(const BITMAPINFOHEADER* frame) {
  if (!frame) return FALSE;
  // With biSize 40 and biClrUsed 16 the pixels start at byte 40 + 64 = 104.
  return SetFromPixels(frame, reinterpret_cast<const BYTE*>(frame) + frame->biSize + 4 * frame->biClrUsed);
}

BOOL CFrameBitmap::SetFromPixels(const BITMAPINFOHEADER* frame, const BYTE* bits) {
  // SetDIBits requires a bitmap that is not selected into a DC, hence the test of m_pOldBitmap.
  if (!frame || !bits || m_pOldBitmap || frame->biCompression != BI_RGB) return FALSE;
  const auto* info = reinterpret_cast<const BITMAPINFO*>(frame);

  if (m_hObject) {
    BITMAP description{};
    GetBitmap(&description);
    if (description.bmWidth == frame->biWidth && description.bmHeight == frame->biHeight) {
      HDC screen = ::GetDC(nullptr);
      // After a change of display depth this test fails and the bitmap is rebuilt below; a match
      // keeps the handle and saves an allocation per frame.
      if (::GetDeviceCaps(screen, BITSPIXEL) == description.bmBitsPixel) {
        const int lines =
            ::SetDIBits(screen, m_hObject, 0, static_cast<UINT>(description.bmHeight), bits, info, DIB_RGB_COLORS);
        ::ReleaseDC(nullptr, screen);
        return lines == description.bmHeight ? TRUE : FALSE;
      }
      ::ReleaseDC(nullptr, screen);
    }
    // The old bitmap goes first, so when CreateDIBitmap fails the object is left without one.
    DeleteObject();
  }

  HDC screen = ::GetDC(nullptr);
  HBITMAP created = ::CreateDIBitmap(screen, frame, CBM_INIT, bits, info, DIB_RGB_COLORS);
  ::ReleaseDC(nullptr, screen);
  if (!created) return FALSE;

  DeleteObject();
  // Until Attach succeeds the new handle belongs to this function, which must delete it.
  if (!Attach(created)) {
    ::DeleteObject(created);
    return FALSE;
  }
  return TRUE;
}

HGLOBAL CFrameBitmap::ToPackedFrame() { return ::ToPackedFrame(static_cast<HBITMAP>(m_hObject)); }

void CFrameBitmap::Draw(CDC* dc, int x, int y, DWORD rop) {
  const SIZE size = GetSize();
  CDC* memDC = GetMemDC();
  if (dc) dc->BitBlt(x, y, size.cx, size.cy, memDC, 0, 0, rop);
  ReleaseMemDC();
}

// Makes a new DC on each call; pair it with ReleaseMemDC, or the bitmap stays selected and cannot
// be updated.
CDC* CFrameBitmap::GetMemDC() {
  HWND desktop = ::GetDesktopWindow();
  HDC desktopDC = ::GetDC(desktop);
  if (m_memDC.GetSafeHdc()) m_memDC.DeleteDC();
  m_memDC.Attach(::CreateCompatibleDC(desktopDC));
  m_pOldBitmap = m_memDC.SelectObject(static_cast<CBitmap*>(this));
  ::ReleaseDC(desktop, desktopDC);
  return &m_memDC;
}

void CFrameBitmap::ReleaseMemDC() {
  if (m_memDC.GetSafeHdc() && m_pOldBitmap) m_memDC.SelectObject(m_pOldBitmap);
  if (m_memDC.GetSafeHdc()) m_memDC.DeleteDC();
  m_pOldBitmap = nullptr;
}

// Gives (0, 0) without a bitmap, so Draw then copies an empty area.
SIZE CFrameBitmap::GetSize() const {
  SIZE size{};
  if (!m_hObject) return size;
  BITMAP description{};
  if (GetBitmap(&description)) {
    size.cx = description.bmWidth;
    size.cy = description.bmHeight;
  }
  return size;
}
