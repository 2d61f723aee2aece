// CFrameBitmap: the document's current picture, a device-dependent bitmap in the screen's
// format. Packed frames are loaded into it (SetFromFrame), it is drawn (Draw), lent out as a
// memory DC for drawing on it (GetMemDC / ReleaseMemDC), and turned back into a packed frame
// (ToPackedFrame), and saved as a BMP file (SaveAsBmp, in bmp_file.cpp). Used from the
// user-interface thread only.
#pragma once

#include "platform/base/win_types.h"
#include "platform/gdi/gdi_objects.h"

class CFrameBitmap : public CBitmap {
 public:
  CFrameBitmap();
  ~CFrameBitmap() override;

  // Shows the packed frame `frame` (may be null). FALSE when it is null or not BI_RGB, when the
  // bitmap is lent, or when the frame could not be converted. A frame of the bitmap's size on
  // an unchanged screen depth is copied into the same bitmap; otherwise the bitmap is replaced.
  BOOL SetFromFrame(const BITMAPINFOHEADER* frame);
  // The same for a frame whose pixels are apart from its format block: `format` (a header and
  // its colour table) describes `bits`.
  BOOL SetFromPixels(const BITMAPINFOHEADER* format, const BYTE* bits);
  // A new movable, shareable global block holding the picture as a packed frame, unlocked and
  // owned by the caller; null on failure (or without a bitmap).
  HGLOBAL ToPackedFrame();
  // Copies the whole picture to (x, y) of `dc` with the raster operation `rop`.
  void Draw(CDC* dc, int x, int y, DWORD rop);
  // Lends the picture: the memory DC with the bitmap selected into it, until ReleaseMemDC.
  CDC* GetMemDC();
  void ReleaseMemDC();
  // The picture's size in pixels; (0, 0) without a bitmap.
  SIZE GetSize() const;
  // Writes the picture to a BMP file: the 14-byte BITMAPFILEHEADER, then the whole packed frame
  // from ToPackedFrame. `path` null: the user chooses the file in the save dialog, titled
  // `title` when given. TRUE when the whole file was written. FALSE without a bitmap and when the
  // dialog is cancelled (silently), and when the file can not be created, the picture can not be
  // converted or a write fails: then the user is told with a message box naming the file and the
  // reason, and a partly written file is removed, so that no truncated file is left looking like
  // a saved picture. (A file that was replaced is gone as well: opening it truncated it.)
  BOOL SaveAsBmp(const char* path = nullptr, const char* title = nullptr);

 protected:
  CDC m_memDC;                      // holds a DC while the bitmap is lent
  CBitmap* m_pOldBitmap = nullptr;  // the object displaced from m_memDC; non-null exactly while lent
};

// Converts any bitmap to a new packed frame in a movable, shareable global block (unlocked,
// owned by the caller), in the bitmap's own depth; null on failure.
HGLOBAL ToPackedFrame(HBITMAP bitmap);
