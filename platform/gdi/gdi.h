// The graphics service: device contexts, device-dependent bitmaps, DIB conversions, block
// transfers, palettes, fonts and text, in the shape of the classic Win32 GDI calls.
//
// Model
// - A device-dependent bitmap (DDB) is a top-down pixel buffer in the screen's format at the
//   time it was made: 32 bits (B, G, R, X bytes: the toolkit's RGB32 layout), 24 bits (B, G, R)
//   or 16 bits (RGB 5-6-5); rows are padded to 4 bytes. GetDeviceCaps(BITSPIXEL) answers the
//   screen's depth: 32 unless a test sets 16 or 24 (surface.h). A later change of the screen's
//   depth leaves existing bitmaps as they are.
// - DIBs (device-independent bitmaps, BITMAPINFO + rows) are converted to and from DDBs by
//   CreateDIBitmap, SetDIBits and GetDIBits: BI_RGB at 1, 4, 8 (colour table), 16 (5-5-5),
//   24 and 32 bits, bottom-up (positive height) or top-down, rows padded to 4 bytes. Anything
//   else is refused with 0 / null. A 32-bit DIB and a 32-bit bitmap exchange all four bytes of
//   each pixel unchanged; other formats going into a 32-bit bitmap get 0xFF as the fourth byte.
// - Device contexts: GetDC(nullptr) is the screen DC: it has no pixels and drawing onto it is
//   dropped. GetDC(hwnd) is a window's DC: it draws into the surface the window service's
//   provider answers for that window (surface.h), asked again for every call; an empty surface
//   drops the drawing. After drawing into a window DC the window service is told (the drawn
//   notifier). CreateCompatibleDC gives a memory DC that starts with a 1 x 1 monochrome stock
//   bitmap selected and draws into whatever bitmap is selected into it.
// - Text is drawn with the toolkit into the surface's own memory; it needs the toolkit's
//   application object (the window service starts it). Without it text calls fail (logged
//   once). Text is not anti-aliased unless a font asks for ANTIALIASED_QUALITY or
//   CLEARTYPE_QUALITY, so that its pixels have exactly the text colour. Strings are UTF-8.
// - Fonts: a face that is not installed (for example "MS Sans Serif" or "System") falls back
//   explicitly to "DejaVu Sans". A negative height -N asks for a character (em) height of N
//   pixels; a positive height N asks for a cell (line) height of N pixels; 0 gives the default.
//   The DCs' default font is DejaVu Sans at a 14-pixel em, whose line height is 16 pixels.
// - Palettes are a true-colour no-op: every DC starts with the stock DEFAULT_PALETTE.
// - Handles (DCs, bitmaps, fonts, palettes, brushes) are checked against registries of live
//   objects and never reused: a bad or deleted handle gives a failure result, never a crash.
//   Stock objects can not be deleted (DeleteObject answers TRUE and keeps them).
//
// All of this is for the user-interface thread.
#pragma once

#include "platform/base/win_types.h"

// CreateDIBitmap
inline constexpr DWORD CBM_INIT = 0x04;
// Colour-table usage of DIB calls
inline constexpr UINT DIB_RGB_COLORS = 0;
inline constexpr UINT DIB_PAL_COLORS = 1;

// Raster operations (BitBlt)
inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr DWORD SRCPAINT = 0x00EE0086;
inline constexpr DWORD SRCAND = 0x008800C6;
inline constexpr DWORD SRCINVERT = 0x00660046;
inline constexpr DWORD NOTSRCCOPY = 0x00330008;
inline constexpr DWORD DSTINVERT = 0x00550009;
inline constexpr DWORD BLACKNESS = 0x00000042;
inline constexpr DWORD WHITENESS = 0x00FF0062;

// GetDeviceCaps
inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int BITSPIXEL = 12;
inline constexpr int PLANES = 14;
inline constexpr int NUMCOLORS = 24;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;
inline constexpr int SIZEPALETTE = 104;

