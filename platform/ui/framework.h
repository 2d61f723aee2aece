// The document/view application framework: application object, single-document template,
// frame window, view, document, command routing with menu update handlers, message maps,
// modal dialogs, files and the file dialog, strings and the application message box.
//
// The classes keep the shape of the classic C++ desktop framework the program is written in,
// so the program's own classes read naturally; their workings are our own, built on the window
// service (window_service.h) and the graphics service (platform/gdi).
//
// How it behaves:
// - Windows. CWnd::CreateEx makes a window of the framework's one class; its messages go to the
//   object's WindowProc: the first entry for the message in the map chain (most derived class
//   first), else DefWindowProc, which calls a subclassed window's own procedure or the default
//   one. The object is attached before WM_CREATE. After WM_NCDESTROY (the last message) it is
//   detached and PostNcDestroy runs; frames and views delete themselves there. A CreateEx that
//   fails has also run PostNcDestroy, so do not touch a self-deleting object after it.
// - Commands. A command goes to the active view, its document, the frame, then the application
//   object; the first map with an entry runs it. A command's state comes from the first update
//   handler on that route (Enable, SetCheck, SetText); when no handler calls Enable, the command
//   is enabled exactly when some target on the route has a command handler. A disabled command
//   is never run: menu items and accelerators post WM_COMMAND to the frame, and the frame's
//   WM_COMMAND goes through ExecuteCommand, which asks first.
// - The frame. LoadFrame(id) builds the menu bar from menu `id` (before each popup opens, its
//   items' update handlers run, and the "Recent File" item ID_FILE_MRU_FILE1 becomes the list
//   "&1 path", "&2 path", ... when there are recent files), installs accelerator table `id` as
//   window-wide shortcuts (the "\t" text of a menu item is only shown), takes its icon from icon
//   `id` and its title from the first substring of string `id`. The caption is
//   "<document title> - <title>"; a new document is titled "Untitled". Destroying the main frame
//   (WM_CLOSE, ID_APP_EXIT) posts the quit message with exit code 0.
// - Start-up. RunApplication starts the toolkit (unless started already), takes the application
//   name from string AFX_IDS_APP_TITLE when none was given, runs InitInstance (FALSE: exit code 1),
//   the message loop and ExitInstance (a non-zero result replaces the loop's exit code), then
//   destroys what is left: the main window, the templates with their documents, the toolkit.
// - Recent files: QSettings(organisation = SetRegistryKey's key, application = the application
//   name), group "Recent File List", keys File1..FileN, most recent first, saved on each change.
// - Dialogs: CDialog builds a toolkit dialog from its template (dialog units through the dialog
//   font's metrics; "MS Sans Serif" is DejaVu Sans). CFileDialog is the toolkit's own non-native
//   file dialog, or the test hook. AfxMessageBox goes through MessageBox, whose hook tests use.
#pragma once

#include "platform/base/win_types.h"
#include "platform/gdi/gdi_objects.h"
#include "platform/ui/framework_ids.h"
#include "platform/ui/resources.h"
#include "platform/ui/window_service.h"

#include <cstdarg>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Strings

class CString {
 public:
  CString() = default;
  CString(const char* text) : m_text(text ? text : "") {}  // NOLINT: implicit, as text literals flow in
  CString(std::string text) : m_text(std::move(text)) {}   // NOLINT
  void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int GetLength() const { return static_cast<int>(m_text.size()); }
  bool IsEmpty() const { return m_text.empty(); }
  void Empty() { m_text.clear(); }
  operator const char*() const { return m_text.c_str(); }  // NOLINT: implicit like LPCTSTR
  const std::string& str() const { return m_text; }
  BOOL LoadString(UINT id);  // from the string table; FALSE when there is no such entry
  CString& operator+=(const CString& other) { m_text += other.m_text; return *this; }
  friend CString operator+(const CString& a, const CString& b) { return CString(a.m_text + b.m_text); }
  friend bool operator==(const CString& a, const CString& b) { return a.m_text == b.m_text; }

 private:
  std::string m_text;
};

// ---------------------------------------------------------------------------------------------
// Run-time classes: dynamic creation by class name.

class CObject;

struct CRuntimeClass {
  const char* m_lpszClassName;
  CObject* (*m_pfnCreateObject)();
  CObject* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
};

