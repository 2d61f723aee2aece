#include "platform/capture/capture_window.h"

#include "platform/base/diagnostics.h"
#include "platform/base/dib_layout.h"
#include "platform/capture/capture_driver.h"
#include "platform/capture/capture_testing.h"
#include "platform/capture/driver_source.h"
#include "platform/capture/picture_panel.h"
#include "platform/capture/statistics_window.h"
#include "platform/time/time_service.h"
#include "platform/window/qt_bridge.h"
#include "platform/window/window_service.h"

#include <QWidget>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr char kClassName[] = "TavrelCaptureWindow";
constexpr std::uint64_t kMaxImageBytes = 1ULL << 30;      // far above any real frame
constexpr std::size_t kMaxFormatBytes = 0xFFFF;           // WM_CAP_GET_VIDEOFORMAT passes the size in 16 bits
constexpr UINT kLastCaptureMessage = WM_CAP_START + 100;  // the capture window's messages end here

// A format block the program can use: an uncompressed DIB header (plus colour table).
bool UsableFormat(const std::vector<BYTE>& block) {
  if (block.size() < sizeof(BITMAPINFOHEADER) || block.size() > kMaxFormatBytes) return false;
  const BITMAPINFOHEADER h = platform::base::ReadDibHeader(block.data());
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > block.size()) return false;
  if (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS) return false;
  switch (h.biBitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      break;
    default:
      return false;
  }
  // DibImageBytes is 0 for a header that describes no image (no width, height or depth).
  const std::uint64_t bytes = platform::base::DibImageBytes(h);
  return bytes > 0 && bytes <= kMaxImageBytes;
}

// The widget a driver dialog is parented to: the capture window's top-level window.
QWidget* DialogOwner(HWND hwnd) {
  HWND top = hwnd;
  while (HWND parent = GetParent(top)) top = parent;
  QWidget* owner = platform::window::WidgetForWindow(top);
  if (!owner) owner = platform::window::ActiveModalParent();
  return owner ? owner->window() : nullptr;
}

// Who else sees the frame of the grab under way (GrabCaptureFrame), or null.
const platform::capture::FrameSink*& AlsoSink() {
  static const platform::capture::FrameSink* sink = nullptr;
  return sink;
}

platform::capture::DriverSource*& Source() {
  static platform::capture::DriverSource* source = nullptr;
  return source;
}

// One capture window's connection.
class Session {
 public:
  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() {
    Disconnect();
    m_retired.clear();
  }

  platform::capture::CaptureDriver* Driver() const { return m_driver.get(); }
  std::uint64_t Connection() const { return m_connection; }

