#include "frame/tavrel_test_doc.h"

#include "frame/scene_link.h"
#include "platform/base/diagnostics.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/global_memory.h"
#include "platform/time/time_service.h"
#include "res/resource.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

bool g_bProcessing = false;

namespace {

constexpr const char* kFilterDepthMessage = "Can't run filter: unsupported color resolution!";
constexpr const char* kMotionDepthMessage = "Can't run motion detector: unsupported color resolution!";
constexpr const char* kPixelDataDepthMessage = "Can't get pixel data: unsupported color resolution!";
constexpr const char* kGettingDataLine = "\nGetting data...\n";

// The scene window that mode 5 opens.
constexpr const char* kSceneTitle = "Name of Project";
constexpr int kSceneWidth = 640;
constexpr int kSceneHeight = 480;
constexpr int kSceneColourBits = 16;

// The Save As stamp: dark red text, 16 pixels from the left edge and from the bottom.
constexpr COLORREF kStampColour = RGB(196, 0, 0);
constexpr int kStampLeft = 16;
constexpr int kStampFromBottom = 16;

bool SupportedDepth(const BITMAPINFOHEADER* frame) { return frame->biBitCount == 24 || frame->biBitCount == 32; }

// Sets g_bProcessing for one ProcessFrame call and clears it on every way out.
class ProcessingScope {
 public:
  ProcessingScope() { g_bProcessing = true; }
  ~ProcessingScope() { g_bProcessing = false; }
  ProcessingScope(const ProcessingScope&) = delete;
  ProcessingScope& operator=(const ProcessingScope&) = delete;
};

// Holds the processing mode at ModePause while Save As runs and puts the previous mode back on
// every way out, so that timer ticks during the file dialog leave the picture alone.
class PausedMode {
 public:
  explicit PausedMode(int& mode) : m_mode(mode), m_saved(mode) { m_mode = ModePause; }
  ~PausedMode() { m_mode = m_saved; }
  PausedMode(const PausedMode&) = delete;
  PausedMode& operator=(const PausedMode&) = delete;

 private:
  int& m_mode;
  int m_saved;
};

}  // namespace

IMPLEMENT_DYNCREATE(CTavrelTestDoc, CDocument)

BEGIN_MESSAGE_MAP(CTavrelTestDoc, CDocument)
  ON_COMMAND(ID_PROC_PAUSE, OnProcPause)
  ON_COMMAND(ID_PROC_VIEWER, OnProcViewer)
  ON_COMMAND(ID_PROC_FILTER, OnProcFilter)
  ON_COMMAND(ID_PROC_MOTION, OnProcMotion)
  ON_COMMAND(ID_PROC_PIXELDATA, OnProcPixelData)
  ON_COMMAND(ID_VIEW_INITWINDOW, OnViewInitWindow)
  ON_UPDATE_COMMAND_UI(ID_PROC_PAUSE, OnUpdateProcPause)
  ON_UPDATE_COMMAND_UI(ID_PROC_VIEWER, OnUpdateProcViewer)
  ON_UPDATE_COMMAND_UI(ID_PROC_FILTER, OnUpdateProcFilter)
  ON_UPDATE_COMMAND_UI(ID_PROC_MOTION, OnUpdateProcMotion)
  ON_UPDATE_COMMAND_UI(ID_PROC_PIXELDATA, OnUpdateProcPixelData)
  ON_UPDATE_COMMAND_UI(ID_VIEW_INITWINDOW, OnUpdateViewInitWindow)
  // This map is searched before CDocument's, so this Save As replaces the framework's.
  ON_COMMAND(ID_FILE_SAVE_AS, OnFileSaveAs)
  ON_COMMAND(ID_EDIT_COPY, OnEditCopy)
  ON_UPDATE_COMMAND_UI(ID_FILE_SAVE_AS, OnUpdateEditCopy)
  ON_UPDATE_COMMAND_UI(ID_EDIT_COPY, OnUpdateEditCopy)
END_MESSAGE_MAP()

CTavrelTestDoc::CTavrelTestDoc() = default;
CTavrelTestDoc::~CTavrelTestDoc() = default;

BOOL CTavrelTestDoc::OnNewDocument() {
  if (!CDocument::OnNewDocument()) return FALSE;
  m_mode = ModeViewer;
  return TRUE;
}