class CObject {
 public:
  virtual ~CObject() = default;
  CObject() = default;
  CObject(const CObject&) = delete;
  CObject& operator=(const CObject&) = delete;
};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

#define DECLARE_DYNCREATE(class_name)              \
 public:                                           \
  static const CRuntimeClass class##class_name;    \
  static CObject* CreateObject();

#define IMPLEMENT_DYNCREATE(class_name, base_class_name)                                   \
  CObject* class_name::CreateObject() { return new class_name; }                          \
  const CRuntimeClass class_name::class##class_name = {#class_name, &class_name::CreateObject};

// ---------------------------------------------------------------------------------------------
// Command routing and message maps

class CCmdTarget;
class CCmdUI;

namespace platform::ui {

enum class MapEntryKind { Message, Command, UpdateCommandUI };

// One message-map row: a window message, a command id, or a command's menu-state handler.
struct MessageMapEntry {
  MapEntryKind kind;
  UINT message;  // window message (WM_COMMAND for commands)
  UINT id;       // command id; 0 for plain messages
  LRESULT (*onMessage)(CCmdTarget* target, WPARAM wParam, LPARAM lParam, BOOL* handled);
  void (*onCommand)(CCmdTarget* target);
  void (*onUpdate)(CCmdTarget* target, CCmdUI* ui);
};

struct MessageMap {
  const MessageMap* (*base)();  // the base class's map, or null at the root
  const MessageMapEntry* entries;
  std::size_t count;
};

}  // namespace platform::ui

#define DECLARE_MESSAGE_MAP()                                             \
 protected:                                                               \
  static const ::platform::ui::MessageMap* GetThisMessageMap();           \
  const ::platform::ui::MessageMap* GetMessageMap() const override;

// BEGIN_MESSAGE_MAP(theClass, baseClass) ... entries ... END_MESSAGE_MAP()
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                \
  const ::platform::ui::MessageMap* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const ::platform::ui::MessageMap* theClass::GetThisMessageMap() {                           \
    using ThisClass [[maybe_unused]] = theClass;                                              \
    using TheBaseClass = baseClass;                                                           \
    static const ::platform::ui::MessageMapEntry entries[] = {

#define END_MESSAGE_MAP()                                                                      \
  {::platform::ui::MapEntryKind::Message, 0, 0, nullptr, nullptr, nullptr}};                   \
    static const ::platform::ui::MessageMap map{&TheBaseClass::GetThisMessageMap, entries,     \
                                                sizeof(entries) / sizeof(entries[0]) - 1};     \
    return &map;                                                                               \
  }

#define ON_COMMAND(id, memberFn)                                                   \
  {::platform::ui::MapEntryKind::Command, WM_COMMAND, static_cast<UINT>(id), nullptr, \
   [](CCmdTarget* t) { static_cast<ThisClass*>(t)->memberFn(); }, nullptr},

#define ON_UPDATE_COMMAND_UI(id, memberFn)                                                   \
  {::platform::ui::MapEntryKind::UpdateCommandUI, WM_COMMAND, static_cast<UINT>(id), nullptr, \
   nullptr, [](CCmdTarget* t, CCmdUI* ui) { static_cast<ThisClass*>(t)->memberFn(ui); }},

// A window message bound to a handler of the usual signature (see the ON_WM_* macros below).
#define TAVREL_ON_MESSAGE_ENTRY(msg, body)                                                      \
  {::platform::ui::MapEntryKind::Message, msg, 0,                                               \
   [](CCmdTarget* t, WPARAM wParam, LPARAM lParam, BOOL* handled) -> LRESULT {                  \
     [[maybe_unused]] auto* self = static_cast<ThisClass*>(t);                                  \
     [[maybe_unused]] WPARAM w = wParam;                                                        \
     [[maybe_unused]] LPARAM l = lParam;                                                        \
     *handled = TRUE;                                                                           \
     body                                                                                       \
   },                                                                                           \
   nullptr, nullptr},

// void OnTimer(UINT_PTR id)
#define ON_WM_TIMER() TAVREL_ON_MESSAGE_ENTRY(WM_TIMER, self->OnTimer(static_cast<UINT_PTR>(w)); return 0;)
// BOOL OnEraseBkgnd(CDC* dc)
#define ON_WM_ERASEBKGND() \
  TAVREL_ON_MESSAGE_ENTRY(WM_ERASEBKGND, CDC dc; dc.Attach(reinterpret_cast<HDC>(w)); \
                          BOOL r = self->OnEraseBkgnd(&dc); dc.Detach(); return r;)
