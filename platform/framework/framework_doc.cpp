// CDocument (views, title and path, Save and Save As through Serialize), CDocTemplate and
// CSingleDocTemplate (the one document, its frame and its view).
#include "platform/base/diagnostics.h"
#include "platform/framework/atomic_file.h"
#include "platform/framework/framework.h"
#include "platform/framework/framework_internal.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace detail = platform::framework::detail;

namespace {

constexpr const char* kUntitled = "Untitled";
constexpr const char* kAllFilesFilter = "All Files (*.*)|*.*||";

// The format adds the full stop after the reason, and the sentence about the old file goes on a
// second line only when oldFileKept is set.
void ReportFileError(const char* what, const std::string& path, const std::string& reason, bool oldFileKept) {
  CString text;
  text.Format("%s \"%s\": %s.%s", what, path.c_str(), reason.c_str(),
              oldFileKept ? "\nThe old file is unchanged." : "");
  AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
}

// oldFileKept defaults to false, so failures while opening or reading say nothing about an old
// file.
void ReportFileError(const char* what, const std::string& path, const CFileException& e, bool oldFileKept = false) {
  ReportFileError(what, path, platform::framework::FileErrorText(e, path), oldFileKept);
}

}  // namespace

BEGIN_MESSAGE_MAP(CDocument, CCmdTarget)
  ON_COMMAND(ID_FILE_SAVE, OnFileSave)
  ON_COMMAND(ID_FILE_SAVE_AS, OnFileSaveAs)
END_MESSAGE_MAP()

CDocument::~CDocument() {
  // Views can outlive the document, so their back pointers are cleared here; the views themselves
  // are not deleted.
  for (CView* view : m_views) view->m_pDocument = nullptr;
}

// The emptied path makes the next OnFileSave pass null to DoSave, which then asks for a name.
BOOL CDocument::OnNewDocument() {
  m_strPathName.Empty();
  SetTitle(kUntitled);
  return TRUE;
}

BOOL CDocument::OnOpenDocument(const char* path) {
  const std::string name = path ? path : "";
  CFile file;
  CFileException error;
  if (!file.Open(name.c_str(), CFile::modeRead | CFile::typeBinary | CFile::shareDenyNone, &error)) {
    ReportFileError("Cannot open the document", name, error);
    return FALSE;
  }
  CArchive ar(false);
  try {
    Serialize(ar);
  } catch (CFileException* e) {
    ReportFileError("Cannot read the document", name, *e);
    // The exception arrives by pointer, so the handler releases it, after the report has read it.
    e->Delete();
    return FALSE;
  }
  file.Close();
  return TRUE;
}

// Serialize fills the archive in memory before the target is touched, so an exception there leaves
// the file on disk as it was. The path and title are left to DoSave.
BOOL CDocument::OnSaveDocument(const char* path) {
  const std::string name = path ? path : "";
  CArchive ar(true);
  try {
    Serialize(ar);
  } catch (CFileException* e) {
    ReportFileError("Cannot write the document", name, *e);
    e->Delete();
    return FALSE;
  }
  if (ar.Bytes().empty()) {
    // A document that stores nothing must not wipe out a file that holds something.
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::path(name);
    // On failure file_size returns the largest value, which would pass the > 0 test; the !ec check
    // after it keeps a file of unknown size from counting as non-empty.
    if (std::filesystem::is_regular_file(target, ec) && std::filesystem::file_size(target, ec) > 0 && !ec) {
      const std::string app = AfxGetApp() != nullptr ? AfxGetApp()->m_pszAppName.str() : std::string();
      const std::string question = detail::FileNameOf(name) + " is not empty.\nReplace its contents with an empty " +
                                   (app.empty() ? std::string() : app + " ") + "document?";
      // "No" is the default button. Any answer but "Yes" cancels the save without a further
      // message, and DoSave then keeps the old path and title.
      if (AfxMessageBox(question.c_str(), MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) != IDYES) return FALSE;
    }
  }
  CAtomicFile file;
  CFileException error;
  if (!file.Open(name.c_str(), &error)) {
    ReportFileError("Cannot save the document", name, file.OpenErrorText(error), false);
    return FALSE;
  }
  try {
    // An empty archive skips Write but still reaches Commit, so a confirmed replacement goes
    // through the same steps as other saves.
    if (!ar.Bytes().empty()) file.Write(ar.Bytes().data(), static_cast<UINT>(ar.Bytes().size()));
  } catch (CFileException* e) {
    ReportFileError("Cannot write the document", name, *e, file.ReplacesExisting());
    e->Delete();
    return FALSE;  // the temporary file goes with `file`; the old file stays as it was
  }
  if (!file.Commit(&error)) {
    ReportFileError("Cannot write the document", name, error, file.ReplacesExisting());
    return FALSE;
  }
  return TRUE;
}