void CTavrelTestDoc::Serialize(CArchive& /*ar*/) {
  // Nothing is stored in or loaded from document files.
}

// ---------------------------------------------------------------------------------------------
// Frame dispatch

void CTavrelTestDoc::ProcessFrame(LPBITMAPINFOHEADER frame) {
  if (frame == nullptr || g_bProcessing) return;
  ProcessingScope processing;
  const int mode = m_mode;
  const bool enteringMode = mode != m_lastTickMode;
  m_lastTickMode = mode;

  switch (mode) {
    case ModeViewer:
      ShowFrame(frame);
      break;
    case ModeFilter:
      if (!SupportedDepth(frame))
        RejectFrame(kFilterDepthMessage);
      else
        ShowEdges(frame);
      break;
    case ModeMotion:
      if (!SupportedDepth(frame))
        RejectFrame(kMotionDepthMessage);
      else
        ShowMotion(frame, enteringMode);
      break;
    case ModePixelData:
      if (!SupportedDepth(frame))
        RejectFrame(kPixelDataDepthMessage);
      else if (PixelDataPass(frame))
        ShowFrame(frame);
      break;
    case ModeOpenScene:
      OpenScene();
      break;
    case ModeScene:
      ShowScene(frame);
      break;
    default:  // ModePause and any unknown value: the frame is ignored
      break;
  }
}

bool CTavrelTestDoc::TakesFramesStraight() const {
  if (g_bProcessing) return false;
  return m_mode == ModePause || (m_mode == ModeViewer && m_image.GetSafeHandle() != nullptr);
}

BOOL CTavrelTestDoc::TakeFrameStraight(const BITMAPINFOHEADER* format, const BYTE* pixels) {
  if (!TakesFramesStraight() || format == nullptr || pixels == nullptr) return FALSE;
  if (m_mode == ModeViewer && !m_image.SetFromPixels(format, pixels)) return FALSE;
  m_lastTickMode = m_mode;
  return TRUE;
}

void CTavrelTestDoc::FrameTakenStraight() {
  if (m_lastTickMode != ModeViewer || g_bProcessing) return;
  ProcessingScope processing;
  UpdateAllViews(nullptr, 0, nullptr);
}

void CTavrelTestDoc::ShowFrame(const BITMAPINFOHEADER* frame) {
  m_image.SetFromFrame(frame);  // a refused frame leaves the previous picture
  UpdateAllViews(nullptr, 0, nullptr);
}

// The frame's depth is not one the mode handles: one box (ticks during it return at once
// through g_bProcessing), back to Viewer mode, and this frame is not shown.
void CTavrelTestDoc::RejectFrame(const char* message) {
  AfxMessageBox(message, MB_ICONEXCLAMATION);
  m_mode = ModeViewer;
}

BITMAPINFOHEADER* CTavrelTestDoc::PrepareWorkFrame(const BITMAPINFOHEADER* frame, const frame::DibRows& rows) {
  if (m_workFrame.size() != rows.FrameBytes()) m_workFrame.resize(rows.FrameBytes());
  std::memcpy(m_workFrame.data(), frame, rows.pixelOffset);  // header and colour table
  return reinterpret_cast<BITMAPINFOHEADER*>(m_workFrame.data());
}

void CTavrelTestDoc::ShowEdges(const BITMAPINFOHEADER* frame) {
  frame::DibRows rows;
  if (!frame::GetDibRows(*frame, &rows)) {
    ShowFrame(frame);  // compressed or empty: nothing to filter; the picture decides what to show
    return;
  }
  try {
    BITMAPINFOHEADER* work = PrepareWorkFrame(frame, rows);
    m_edge.Run(reinterpret_cast<const BYTE*>(frame) + rows.pixelOffset, m_workFrame.data() + rows.pixelOffset, rows);
    ShowFrame(work);
  } catch (const std::bad_alloc&) {
    platform::base::ReportOnce("doc-edge-memory", "not enough memory for the edge image; showing frames as captured");
    ShowFrame(frame);
  }
}

