#include "capture/capture_wnd.h"

#include "platform/base/dib_layout.h"
#include "platform/gdi/global_memory.h"
#include "platform/time/time_service.h"
#include "platform/window/window_service.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

CCaptureWnd* g_pActiveCapture = nullptr;
bool g_bInFrameCallback = false;

namespace {

constexpr DWORD kSpareBytes = 256;     // beyond the frame, never counted as capacity
constexpr DWORD kGrabIntervalMs = 20;  // at most one grab per this many milliseconds
constexpr int kInitialWidth = 160;
constexpr int kInitialHeight = 120;
constexpr int kChildId = 0xFFFF;

// The bytes of the frame a header describes, DibImageBytes (rows padded to 4 bytes, times the
// rows), equal biBitCount x biHeight x biWidth / 8 whenever the rows need no padding.
using platform::base::DibImageBytes;
using platform::base::ReadDibHeader;

SIZE_T BlockSize(const BYTE* pointer) { return GlobalSize(GlobalHandle(pointer)); }

}  // namespace

BEGIN_MESSAGE_MAP(CCaptureWnd, CWnd)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CCaptureWnd::CCaptureWnd() : m_pBuffer(nullptr), m_lastFrameTime(0), m_formatSize(0) {}

CCaptureWnd::~CCaptureWnd() {
  // Destroy a window that is still there while this is still a CCaptureWnd, so that OnDestroy
  // disconnects the driver and no pointer to this object stays behind.
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
  if (g_pActiveCapture == this) g_pActiveCapture = nullptr;
  FreeBuffer();
}

void CCaptureWnd::FreeBuffer() {
  m_behind = false;
  if (!m_pBuffer) return;
  HGLOBAL block = GlobalHandle(m_pBuffer);
  GlobalUnlock(block);
  GlobalFree(block);
  m_pBuffer = nullptr;
}

BOOL CCaptureWnd::Create(int x, int y, CWnd* parent) {
  if (g_pActiveCapture || m_hWnd) return FALSE;
  HWND hwnd = capCreateCaptureWindowA("AviCap_Tavrel_lite", WS_CHILD | WS_CLIPSIBLINGS, x, y, kInitialWidth,
                                      kInitialHeight, parent ? parent->GetSafeHwnd() : nullptr, kChildId);
  if (!hwnd) return FALSE;

  bool ok = ::IsWindow(hwnd) && ::SendMessage(hwnd, WM_CAP_DRIVER_CONNECT, 0, 0) != 0;
  ok = ok && ::IsWindow(hwnd) &&
       ::SendMessage(hwnd, WM_CAP_SET_CALLBACK_FRAME, 0, reinterpret_cast<LPARAM>(&CCaptureWnd::FrameCallback)) != 0;
  ok = ok && ::IsWindow(hwnd) && ::SendMessage(hwnd, WM_CAP_SET_PREVIEW, FALSE, 0) != 0;
  ok = ok && SubclassWindow(hwnd);
  if (ok) {
    RefreshFormat();
    if (m_pBuffer) {
      g_pActiveCapture = this;
      return TRUE;
    }
  }
  if (m_hWnd) {
    DestroyWindow();
  } else if (::IsWindow(hwnd)) {
    ::DestroyWindow(hwnd);
  }
  return FALSE;
}

void CCaptureWnd::RefreshFormat() {
  FillBuffer();
  const LRESULT size = ::IsWindow(m_hWnd) ? ::SendMessage(m_hWnd, WM_CAP_GET_VIDEOFORMAT, 0, 0) : 0;
  m_formatSize = size > 0 && size <= 0xFFFFFFFF ? static_cast<DWORD>(size) : 0;
  // A block too small for a bitmap header can not describe a frame: treated as no format.
  if (m_formatSize < sizeof(BITMAPINFOHEADER)) {
    FreeBuffer();
    m_formatSize = 0;
    return;
  }

  const std::uint64_t capacity = m_pBuffer ? DibImageBytes(ReadDibHeader(m_pBuffer)) + m_formatSize : 0;

  std::vector<BYTE> scratch(m_formatSize, 0);
  const DWORD headerSize = sizeof(BITMAPINFOHEADER);
  std::memcpy(scratch.data(), &headerSize, sizeof headerSize);

  const LRESULT fetched =
      ::IsWindow(m_hWnd) ? ::SendMessage(m_hWnd, WM_CAP_GET_VIDEOFORMAT, static_cast<WPARAM>(m_formatSize & 0xFFFF),
                                         reinterpret_cast<LPARAM>(scratch.data()))
                         : 0;
  const BITMAPINFOHEADER format = ReadDibHeader(scratch.data());
  const std::uint64_t needed = m_formatSize + DibImageBytes(format);
  if (fetched == 0 || needed > 0xFFFFFFFFULL - kSpareBytes) {
    FreeBuffer();
    m_formatSize = 0;
    return;
  }

  ::SetWindowPos(m_hWnd, nullptr, 0, 0, format.biWidth, format.biHeight, SWP_NOZORDER | SWP_NOMOVE);

  // Besides the capacity rule, a block that can not hold the new format block plus the frame
  // (a format block that grew while the image did not) is replaced as well.
  const bool blockTooSmall = m_pBuffer && needed > BlockSize(m_pBuffer);
  if (needed > capacity || blockTooSmall) {
    FreeBuffer();
    if (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(needed) + kSpareBytes)) {
      m_pBuffer = static_cast<BYTE*>(GlobalLock(block));
      if (!m_pBuffer) GlobalFree(block);
    }
  }
  if (m_pBuffer) std::memcpy(m_pBuffer, scratch.data(), m_formatSize);
}

