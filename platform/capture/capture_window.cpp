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

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr char kClassName[] = "TavrelCaptureWindow";
constexpr std::uint64_t kMaxImageBytes = 1ULL << 30;      // far above any real frame
constexpr std::size_t kMaxFormatBytes = 0xFFFF;           // WM_CAP_GET_VIDEOFORMAT passes the size in 16 bits
constexpr UINT kLastCaptureMessage = WM_CAP_START + 100;  // the capture window's messages end here
// How long a connect goes on in the background before the progress dialog comes up.
constexpr int kProgressDelayMs = 300;

// Connects under way (any window) and whether the latest connect was cancelled by the user.
int g_pendingConnects = 0;
bool g_lastConnectCancelled = false;

// True when a driver's connect may run on a thread of its own: a toolkit with windows, and
// this is its thread. Without one (--measure, plain tests) connects block as they always did.
bool CanConnectInBackground() {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  return app != nullptr && QThread::currentThread() == app->thread();
}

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
  // The limit of 2^30 bytes is what lets the size fit the 32-bit dwBytesUsed in Grab.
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

// Keeps a top-level window open while one of its capture windows waits for a connect (the
// program goes on with the window once the connect returns): a close asked for meanwhile
// cancels the connect instead.
class CloseDuringConnect final : public QObject {
 public:
  CloseDuringConnect(QWidget* window, std::function<void()> cancel) : m_window(window), m_cancel(std::move(cancel)) {
    if (m_window) m_window->installEventFilter(this);
  }
  ~CloseDuringConnect() override {
    if (m_window) m_window->removeEventFilter(this);
  }
  CloseDuringConnect(const CloseDuringConnect&) = delete;
  CloseDuringConnect& operator=(const CloseDuringConnect&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != m_window || event->type() != QEvent::Close) return false;
    event->ignore();
    m_cancel();
    return true;
  }

 private:
  QPointer<QWidget> m_window;
  std::function<void()> m_cancel;
};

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
    if (m_pending) {
      // A connect of this window is under way (its wait runs the event loop): a second
      // connect or a disconnect gives it up; nothing else reaches a driver meanwhile.
      switch (message) {
        case WM_CAP_DRIVER_CONNECT:
        case WM_CAP_DRIVER_DISCONNECT:
          AbandonPending();
          return FALSE;
        case WM_CAP_SET_CALLBACK_FRAME:
          m_callback = reinterpret_cast<CAPVIDEOCALLBACK>(lParam);
          return TRUE;
        default:
          if (message == WM_CAP_SET_PREVIEW || message == WM_CAP_GET_VIDEOFORMAT ||
              message == WM_CAP_GRAB_FRAME_NOSTOP || message == WM_CAP_DLG_VIDEOFORMAT ||
              message == WM_CAP_DLG_VIDEOSOURCE)
            return 0;
          *handled = false;
          return 0;
      }
    }
    switch (message) {
      case WM_CAP_DRIVER_CONNECT:
        return Connect(hwnd, static_cast<int>(wParam));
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

  // Writes the frame this window's callback got last into `out` again, from the driver (null
  // `out`: only whether it could); false when the driver can no longer give it or the format is
  // no longer the one it was delivered in.
  bool CopyLastFrame(BYTE* out, std::size_t bytes) const {
    if (!m_driver || m_readFormat.empty() || m_keptFormat != m_readFormat) return false;
    if (m_driver->Format() != m_readFormat) return false;
    return m_driver->CopyLastFrame(out, bytes);
  }

  LRESULT Disconnect() {
    if (m_pending) AbandonPending();
    m_readFormat.clear();
    m_keptFormat.clear();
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

  // A connect running on a thread of its own while this window waits for it.
  struct Pending {
    platform::capture::CaptureDriver* driver = nullptr;
    QEventLoop* loop = nullptr;  // the wait's event loop
    std::atomic<bool> done{false};
    bool connected = false;  // what the driver's Connect() answered, once done
    bool abandoned = false;  // a disconnect, a second connect or the window's end came
    bool cancelled = false;  // the user pressed Cancel
    std::thread worker;
  };

  // Gives up the connect under way: cancels it and waits for its thread, so that no thread
  // goes on with a driver whose window may be gone. The wait returns FALSE.
  void AbandonPending() {
    const std::shared_ptr<Pending> pending = m_pending;
    if (!pending || pending->abandoned) return;
    pending->abandoned = true;
    pending->driver->CancelConnect();
    if (pending->worker.joinable()) pending->worker.join();
    if (pending->loop) pending->loop->quit();
  }

  enum class Outcome { kConnected, kFailed, kCancelled, kAbandoned };

  // Runs driver.Connect() on a thread of its own and the event loop meanwhile, so that the
  // windows go on painting and the program's timers go on ticking; after kProgressDelayMs a
  // window-modal progress dialog says what is being connected and offers Cancel. Until that
  // dialog is up, user input waits.
  Outcome ConnectInBackground(HWND hwnd, platform::capture::CaptureDriver& driver) {
    auto pending = std::make_shared<Pending>();
    QEventLoop loop;
    pending->driver = &driver;
    pending->loop = &loop;
    m_pending = pending;
    ++g_pendingConnects;
    pending->worker = std::thread([p = pending.get(), l = &loop, &driver] {
      p->connected = driver.Connect();
      p->done = true;
      // Posted: the loop quits when this window's thread next runs it (the loop outlives
      // this thread: it is joined first).
      QMetaObject::invokeMethod(l, &QEventLoop::quit, Qt::QueuedConnection);
    });
    const auto cancel = [p = pending.get()] {
      if (p->cancelled || p->done) return;
      p->cancelled = true;
      p->driver->CancelConnect();
    };
    const CloseDuringConnect keepOpen(DialogOwner(hwnd), cancel);
    const auto waiting = [&] { return !pending->done && !pending->abandoned; };
    // False when the loop would not run: the program is quitting.
    const auto run = [&](QEventLoop::ProcessEventsFlags flags) { return !waiting() || loop.exec(flags) == 0; };
    QTimer delay;
    delay.setSingleShot(true);
    QObject::connect(&delay, &QTimer::timeout, &loop, &QEventLoop::quit);
    delay.start(kProgressDelayMs);
    bool quitting = !run(QEventLoop::ExcludeUserInputEvents);
    QPointer<QProgressDialog> dialog;
    if (waiting() && !quitting) {
      const QString name = QString::fromStdString(driver.Name());
      dialog = new QProgressDialog(QStringLiteral("Connecting to %1...").arg(name), QStringLiteral("Cancel"), 0, 0,
                                   DialogOwner(hwnd));
      dialog->setWindowTitle(QStringLiteral("Connecting"));
      dialog->setWindowModality(Qt::WindowModal);
      dialog->setAutoClose(false);
      dialog->setAutoReset(false);
      QObject::connect(dialog, &QProgressDialog::canceled, &loop, cancel);
      QObject::connect(dialog, &QDialog::rejected, &loop, cancel);
      dialog->show();
      // Until the thread is done or the connect is given up; a dialog that went with its
      // window (the window was destroyed) gives it up too.
      while (waiting() && !quitting && !dialog.isNull()) quitting = !run(QEventLoop::AllEvents);
    }
    if (waiting()) {
      pending->cancelled = true;
      driver.CancelConnect();
    }
    if (pending->worker.joinable()) pending->worker.join();
    delete dialog.data();
    --g_pendingConnects;
    m_pending.reset();
    if (pending->abandoned) return Outcome::kAbandoned;
    // A connect that succeeded just as the cancel came is cancelled all the same.
    if (pending->cancelled) return Outcome::kCancelled;
    return pending->connected ? Outcome::kConnected : Outcome::kFailed;
  }

  LRESULT Connect(HWND hwnd, int index) {
    Disconnect();
    g_lastConnectCancelled = false;
    platform::capture::DriverSource* source = Source();
    // One connect at a time: a connect that waits runs the event loop, and what that runs
    // must not start a second one beneath it.
    if (g_pendingConnects > 0) {
      platform::base::Report("a capture driver is still connecting: connect it again afterwards");
      return FALSE;
    }
    std::unique_ptr<platform::capture::CaptureDriver> driver = source ? source->CreateDriver(index) : nullptr;
    // Connection failures repeat whenever the program retries: each is said once per process.
    if (!driver) {
      const std::string line = "no capture driver " + std::to_string(index);
      platform::base::ReportOnce(line, line);
      return FALSE;
    }
    Outcome outcome = Outcome::kFailed;
    if (driver->ConnectMayWait() && CanConnectInBackground()) {
      outcome = ConnectInBackground(hwnd, *driver);
    } else if (driver->Connect()) {
      outcome = Outcome::kConnected;
    }
    // A window destroyed meanwhile keeps no connection.
    if (outcome == Outcome::kConnected && !IsWindow(hwnd)) outcome = Outcome::kAbandoned;
    if (outcome != Outcome::kConnected) {
      // Given up (cancelled, disconnected, connected again or destroyed during the wait): a
      // driver that connected all the same is closed again.
      if (driver->IsConnected()) driver->Disconnect();
      source->ConnectionChanged(index, false);
      g_lastConnectCancelled = outcome == Outcome::kCancelled;
      // A cancelled or given-up connect was the program's or the user's own doing: the
      // driver says "cancelled", nothing more is said.
      if (outcome == Outcome::kFailed) {
        const std::string line = "capture driver \"" + driver->Name() + "\" could not be opened";
        platform::base::ReportOnce(line, line);
      }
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

  // Answers either the size or a copy. For a block of 1064 bytes, 0 and 0 returns 1064; a buffer
  // of 40 bytes receives the header and returns 40, but does not count as reading the format,
  // because a grab needs the complete block.
  LRESULT GetFormat(WPARAM wParam, LPARAM lParam) {
    if (!m_driver) return 0;
    std::vector<BYTE> format;
    {
      BusyScope busy(*this);
      // Driver code runs here, so the format is taken as a copy and the busy scope ends before the
      // copy is examined.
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
      m_keptFormat = m_readFormat;
      if (const platform::capture::FrameSink* also = AlsoSink()) (*also)(pixels, bytes);
      // The Picture tab's figures come from the frame as delivered, before the program sees it.
      platform::capture::NotePictureFrame(hwnd, platform::base::ReadDibHeader(m_readFormat.data()), pixels, bytes);
      if (m_callback && m_driver.get() == driver) m_callback(hwnd, &header);
    });
    m_inGrab = false;
    return grabbed && delivered ? TRUE : FALSE;
  }

  // The dialog may process messages while open, including a disconnect; the busy scope keeps the
  // driver alive until it returns.
  LRESULT Dialog(HWND hwnd, bool format) {
    if (!m_driver) return FALSE;
    BusyScope busy(*this);
    platform::capture::CaptureDriver* driver = m_driver.get();
    QWidget* owner = DialogOwner(hwnd);
    const BOOL accepted = format ? driver->ShowFormatDialog(owner) : driver->ShowSourceDialog(owner);
    return accepted ? TRUE : FALSE;
  }

  std::unique_ptr<platform::capture::CaptureDriver> m_driver;
  std::shared_ptr<Pending> m_pending;                   // a connect under way, or null
  platform::capture::DriverSource* m_source = nullptr;  // where m_driver came from
  int m_index = 0;                                      // its index there
  std::vector<std::unique_ptr<platform::capture::CaptureDriver>> m_retired;
  int m_busy = 0;
  bool m_inGrab = false;
  CAPVIDEOCALLBACK m_callback = nullptr;
  std::vector<BYTE> m_readFormat;  // the format block last copied out whole
  std::vector<BYTE> m_keptFormat;  // the format of the frame delivered last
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

// On destruction the entry leaves the map before the driver is disconnected, so messages that
// follow find no old session. The shared pointer copied for a normal message keeps the Session
// alive if the callback destroys its own window.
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
  // Stays false after a failure, so the next window creation tries again.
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

bool CopyLastCaptureFrame(HWND hwnd, BYTE* out, std::size_t bytes) {
  const auto it = Sessions().find(hwnd);
  return it != Sessions().end() && IsWindow(hwnd) && it->second->CopyLastFrame(out, bytes);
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

bool CaptureConnectPending() { return g_pendingConnects > 0; }

bool CaptureConnectCancelled() { return g_lastConnectCancelled; }

CaptureDriver* ConnectedDriverForTesting(HWND captureWindow) {
  auto it = Sessions().find(captureWindow);
  return it == Sessions().end() ? nullptr : it->second->Driver();
}

std::size_t CaptureWindowCountForTesting() { return Sessions().size(); }

}  // namespace platform::capture