// GetStockObject
inline constexpr int ANSI_VAR_FONT = 12;
inline constexpr int SYSTEM_FONT = 13;
inline constexpr int DEFAULT_PALETTE = 15;
inline constexpr int DEFAULT_GUI_FONT = 17;

// Background modes
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;

// System colours
inline constexpr int COLOR_SCROLLBAR = 0;
inline constexpr int COLOR_BACKGROUND = 1;
inline constexpr int COLOR_ACTIVECAPTION = 2;
inline constexpr int COLOR_INACTIVECAPTION = 3;
inline constexpr int COLOR_MENU = 4;
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWFRAME = 6;
inline constexpr int COLOR_MENUTEXT = 7;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_CAPTIONTEXT = 9;
inline constexpr int COLOR_ACTIVEBORDER = 10;
inline constexpr int COLOR_INACTIVEBORDER = 11;
inline constexpr int COLOR_APPWORKSPACE = 12;
inline constexpr int COLOR_HIGHLIGHT = 13;
inline constexpr int COLOR_HIGHLIGHTTEXT = 14;
inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int COLOR_BTNSHADOW = 16;
inline constexpr int COLOR_GRAYTEXT = 17;
inline constexpr int COLOR_BTNTEXT = 18;
inline constexpr int COLOR_INACTIVECAPTIONTEXT = 19;
inline constexpr int COLOR_BTNHIGHLIGHT = 20;
inline constexpr int COLOR_3DDKSHADOW = 21;
inline constexpr int COLOR_3DLIGHT = 22;
inline constexpr int COLOR_INFOTEXT = 23;
inline constexpr int COLOR_INFOBK = 24;
inline constexpr int COLOR_3DFACE = COLOR_BTNFACE;
inline constexpr int COLOR_3DSHADOW = COLOR_BTNSHADOW;

inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// DrawText formats
inline constexpr UINT DT_TOP = 0x0000;
inline constexpr UINT DT_LEFT = 0x0000;
inline constexpr UINT DT_CENTER = 0x0001;
inline constexpr UINT DT_RIGHT = 0x0002;
inline constexpr UINT DT_VCENTER = 0x0004;
inline constexpr UINT DT_BOTTOM = 0x0008;
inline constexpr UINT DT_WORDBREAK = 0x0010;
inline constexpr UINT DT_SINGLELINE = 0x0020;
inline constexpr UINT DT_EXPANDTABS = 0x0040;
inline constexpr UINT DT_NOCLIP = 0x0100;
inline constexpr UINT DT_CALCRECT = 0x0400;
inline constexpr UINT DT_NOPREFIX = 0x0800;

// CreateFont
inline constexpr int FW_DONTCARE = 0;
inline constexpr int FW_THIN = 100;
inline constexpr int FW_LIGHT = 300;
inline constexpr int FW_NORMAL = 400;
inline constexpr int FW_MEDIUM = 500;
inline constexpr int FW_SEMIBOLD = 600;
inline constexpr int FW_BOLD = 700;
inline constexpr int FW_HEAVY = 900;
inline constexpr DWORD ANSI_CHARSET = 0;
inline constexpr DWORD DEFAULT_CHARSET = 1;
inline constexpr DWORD OUT_DEFAULT_PRECIS = 0;
inline constexpr DWORD CLIP_DEFAULT_PRECIS = 0;
inline constexpr DWORD DEFAULT_QUALITY = 0;
inline constexpr DWORD DRAFT_QUALITY = 1;
inline constexpr DWORD PROOF_QUALITY = 2;
inline constexpr DWORD NONANTIALIASED_QUALITY = 3;
inline constexpr DWORD ANTIALIASED_QUALITY = 4;
inline constexpr DWORD CLEARTYPE_QUALITY = 5;
inline constexpr DWORD DEFAULT_PITCH = 0x00;
inline constexpr DWORD FIXED_PITCH = 0x01;
inline constexpr DWORD VARIABLE_PITCH = 0x02;
inline constexpr DWORD FF_DONTCARE = 0x00;
inline constexpr DWORD FF_ROMAN = 0x10;
inline constexpr DWORD FF_SWISS = 0x20;
inline constexpr DWORD FF_MODERN = 0x30;