// void OnDestroy()
#define ON_WM_DESTROY() TAVREL_ON_MESSAGE_ENTRY(WM_DESTROY, self->OnDestroy(); return 0;)
// void OnPaint()
#define ON_WM_PAINT() TAVREL_ON_MESSAGE_ENTRY(WM_PAINT, self->OnPaint(); return 0;)
// void OnSize(UINT type, int cx, int cy)
#define ON_WM_SIZE() \
  TAVREL_ON_MESSAGE_ENTRY(WM_SIZE, self->OnSize(static_cast<UINT>(w), LOWORD(l), HIWORD(l)); return 0;)
// void OnClose()
#define ON_WM_CLOSE() TAVREL_ON_MESSAGE_ENTRY(WM_CLOSE, self->OnClose(); return 0;)
// int OnCreate()  (no create-struct is passed; return 0 to go on, -1 to fail the creation)
#define ON_WM_CREATE() TAVREL_ON_MESSAGE_ENTRY(WM_CREATE, return self->OnCreate();)

// The state of one menu item or accelerator command while its update handler runs.
class CCmdUI {
 public:
  UINT m_nID = 0;
  virtual ~CCmdUI() = default;
  virtual void Enable(BOOL on = TRUE);
  virtual void SetCheck(int check = 1);
  virtual void SetText(const char* text);
  // What the handlers said; a command with no update handler keeps m_bEnableChanged false.
  BOOL m_bEnabled = TRUE;
  BOOL m_bEnableChanged = FALSE;
  int m_nCheck = 0;
  std::string m_text;
  BOOL m_bTextChanged = FALSE;
};

class CCmdTarget : public CObject {
 public:
  // Routes a command (WM_COMMAND with this id) or its update request (ui non-null) through this
  // target's message map. Returns TRUE when a handler was found and run.
  virtual BOOL OnCmdMsg(UINT id, CCmdUI* ui);
  // Finds the first entry for a window message in this object's map chain.
  const platform::ui::MessageMapEntry* FindMessageEntry(UINT message) const;

 protected:
  static const ::platform::ui::MessageMap* GetThisMessageMap();
  virtual const ::platform::ui::MessageMap* GetMessageMap() const;
  friend class CWnd;
};

// ---------------------------------------------------------------------------------------------
// Windows

class CFrameWnd;

class CWnd : public CCmdTarget {
 public:
  CWnd() = default;
  ~CWnd() override;

  HWND m_hWnd = nullptr;
  HWND GetSafeHwnd() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }                      // NOLINT

  // Creates a window of the framework's own class whose messages go through this object's map.
  virtual BOOL CreateEx(DWORD exStyle, LPCSTR windowName, DWORD style, const RECT& rect,
                        CWnd* parent, UINT id);
  virtual BOOL DestroyWindow();
  // Routes an existing window's messages through this object's message map first; the
  // window's own procedure gets whatever the map does not handle.
  BOOL SubclassWindow(HWND hwnd);
  HWND UnsubclassWindow();

  BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);
  void GetClientRect(RECT* rect) const;
  void GetWindowRect(RECT* rect) const;
  void Invalidate(BOOL erase = TRUE);
  BOOL ShowWindow(int command);
  void UpdateWindow();
  BOOL IsWindowVisible() const;
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs, TIMERPROC proc);
  BOOL KillTimer(UINT_PTR id);
  CWnd* GetParent() const;
  CFrameWnd* GetParentFrame() const;
  void SetWindowText(const char* text);
  BOOL OpenClipboard();

  // The object attached to a window made or subclassed through the framework, else null.
  static CWnd* FromHandlePermanent(HWND hwnd);

  // Message dispatch: the map first, then DefWindowProc.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // Called after the window is gone (WM_NCDESTROY was the last message); the object has been
  // detached from the handle. Also called when CreateEx fails.
  virtual void PostNcDestroy() {}

 protected:
  // The framework's own WM_DESTROY handling: passes the message on to DefWindowProc (so that a
  // subclassed window's own procedure sees it). The object is detached from the handle once
  // the whole WM_DESTROY handling is over, whether or not a derived handler calls this.
  void OnDestroy();
  WNDPROC m_pfnSuper = nullptr;  // the subclassed window's own procedure
  DECLARE_MESSAGE_MAP()
  friend struct CWndAccess;
};

