// The framework's GDI wrappers: CGdiObject, CBitmap, CFont and the device-context object CDC.
//
// A wrapper owns the handle attached to it: the destructor deletes an attached object (or DC)
// unless it was detached first. Selecting an object into a CDC answers a wrapper for the
// object it displaced; that wrapper belongs to the CDC object, never deletes its handle and
// stays valid as long as the CDC object lives.
#pragma once

#include "platform/base/win_types.h"
#include "platform/gdi/gdi.h"

#include <memory>
#include <vector>

class CDC;

class CGdiObject {
 public:
  CGdiObject() = default;
  virtual ~CGdiObject();
  CGdiObject(const CGdiObject&) = delete;
  CGdiObject& operator=(const CGdiObject&) = delete;

  HGDIOBJ m_hObject = nullptr;

  // FALSE when `object` is null or this wrapper already holds a handle.
  BOOL Attach(HGDIOBJ object);
  HGDIOBJ Detach();
  // Deletes the attached object; FALSE when there is none or it can not be deleted.
  BOOL DeleteObject();
  HGDIOBJ GetSafeHandle() const { return m_hObject; }
  operator HGDIOBJ() const { return m_hObject; }  // NOLINT: implicit, as handles flow into calls
  int GetObject(int bufferSize, void* buffer) const;
};

class CBitmap : public CGdiObject {
 public:
  CBitmap() = default;
  ~CBitmap() override = default;
  operator HBITMAP() const { return m_hObject; }  // NOLINT
  int GetBitmap(BITMAP* bitmap) const;
  // A black bitmap in the screen's format (dc may be null: the screen).
  BOOL CreateCompatibleBitmap(CDC* dc, int width, int height);
};

class CFont : public CGdiObject {
 public:
  CFont() = default;
  ~CFont() override = default;
  operator HFONT() const { return m_hObject; }  // NOLINT
  BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
                  BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision, BYTE quality,
                  BYTE pitchAndFamily, LPCSTR faceName);
};

class CDC {
 public:
  CDC();
  virtual ~CDC();
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;

  HDC m_hDC = nullptr;

  // FALSE when `dc` is null or this object already holds a DC.
  BOOL Attach(HDC dc);
  HDC Detach();
  // Deletes the attached DC; FALSE when there is none.
  BOOL DeleteDC();
  HDC GetSafeHdc() const { return m_hDC; }
  operator HDC() const { return m_hDC; }  // NOLINT

  // A memory DC compatible with `dc` (null: the screen), attached to this object.
  BOOL CreateCompatibleDC(CDC* dc);

  // Each answers the displaced object (owned by this CDC), or null on failure.
  CGdiObject* SelectObject(CGdiObject* object);
  CBitmap* SelectObject(CBitmap* bitmap);
  CFont* SelectObject(CFont* font);
  HPALETTE SelectPalette(HPALETTE palette, BOOL forceBackground);
  UINT RealizePalette();

  COLORREF SetTextColor(COLORREF color);
  COLORREF GetTextColor() const;
  COLORREF SetBkColor(COLORREF color);
  COLORREF GetBkColor() const;
  int SetBkMode(int mode);
  int GetBkMode() const;
  BOOL TextOut(int x, int y, const char* text);
  BOOL TextOut(int x, int y, const char* text, int count);
  int DrawText(const char* text, RECT* rect, UINT format);
  int DrawText(const char* text, int count, RECT* rect, UINT format);
  SIZE GetTextExtent(const char* text, int count = -1) const;

  BOOL BitBlt(int x, int y, int width, int height, CDC* source, int sourceX, int sourceY, DWORD rop);
  int GetDeviceCaps(int index) const;
  void FillSolidRect(const RECT& rect, COLORREF color);
  void FillSolidRect(int x, int y, int cx, int cy, COLORREF color);
  int FillRect(const RECT* rect, HBRUSH brush);
  COLORREF GetPixel(int x, int y) const;
  COLORREF SetPixel(int x, int y, COLORREF color);

 private:
  // The wrapper for a displaced handle: one per handle and wrapper kind, kept for the life of
  // this object.
  template <class Wrapper>
  Wrapper* Temporary(HGDIOBJ handle);
  std::vector<std::unique_ptr<CGdiObject>> m_temporaries;
};
