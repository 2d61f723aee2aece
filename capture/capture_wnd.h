// CCaptureWnd: the program's connection to the first capture driver.
//
// The object owns a hidden capture window (see platform/capture/capture_window.h), subclassed
// into it, and one frame buffer: a locked movable memory block holding the driver's video format
// block followed by the latest frame's pixels, i.e. a packed frame. Frames are grabbed on demand,
// at most one per 20 ms, and copied once from the driver's frame into the buffer by the frame
// callback, which runs inside the grab request.
//
// Frame sizes: a frame's image is taken as its rows padded to 4 bytes times the number of rows
// (what the drivers deliver). For every format whose rows need no padding this is exactly
// biBitCount x biHeight x biWidth / 8; for the rest it is the larger, true size, so the buffer
// always holds one whole frame and no copy ever reads or writes past either block.
#pragma once

#include "platform/base/win_types.h"
#include "platform/capture/capture_window.h"
#include "platform/framework/framework.h"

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
};

// The one connected instance, which the frame callback delivers to; null when none.
extern CCaptureWnd* g_pActiveCapture;
// True only while FrameCallback runs.
extern bool g_bInFrameCallback;