// A DC for painting a window, between BeginPaint and EndPaint.
class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* wnd);
  ~CPaintDC() override;
  PAINTSTRUCT m_ps{};

 private:
  HWND m_hWndPaint;
};

class CDocument;
class CView;
class CDocTemplate;

// A top-level window with a menu and accelerators that hosts one view filling its client area.
class CFrameWnd : public CWnd {
  DECLARE_DYNCREATE(CFrameWnd)

 public:
  CFrameWnd() = default;
  // Creates the window with menu, accelerators, icon and title from resource `resourceId`.
  virtual BOOL LoadFrame(UINT resourceId, DWORD style = WS_OVERLAPPEDWINDOW, CWnd* parent = nullptr);
  CView* GetActiveView() const { return m_pViewActive; }
  void SetActiveView(CView* view) { m_pViewActive = view; }
  CDocument* GetActiveDocument() const;
  // Lays the view out over the whole client area.
  virtual void RecalcLayout();
  // Updates the caption from the active document's title and the application title.
  void OnUpdateFrameTitle();
  // Routes a command: active view (and its document), this frame, then the application.
  BOOL OnCmdMsg(UINT id, CCmdUI* ui) override;
  // Runs the command with this id if its update handler leaves it enabled (menus, accelerators).
  BOOL ExecuteCommand(UINT id);
  // Asks the update handlers about one command, as before showing a menu.
  BOOL IsCommandEnabled(UINT id, int* checked = nullptr);
  // Frames are made by the document template and delete themselves when their window is gone.
  void PostNcDestroy() override;

 protected:
  void OnClose();
  void OnSize(UINT type, int cx, int cy);
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  CView* m_pViewActive = nullptr;
  UINT m_nIDResource = 0;
  DECLARE_MESSAGE_MAP()
};

class CView : public CWnd {
 public:
  CView() = default;
  ~CView() override;
  CDocument* GetDocument() const { return m_pDocument; }

  virtual BOOL PreCreateWindow(DWORD& style, DWORD& exStyle);
  virtual void OnInitialUpdate();  // default: OnUpdate(nullptr, 0, nullptr)
  virtual void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject);  // default: Invalidate
  virtual void OnDraw(CDC* dc) = 0;
  BOOL OnCmdMsg(UINT id, CCmdUI* ui) override;  // the view, then its document
  // Views are made by the document template and delete themselves when their window is gone.
  void PostNcDestroy() override;

 protected:
  void OnPaint();
  BOOL OnEraseBkgnd(CDC* dc);  // the framework's default erasing
  CDocument* m_pDocument = nullptr;
  DECLARE_MESSAGE_MAP()
  friend class CDocument;
  friend class CSingleDocTemplate;
};

// ---------------------------------------------------------------------------------------------
// Documents and templates

// A storing archive collects what Serialize writes; the document then writes it to the file
// in one piece (see CDocument::OnSaveDocument).
class CArchive {
 public:
  explicit CArchive(bool storing) : m_storing(storing) {}
  BOOL IsStoring() const { return m_storing; }
  BOOL IsLoading() const { return !m_storing; }
  void Write(const void* data, UINT count) {
    const auto* bytes = static_cast<const BYTE*>(data);
    m_bytes.insert(m_bytes.end(), bytes, bytes + count);
  }
  const std::vector<BYTE>& Bytes() const { return m_bytes; }

 private:
  bool m_storing;
  std::vector<BYTE> m_bytes;
};

class CDocument : public CCmdTarget {
 public:
  CDocument() = default;
  ~CDocument() override;

  virtual BOOL OnNewDocument();                       // clears the path and title
  virtual BOOL OnOpenDocument(const char* path);      // reads through Serialize
  // Writes what Serialize stores into a temporary file and renames it over `path` (atomic_file.h).
  // An empty result never replaces a non-empty file without a Yes to the question
  // "<name> is not empty. Replace its contents with an empty <application> document?" (default No).
  virtual BOOL OnSaveDocument(const char* path);
  virtual void Serialize(CArchive& ar);
  void UpdateAllViews(CView* sender, LPARAM hint = 0, CObject* hintObject = nullptr);
  void AddView(CView* view);
  void RemoveView(CView* view);
  const std::vector<CView*>& GetViews() const { return m_views; }
  const CString& GetTitle() const { return m_strTitle; }
  void SetTitle(const char* title);
  const CString& GetPathName() const { return m_strPathName; }
  void SetPathName(const char* path, BOOL addToMru = TRUE);
  CDocTemplate* GetDocTemplate() const { return m_pDocTemplate; }

