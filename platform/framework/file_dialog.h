// CFileDialog: the modal open and save file dialog, with the hook that answers it in tests.
#pragma once

#include "platform/framework/framework_string.h"
#include "platform/framework/wnd.h"

#include <functional>
#include <string>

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

namespace platform::framework {
struct FileDialogCall {
  bool open;          // open (true) or save (false)
  std::string title;  // empty: the default title
  std::string defaultExt;
  std::string filter;  // in the "Text (*.x)|*.x||" form
  DWORD flags;
};
// When set, CFileDialog::DoModal asks the hook instead of showing a dialog: it returns IDOK and
// sets `path`, or IDCANCEL.
void SetFileDialogHook(std::function<int(const FileDialogCall&, std::string& path)> hook);
}  // namespace platform::framework
