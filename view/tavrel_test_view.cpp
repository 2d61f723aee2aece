#include "view/tavrel_test_view.h"

#include "cameras/devices/add_network_camera.h"
#include "cameras/drivers/device_choice.h"
#include "cameras/drivers/device_info.h"
#include "platform/capture/capture_window.h"
#include "platform/capture/driver_source.h"
#include "platform/capture/statistics_window.h"
#include "platform/capture/test_formats_window.h"
#include "platform/gdi/gdi.h"
#include "res/resource.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

IMPLEMENT_DYNCREATE(CTavrelTestView, CView)

BEGIN_MESSAGE_MAP(CTavrelTestView, CView)
  ON_WM_TIMER()
  ON_WM_ERASEBKGND()
  ON_UPDATE_COMMAND_UI(ID_CAPTURE_FORMAT, OnUpdateCaptureCommand)
  ON_UPDATE_COMMAND_UI(ID_CAPTURE_SOURCE, OnUpdateCaptureCommand)
  ON_COMMAND(ID_CAPTURE_SOURCE, OnCaptureSource)
  ON_COMMAND(ID_CAPTURE_FORMAT, OnCaptureFormat)
  ON_COMMAND_RANGE(ID_CAPTURE_DEVICE_FIRST, ID_CAPTURE_DEVICE_LAST, OnCaptureDevice)
  ON_UPDATE_COMMAND_UI_RANGE(ID_CAPTURE_DEVICE_FIRST, ID_CAPTURE_DEVICE_LAST, OnUpdateCaptureDevice)
  ON_COMMAND(ID_CAPTURE_ADD_NETWORK_CAMERA, OnAddNetworkCamera)
  ON_COMMAND_RANGE(ID_CAPTURE_REMOVE_NETWORK_FIRST, ID_CAPTURE_REMOVE_NETWORK_LAST, OnRemoveNetworkCamera)
  ON_WM_DEVICECHANGE()
  ON_COMMAND(ID_VIEW_STATISTICS, OnViewStatistics)
  ON_COMMAND(ID_VIEW_TEST_FORMATS, OnViewTestFormats)
END_MESSAGE_MAP()

namespace {

// With TAVRELTEST_TRACE_STARTUP=1 the view prints one line when it first paints a picture, so
// that start-up time can be measured from outside.
bool TraceStartup() {
  // The environment is read once, at the first call. Only the first character counts, so "10" also
  // turns tracing on.
  static const bool on = [] {
    const char* value = std::getenv("TAVRELTEST_TRACE_STARTUP");
    return value != nullptr && value[0] == '1';
  }();
  return on;
}

// A menu item's text as the user read it: '&&' shows as '&'.
std::string ShownText(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '&' && i + 1 < text.size() && text[i + 1] == '&') ++i;
  }
  return out;
}

}  // namespace

// The cast has no run-time check, so this view may only be paired with a CTavrelTestDoc. A null
// document passes through, which is why callers test the result.
CTavrelTestDoc* CTavrelTestView::GetDocument() const { return static_cast<CTavrelTestDoc*>(m_pDocument); }

BOOL CTavrelTestView::PreCreateWindow(DWORD& style, DWORD& exStyle) { return CView::PreCreateWindow(style, exStyle); }

BOOL CTavrelTestView::HasCaptureWindow() const { return m_capture.GetSafeHwnd() != nullptr; }

cameras::drivers::DeviceChoice* CTavrelTestView::Devices() const {
  return dynamic_cast<cameras::drivers::DeviceChoice*>(platform::capture::CurrentDriverSource());
}