LRESULT CCaptureWnd::FrameCallback(HWND hwnd, VIDEOHDR* header) {
  // Only the active instance's own capture window delivers into its buffer.
  if (!g_pActiveCapture || hwnd != g_pActiveCapture->m_hWnd) return 0;
  g_bInFrameCallback = true;
  g_pActiveCapture->m_deliveredBytes = header ? header->dwBytesUsed : 0;
  g_pActiveCapture->OnFrame(header ? header->lpData : nullptr);
  g_bInFrameCallback = false;
  return 0;
}

std::size_t CCaptureWnd::CopyableBytes() const {
  const SIZE_T block = BlockSize(m_pBuffer);
  if (block < m_formatSize) return 0;
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(DibImageBytes(ReadDibHeader(m_pBuffer)), block - m_formatSize));
}

void CCaptureWnd::OnFrame(LPBYTE data) {
  if (!g_bInFrameCallback || !m_pBuffer || !data) return;
  if (BlockSize(m_pBuffer) < m_formatSize) return;
  // Taken straight from the driver only when the driver can give this frame, whole, again later
  // for the buffer to be filled from.
  const bool kept = m_consumer != nullptr && platform::capture::CopyLastCaptureFrame(m_hWnd, nullptr, 0) &&
                    DibImageBytes(ReadDibHeader(m_pBuffer)) <= m_deliveredBytes;
  if (kept && (*m_consumer)(reinterpret_cast<const BITMAPINFOHEADER*>(m_pBuffer), data)) {
    m_taken = true;
    m_behind = true;
  } else {
    std::memcpy(m_pBuffer + m_formatSize, data, CopyableBytes());
    m_behind = false;
  }
  m_lastFrameTime = timeGetTime();
  if (::IsWindowVisible(m_hWnd)) ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CCaptureWnd::FillBuffer() {
  if (!m_behind) return;
  m_behind = false;
  if (!m_pBuffer || !::IsWindow(m_hWnd)) return;
  // The frame was taken only when the buffer's header asked no more than the driver delivered.
  if (DibImageBytes(ReadDibHeader(m_pBuffer)) <= m_deliveredBytes) {
    platform::capture::CopyLastCaptureFrame(m_hWnd, m_pBuffer + m_formatSize, CopyableBytes());
  }
}

LPBITMAPINFOHEADER CCaptureWnd::GetFrame() {
  bool taken = false;
  return GetFrameInto({}, &taken);
}

LPBITMAPINFOHEADER CCaptureWnd::GetFrameInto(const FrameConsumer& consumer, bool* taken) {
  *taken = false;
  if (!m_pBuffer) return nullptr;
  if (timeGetTime() - m_lastFrameTime > kGrabIntervalMs && ::IsWindow(m_hWnd)) {
    m_consumer = consumer ? &consumer : nullptr;
    m_taken = false;
    ::SendMessage(m_hWnd, WM_CAP_GRAB_FRAME_NOSTOP, 0, 0);
    m_consumer = nullptr;
    *taken = m_taken;
  }
  if (*taken) return nullptr;
  FillBuffer();
  return reinterpret_cast<LPBITMAPINFOHEADER>(m_pBuffer);
}

SIZE CCaptureWnd::GetFrameSize() const {
  SIZE size;
  if (m_pBuffer) {
    const BITMAPINFOHEADER h = ReadDibHeader(m_pBuffer);
    size.cx = h.biWidth;
    size.cy = h.biHeight;
  }
  return size;
}

LRESULT CCaptureWnd::ShowFormatDialog() { return ShowDialog(WM_CAP_DLG_VIDEOFORMAT); }

LRESULT CCaptureWnd::ShowSourceDialog() { return ShowDialog(WM_CAP_DLG_VIDEOSOURCE); }

LRESULT CCaptureWnd::ShowDialog(UINT message) {
  if (!m_hWnd) return 0;
  if (!::IsWindow(m_hWnd)) {
    RefreshFormat();
    return 0;
  }
  FillBuffer();  // the frame as it was, before the dialog may change the format
  const LRESULT result = ::SendMessage(m_hWnd, message, 0, 0);
  RefreshFormat();  // the user may have changed size or depth
  return result;
}

void CCaptureWnd::OnDestroy() {
  if (g_pActiveCapture) {
    if (::IsWindow(m_hWnd)) ::SendMessage(m_hWnd, WM_CAP_SET_CALLBACK_FRAME, 0, 0);
    if (::IsWindow(m_hWnd)) ::SendMessage(m_hWnd, WM_CAP_DRIVER_DISCONNECT, 0, 0);
  }
  CWnd::OnDestroy();
  g_pActiveCapture = nullptr;
}