void CTavrelTestDoc::ShowMotion(const BITMAPINFOHEADER* frame, bool startAfresh) {
  if (startAfresh) m_motion.Reset();
  frame::DibRows rows;
  if (!frame::GetDibRows(*frame, &rows)) {
    m_motion.Reset();
    ShowFrame(frame);
    return;
  }
  try {
    BITMAPINFOHEADER* work = PrepareWorkFrame(frame, rows);
    m_motion.Run(reinterpret_cast<const BYTE*>(frame) + rows.pixelOffset, m_workFrame.data() + rows.pixelOffset, rows);
    ShowFrame(work);
  } catch (const std::bad_alloc&) {
    platform::base::ReportOnce("doc-motion-memory",
                               "not enough memory for the motion image; showing frames as captured");
    m_motion.Reset();
    ShowFrame(frame);
  }
}

// Mode 5: open the scene window (windowed, 640 x 480, 16 colour bits) and go on in mode 6
// whatever the result; this tick's frame is not shown. Without a registered scene the window
// cannot open.
void CTavrelTestDoc::OpenScene() {
  if (CSceneLink* scene = GetSceneLink())
    scene->OpenSceneWindow(kSceneTitle, kSceneWidth, kSceneHeight, kSceneColourBits, false);
  m_mode = ModeScene;
}

// Mode 6: draw and present the frame in the scene window when it exists, then show it as Viewer
// mode does.
void CTavrelTestDoc::ShowScene(const BITMAPINFOHEADER* frame) {
  CSceneLink* scene = GetSceneLink();
  if (scene != nullptr && scene->SceneReady()) scene->DrawAndPresent(frame);
  ShowFrame(frame);
}

// ---------------------------------------------------------------------------------------------
// Pixel-data pass
//
// Works in place on rows that start biSize bytes after the frame start and are taken as 3 x W
// (24 bits) or 4 x W (32 bits) bytes apart, without padding. For each of the first H - 1 rows in
// storage order, the first W - 1 pixels are copied through a row buffer and the first
// 3W - 3 (4W - 4) bytes of the buffer written back over the row: 24-bit values come out
// unchanged; 32-bit pixels lose their fourth byte (value AND 0x00FFFFFF). The last pixel of each
// row and the last stored row are not touched; other depths are not touched at all.
//
// This never reaches past the frame's pixel data. The frame, as its header describes it, ends
// P + S x H bytes after its start, where P = biSize + 4 x biClrUsed >= biSize and S, the padded
// row size, is at least R = 3W or 4W. The last byte written is byte
// biSize + (H - 2) x R + (R - bytes per pixel) - 1 < P + S x H. So no extra guard is needed;
// only sizes that do not fit in memory at all are refused.

