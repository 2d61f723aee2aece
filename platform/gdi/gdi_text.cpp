// Fonts and text: CreateFont, TextOut, DrawText, GetTextExtentPoint32, drawn with QPainter
// straight into the pixels of the DC's surface.
#include "platform/gdi/gdi.h"

#include "platform/base/diagnostics.h"
#include "platform/gdi/gdi_internal.h"

#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace platform::gdi::detail;
using platform::gdi::Surface;

namespace {

constexpr const char* kFallbackFamily = "DejaVu Sans";
constexpr int kDefaultPixelSize = 14;  // DejaVu Sans at 14 pixels: a 16-pixel line

bool ToolkitReady() {
  // A plain QCoreApplication is not enough, since fonts need the GUI application; the cast gives
  // null for it, and also when no application exists.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return true;
  platform::base::ReportOnce("no-toolkit", "text needs the toolkit's application object, which has not been started");
  return false;
}

QString FamilyFor(const std::string& face) {
  if (!face.empty()) {
    const QString wanted = QString::fromUtf8(face.c_str());
    // An installed face is matched without regard to case, but the name is returned as the caller
    // spelled it.
    if (QFontDatabase::families().contains(wanted, Qt::CaseInsensitive)) return wanted;
  }
  return QString::fromLatin1(kFallbackFamily);
}

QFont BaseFont(Font& f) {
  // The installed families are searched once per font; the answer is kept in the Font object, so
  // later calls skip the lookup. This is why the Font is taken by non-const reference.
  if (f.family.empty()) f.family = FamilyFor(f.face).toStdString();
  QFont font(QString::fromStdString(f.family));
  const bool smooth = f.quality == ANTIALIASED_QUALITY || f.quality == CLEARTYPE_QUALITY;
  font.setStyleStrategy(smooth ? QFont::PreferAntialias : QFont::NoAntialias);
  font.setHintingPreference(QFont::PreferFullHinting);
  // Zero or less means no preference and becomes FW_NORMAL. Other weights are held to 100..900, so
  // 950 becomes 900.
  const int weight = f.weight <= 0 ? FW_NORMAL : std::clamp(f.weight, 100, 900);
  font.setWeight(static_cast<QFont::Weight>(weight));
  font.setItalic(f.italic);
  font.setUnderline(f.underline);
  font.setStrikeOut(f.strikeOut);
  return font;
}

// The toolkit font for a GDI font: a negative height is the em height, a positive one the cell
// height (the largest pixel size whose line fits), 0 the default.
QFont ToQFont(Font& f) {
  QFont font = BaseFont(f);
  int pixels = kDefaultPixelSize;
  if (f.height < 0) {
    pixels = -f.height;
  } else if (f.height > 0) {
    // The search builds font metrics at every step, so its result is stored in the Font; 0 marks
    // it as not yet worked out, which no result can be, as sizes start at 1.
    if (f.fittedPixelSize == 0) {
      // The first guess is 7/8 of the cell height: 16 gives 14. The first loop shrinks it while
      // the line is too tall, stopping at 1; the second grows it while the next size still fits.
      // The guess affects only the number of steps.
      int size = std::max(1, f.height * 7 / 8);
      auto lineHeight = [&](int px) {
        QFont probe = font;
        probe.setPixelSize(px);
        return QFontMetrics(probe).height();
      };
      while (size > 1 && lineHeight(size) > f.height) --size;
      while (lineHeight(size + 1) <= f.height) ++size;
      f.fittedPixelSize = size;
    }
    pixels = f.fittedPixelSize;
  }
  font.setPixelSize(std::max(1, pixels));
  if (f.width > 0) {  // an average character width: stretch the face to it
    // Measured after the pixel size is set, since the stretch is a percentage of the width at that
    // size. A wanted width of 8 over a natural 7 gives 800 / 7 = 114.
    const int natural = QFontMetrics(font).averageCharWidth();
    if (natural > 0) font.setStretch(std::clamp(f.width * 100 / natural, 1, 4000));
  }
  return font;
}

QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

QString ToQString(const char* text, int count) {
  if (!text) return {};
  if (count < 0) count = static_cast<int>(std::strlen(text));
  return QString::fromUtf8(text, count);
}

Font* DcFont(const DeviceContext& dc) {
  Font* font = FindFont(dc.font);
  // A DC whose font handle is null or no longer live draws with the system font; the DC itself is
  // not changed.
  if (!font) font = FindFont(GetStockObject(SYSTEM_FONT));
  return font;
}

int QtFlags(UINT format) {
  int flags = 0;
  // Centre wins when both DT_CENTER and DT_RIGHT are set, as DT_VCENTER wins over DT_BOTTOM below.
  flags |= (format & DT_CENTER) ? Qt::AlignHCenter : (format & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
  // Vertical alignment counts only for a single line, and word breaking only without
  // DT_SINGLELINE.
  if (format & DT_SINGLELINE) {
    flags |= Qt::TextSingleLine;
    flags |= (format & DT_VCENTER) ? Qt::AlignVCenter : (format & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
  } else {
    flags |= Qt::AlignTop;
    if (format & DT_WORDBREAK) flags |= Qt::TextWordWrap;
  }
  if (format & DT_EXPANDTABS) flags |= Qt::TextExpandTabs;
  // Unless DT_NOPREFIX is given, an ampersand marks the next letter: "&File" is drawn as File with
  // the F underlined.
  if (!(format & DT_NOPREFIX)) flags |= Qt::TextShowMnemonic;
  return flags;
}

// Paints on a surface with `paint(QPainter&)`, touching rows [top, bottom) only. 32-bit
// surfaces are painted in place and keep the fourth byte of their pixels (a bitmap's fourth byte
// is picture data; window surfaces are opaque anyway). 24- and 16-bit surfaces are painted
// through a 32-bit copy of those rows, as the toolkit's text drawing on those formats is not
// reliable.
template <class Paint>
void PaintOnSurface(const Surface& s, int top, int bottom, Paint&& paint) {
  // Callers may pass rows outside the surface: -5 to 11 becomes 0 to 11, and a range wholly
  // outside ends here.
  top = std::max(top, 0);
  bottom = std::min(bottom, s.height);
  if (top >= bottom) return;
  const int rows = bottom - top;
  if (s.bitsPerPixel == 32) {
    // One saved byte per pixel of the touched rows, because painting on Format_RGB32 overwrites
    // the fourth byte.
    std::vector<BYTE> alpha(static_cast<std::size_t>(rows) * s.width);
    for (int y = 0; y < rows; ++y) {
      const BYTE* row = s.bits + static_cast<std::ptrdiff_t>(top + y) * s.stride;
      for (int x = 0; x < s.width; ++x) alpha[static_cast<std::size_t>(y) * s.width + x] = row[4 * x + 3];
    }
    {
      // The image wraps the surface's own memory, so the painter writes straight into it. The
      // inner block ends the painter before the fourth bytes are put back.
      QImage image(s.bits, s.width, s.height, s.stride, QImage::Format_RGB32);
      QPainter painter(&image);
      // Keeps painting within the rows whose fourth bytes were saved. A `paint` that sets its own
      // clip must intersect with this one, as DrawText does, and not replace it.
      painter.setClipRect(0, top, s.width, rows);
      paint(painter);
    }
    for (int y = 0; y < rows; ++y) {
      BYTE* row = s.bits + static_cast<std::ptrdiff_t>(top + y) * s.stride;
      for (int x = 0; x < s.width; ++x) row[4 * x + 3] = alpha[static_cast<std::size_t>(y) * s.width + x];
    }
    return;
  }
  QImage image(s.width, rows, QImage::Format_RGB32);
  const Surface copy{image.bits(), s.width, rows, static_cast<int>(image.bytesPerLine()), 32};
  CopyBlock(s, 0, top, copy, 0, 0, s.width, rows, false);
  {
    QPainter painter(&image);
    // `paint` works in surface coordinates while the copy starts at `top`: with top = 20, surface
    // row 20 lands on image row 0.
    painter.translate(0, -top);
    paint(painter);
  }
  CopyBlock(copy, 0, 0, s, 0, top, s.width, rows, false);
}

}  // namespace

HFONT CreateFont(int height, int width, int escapement, int /*orientation*/, int weight, DWORD italic, DWORD underline,
                 DWORD strikeOut, DWORD /*charSet*/, DWORD /*outPrecision*/, DWORD /*clipPrecision*/, DWORD quality,
                 DWORD /*pitchAndFamily*/, LPCSTR faceName) {
  Font font;
  font.height = height;
  // A negative width is stored as 0, which ToQFont takes as no stretching. The height keeps its
  // sign, as that chooses between em and cell height.
  font.width = std::max(0, width);
  font.escapement = escapement;
  font.weight = weight;
  font.italic = italic != 0;
  font.underline = underline != 0;
  font.strikeOut = strikeOut != 0;
  font.quality = quality;
  font.face = faceName ? faceName : "";
  GetStockObject(SYSTEM_FONT);  // the stock objects come first
  return AddObject(Object{std::move(font)});
}

BOOL TextOut(HDC handle, int x, int y, LPCSTR text, int count) {
  DeviceContext* dc = FindDC(handle);
  if (!dc || (!text && count > 0) || count < 0) return FALSE;
  const Surface s = SurfaceOf(*dc);
  // Dropped drawing counts as success and comes before the toolkit test, so it works without an
  // application object.
  if (!s || count == 0) return TRUE;  // nowhere to draw: dropped
  if (!ToolkitReady()) return FALSE;
  Font* f = DcFont(*dc);
  if (!f) return FALSE;
  const QFont font = ToQFont(*f);
  const QString string = ToQString(text, count);
  const QFontMetrics metrics(font);
  const bool rotated = f->escapement != 0;
  // Unrotated text lies within one line height below y. Rotated text can reach rows above or below
  // that, so the whole surface height is allowed.
  const int top = rotated ? 0 : y;
  const int bottom = rotated ? s.height : y + metrics.height();
  PaintOnSurface(s, top, bottom, [&](QPainter& painter) {
    painter.setFont(font);
    painter.translate(x, y);
    // Escapement is in tenths of a degree counterclockwise, while QPainter turns clockwise: 900
    // becomes -90 and the text runs upward. Translating first makes (x, y) the pivot.
    if (rotated) painter.rotate(-f->escapement / 10.0);
    if (dc->bkMode == OPAQUE) {
      painter.fillRect(QRect(0, 0, metrics.horizontalAdvance(string), metrics.height()), ToQColor(dc->bkColor));
    }
    painter.setPen(ToQColor(dc->textColor));
    // drawText takes the baseline, but y is the top of the cell, so the ascent is added.
    painter.drawText(QPoint(0, metrics.ascent()), string);
  });
  NotifyDrawn(*dc);
  return TRUE;
}

int DrawText(HDC handle, LPCSTR text, int count, RECT* rect, UINT format) {
  DeviceContext* dc = FindDC(handle);
  if (!dc || !rect || !text) return 0;
  const bool measureOnly = (format & DT_CALCRECT) != 0;
  const Surface s = SurfaceOf(*dc);
  // DT_CALCRECT needs only the font, so it goes on without a surface.
  if (!s && !measureOnly) return 1;  // nowhere to draw: dropped
  if (!ToolkitReady()) return 0;
  Font* f = DcFont(*dc);
  if (!f) return 0;
  const QFont font = ToQFont(*f);
  const QString string = ToQString(text, count);
  const QRect box(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
  const int flags = QtFlags(format);
  const QFontMetrics metrics(font);
  if (measureOnly) {
    // Unless words are broken, the box is 1 << 20 wide, so the rectangle's width does not limit
    // the measurement. The height is never limited.
    const QRect wrapBox(rect->left, rect->top, (format & DT_WORDBREAK) ? std::max(1, box.width()) : 1 << 20, 1 << 20);
    const QRect bound = metrics.boundingRect(
        wrapBox, flags & ~(Qt::AlignHCenter | Qt::AlignRight | Qt::AlignVCenter | Qt::AlignBottom), string);
    const bool single = (format & DT_SINGLELINE) != 0;
    rect->right = rect->left + (single ? metrics.horizontalAdvance(string) : bound.width());
    // Only right and bottom are changed. Empty text still measures one line high.
    rect->bottom = rect->top + (single ? metrics.height() : std::max(bound.height(), metrics.height()));
    return rect->bottom - rect->top;
  }
  const bool clip = !(format & DT_NOCLIP);
  const QRect drawn = metrics.boundingRect(box, flags, string);
  const QRect touched = clip ? drawn.intersected(box) : drawn;
  // QRect::bottom() is the last row inside, so 1 is added for the exclusive end: top 10 and height
  // 16 give bottom() 25 and an end of 26. An empty intersection gives 0 to 0, and nothing is
  // painted.
  PaintOnSurface(s, touched.top(), touched.bottom() + 1, [&](QPainter& painter) {
    painter.setFont(font);
    if (clip) painter.setClipRect(box, Qt::IntersectClip);
    if (dc->bkMode == OPAQUE) painter.fillRect(drawn, ToQColor(dc->bkColor));
    painter.setPen(ToQColor(dc->textColor));
    painter.drawText(box, flags, string);
  });
  NotifyDrawn(*dc);
  // For these alignments the answer runs from the rectangle's top to the end of the text: top 10
  // with text on rows 20 to 35 gives 35 + 1 - 10 = 26, not the text height of 16.
  if (format & (DT_VCENTER | DT_BOTTOM)) return drawn.bottom() + 1 - rect->top;
  return drawn.height();
}

BOOL GetTextExtentPoint32(HDC handle, LPCSTR text, int count, SIZE* size) {
  DeviceContext* dc = FindDC(handle);
  if (!dc || !size || (!text && count > 0) || count < 0 || !ToolkitReady()) return FALSE;
  Font* f = DcFont(*dc);
  if (!f) return FALSE;
  // Uses the same font path as TextOut, so cx equals the width of its opaque background. The
  // escapement is not applied: the size is that of unrotated text.
  const QFontMetrics metrics(ToQFont(*f));
  size->cx = metrics.horizontalAdvance(ToQString(text, count));
  size->cy = metrics.height();
  return TRUE;
}