  LRESULT Handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool* handled) {
    *handled = true;
    switch (message) {
      case WM_CAP_DRIVER_CONNECT:
        return Connect(static_cast<int>(wParam));
      case WM_CAP_DRIVER_DISCONNECT:
        return Disconnect();
      case WM_CAP_SET_CALLBACK_FRAME:
        m_callback = reinterpret_cast<CAPVIDEOCALLBACK>(lParam);
        return TRUE;
      case WM_CAP_SET_PREVIEW:  // frames come from grabs only: there is no preview to switch
        return m_driver ? TRUE : FALSE;
      case WM_CAP_GET_VIDEOFORMAT:
        return GetFormat(wParam, lParam);
      case WM_CAP_GRAB_FRAME_NOSTOP:
        return Grab(hwnd);
      case WM_CAP_DLG_VIDEOFORMAT:
      case WM_CAP_DLG_VIDEOSOURCE:
        return Dialog(hwnd, message == WM_CAP_DLG_VIDEOFORMAT);
      default:
        *handled = false;
        return 0;
    }
  }

  LRESULT Disconnect() {
    m_readFormat.clear();
    if (!m_driver) return FALSE;
    if (m_source != nullptr) m_source->ConnectionChanged(m_index, false);
    m_source = nullptr;
    if (m_busy > 0) {
      // A grab or dialog of this driver is still on the stack: end the connection for the
      // program now, close the driver once that call has returned.
      m_retired.push_back(std::move(m_driver));
    } else {
      m_driver->Disconnect();
      m_driver.reset();
    }
    return TRUE;
  }

 private:
  // Marks the driver as in use for the duration of a call into it.
  class BusyScope {
   public:
    explicit BusyScope(Session& s) : m_s(s) { ++m_s.m_busy; }
    ~BusyScope() {
      if (--m_s.m_busy == 0) {
        for (auto& d : m_s.m_retired) d->Disconnect();
        m_s.m_retired.clear();
      }
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

   private:
    Session& m_s;
  };

  LRESULT Connect(int index) {
    Disconnect();
    platform::capture::DriverSource* source = Source();
    std::unique_ptr<platform::capture::CaptureDriver> driver = source ? source->CreateDriver(index) : nullptr;
    // Connection failures repeat whenever the program retries: each is said once per process.
    if (!driver) {
      const std::string line = "no capture driver " + std::to_string(index);
      platform::base::ReportOnce(line, line);
      return FALSE;
    }
    if (!driver->Connect()) {
      source->ConnectionChanged(index, false);
      const std::string line = "capture driver \"" + driver->Name() + "\" could not be opened";
      platform::base::ReportOnce(line, line);
      return FALSE;
    }
    source->ConnectionChanged(index, true);
    m_source = source;
    m_index = index;
    m_driver = std::move(driver);
    static std::uint64_t connections = 0;
    m_connection = ++connections;
    m_connectTime = timeGetTime();
    m_reportedShort = m_reportedUnreadable = false;
    return TRUE;
  }

  LRESULT GetFormat(WPARAM wParam, LPARAM lParam) {
    if (!m_driver) return 0;
    std::vector<BYTE> format;
    {
      BusyScope busy(*this);
      format = m_driver ? m_driver->Format() : std::vector<BYTE>{};
    }
    if (!UsableFormat(format)) {
      if (!m_reportedUnreadable) {
        m_reportedUnreadable = true;
        platform::base::Report("the capture driver's video format can not be read");
      }
      return 0;
    }
    if (wParam == 0 && lParam == 0) return static_cast<LRESULT>(format.size());
    if (lParam == 0) return 0;
    const std::size_t n = std::min<std::size_t>(wParam, format.size());
    std::memcpy(reinterpret_cast<void*>(lParam), format.data(), n);
    if (n == format.size()) m_readFormat = std::move(format);
    return static_cast<LRESULT>(n);
  }

  LRESULT Grab(HWND hwnd) {
    if (!m_driver || m_inGrab || m_readFormat.empty()) return FALSE;
    BusyScope busy(*this);
    platform::capture::CaptureDriver* driver = m_driver.get();
    if (driver->Format() != m_readFormat) return FALSE;  // the program has not seen this format yet
    const std::uint64_t need = platform::base::DibImageBytes(platform::base::ReadDibHeader(m_readFormat.data()));
    bool delivered = false;
    m_inGrab = true;
    const bool grabbed = driver->Grab([&](const BYTE* pixels, DWORD bytes) {
      if (delivered || !pixels) return;
      if (bytes < need) {
        if (!m_reportedShort) {
          m_reportedShort = true;
          platform::base::Report("dropped a short frame (" + std::to_string(bytes) + " of " + std::to_string(need) +
                                 " bytes)");
        }
        return;
      }
      delivered = true;
      VIDEOHDR header{};
      header.lpData = const_cast<LPBYTE>(pixels);
      header.dwBufferLength = bytes;
      header.dwBytesUsed = static_cast<DWORD>(need);
      header.dwTimeCaptured = timeGetTime() - m_connectTime;
      header.dwFlags = VHDR_DONE | VHDR_KEYFRAME;
      if (const platform::capture::FrameSink* also = AlsoSink()) (*also)(pixels, bytes);
      // The Picture tab's figures come from the frame as delivered, before the program sees it.
      platform::capture::NotePictureFrame(hwnd, platform::base::ReadDibHeader(m_readFormat.data()), pixels, bytes);
      if (m_callback && m_driver.get() == driver) m_callback(hwnd, &header);
    });
    m_inGrab = false;
    return grabbed && delivered ? TRUE : FALSE;
  }

  LRESULT Dialog(HWND hwnd, bool format) {
    if (!m_driver) return FALSE;
    BusyScope busy(*this);
    platform::capture::CaptureDriver* driver = m_driver.get();
    QWidget* owner = DialogOwner(hwnd);
    const BOOL accepted = format ? driver->ShowFormatDialog(owner) : driver->ShowSourceDialog(owner);
    return accepted ? TRUE : FALSE;
  }

  std::unique_ptr<platform::capture::CaptureDriver> m_driver;
  platform::capture::DriverSource* m_source = nullptr;  // where m_driver came from
  int m_index = 0;                                      // its index there
  std::vector<std::unique_ptr<platform::capture::CaptureDriver>> m_retired;
  int m_busy = 0;
  bool m_inGrab = false;
  CAPVIDEOCALLBACK m_callback = nullptr;
  std::vector<BYTE> m_readFormat;  // the format block last copied out whole
  DWORD m_connectTime = 0;
  std::uint64_t m_connection = 0;  // which connect made m_driver
  bool m_reportedShort = false;
  bool m_reportedUnreadable = false;
};

std::map<HWND, std::shared_ptr<Session>>& Sessions() {
  static std::map<HWND, std::shared_ptr<Session>> sessions;
  return sessions;
}

bool IsCaptureMessage(UINT message) { return message >= WM_CAP_START && message <= kLastCaptureMessage; }

