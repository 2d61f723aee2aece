// The capture-window service: a child window that stands for one capture driver connection and
// is driven by WM_CAP_* messages, in the shape of the classic capture-window API.
//
// capCreateCaptureWindowA makes the window (hidden unless WS_VISIBLE is given). Its procedure
// answers:
//   WM_CAP_DRIVER_CONNECT      wParam = driver index (see driver_source.h): TRUE when connected.
//                              A window that is already connected is disconnected first.
//                              It returns once the driver connected or failed, as the program
//                              reads the format right after it. A driver whose connect may
//                              wait (a network camera: CaptureDriver::ConnectMayWait) connects
//                              on a thread of its own meanwhile, while this thread runs the
//                              event loop: windows repaint and timers tick, user input waits,
//                              and closing the top-level window cancels the connect instead.
//                              After 300 ms a progress dialog, window-modal over the capture
//                              window's top-level window, says "Connecting to NAME..." and
//                              offers Cancel (CaptureDriver::CancelConnect: FALSE soon, the
//                              driver says "cancelled"). During that wait the window answers
//                              every other message FALSE or 0 at once; a second connect or a
//                              disconnect on it, or its destruction, gives the connect up and
//                              waits for the thread to end, and the wait answers FALSE. A
//                              connect on any window while one waits answers FALSE at once.
//                              With no toolkit of windows (--measure) every connect blocks.
//   WM_CAP_DRIVER_DISCONNECT   TRUE when a driver was connected.
//   WM_CAP_SET_CALLBACK_FRAME  lParam = CAPVIDEOCALLBACK, or 0 to remove it. TRUE.
//   WM_CAP_SET_PREVIEW         wParam = TRUE/FALSE. Preview is not drawn: frames arrive only
//                              when grabbed. TRUE when connected.
//   WM_CAP_GET_VIDEOFORMAT     wParam 0 and lParam 0: the size of the format block (header
//                              plus colour table). Otherwise copies min(wParam, size) bytes to
//                              lParam and returns the bytes copied. 0 when not connected or the
//                              format cannot be read.
//   WM_CAP_GRAB_FRAME_NOSTOP   grabs the newest frame the driver already has; the frame callback
//                              runs inside this message with a VIDEOHDR whose lpData points at
//                              one whole frame. TRUE when a frame was grabbed. It never waits
//                              for the device: when no new frame has come since the last grab
//                              it returns FALSE at once without calling back, so the buffer
//                              keeps the last frame (the picture stays) and nothing is counted
//                              as shown; the next grab tries again.
//   WM_CAP_DLG_VIDEOFORMAT,
//   WM_CAP_DLG_VIDEOSOURCE     the driver's own dialogs, modal over the capture window's
//                              top-level window. TRUE when accepted.
//   WM_DESTROY, WM_NCDESTROY   disconnect a driver that is still connected.
//
// A frame callback only ever sees frames of the format the program last read: the service
// remembers the format block it last copied out whole through WM_CAP_GET_VIDEOFORMAT and drops
// frames (no callback, the grab answers FALSE) while the driver's format differs, until the
// program reads the format again. Frames shorter than that format's image are dropped too.
#pragma once

#include "platform/base/win_types.h"

#include <cstdint>
#include <functional>
#include <string>

struct VIDEOHDR {
  LPBYTE lpData;         // the frame's pixels, laid out as the current format describes
  DWORD dwBufferLength;  // bytes at lpData
  DWORD dwBytesUsed;     // bytes of frame data at lpData
  DWORD dwTimeCaptured;  // milliseconds since the driver was connected
  DWORD_PTR dwUser;
  DWORD dwFlags;  // VHDR_*
  DWORD_PTR dwReserved[4];
};
using LPVIDEOHDR = VIDEOHDR*;

inline constexpr DWORD VHDR_DONE = 0x00000001;
inline constexpr DWORD VHDR_KEYFRAME = 0x00000008;

// The frame callback: called synchronously inside WM_CAP_GRAB_FRAME_NOSTOP.
using CAPVIDEOCALLBACK = LRESULT (*)(HWND, VIDEOHDR*);

inline constexpr UINT WM_CAP_START = WM_USER;
inline constexpr UINT WM_CAP_SET_CALLBACK_FRAME = WM_CAP_START + 5;  // 0x405
inline constexpr UINT WM_CAP_DRIVER_CONNECT = WM_CAP_START + 10;     // 0x40A
inline constexpr UINT WM_CAP_DRIVER_DISCONNECT = WM_CAP_START + 11;  // 0x40B
inline constexpr UINT WM_CAP_DLG_VIDEOFORMAT = WM_CAP_START + 41;    // 0x429
inline constexpr UINT WM_CAP_DLG_VIDEOSOURCE = WM_CAP_START + 42;    // 0x42A
inline constexpr UINT WM_CAP_GET_VIDEOFORMAT = WM_CAP_START + 44;    // 0x42C
inline constexpr UINT WM_CAP_SET_PREVIEW = WM_CAP_START + 50;        // 0x432
inline constexpr UINT WM_CAP_GRAB_FRAME_NOSTOP = WM_CAP_START + 61;  // 0x43D

static_assert(WM_CAP_SET_CALLBACK_FRAME == 0x405 && WM_CAP_DRIVER_CONNECT == 0x40A &&
              WM_CAP_DRIVER_DISCONNECT == 0x40B && WM_CAP_DLG_VIDEOFORMAT == 0x429 && WM_CAP_DLG_VIDEOSOURCE == 0x42A &&
              WM_CAP_GET_VIDEOFORMAT == 0x42C && WM_CAP_SET_PREVIEW == 0x432 && WM_CAP_GRAB_FRAME_NOSTOP == 0x43D);

// Creates a capture window (a child of `parent` when given) with child id `id`. Null on failure.
HWND capCreateCaptureWindowA(LPCSTR windowName, DWORD style, int x, int y, int width, int height, HWND parent, int id);

namespace cameras::statistics {
struct DeviceStatistics;
}

namespace platform::capture {

class CaptureDriver;

// The first connected capture window's driver and the number of its connection (each connect
// gets a new one, so that a driver made later at the same address is not taken for it); null
// when none is connected.
CaptureDriver* ConnectedCaptureDriver(std::uint64_t* connection = nullptr);
// Grabs through the same capture window, as WM_CAP_GRAB_FRAME_NOSTOP does: its frame callback
// gets the frame, and `also` (when given) sees it first. FALSE when none is connected or no new
// frame has come.
BOOL GrabCaptureFrame(const std::function<void(const BYTE* pixels, DWORD bytes)>& also = {});

// True while a WM_CAP_DRIVER_CONNECT waits for its driver (it runs the event loop meanwhile).
bool CaptureConnectPending();
// True when the latest WM_CAP_DRIVER_CONNECT failed because the user cancelled it.
bool CaptureConnectCancelled();

// Writes the frame capture window `hwnd` delivered to its callback last into `out` (room for
// `bytes`) again, from its driver's memory (CaptureDriver::CopyLastFrame), laid out as the format
// the program read last describes. False when the driver does not keep frames, can no longer
// give that one or has another format now. With `out` null only says whether it could.
bool CopyLastCaptureFrame(HWND hwnd, BYTE* out, std::size_t bytes);

// The figures of the first connected capture window's driver; false when none is connected.
bool CaptureStatistics(cameras::statistics::DeviceStatistics* out);
// The same driver's frame log as CSV text; false when there is no device or it keeps none.
bool CaptureFrameLog(std::string* csv);
// Starts the same driver's statistics again.
void ResetCaptureStatistics();

}  // namespace platform::capture
