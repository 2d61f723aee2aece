// The framework's GDI wrappers over the graphics service.
#include "platform/gdi/gdi_objects.h"

#include <cstring>
#include <typeinfo>

// ---------------------------------------------------------------------------------------------
// CGdiObject, CBitmap, CFont

CGdiObject::~CGdiObject() {
  // Detach empties the wrapper before the call, so the handle is given up whatever ::DeleteObject
  // answers. An object still selected into a DC is therefore not kept here, unlike in
  // DeleteObject() below.
  if (m_hObject) ::DeleteObject(Detach());
}

BOOL CGdiObject::Attach(HGDIOBJ object) {
  // Refusing a second handle protects the first: overwriting m_hObject would lose the only
  // reference the destructor has to it. After FALSE the caller still owns `object`.
  if (!object || m_hObject) return FALSE;
  m_hObject = object;
  return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
  // Ownership passes to the caller; with m_hObject null the destructor deletes nothing and Attach
  // works again.
  HGDIOBJ object = m_hObject;
  m_hObject = nullptr;
  return object;
}

BOOL CGdiObject::DeleteObject() {
  if (!m_hObject) return FALSE;
  if (!::DeleteObject(m_hObject)) return FALSE;  // still selected somewhere: keep it attached
  m_hObject = nullptr;
  return TRUE;
}

int CGdiObject::GetObject(int bufferSize, void* buffer) const { return ::GetObject(m_hObject, bufferSize, buffer); }

int CBitmap::GetBitmap(BITMAP* bitmap) const {
  return ::GetObject(m_hObject, static_cast<int>(sizeof(BITMAP)), bitmap);
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height) {
  return Attach(::CreateCompatibleBitmap(dc ? dc->m_hDC : nullptr, width, height));
}

BOOL CFont::CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
                       BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision, BYTE quality,
                       BYTE pitchAndFamily, LPCSTR faceName) {
  // Checked before the font is created, because Attach would refuse the new handle and leave it
  // without an owner.
  if (m_hObject) return FALSE;
  // A failed creation comes back as null, which Attach turns into FALSE.
  return Attach(::CreateFont(height, width, escapement, orientation, weight, italic, underline, strikeOut, charSet,
                             outPrecision, clipPrecision, quality, pitchAndFamily, faceName));
}

// ---------------------------------------------------------------------------------------------
// CDC

CDC::CDC() = default;

CDC::~CDC() {
  if (m_hDC) ::DeleteDC(Detach());
  // Without this the CGdiObject destructor would delete each displaced object when m_temporaries
  // is destroyed, right after this body.
  for (auto& wrapper : m_temporaries) wrapper->Detach();  // they never own their handles
}

BOOL CDC::Attach(HDC dc) {
  if (!dc || m_hDC) return FALSE;
  m_hDC = dc;
  return TRUE;
}

HDC CDC::Detach() {
  HDC dc = m_hDC;
  m_hDC = nullptr;
  return dc;
}

BOOL CDC::DeleteDC() {
  if (!m_hDC) return FALSE;
  // The DC is detached first, so this object is empty and can be reused even when ::DeleteDC
  // fails. The wrappers in m_temporaries stay valid, as only the destructor drops them.
  return ::DeleteDC(Detach());
}

BOOL CDC::CreateCompatibleDC(CDC* dc) {
  // Tested before the call so that no DC is created that Attach would then refuse.
  if (m_hDC) return FALSE;
  return Attach(::CreateCompatibleDC(dc ? dc->m_hDC : nullptr));
}

template <class Wrapper>
Wrapper* CDC::Temporary(HGDIOBJ handle) {
  if (!handle) return nullptr;
  // Reusing wrappers keeps the list short: code that selects an object and restores the old one in
  // a loop gets the same wrappers back each time.
  for (auto& existing : m_temporaries) {
    if (existing->m_hObject != handle) continue;
    // The exact type has to match. A CBitmap wrapper also passes the cast to CGdiObject, so
    // without the typeid test the kinds would be mixed. One handle can thus have both a CGdiObject
    // and a CBitmap wrapper here.
    if (auto* same = dynamic_cast<Wrapper*>(existing.get()); same && typeid(*same) == typeid(Wrapper)) return same;
  }
  auto wrapper = std::make_unique<Wrapper>();
  wrapper->m_hObject = handle;
  // The raw pointer is taken before the move. It stays good when the vector grows, since only the
  // unique_ptrs move and not the wrappers.
  Wrapper* result = wrapper.get();
  m_temporaries.push_back(std::move(wrapper));
  return result;
}