  // The framework's Save and Save As commands (ID_FILE_SAVE, ID_FILE_SAVE_AS).
  void OnFileSave();
  void OnFileSaveAs();
  BOOL DoSave(const char* path, BOOL replace = TRUE);

 protected:
  CString m_strTitle;
  CString m_strPathName;
  std::vector<CView*> m_views;
  CDocTemplate* m_pDocTemplate = nullptr;
  DECLARE_MESSAGE_MAP()
  friend class CSingleDocTemplate;
};

class CDocTemplate : public CCmdTarget {
 public:
  virtual CDocument* OpenDocumentFile(const char* path) = 0;  // null path: a new document
  UINT GetResourceId() const { return m_nIDResource; }
  // The substrings of the template string (resource `id`, '\n'-separated).
  enum DocStringIndex { windowTitle = 0, docName, fileNewName, filterName, filterExt, regFileTypeId, regFileTypeName };
  BOOL GetDocString(CString& out, DocStringIndex index) const;

 protected:
  UINT m_nIDResource = 0;
};

class CSingleDocTemplate : public CDocTemplate {
 public:
  CSingleDocTemplate(UINT resourceId, const CRuntimeClass* docClass, const CRuntimeClass* frameClass,
                     const CRuntimeClass* viewClass);
  ~CSingleDocTemplate() override;
  // First call: creates the document, the frame (LoadFrame) and the view, then runs
  // OnNewDocument (or OnOpenDocument) and the view's OnInitialUpdate, and shows nothing yet.
  // Later calls reuse the one document: OnNewDocument (or OnOpenDocument), then OnInitialUpdate.
  CDocument* OpenDocumentFile(const char* path) override;
  CDocument* GetDocument() const { return m_pOnlyDoc; }
  CFrameWnd* GetFrame() const { return m_pFrame; }

 private:
  const CRuntimeClass* m_pDocClass;
  const CRuntimeClass* m_pFrameClass;
  const CRuntimeClass* m_pViewClass;
  CDocument* m_pOnlyDoc = nullptr;
  CFrameWnd* m_pFrame = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Application

class CCommandLineInfo {
 public:
  enum ShellCommand { FileNew, FileOpen, FileNothing };
  virtual ~CCommandLineInfo() = default;
  // Called for every argument after the program name. A flag starts with '-', or with '/' when
  // the rest has no other '/' and names no existing file (so absolute paths are file names);
  // `param` is the argument without that first character. The standard handling: the first
  // non-flag argument is the file to open; flags are ignored.
  virtual void ParseParam(const char* param, BOOL isFlag, BOOL isLast);
  ShellCommand m_nShellCommand = FileNew;
  CString m_strFileName;
};

class CWinApp : public CCmdTarget {
 public:
  explicit CWinApp(const char* appName = nullptr);
  ~CWinApp() override;

  virtual BOOL InitInstance() { return TRUE; }
  virtual int ExitInstance() { return 0; }
  // Runs the message loop until the quit message; returns its exit code.
  virtual int Run();

  void SetRegistryKey(const char* key);
  void LoadStdProfileSettings(UINT mruCount = 4);
  void AddDocTemplate(CDocTemplate* docTemplate);
  void ParseCommandLine(CCommandLineInfo& info);
  BOOL ProcessShellCommand(CCommandLineInfo& info);
  void AddToRecentFileList(const char* path);
  const std::vector<std::string>& RecentFiles() const { return m_recentFiles; }
  CWnd* GetMainWnd() const { return m_pMainWnd; }

  // The framework's standard commands.
  void OnFileNew();
  void OnFileOpen();
  void OnAppExit();
  BOOL OnOpenRecentFile(UINT id);  // ID_FILE_MRU_FILE1 ... ID_FILE_MRU_FILE1 + 3

