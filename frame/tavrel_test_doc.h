// CTavrelTestDoc: the document. It owns the current picture (m_image) and the processing mode
// chosen in View > Image Processor, and on every tick of the live view it decides, by mode, what
// happens to the newest captured frame before it is shown.
//
// Modes 2 and 3 show an image made from the frame: the Sobel edge image (CEdgeDetector) and
// the live picture with the pixels that changed since the previous frame painted red
// (CMotionDetector). Both work into a packed frame the document owns; the capture buffer is
// only read. Mode 4 works in place on the capture buffer (the pixel-data pass). Modes 5 and 6
// go through the scene link (scene_link.h).
#pragma once

#include "frame/edge_detector.h"
#include "frame/frame_bitmap.h"
#include "frame/motion_detector.h"
#include "platform/base/win_types.h"
#include "platform/framework/framework.h"

#include <vector>

// The processing mode held in CTavrelTestDoc::m_mode. Any other value behaves like ModePause.
enum ProcessingMode : int {
  ModePause = 0,      // frames are ignored; the picture stays frozen
  ModeViewer = 1,     // frames are shown as captured
  ModeFilter = 2,     // "Simple edge detector": 24/32 bits only; the edge image is shown
  ModeMotion = 3,     // "Simple motion detector": 24/32 bits only; changes are marked in red
  ModePixelData = 4,  // "Get Pixel Data": 24/32 bits only; the pixel-data pass, then shown
  ModeOpenScene = 5,  // "Initialize Window": the scene window is opened, then mode 6
  ModeScene = 6,      // frames are drawn in the scene window and shown
};

// Set for the duration of one ProcessFrame call, so that timer ticks arriving through a modal
// loop opened from inside it (a message box, the scene window's creation) return at once.
extern bool g_bProcessing;

class CTavrelTestDoc : public CDocument {
  DECLARE_DYNCREATE(CTavrelTestDoc)

 public:
  CTavrelTestDoc();
  ~CTavrelTestDoc() override;

  CFrameBitmap m_image;     // the current picture, shown by the view
  int m_mode = ModeViewer;  // the processing mode

  // The framework's new-document step, then Viewer mode. The picture stays.
  BOOL OnNewDocument() override;
  // Documents store and load nothing.
  void Serialize(CArchive& ar) override;

  // Handles one captured frame (the lent capture buffer, or null) according to m_mode.
  void ProcessFrame(LPBITMAPINFOHEADER frame);

  // Whether this tick's frame may be handed over straight from the driver's memory, without a
  // copy in the capture buffer first: in Viewer mode with a picture (the frame only goes into
  // the picture) and in Pause (it is ignored), outside another ProcessFrame.
  bool TakesFramesStraight() const;
  // Handles a new frame given as its format block and pixels, as ProcessFrame does in the modes
  // TakesFramesStraight allows, except that the views are told later, by FrameTakenStraight
  // (this runs inside the grab). FALSE when the picture refused the frame: it is then to go
  // through ProcessFrame.
  BOOL TakeFrameStraight(const BITMAPINFOHEADER* format, const BYTE* pixels);
  // After TakeFrameStraight took a frame: the views show the picture.
  void FrameTakenStraight();
  // Rewrites the frame's pixel rows in place (see the definition for the exact rule) and writes
  // "\nGetting data...\n" to standard output. Always TRUE.
  BOOL PixelDataPass(LPBITMAPINFOHEADER frame);

 protected:
  // View > Image Processor and View > Initialize Window.
  void OnProcPause();
  void OnProcViewer();
  void OnProcFilter();
  void OnProcMotion();
  void OnProcPixelData();
  void OnViewInitWindow();
  void OnUpdateProcPause(CCmdUI* ui);
  void OnUpdateProcViewer(CCmdUI* ui);
  void OnUpdateProcFilter(CCmdUI* ui);
  void OnUpdateProcMotion(CCmdUI* ui);
  void OnUpdateProcPixelData(CCmdUI* ui);
  void OnUpdateViewInitWindow(CCmdUI* ui);
  // File > Save As (replaces the framework's Save As for this document): draws the red
  // "REC <time> <date>" stamp into the picture at (16, height - 16), then saves the picture as a
  // BMP file chosen in the file dialog (CFrameBitmap::SaveAsBmp). The mode is held at ModePause
  // while the dialog is up and restored afterwards. The stamp stays in the picture, and on
  // screen, until the next shown frame replaces it.
  void OnFileSaveAs();
  // Edit > Copy: the picture, without a stamp, on the clipboard as CF_DIB. When the picture can
  // not be converted (or the clipboard can not be opened) the clipboard keeps what it had.
  void OnEditCopy();
  // The state of both: enabled exactly when the picture has a bitmap.
  void OnUpdateEditCopy(CCmdUI* ui);
  DECLARE_MESSAGE_MAP()

 private:
  void ShowFrame(const BITMAPINFOHEADER* frame);
  void RejectFrame(const char* message);
  void ShowEdges(const BITMAPINFOHEADER* frame);
  void ShowMotion(const BITMAPINFOHEADER* frame, bool startAfresh);
  void OpenScene();
  void ShowScene(const BITMAPINFOHEADER* frame);
  // Sizes m_workFrame for a frame of this geometry and copies the frame's header and colour
  // table into it; returns the work frame's header.
  BITMAPINFOHEADER* PrepareWorkFrame(const BITMAPINFOHEADER* frame, const frame::DibRows& rows);

  std::vector<BYTE> m_workFrame;  // packed frame that modes 2 and 3 build and show
  frame::CEdgeDetector m_edge;
  frame::CMotionDetector m_motion;
  int m_lastTickMode = -1;  // the mode of the last frame handled; entering mode 3 starts afresh
};