// A class that does not override this stores nothing, so saving it leads to the empty-archive
// check in OnSaveDocument.
void CDocument::Serialize(CArchive& /*ar*/) {}

// The sender is skipped because it made the change itself; with a null sender all views are
// updated.
void CDocument::UpdateAllViews(CView* sender, LPARAM hint, CObject* hintObject) {
  const std::vector<CView*> views = m_views;  // a view's OnUpdate may not change the list under us
  for (CView* view : views) {
    if (view != sender) view->OnUpdate(sender, hint, hintObject);
  }
}

void CDocument::AddView(CView* view) {
  if (view == nullptr) return;
  // Adding a view twice keeps one entry, so UpdateAllViews calls it once.
  if (std::find(m_views.begin(), m_views.end(), view) == m_views.end()) m_views.push_back(view);
  view->m_pDocument = this;
}

void CDocument::RemoveView(CView* view) {
  auto it = std::find(m_views.begin(), m_views.end(), view);
  // A view not in the list, or null, returns before it is dereferenced.
  if (it == m_views.end()) return;
  m_views.erase(it);
  view->m_pDocument = nullptr;
}

// The title is stored before the frames are told, because OnUpdateFrameTitle reads it back through
// GetTitle: "a.txt" with the resource title "App" shows "a.txt - App". A null title becomes empty,
// and the caption is then "App" alone.
void CDocument::SetTitle(const char* title) {
  m_strTitle = title ? title : "";
  for (CView* view : m_views) {
    if (CFrameWnd* frame = view->GetParentFrame()) frame->OnUpdateFrameTitle();
  }
}

void CDocument::SetPathName(const char* path, BOOL addToMru) {
  const std::string full = detail::AbsolutePath(path ? path : "");
  m_strPathName = full;
  SetTitle(detail::FileNameOf(full).c_str());
  if (addToMru && AfxGetApp() != nullptr) AfxGetApp()->AddToRecentFileList(full.c_str());
}

void CDocument::OnFileSave() { DoSave(m_strPathName.IsEmpty() ? nullptr : m_strPathName.str().c_str()); }

void CDocument::OnFileSaveAs() { DoSave(nullptr); }

// A null or empty path asks the user for one. With replace FALSE the file is written but the
// document keeps its own path and title, as for saving a copy.
BOOL CDocument::DoSave(const char* path, BOOL replace) {
  std::string target = path ? path : "";
  if (target.empty()) {
    std::string filter = kAllFilesFilter;
    std::string ext;
    if (m_pDocTemplate != nullptr) {
      CString name;
      CString pattern;
      // Both the filter name and the extension must be present; otherwise the dialog offers only
      // the all-files filter.
      if (m_pDocTemplate->GetDocString(name, CDocTemplate::filterName) && !name.IsEmpty() &&
          m_pDocTemplate->GetDocString(pattern, CDocTemplate::filterExt) && !pattern.IsEmpty()) {
        ext = pattern.str();
        if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
        // With the name "Text (*.txt)" and the extension ".txt", the dot is dropped and the filter
        // becomes "Text (*.txt)|*.txt|All Files (*.*)|*.*||". The closing double bar ends the
        // list.
        filter = name.str() + "|*." + ext + "|" + filter;
      }
    }
    CFileDialog dialog(FALSE, ext.empty() ? nullptr : ext.c_str(), m_strTitle, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                       filter.c_str());
    if (dialog.DoModal() != IDOK) return FALSE;
    target = dialog.GetPathName().str();
  }
  // The new path is adopted only after the file has been written, so a failed Save As leaves the
  // document tied to its old file.
  if (!OnSaveDocument(target.c_str())) return FALSE;
  if (replace) SetPathName(target.c_str());
  return TRUE;
}

// ---------------------------------------------------------------------------------------------

BOOL CDocTemplate::GetDocString(CString& out, DocStringIndex index) const {
  std::string text;
  // The index value picks one substring of the string resource that shares the template's id. A
  // missing one empties out, so no earlier text remains in it.
  if (!detail::StringSubstring(m_nIDResource, static_cast<int>(index), text)) {
    out.Empty();
    return FALSE;
  }
  out = CString(text);
  return TRUE;
}

CSingleDocTemplate::CSingleDocTemplate(UINT resourceId, const CRuntimeClass* docClass, const CRuntimeClass* frameClass,
                                       const CRuntimeClass* viewClass)
    : m_pDocClass(docClass), m_pFrameClass(frameClass), m_pViewClass(viewClass) {
  // One id serves the document strings and, through LoadFrame, the caption, menu, accelerators and
  // icon of the frame.
  m_nIDResource = resourceId;
  // The frame deletes itself when its window goes; forget it then.
  detail::AddWindowGoneListener(this, [this](CWnd* wnd) {
    if (wnd == m_pFrame) m_pFrame = nullptr;
  });
}