  CWnd* m_pMainWnd = nullptr;
  CString m_pszAppName;       // from string 57344 (AFX_IDS_APP_TITLE) unless given
  CString m_pszRegistryKey;   // settings organisation
  int m_argc = 0;
  char** m_argv = nullptr;

 protected:
  std::vector<CDocTemplate*> m_templates;
  std::vector<std::string> m_recentFiles;
  UINT m_nMaxMRU = 0;
  DECLARE_MESSAGE_MAP()
};

CWinApp* AfxGetApp();
CWinApp* AfxGetThread();  // the application object (there is one thread)
// The application message box: the application title as caption, MB_OK | icon from `type`.
int AfxMessageBox(const char* text, UINT type = MB_OK, UINT helpId = 0);

namespace platform::ui {
// The program's entry into the framework: starts the toolkit, runs InitInstance of the one
// application object, then its message loop. Returns the process exit code.
int RunApplication(int argc, char** argv);
}  // namespace platform::ui

// ---------------------------------------------------------------------------------------------
// Dialogs

class CDialog : public CWnd {
 public:
  explicit CDialog(UINT templateId, CWnd* parent = nullptr);
  // Runs the dialog modally from its template; IDOK or IDCANCEL (-1 when it cannot be shown).
  virtual INT_PTR DoModal();
  virtual void EndDialog(int result);

 protected:
  UINT m_nIDTemplate;
  CWnd* m_pParentWnd;
  void* m_pDialog = nullptr;  // the toolkit dialog while it runs
};

// Files

class CFileException : public CObject {
 public:
  // invalidFile: the path names something that is not a file (a FIFO, a socket, a device).
  enum Cause { none, generic, fileNotFound, accessDenied, diskFull, endOfFile, invalidFile };
  explicit CFileException(int cause = generic, int osError = 0) : m_cause(cause), m_lOsError(osError) {}
  void Delete() { delete this; }
  int m_cause;
  int m_lOsError;
};

namespace platform::ui {
// What went wrong, in words: the system's text for the error number, else what the cause says;
// for invalidFile, what kind of thing `path` is instead of a file.
std::string FileErrorText(const CFileException& e, const std::string& path);
}  // namespace platform::ui

// A file over a descriptor. Open looks at what the path names before opening it and opens
// without blocking: a FIFO or a socket is refused (invalidFile), and so is a device when it is
// opened for reading; a directory is refused as accessDenied (EISDIR).
class CFile {
 public:
  enum OpenFlags : UINT {
    modeRead = 0x0000, modeWrite = 0x0001, modeReadWrite = 0x0002,
    modeCreate = 0x1000, modeNoTruncate = 0x2000, typeBinary = 0x8000,
    shareDenyNone = 0x0040
  };
  CFile() = default;
  ~CFile();
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;
  // FALSE (and `error` filled in when given) when the file cannot be opened.
  BOOL Open(const char* path, UINT flags, CFileException* error = nullptr);
  // Writes all `count` bytes; a failure throws a CFileException* (the caller deletes it).
  void Write(const void* data, UINT count);
  UINT Read(void* data, UINT count);
  void Close();

 private:
  int m_fd = -1;
};

// Modal file dialog. In tests a hook answers it instead of showing a window.
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;

class CFileDialog {
 public:
  CFileDialog(BOOL openFileDialog, const char* defaultExt = nullptr, const char* fileName = nullptr,
              DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const char* filter = nullptr,
              CWnd* parent = nullptr);
  virtual ~CFileDialog() = default;
  virtual INT_PTR DoModal();
  CString GetPathName() const { return m_path; }
  struct {
    const char* lpstrTitle = nullptr;
    DWORD Flags = 0;
  } m_ofn;

 private:
  BOOL m_open;
  CString m_defaultExt;
  CString m_fileName;
  CString m_filter;
  CString m_path;
};

namespace platform::ui {
struct FileDialogCall {
  bool open;              // open (true) or save (false)
  std::string title;      // empty: the default title
  std::string defaultExt;
  std::string filter;     // in the "Text (*.x)|*.x||" form
  DWORD flags;
};
// When set, CFileDialog::DoModal asks the hook instead of showing a dialog: it returns IDOK and
// sets `path`, or IDCANCEL.
void SetFileDialogHook(std::function<int(const FileDialogCall&, std::string& path)> hook);
}  // namespace platform::ui
