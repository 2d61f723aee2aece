// The live view: the single view of the main window.
//
// It owns the capture object (a hidden child window once connected) and runs the program's
// main loop on window timer 1 (100 ms): each tick pulls the newest frame from the capture object
// and hands it to the document, which processes it by mode and updates the views. It paints the
// document's picture at the top-left corner, keeps its own client area and the main frame exactly
// as large as the frame, and offers the capture driver's Format and Source dialogs. Without a
// capture window it paints the notice "Capture device not ready or not found" and greys Format
// and Source. View > Statistics... opens the capture device's Statistics window beside the main
// window.
#pragma once

#include "capture/capture_wnd.h"
#include "frame/tavrel_test_doc.h"
#include "platform/framework/framework.h"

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
  void OnViewStatistics();

  CCaptureWnd m_capture;

  DECLARE_MESSAGE_MAP()
};