// Bitmaps and DIBs
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);  // screen format, black
HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info,
                       UINT usage);
// Writes DIB scan lines [start, start + lines) into the bitmap; the number of lines written.
int SetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);
// Reads scan lines [start, start + lines) of the bitmap as a DIB in the format `info` asks for;
// the number of lines read. With `bits` null: completes the header instead (biBitCount 0 asks
// for the bitmap's own format; biSizeImage is always filled in, and the colour table for 1, 4
// and 8 bits) and answers nonzero.
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage);
// A BITMAP for a bitmap, the number of entries (a WORD) for a palette; with `buffer` null the
// size that would be written. 0 for a bad handle or a buffer too small.
int GetObject(HGDIOBJ object, int bufferSize, void* buffer);
// FALSE while the object is selected into a DC; it is then deleted as soon as no DC holds it.
BOOL DeleteObject(HGDIOBJ object);
HGDIOBJ GetStockObject(int index);

// Device contexts
HDC GetDC(HWND hwnd);              // null hwnd: the screen
int ReleaseDC(HWND hwnd, HDC dc);  // 1 when released; 0 for a DC that GetDC did not give
HWND WindowFromDC(HDC dc);         // the window of a window DC, else null
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
// Selects a bitmap (memory DCs only) or a font; the displaced object, or null on failure.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC dc, UINT type);
inline constexpr UINT OBJ_PAL = 5;
inline constexpr UINT OBJ_FONT = 6;
inline constexpr UINT OBJ_BITMAP = 7;
int GetDeviceCaps(HDC dc, int index);
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop);
COLORREF GetPixel(HDC dc, int x, int y);  // CLR_INVALID outside the surface
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);

// Palettes
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground);  // the previous palette
UINT RealizePalette(HDC dc);  // entries mapped: 0 on a true-colour screen; GDI_ERROR on a bad DC
inline constexpr UINT GDI_ERROR = 0xFFFFFFFF;

// Brushes and fills. A brush may also be a system colour index + 1, as window classes use.
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH GetSysColorBrush(int index);
BOOL DeleteObject(HBRUSH brush);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
// Fills with a colour directly (no brush object), clipped to the surface.
BOOL FillSolidRect(HDC dc, const RECT* rect, COLORREF color);
COLORREF GetSysColor(int index);

// Fonts and text
HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                 DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                 DWORD pitchAndFamily, LPCSTR faceName);
COLORREF SetTextColor(HDC dc, COLORREF color);  // the previous colour; CLR_INVALID for a bad DC
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);  // the previous mode; 0 for a bad DC or mode
int GetBkMode(HDC dc);
// Draws `count` bytes of text with the cell's top-left corner at (x, y).
BOOL TextOut(HDC dc, int x, int y, LPCSTR text, int count);
// Draws text in a rectangle (count -1: up to the terminating zero); the height of the text, 0
// on failure. DT_CALCRECT only measures, setting rect's right and bottom.
int DrawText(HDC dc, LPCSTR text, int count, RECT* rect, UINT format);
BOOL GetTextExtentPoint32(HDC dc, LPCSTR text, int count, SIZE* size);

namespace platform::gdi {
// Live objects (DCs, and bitmaps, fonts, palettes and brushes that are not stock objects), for
// tests that check nothing is left behind.
struct ObjectCounts {
  int dcs = 0;
  int objects = 0;
};
ObjectCounts ObjectCountsForTesting();

// Test hooks: a call set failing fails as it would on a system where it can not be done (it
// answers null / 0 and changes nothing) until it is set back or all are cleared.
enum class FailingCall {
  GetDC,      // GetDC of a window (the screen DC is still given)
  ReleaseDC,  // the DC stays
};
void SetFailingCallForTesting(FailingCall call, bool failing);
void ClearFailingCallsForTesting();
}  // namespace platform::gdi