BOOL CTavrelTestDoc::PixelDataPass(LPBITMAPINFOHEADER frame) {
  std::fputs(kGettingDataLine, stdout);
  std::fflush(stdout);
  if (frame == nullptr) return TRUE;

  const int bitCount = frame->biBitCount;
  if (bitCount != 24 && bitCount != 32) return TRUE;
  const long long width = frame->biWidth;
  const long long height = frame->biHeight;
  if (width - 1 <= 0 || height - 1 <= 0) return TRUE;

  const std::size_t bytesPerPixel = static_cast<std::size_t>(bitCount / 8);
  const std::size_t rowBytes = bytesPerPixel * static_cast<std::size_t>(width);  // the rows' distance here
  const std::size_t copyBytes = rowBytes - bytesPerPixel;                        // all but the last pixel
  const std::size_t start = frame->biSize;
  const std::size_t rows = static_cast<std::size_t>(height - 1);
  std::size_t extent = 0;
  if (__builtin_mul_overflow(rows, rowBytes, &extent) || __builtin_add_overflow(extent, start, &extent)) return TRUE;

  std::unique_ptr<BYTE[]> rowBuffer(new (std::nothrow) BYTE[rowBytes]);
  if (!rowBuffer) {
    platform::base::ReportOnce("doc-pixel-data-memory", "not enough memory for the pixel-data pass");
    return TRUE;
  }
  BYTE* const buffer = rowBuffer.get();
  BYTE* const bits = reinterpret_cast<BYTE*>(frame) + start;
  const std::size_t pixels = static_cast<std::size_t>(width - 1);
  for (std::size_t r = 0; r < rows; ++r) {
    BYTE* row = bits + r * rowBytes;
    if (bitCount == 24) {
      for (std::size_t x = 0; x < pixels; ++x) {
        buffer[3 * x] = row[3 * x];
        buffer[3 * x + 1] = row[3 * x + 1];
        buffer[3 * x + 2] = row[3 * x + 2];
      }
    } else {
      for (std::size_t x = 0; x < pixels; ++x) {  // the little-endian value AND 0x00FFFFFF
        buffer[4 * x] = row[4 * x];
        buffer[4 * x + 1] = row[4 * x + 1];
        buffer[4 * x + 2] = row[4 * x + 2];
        buffer[4 * x + 3] = 0;
      }
    }
    std::memcpy(row, buffer, copyBytes);
  }
  return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Mode commands and their menu state

void CTavrelTestDoc::OnProcPause() { m_mode = ModePause; }
void CTavrelTestDoc::OnProcViewer() { m_mode = ModeViewer; }
void CTavrelTestDoc::OnProcFilter() { m_mode = ModeFilter; }
void CTavrelTestDoc::OnProcMotion() { m_mode = ModeMotion; }
void CTavrelTestDoc::OnProcPixelData() { m_mode = ModePixelData; }
void CTavrelTestDoc::OnViewInitWindow() { m_mode = ModeOpenScene; }

void CTavrelTestDoc::OnUpdateProcPause(CCmdUI* ui) { ui->SetCheck(m_mode == ModePause ? 1 : 0); }
void CTavrelTestDoc::OnUpdateProcViewer(CCmdUI* ui) { ui->SetCheck(m_mode == ModeViewer ? 1 : 0); }
void CTavrelTestDoc::OnUpdateProcFilter(CCmdUI* ui) { ui->SetCheck(m_mode == ModeFilter ? 1 : 0); }
void CTavrelTestDoc::OnUpdateProcMotion(CCmdUI* ui) { ui->SetCheck(m_mode == ModeMotion ? 1 : 0); }
void CTavrelTestDoc::OnUpdateProcPixelData(CCmdUI* ui) { ui->SetCheck(m_mode == ModePixelData ? 1 : 0); }
// Present so that the item is enabled; it is never checked.
void CTavrelTestDoc::OnUpdateViewInitWindow(CCmdUI* /*ui*/) {}

// ---------------------------------------------------------------------------------------------
// Snapshot commands: File > Save As and Edit > Copy

void CTavrelTestDoc::OnFileSaveAs() {
  if (m_image.GetSafeHandle() == nullptr) return;  // the command is disabled then
  PausedMode paused(m_mode);

  CDC* dc = m_image.GetMemDC();
  dc->SetTextColor(kStampColour);
  dc->SetBkMode(TRANSPARENT);
  const SIZE size = m_image.GetSize();
  char timeText[16] = {};
  char dateText[16] = {};
  CString stamp;
  stamp.Format("REC %s %s", _strtime(timeText), _strdate(dateText));
  dc->TextOut(kStampLeft, size.cy - kStampFromBottom, stamp);
  m_image.ReleaseMemDC();
  // The views repaint from the picture, so the screen shows the stamp as the file will.
  for (CView* view : GetViews()) view->Invalidate(FALSE);

  m_image.SaveAsBmp(nullptr, nullptr);  // SaveAsBmp tells the user itself when it fails
}

void CTavrelTestDoc::OnEditCopy() {
  if (m_image.GetSafeHandle() == nullptr) return;  // the command is disabled then
  // Converted first: when that fails the clipboard is not touched and keeps what it had.
  HGLOBAL block = m_image.ToPackedFrame();
  if (block == nullptr) {
    platform::base::ReportOnce("doc-copy-conversion",
                               "Copy: the picture could not be converted; the clipboard is unchanged");
    return;
  }
  CWinApp* app = AfxGetThread();
  CWnd* mainWnd = app != nullptr ? app->GetMainWnd() : nullptr;
  const BOOL opened = mainWnd != nullptr ? mainWnd->OpenClipboard() : ::OpenClipboard(nullptr);
  if (!opened) {
    platform::base::ReportOnce("doc-copy-clipboard", "Copy: the clipboard could not be opened");
    ::GlobalFree(block);
    return;
  }
  ::EmptyClipboard();
  // The clipboard owns the block once it has taken it; a refused block is still ours.
  if (::SetClipboardData(CF_DIB, block) == nullptr) ::GlobalFree(block);
  ::CloseClipboard();
}

void CTavrelTestDoc::OnUpdateEditCopy(CCmdUI* ui) { ui->Enable(m_image.GetSafeHandle() != nullptr); }