void CTavrelTestView::OnInitialUpdate() {
  CView::OnInitialUpdate();
  if (HasCaptureWindow()) return;
  // The picture goes from its own memory to the screen where the display can take it so.
  platform::window::PresentFromSharedMemory(GetSafeHwnd());
  // A failed connection leaves no window; the next New tries again. A device can fail once
  // without being absent (a stream start refused while it is still busy with the last one):
  // one more try comes before the notice, unless the user cancelled the first (a network
  // camera's progress dialog).
  if (!m_capture.Create(0, 9, this) && !platform::capture::CaptureConnectCancelled()) m_capture.Create(0, 9, this);
  cameras::drivers::DeviceChoice* devices = Devices();
  m_connected = devices ? cameras::devices::ConnectedDriverZero(*devices) : cameras::devices::ConnectedDevice{};
  SetTimer(kTimerId, kTimerPeriodMs, nullptr);
  if (!m_deviceNotification) {
    m_deviceNotification = cameras::devices::DeviceNotification::ForCaptureDevices(GetSafeHwnd());
  }
  if (!m_pipeWireNotification) {
    m_pipeWireNotification = cameras::devices::DeviceNotification::ForPipeWireCameras(GetSafeHwnd());
  }
}

void CTavrelTestView::OnTimer(UINT_PTR /*id*/) {
  if (!HasCaptureWindow()) return;
  CTavrelTestDoc* doc = GetDocument();
  if (doc == nullptr) return;
  // Where nothing but the picture needs a new frame, it goes from the driver's memory straight
  // into the picture; the capture buffer gets it only if something reads the buffer later.
  bool taken = false;
  if (doc->m_image.GetSafeHandle() == nullptr) {
    // The first frame goes into the picture, whatever the mode.
    LPBITMAPINFOHEADER frame =
        m_capture.GetFrameInto([doc](const BITMAPINFOHEADER* format,
                                     const BYTE* pixels) { return doc->m_image.SetFromPixels(format, pixels); },
                               &taken);
    if (!taken) doc->m_image.SetFromFrame(frame);
    Invalidate(TRUE);
  } else if (doc->TakesFramesStraight()) {
    LPBITMAPINFOHEADER frame = m_capture.GetFrameInto(
        [doc](const BITMAPINFOHEADER* format, const BYTE* pixels) { return doc->TakeFrameStraight(format, pixels); },
        &taken);
    if (taken) {
      doc->FrameTakenStraight();
    } else {
      doc->ProcessFrame(frame);
    }
  } else {
    doc->ProcessFrame(m_capture.GetFrame());
  }
}