CGdiObject* CDC::SelectObject(CGdiObject* object) {
  if (!object) return nullptr;
  // Only this CDC's own list is searched, so the answer is not the wrapper through which the
  // caller first selected the displaced object, though both hold the same handle. A null from the
  // service passes through as null.
  return Temporary<CGdiObject>(::SelectObject(m_hDC, object->m_hObject));
}

CBitmap* CDC::SelectObject(CBitmap* bitmap) {
  if (!bitmap) return nullptr;
  return Temporary<CBitmap>(::SelectObject(m_hDC, bitmap->m_hObject));
}

CFont* CDC::SelectObject(CFont* font) {
  if (!font) return nullptr;
  return Temporary<CFont>(::SelectObject(m_hDC, font->m_hObject));
}

HPALETTE CDC::SelectPalette(HPALETTE palette, BOOL forceBackground) {
  return ::SelectPalette(m_hDC, palette, forceBackground);
}

UINT CDC::RealizePalette() { return ::RealizePalette(m_hDC); }

COLORREF CDC::SetTextColor(COLORREF color) { return ::SetTextColor(m_hDC, color); }
COLORREF CDC::GetTextColor() const { return ::GetTextColor(m_hDC); }
COLORREF CDC::SetBkColor(COLORREF color) { return ::SetBkColor(m_hDC, color); }
COLORREF CDC::GetBkColor() const { return ::GetBkColor(m_hDC); }
int CDC::SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
int CDC::GetBkMode() const { return ::GetBkMode(m_hDC); }

BOOL CDC::TextOut(int x, int y, const char* text) {
  // Null text becomes a count of 0, which ::TextOut accepts and answers without drawing.
  return ::TextOut(m_hDC, x, y, text, text ? static_cast<int>(std::strlen(text)) : 0);
}

BOOL CDC::TextOut(int x, int y, const char* text, int count) { return ::TextOut(m_hDC, x, y, text, count); }

// The count of -1 makes ::DrawText measure up to the terminating zero.
int CDC::DrawText(const char* text, RECT* rect, UINT format) { return ::DrawText(m_hDC, text, -1, rect, format); }

int CDC::DrawText(const char* text, int count, RECT* rect, UINT format) {
  return ::DrawText(m_hDC, text, count, rect, format);
}

SIZE CDC::GetTextExtent(const char* text, int count) const {
  SIZE size{};
  // A negative count means up to the terminating zero. With null text it stays negative, the
  // service refuses it, and the zeroed size is returned.
  if (text && count < 0) count = static_cast<int>(std::strlen(text));
  ::GetTextExtentPoint32(m_hDC, text, count, &size);
  return size;
}

BOOL CDC::BitBlt(int x, int y, int width, int height, CDC* source, int sourceX, int sourceY, DWORD rop) {
  return ::BitBlt(m_hDC, x, y, width, height, source ? source->m_hDC : nullptr, sourceX, sourceY, rop);
}

int CDC::GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hDC, index); }

void CDC::FillSolidRect(const RECT& rect, COLORREF color) { ::FillSolidRect(m_hDC, &rect, color); }

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF color) {
  // Right and bottom are exclusive: x = 10 with cx = 5 gives right = 15 and fills columns 10 to
  // 14.
  const RECT rect{x, y, x + cx, y + cy};
  ::FillSolidRect(m_hDC, &rect, color);
}

int CDC::FillRect(const RECT* rect, HBRUSH brush) { return ::FillRect(m_hDC, rect, brush); }

COLORREF CDC::GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }

COLORREF CDC::SetPixel(int x, int y, COLORREF color) { return ::SetPixel(m_hDC, x, y, color); }