LRESULT CaptureWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto& sessions = Sessions();
  auto it = sessions.find(hwnd);
  if (message == WM_DESTROY || message == WM_NCDESTROY) {
    if (it != sessions.end()) {
      std::shared_ptr<Session> session = it->second;  // outlives a call into it further up the stack
      sessions.erase(it);
      session->Disconnect();
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
  }
  if (!IsCaptureMessage(message)) return DefWindowProc(hwnd, message, wParam, lParam);
  if (it == sessions.end()) it = sessions.emplace(hwnd, std::make_shared<Session>()).first;
  std::shared_ptr<Session> session = it->second;
  bool handled = false;
  const LRESULT result = session->Handle(hwnd, message, wParam, lParam, &handled);
  return handled ? result : DefWindowProc(hwnd, message, wParam, lParam);
}

bool RegisterCaptureClass() {
  static bool registered = false;
  if (registered) return true;
  WNDCLASS wc{};
  wc.lpfnWndProc = &CaptureWindowProc;
  wc.hInstance = GetModuleHandle(nullptr);
  wc.lpszClassName = kClassName;
  registered = RegisterClass(&wc) != 0;
  if (!registered) platform::base::Report("the capture window class could not be registered");
  return registered;
}

}  // namespace

HWND capCreateCaptureWindowA(LPCSTR windowName, DWORD style, int x, int y, int width, int height, HWND parent, int id) {
  // Windows destroyed without their procedure seeing WM_DESTROY leave no connection behind.
  std::erase_if(Sessions(), [](const auto& entry) { return !IsWindow(entry.first); });
  if (!RegisterCaptureClass()) return nullptr;
  // A paint of the window a capture window lives in (the view) shows the frame grabbed last:
  // its driver counts the frame's age then (the display latency).
  static const bool observing = [] {
    platform::window::SetPaintObserver([](HWND painted) {
      for (const auto& [capture, session] : Sessions()) {
        if (GetParent(capture) != painted) continue;
        if (platform::capture::CaptureDriver* driver = session->Driver()) driver->FramePainted();
      }
    });
    return true;
  }();
  (void)observing;
  HWND hwnd =
      CreateWindowEx(0, kClassName, windowName ? windowName : "", style, x, y, width, height, parent,
                     reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)), GetModuleHandle(nullptr), nullptr);
  if (hwnd) Sessions().emplace(hwnd, std::make_shared<Session>());
  return hwnd;
}

namespace platform::capture {

void SetDriverSource(DriverSource* source) { Source() = source; }

DriverSource* CurrentDriverSource() { return Source(); }

CaptureDriver* ConnectedCaptureDriver(std::uint64_t* connection) {
  for (const auto& [hwnd, session] : Sessions()) {
    CaptureDriver* driver = session->Driver();
    if (driver == nullptr || !IsWindow(hwnd)) continue;
    if (connection) *connection = session->Connection();
    return driver;
  }
  return nullptr;
}

BOOL GrabCaptureFrame(const std::function<void(const BYTE* pixels, DWORD bytes)>& also) {
  for (const auto& [hwnd, session] : Sessions()) {
    if (session->Driver() == nullptr || !IsWindow(hwnd)) continue;
    const platform::capture::FrameSink* before = AlsoSink();
    AlsoSink() = also ? &also : nullptr;
    const LRESULT grabbed = SendMessage(hwnd, WM_CAP_GRAB_FRAME_NOSTOP, 0, 0);
    AlsoSink() = before;
    return grabbed != 0 ? TRUE : FALSE;
  }
  return FALSE;
}

bool CaptureStatistics(cameras::statistics::DeviceStatistics* out) {
  for (const auto& [hwnd, session] : Sessions()) {
    CaptureDriver* driver = session->Driver();
    if (driver == nullptr || !IsWindow(hwnd)) continue;
    if (!driver->Statistics(out)) {
      *out = {};
      out->device = driver->Name();  // a driver that keeps no statistics
    }
    return true;
  }
  return false;
}

bool CaptureFrameLog(std::string* csv) {
  for (const auto& [hwnd, session] : Sessions()) {
    CaptureDriver* driver = session->Driver();
    if (driver == nullptr || !IsWindow(hwnd)) continue;
    return driver->FrameLog(csv);
  }
  return false;
}

void ResetCaptureStatistics() {
  for (const auto& [hwnd, session] : Sessions()) {
    CaptureDriver* driver = session->Driver();
    if (driver == nullptr || !IsWindow(hwnd)) continue;
    driver->ResetStatistics();
    return;
  }
}

CaptureDriver* ConnectedDriverForTesting(HWND captureWindow) {
  auto it = Sessions().find(captureWindow);
  return it == Sessions().end() ? nullptr : it->second->Driver();
}

std::size_t CaptureWindowCountForTesting() { return Sessions().size(); }

}  // namespace platform::capture