void CTavrelTestView::OnDraw(CDC* dc) {
  if (!HasCaptureWindow()) {
    RECT rect{};
    GetClientRect(&rect);
    CFont font;
    font.CreateFont(24, 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS | VARIABLE_PITCH, "MS Sans Serif");
    CFont* oldFont = dc->SelectObject(&font);
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(GetSysColor(COLOR_BTNSHADOW));
    dc->DrawText(kNoDeviceNotice, -1, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    // The old font must be selected back first, since GDI can't properly delete a font still
    // selected into a device context.
    dc->SelectObject(oldFont);
    font.DeleteObject();
  }
  CTavrelTestDoc* doc = GetDocument();
  if (doc != nullptr && doc->m_image.GetSafeHandle() != nullptr) {
    doc->m_image.Draw(dc, 0, 0, SRCCOPY);
    // Static, so the line is printed once per process, even after a device switch.
    static bool tracedFirstPicture = false;
    if (TraceStartup() && !tracedFirstPicture) {
      tracedFirstPicture = true;
      std::printf("TAVRELTEST first frame painted\n");
      std::fflush(stdout);
    }
  }
}

BOOL CTavrelTestView::OnEraseBkgnd(CDC* dc) {
  // The picture covers the view: not erasing keeps repaints from flickering.
  if (HasCaptureWindow()) return TRUE;
  // The notice is drawn with a transparent background, so the old contents must be erased here.
  return CView::OnEraseBkgnd(dc);
}

void CTavrelTestView::OnUpdate(CView* /*sender*/, LPARAM /*hint*/, CObject* /*hintObject*/) {
  if (!HasCaptureWindow()) return;
  const SIZE frameSize = m_capture.GetFrameSize();
  const int width = frameSize.cx;
  const int height = frameSize.cy;

  RECT client{};
  RECT window{};
  GetClientRect(&client);
  GetWindowRect(&window);
  // dx and dy hold what the borders add around the client area. For a 640x480 frame and a view 4
  // pixels larger each way, the view becomes 644x484; if the main frame adds 8 and 46 more, it
  // becomes 652x530.
  int dx = (window.right - window.left) - (client.right - client.left);
  int dy = (window.bottom - window.top) - (client.bottom - client.top);

  // A zero width leaves the windows as they are, and a view that already fits is not resized.
  if (width != 0 && (client.right - client.left != width || client.bottom - client.top != height)) {
    SetWindowPos(nullptr, 0, 0, width + dx, height + dy, SWP_NOZORDER | SWP_NOMOVE);
    CFrameWnd* frame = GetParentFrame();
    if (frame != nullptr) {
      frame->GetClientRect(&client);
      frame->GetWindowRect(&window);
      dx += (window.right - window.left) - (client.right - client.left);
      dy += (window.bottom - window.top) - (client.bottom - client.top);
      frame->SetWindowPos(nullptr, 0, 0, width + dx, height + dy, SWP_NOZORDER | SWP_NOMOVE);
    }
  }
  Invalidate(TRUE);
}

void CTavrelTestView::OnUpdateCaptureCommand(CCmdUI* ui) { ui->Enable(HasCaptureWindow()); }

void CTavrelTestView::OnCaptureFormat() {
  if (!HasCaptureWindow()) return;
  m_capture.ShowFormatDialog();
  // The dialog may have changed the frame size, so the windows are fitted again.
  OnUpdate(nullptr, 0, nullptr);
}

void CTavrelTestView::OnCaptureSource() {
  if (!HasCaptureWindow()) return;
  m_capture.ShowSourceDialog();
  OnUpdate(nullptr, 0, nullptr);
}

BOOL CTavrelTestView::ConnectDriverZero() {
  if (HasCaptureWindow()) m_capture.DestroyWindow();  // disconnects the driver
  CTavrelTestDoc* doc = GetDocument();
  // The new device's first frame goes straight into the picture, as at start.
  if (doc != nullptr) doc->m_image.DeleteObject();
  m_capture.Create(0, 9, this);
  cameras::drivers::DeviceChoice* devices = Devices();
  m_connected = devices ? cameras::devices::ConnectedDriverZero(*devices) : cameras::devices::ConnectedDevice{};
  if (HasCaptureWindow()) {
    OnUpdate(nullptr, 0, nullptr);
  } else {
    Invalidate(TRUE);
  }
  return HasCaptureWindow();
}

BOOL CTavrelTestView::SwitchDevice(const std::string& device) {
  cameras::drivers::DeviceChoice* devices = Devices();
  if (devices == nullptr) return FALSE;
  const std::string previous = devices->ConnectedDevice();
  devices->TryNext(device);
  m_switchCancelled = false;
  if (ConnectDriverZero()) {
    devices->Chosen(device);
    OnCaptureDeviceSwitched();
    return TRUE;
  }
  m_switchCancelled = platform::capture::CaptureConnectCancelled();
  if (!previous.empty()) {
    devices->TryNext(previous);
    ConnectDriverZero();
  }
  return FALSE;
}

BOOL CTavrelTestView::OnFillPopup(UINT popupId, std::vector<platform::framework::MenuItemResource>& items) {
  if (popupId != ID_CAPTURE_DEVICE_MENU) return CView::OnFillPopup(popupId, items);
  cameras::devices::ConnectedDevice connected = m_connected;
  const cameras::drivers::DeviceChoice* choice = Devices();
  const std::vector<cameras::drivers::CaptureDeviceInfo> devices =
      choice ? cameras::devices::DevicesWith(*choice, connected) : std::vector<cameras::drivers::CaptureDeviceInfo>{};
  const std::vector<cameras::drivers::SourceInfo> sources =
      choice ? choice->Sources() : std::vector<cameras::drivers::SourceInfo>{};
  m_deviceItems = cameras::devices::BuildDeviceMenu(devices, connected, sources);
  // The command range holds this many items; a machine with more cameras and sources shows the
  // first ones, and always the last four (the pattern and Add Network Camera with their
  // separators).
  constexpr std::size_t kMaxItems = ID_CAPTURE_DEVICE_LAST - ID_CAPTURE_DEVICE_FIRST + 1;
  constexpr std::size_t kTail = 4;
  if (m_deviceItems.size() > kMaxItems) {
    m_deviceItems.erase(m_deviceItems.begin() + (kMaxItems - kTail), m_deviceItems.end() - kTail);
  }
  for (std::size_t i = 0; i < m_deviceItems.size(); ++i) {
    const cameras::devices::DeviceMenuItem& item = m_deviceItems[i];
    if (item.kind == cameras::devices::DeviceMenuItem::Kind::kSeparator) {
      items.push_back({"", 0, MF_SEPARATOR, {}});
    } else if (item.kind == cameras::devices::DeviceMenuItem::Kind::kAddNetworkCamera) {
      items.push_back({item.text, ID_CAPTURE_ADD_NETWORK_CAMERA, MF_STRING, {}});
    } else {
      items.push_back({item.text, ID_CAPTURE_DEVICE_FIRST + static_cast<UINT>(i), MF_STRING, {}});
    }
  }
  m_removeItems = cameras::devices::BuildRemoveNetworkCameraMenu(sources);
  constexpr std::size_t kMaxRemove = ID_CAPTURE_REMOVE_NETWORK_LAST - ID_CAPTURE_REMOVE_NETWORK_FIRST + 1;
  if (m_removeItems.size() > kMaxRemove) m_removeItems.resize(kMaxRemove);
  if (!m_removeItems.empty()) {
    platform::framework::MenuItemResource remove{cameras::devices::kRemoveNetworkCameraText, 0, MF_POPUP, {}};
    for (std::size_t i = 0; i < m_removeItems.size(); ++i) {
      remove.items.push_back(
          {m_removeItems[i].text, ID_CAPTURE_REMOVE_NETWORK_FIRST + static_cast<UINT>(i), MF_STRING, {}});
    }
    items.push_back(std::move(remove));
  }
  return TRUE;
}

void CTavrelTestView::OnUpdateCaptureDevice(CCmdUI* ui) {
  const std::size_t i = ui->m_nID - ID_CAPTURE_DEVICE_FIRST;
  if (i >= m_deviceItems.size() || m_deviceItems[i].kind == cameras::devices::DeviceMenuItem::Kind::kSeparator) {
    ui->Enable(FALSE);
    return;
  }
  ui->SetRadio(m_deviceItems[i].checked);
  ui->Enable(m_deviceItems[i].enabled);
}

std::string CTavrelTestView::WhyNotChoosable(const cameras::devices::DeviceMenuItem& item) const {
  const cameras::drivers::DeviceChoice* devices = Devices();
  if (devices == nullptr) return "No device can be chosen here.";
  const std::string name = ShownText(item.text);
  const std::optional<cameras::drivers::CaptureDeviceInfo> now = devices->Describe(item.device);
  if (!now) return "The camera " + name + " is no longer connected.";
  if (!now->usable) {
    const std::string why = now->whyNot == "busy" ? "it is busy (another program is using it)"
                            : now->whyNot.empty() ? "it can not be opened"
                                                  : now->whyNot;
    return "The camera " + name + " can not be used now: " + why + ".";
  }
  return {};
}

void CTavrelTestView::OnCaptureDevice(UINT id) {
  const std::size_t i = id - ID_CAPTURE_DEVICE_FIRST;
  if (i >= m_deviceItems.size()) return;
  const cameras::devices::DeviceMenuItem item = m_deviceItems[i];
  if (item.checked) return;  // already connected: nothing changes
  using Kind = cameras::devices::DeviceMenuItem::Kind;
  if (item.kind == Kind::kPattern) {
    SwitchDevice("pattern");
    return;
  }
  if (item.kind == Kind::kSource) {
    if (SwitchDevice(item.device) || SwitchCancelled()) return;
    if (item.device.rfind("pipewire", 0) != 0) {
      // An added network camera keeps no password across runs: it is asked for again here,
      // in the dialog that checks it, filled with the camera's URL.
      const std::string device = cameras::devices::RunAddNetworkCameraDialog(
          GetSafeHwnd(), item.device,
          "The camera " + ShownText(item.text) +
              " could not be opened. If it needs a password, type it in the Password field; "
              "it is kept for this run only.");
      if (!device.empty()) SwitchDevice(device);
      return;
    }
    std::string why = "The source " + ShownText(item.text) + " could not be opened.";
    if (HasCaptureWindow()) why += " The current device stays connected.";
    AfxMessageBox(why.c_str(), MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  if (item.kind != Kind::kCamera) return;
  // The list may be older than the camera's state: look again before letting go of the
  // current device.
  std::string why = WhyNotChoosable(item);
  if (why.empty() && !SwitchDevice(item.device)) why = "The camera " + ShownText(item.text) + " could not be opened.";
  if (why.empty()) return;
  if (HasCaptureWindow()) why += " The current device stays connected.";
  AfxMessageBox(why.c_str(), MB_OK | MB_ICONEXCLAMATION);
}

void CTavrelTestView::OnAddNetworkCamera() {
  // The dialog connected to the camera before adding it: it is listed from now on, and
  // connected, since that is what it was added for.
  const std::string device = cameras::devices::RunAddNetworkCameraDialog(GetSafeHwnd());
  if (!device.empty()) SwitchDevice(device);
}

void CTavrelTestView::OnRemoveNetworkCamera(UINT id) {
  const std::size_t i = id - ID_CAPTURE_REMOVE_NETWORK_FIRST;
  if (i >= m_removeItems.size()) return;
  const std::string device = m_removeItems[i].device;
  cameras::devices::RemoveNetworkCamera(device);
  cameras::drivers::DeviceChoice* devices = Devices();
  if (devices == nullptr) return;
  devices->Forget(device);
  if (!cameras::devices::SameNetworkCamera(devices->ConnectedDevice(), device)) return;
  // As when a camera is unplugged: the last picture stays on screen and nothing is connected in
  // its place; the camera, no longer added, cannot come back. Its driver is let go here, since
  // a network camera left connected would go on receiving (or reconnecting) with its password.
  if (HasCaptureWindow()) m_capture.DestroyWindow();
  m_connected = {};
  Invalidate(TRUE);
  OnCaptureDeviceSwitched();
}

BOOL CTavrelTestView::ConnectArrivedDevice() {
  // As at start: driver 0 as chosen, else the remembered camera, else the first.
  if (ConnectDriverZero()) return TRUE;
  cameras::drivers::DeviceChoice* devices = Devices();
  if (devices == nullptr) return FALSE;
  // The chosen device is not the one that came: the first camera that connects, in the same
  // order, connected without becoming the choice.
  std::vector<std::string> order = devices->Order();
  if (!order.empty()) order.erase(order.begin());  // the one just tried
  for (const std::string& device : order) {
    devices->TryNext(device);
    if (ConnectDriverZero()) return TRUE;
  }
  return FALSE;
}

BOOL CTavrelTestView::OnDeviceChange(UINT event, DWORD_PTR /*data*/) {
  // A camera that comes while a connect waits (it runs the event loop) is not connected then.
  if (event != DBT_DEVICEARRIVAL || HasCaptureWindow() || platform::capture::CaptureConnectPending()) return TRUE;
  if (ConnectArrivedDevice()) OnCaptureDeviceSwitched();
  return TRUE;
}

void CTavrelTestView::OnViewStatistics() { platform::capture::ShowStatisticsWindow(GetSafeHwnd()); }

platform::capture::TestFormatsContext CTavrelTestView::TestFormatsContext() {
  const cameras::drivers::DeviceChoice* devices = Devices();
  const HWND self = GetSafeHwnd();
  // The window may outlive a run's last call into it only while this view's window exists.
  return {devices ? devices->ConnectedDevice() : std::string(), [this, self] {
            if (!IsWindow(self) || !HasCaptureWindow()) return;
            m_capture.RefreshFormat();
            OnUpdate(nullptr, 0, nullptr);
          }};
}

void CTavrelTestView::OnViewTestFormats() {
  platform::capture::ShowTestFormatsWindow(GetSafeHwnd(), TestFormatsContext());
}

void CTavrelTestView::OnCaptureDeviceSwitched() {
  platform::capture::RefreshStatisticsWindow();
  platform::capture::TestFormatsDeviceSwitched(TestFormatsContext());
}