CSingleDocTemplate::~CSingleDocTemplate() {
  // The listener captures this, so it must be gone before the object is; removing it first also
  // keeps DestroyWindow below from calling back into it.
  detail::RemoveWindowGoneListener(this);
  if (m_pFrame != nullptr && m_pFrame->m_hWnd != nullptr) {
    CWinApp* app = AfxGetApp();
    // Cleared before DestroyWindow: CFrameWnd::WindowProc posts the quit message on WM_DESTROY if
    // the frame is still the main window.
    if (app != nullptr && app->m_pMainWnd == m_pFrame) app->m_pMainWnd = nullptr;
    m_pFrame->DestroyWindow();  // the frame and its view delete themselves
  }
  m_pFrame = nullptr;
  delete m_pOnlyDoc;
  m_pOnlyDoc = nullptr;
}

// The first successful call creates the document, frame and view; later calls reuse the document.
// A null or empty path starts a new document, and null is returned on failure.
CDocument* CSingleDocTemplate::OpenDocumentFile(const char* path) {
  const std::string file = path ? path : "";
  bool created = false;
  if (m_pOnlyDoc == nullptr) {
    auto* doc = m_pDocClass ? dynamic_cast<CDocument*>(m_pDocClass->CreateObject()) : nullptr;
    auto* frame = m_pFrameClass ? dynamic_cast<CFrameWnd*>(m_pFrameClass->CreateObject()) : nullptr;
    auto* view = m_pViewClass ? dynamic_cast<CView*>(m_pViewClass->CreateObject()) : nullptr;
    if (doc == nullptr || frame == nullptr || view == nullptr) {
      platform::base::Report("document template: a run-time class cannot be created");
      // Some of the three may exist; deleting a null pointer does nothing, and the frame has no
      // window yet, so plain delete is right for it.
      delete doc;
      delete frame;
      delete view;
      return nullptr;
    }
    doc->m_pDocTemplate = this;
    if (!frame->LoadFrame(m_nIDResource)) {  // a failed LoadFrame has deleted the frame
      platform::base::Report("document template: the frame window cannot be created");
      delete doc;
      delete view;
      return nullptr;
    }
    doc->AddView(view);  // before the window exists, so that OnCreate finds its document
    DWORD style = WS_CHILD | WS_VISIBLE;
    DWORD exStyle = WS_EX_CLIENTEDGE;
    RECT client{};
    frame->GetClientRect(&client);
    bool viewMade = false;
    if (!view->PreCreateWindow(style, exStyle)) {
      delete view;
    } else {
      // A failed CreateEx has deleted the view (PostNcDestroy).
      viewMade = view->CreateEx(exStyle, nullptr, style, client, frame, AFX_IDW_PANE_FIRST) != FALSE;
    }
    if (!viewMade) {
      platform::base::Report("document template: the view window cannot be created");
      frame->DestroyWindow();  // without its view the frame goes too
      delete doc;
      return nullptr;
    }
    frame->SetActiveView(view);
    // RecalcLayout returns early without an active view, so it has to follow SetActiveView.
    frame->RecalcLayout();
    // The members are set only once both windows exist, so an earlier failure leaves m_pOnlyDoc
    // null and the next call starts afresh.
    m_pOnlyDoc = doc;
    m_pFrame = frame;
    CWinApp* app = AfxGetApp();
    if (app != nullptr && app->m_pMainWnd == nullptr) app->m_pMainWnd = frame;
    created = true;
  }

  CDocument* doc = m_pOnlyDoc;
  const BOOL ok = file.empty() ? doc->OnNewDocument() : doc->OnOpenDocument(file.c_str());
  // If the document existed before this call, a failure returns null but leaves it and its windows
  // in place.
  if (!ok) {
    if (created) {
      // A document that failed to start takes its new windows with it.
      CWinApp* app = AfxGetApp();
      // As in the destructor, this keeps the failed start from ending the message loop.
      if (app != nullptr && app->m_pMainWnd == m_pFrame) app->m_pMainWnd = nullptr;
      if (m_pFrame != nullptr) m_pFrame->DestroyWindow();
      m_pFrame = nullptr;
      delete m_pOnlyDoc;
      m_pOnlyDoc = nullptr;
    }
    return nullptr;
  }
  // The path is set only after a successful open; a new document keeps the empty path from
  // OnNewDocument.
  if (!file.empty()) doc->SetPathName(file.c_str());

  const std::vector<CView*> views = doc->GetViews();
  // This also runs when the document is reused, so its views start again from the newly opened
  // content.
  for (CView* view : views) view->OnInitialUpdate();
  if (m_pFrame != nullptr) m_pFrame->OnUpdateFrameTitle();
  return doc;
}
