// CCaptureWnd: the program's connection to the first capture driver.
//
// The object owns a hidden capture window (see platform/capture/capture_window.h), subclassed
// into it, and one frame buffer: a locked movable memory block holding the driver's video format
// block followed by the latest frame's pixels, i.e. a packed frame. Frames are grabbed on demand,
// at most one per 20 ms, and copied once from the driver's frame into the buffer by the frame
// callback, which runs inside the grab request.
//
// A caller that needs only what a frame turns into (the picture, in Viewer mode) can take a new
// frame straight from the driver's memory instead (GetFrameInto): then the buffer is not written
// in that grab and is filled by the driver, which can give the frame again until its next grab,
// when the buffer is next read through GetFrame, GetFrameInto or the dialogs. Code that reads
// m_pBuffer directly calls FillBuffer first.
//
// Frame sizes: a frame's image is taken as its rows padded to 4 bytes times the number of rows
// (what the drivers deliver). For every format whose rows need no padding this is exactly
// biBitCount x biHeight x biWidth / 8; for the rest it is the larger, true size, so the buffer
// always holds one whole frame and no copy ever reads or writes past either block.
#pragma once

#include "platform/base/win_types.h"
#include "platform/capture/capture_window.h"
#include "platform/framework/framework.h"

#include <functional>

class CCaptureWnd : public CWnd {
 public:
  CCaptureWnd();
  ~CCaptureWnd() override;

  // Creates the capture window at (x, y) in `parent` (may be null), connects driver 0, installs
  // the frame callback, turns preview off and reads the format into a new buffer. TRUE when
  // connected with a buffer; on FALSE no window is left.
  virtual BOOL Create(int x, int y, CWnd* parent);

  // Re-reads the video format: resizes the capture window to the frame and makes the buffer
  // larger when the new format needs more room. The buffer never shrinks; an unreadable format
  // leaves no buffer.
  void RefreshFormat();

  // The capture window's frame callback: hands the frame to the active instance.
  static LRESULT FrameCallback(HWND hwnd, VIDEOHDR* header);

  // Copies one frame into the buffer after the format block. Does nothing unless called from
  // FrameCallback.
  void OnFrame(LPBYTE data);

  // The buffer as a packed frame, with a new frame grabbed first when the last one is more than
  // 20 ms old; null without a buffer.
  LPBITMAPINFOHEADER GetFrame();

  // Gets a new frame straight from the driver's memory: the format block that describes it (the
  // buffer's) and its pixels. TRUE when it took the frame; FALSE leaves the frame to the buffer.
  using FrameConsumer = std::function<BOOL(const BITMAPINFOHEADER* format, const BYTE* pixels)>;
  // As GetFrame, except that a new frame whose driver can give it again until its next grab goes
  // to `consumer` first. When the consumer takes it, `*taken` is set, the buffer is left to be
  // filled when it is next read, and the result is null; otherwise the result is GetFrame's.
  LPBITMAPINFOHEADER GetFrameInto(const FrameConsumer& consumer, bool* taken);

  // Brings the buffer up to date after a frame was taken straight from the driver: the driver
  // writes that frame into it again. Nothing to do otherwise. When the driver can no longer give
  // that frame the buffer keeps the frame before it.
  void FillBuffer();

  // (width, height) from the buffer's header; (0, 0) without a buffer.
  SIZE GetFrameSize() const;

  // The driver's format and source dialogs; the dialog message's result, or 0.
  LRESULT ShowFormatDialog();
  LRESULT ShowSourceDialog();

  BYTE* m_pBuffer;        // locked movable block: format block, then pixels; or null
  DWORD m_lastFrameTime;  // timeGetTime() of the last frame
  DWORD m_formatSize;     // bytes of the format block; the pixels start here

 protected:
  void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  LRESULT ShowDialog(UINT message);
  void FreeBuffer();
  // The bytes of a frame the buffer holds: the header's image, as far as the block reaches.
  std::size_t CopyableBytes() const;

  const FrameConsumer* m_consumer = nullptr;  // set for the grab of GetFrameInto
  bool m_taken = false;                       // the consumer took that grab's frame
  bool m_behind = false;                      // the buffer lacks the frame the consumer took
  DWORD m_deliveredBytes = 0;                 // the bytes of the frame delivered last
};

// The one connected instance, which the frame callback delivers to; null when none.
extern CCaptureWnd* g_pActiveCapture;
// True only while FrameCallback runs.
extern bool g_bInFrameCallback;
