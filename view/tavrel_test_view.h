// The live view: the single view of the main window.
//
// It owns the capture object (a hidden child window once connected) and runs the program's
// main loop on window timer 1 (100 ms): each tick pulls the newest frame from the capture object
// and hands it to the document, which processes it by mode and updates the views. It paints the
// document's picture at the top-left corner, keeps its own client area and the main frame exactly
// as large as the frame, and offers the capture driver's Format and Source dialogs. Without a
// capture window it paints the notice "Capture device not ready or not found" and greys Format
// and Source. View > Statistics... opens the capture device's Statistics window beside the main
// window, View > Test Formats... the window that measures each of the device's modes in turn
// (the picture here shows the mode under test).
//
// File > Device lists the capture devices (read anew each time it opens) and the test pattern,
// the connected one checked; choosing another connects it as driver 0 through the same path
// as at start. All of it goes through the device choice the capture windows take their drivers
// from (cameras/drivers/device_choice.h), which the application owns. A camera chosen from a
// list that went stale (it is gone, or has just become busy) is not tried: the current one
// stays connected and a box says why. Cameras that come and go while the program runs are
// followed through device notices (udev's, and the PipeWire registry's for camera nodes): with
// nothing connected, a camera that appears is connected
// in the order of the start (the remembered one first), without changing what is remembered.
// File > Device > Remove Network Camera takes an added network camera out of the settings and
// the keyring; the connected one is let go as an unplugged camera is: its last picture stays
// on screen, nothing else is connected in its place, and it is no longer listed.
// At start (and File > New) a failed connection is tried once more before the notice shows.
#pragma once

#include "cameras/devices/connected_device.h"
#include "cameras/devices/device_menu.h"
#include "cameras/devices/device_notification.h"
#include "capture/capture_wnd.h"
#include "frame/tavrel_test_doc.h"
#include "platform/capture/test_formats_window.h"
#include "platform/framework/framework.h"

#include <memory>
#include <string>
#include <vector>

class CTavrelTestView : public CView {
  DECLARE_DYNCREATE(CTavrelTestView)

 public:
  CTavrelTestView() = default;
  ~CTavrelTestView() override = default;

  CTavrelTestDoc* GetDocument() const;

  BOOL PreCreateWindow(DWORD& style, DWORD& exStyle) override;
  void OnInitialUpdate() override;
  // Fits the view and the main frame to the frame size, then repaints. The arguments are not used.
  void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override;
  void OnDraw(CDC* dc) override;

  // True once the capture object is connected (it then has a window).
  BOOL HasCaptureWindow() const;

  // Disconnects the current device and connects `device` (a camera's path, "pattern" or
  // "pattern:WxHxBITS") as driver 0, as at start: the format is read again, the windows fit the
  // new frame size at once and the picture starts with the new device's first frame; it is the
  // choice from then on (a camera is remembered). When the device can not be connected, the one
  // before is connected again and the choice stays. TRUE when `device` is connected now.
  // A connect the user cancelled (a network camera's progress dialog) leaves it at that:
  // SwitchCancelled() is then true until the next switch.
  BOOL SwitchDevice(const std::string& device);
  BOOL SwitchCancelled() const { return m_switchCancelled; }
  // What is connected now (kNone while the notice shows).
  const cameras::devices::ConnectedDevice& ConnectedDevice() const { return m_connected; }
  // The device choice the capture windows take their drivers from; null when their source is
  // another (a test's), and then there is nothing to choose.
  cameras::drivers::DeviceChoice* Devices() const;
  // The File > Device items as the popup last showed them, and its Remove Network Camera items.
  const std::vector<cameras::devices::DeviceMenuItem>& DeviceMenuItems() const { return m_deviceItems; }
  const std::vector<cameras::devices::DeviceMenuItem>& RemoveNetworkCameraItems() const { return m_removeItems; }

  BOOL OnFillPopup(UINT popupId, std::vector<platform::framework::MenuItemResource>& items) override;

  // The text painted when no capture device is connected.
  static constexpr const char* kNoDeviceNotice = "Capture device not ready or not found";
  // The main loop's timer and its period.
  static constexpr UINT_PTR kTimerId = 1;
  static constexpr UINT kTimerPeriodMs = 100;

 protected:
  void OnTimer(UINT_PTR id);
  BOOL OnEraseBkgnd(CDC* dc);
  void OnUpdateCaptureCommand(CCmdUI* ui);
  void OnCaptureSource();
  void OnCaptureFormat();
  void OnCaptureDevice(UINT id);
  void OnAddNetworkCamera();
  void OnRemoveNetworkCamera(UINT id);
  void OnUpdateCaptureDevice(CCmdUI* ui);
  BOOL OnDeviceChange(UINT event, DWORD_PTR data);

  // Runs after another device was connected (a switch, or a camera that appeared while none was
  // connected): the Statistics window, when open, shows the new device's figures at once.
  virtual void OnCaptureDeviceSwitched();
  void OnViewStatistics();
  void OnViewTestFormats();

  CCaptureWnd m_capture;

 private:
  // The connected device for the Test Formats window, and how it tells this view that the
  // format changed (the format is read again and the windows fit it, as after the format dialog).
  platform::capture::TestFormatsContext TestFormatsContext();
  // Connects driver 0 as it is chosen now; fits the windows. TRUE when connected.
  BOOL ConnectDriverZero();
  // Connects, on an arrival, the first device of the driver order that connects.
  BOOL ConnectArrivedDevice();
  // Why the camera of a stale menu item can not be chosen now; "" when it can.
  std::string WhyNotChoosable(const cameras::devices::DeviceMenuItem& item) const;

  cameras::devices::ConnectedDevice m_connected;
  bool m_switchCancelled = false;
  std::vector<cameras::devices::DeviceMenuItem> m_deviceItems;
  std::vector<cameras::devices::DeviceMenuItem> m_removeItems;
  std::unique_ptr<cameras::devices::DeviceNotification> m_deviceNotification;
  std::unique_ptr<cameras::devices::DeviceNotification> m_pipeWireNotification;

  DECLARE_MESSAGE_MAP()
};
