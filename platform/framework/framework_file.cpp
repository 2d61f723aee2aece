// CFile over POSIX file descriptors, CFileException, and CFileDialog over the toolkit's own
// (non-native) file dialog, with the test hook that answers it.
#include "platform/base/diagnostics.h"
#include "platform/framework/framework.h"
#include "platform/framework/framework_internal.h"
#include "platform/window/qt_bridge.h"

#include <QFileDialog>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace detail = platform::ui::detail;

namespace {

int CauseOf(int osError) {
  switch (osError) {
    case ENOENT:
    case ENOTDIR: return CFileException::fileNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return CFileException::accessDenied;
    case ENOSPC:
    case EDQUOT: return CFileException::diskFull;
    default: return CFileException::generic;
  }
}

std::function<int(const platform::ui::FileDialogCall&, std::string&)>& FileDialogHook() {
  static std::function<int(const platform::ui::FileDialogCall&, std::string&)> hook;
  return hook;
}

// The name with the default extension added when it has none.
std::string WithDefaultExtension(const std::string& path, const std::string& ext) {
  if (ext.empty() || path.empty()) return path;
  const std::string name = detail::FileNameOf(path);
  if (name.empty() || name.find('.') != std::string::npos) return path;
  return path + "." + ext;
}

}  // namespace

CFile::~CFile() {
  if (m_fd >= 0) ::close(m_fd);
}

BOOL CFile::Open(const char* path, UINT flags, CFileException* error) {
  if (m_fd >= 0) Close();
  int oflags = O_CLOEXEC;
  if ((flags & modeReadWrite) != 0) {
    oflags |= O_RDWR;
  } else if ((flags & modeWrite) != 0) {
    oflags |= O_WRONLY;
  } else {
    oflags |= O_RDONLY;
  }
  if ((flags & modeCreate) != 0) {
    oflags |= O_CREAT;
    if ((flags & modeNoTruncate) == 0) oflags |= O_TRUNC;
  }
  int fd = path != nullptr ? ::open(path, oflags, 0666) : -1;
  int osError = path != nullptr ? errno : ENOENT;
  if (fd >= 0) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {  // a directory is not a file to read
      ::close(fd);
      fd = -1;
      osError = EISDIR;
    }
  }
  if (fd < 0) {
    if (error != nullptr) {
      error->m_cause = CauseOf(osError);
      error->m_lOsError = osError;
    }
    return FALSE;
  }
  m_fd = fd;
  return TRUE;
}

void CFile::Write(const void* data, UINT count) {
  if (m_fd < 0) throw new CFileException(CFileException::generic, EBADF);
  const auto* bytes = static_cast<const BYTE*>(data);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(m_fd, bytes + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int osError = errno;
      throw new CFileException(CauseOf(osError), osError);
    }
    if (n == 0) throw new CFileException(CFileException::diskFull, ENOSPC);
    done += static_cast<std::size_t>(n);
  }
}

UINT CFile::Read(void* data, UINT count) {
  if (m_fd < 0) throw new CFileException(CFileException::generic, EBADF);
  auto* bytes = static_cast<BYTE*>(data);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(m_fd, bytes + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int osError = errno;
      throw new CFileException(CauseOf(osError), osError);
    }
    if (n == 0) break;  // end of file
    done += static_cast<std::size_t>(n);
  }
  return static_cast<UINT>(done);
}

void CFile::Close() {
  if (m_fd < 0) return;
  if (::close(m_fd) != 0) platform::base::Report(std::string("closing a file: ") + std::strerror(errno));
  m_fd = -1;
}

// ---------------------------------------------------------------------------------------------

namespace platform::ui {

void SetFileDialogHook(std::function<int(const FileDialogCall&, std::string& path)> hook) {
  FileDialogHook() = std::move(hook);
}

namespace detail {

std::vector<std::string> ToolkitNameFilters(const std::string& filter) {
  // "Name|patterns|Name|patterns||": pairs separated by '|', patterns separated by ';'.
  std::vector<std::string> parts;
  std::string current;
  for (char c : filter) {
    if (c == '|') {
      parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) parts.push_back(current);
  std::vector<std::string> out;
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::string name = parts[i];
    if (name.empty()) break;
    QStringList patterns;
    for (const QString& p : QString::fromStdString(parts[i + 1]).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      const QString pattern = p.trimmed();
      for (const QString& variant : {pattern, pattern.toLower(), pattern.toUpper()}) {
        if (!patterns.contains(variant)) patterns << variant;
      }
    }
    // The toolkit reads the patterns from the parentheses at the end of the name.
    if (const auto open = name.rfind('('); open != std::string::npos && name.back() == ')') {
      name.erase(open);
      while (!name.empty() && name.back() == ' ') name.pop_back();
    }
    out.push_back(name + " (" + patterns.join(QLatin1Char(' ')).toStdString() + ")");
  }
  return out;
}

}  // namespace detail
}  // namespace platform::ui

CFileDialog::CFileDialog(BOOL openFileDialog, const char* defaultExt, const char* fileName, DWORD flags,
                         const char* filter, CWnd* /*parent*/)
    : m_open(openFileDialog),
      m_defaultExt(defaultExt),
      m_fileName(fileName),
      m_filter(filter) {
  m_ofn.Flags = flags;
}

INT_PTR CFileDialog::DoModal() {
  const std::string ext = m_defaultExt.str();
  auto& hook = FileDialogHook();
  if (hook) {
    platform::ui::FileDialogCall call{m_open != FALSE, m_ofn.lpstrTitle ? m_ofn.lpstrTitle : "", ext,
                                      m_filter.str(), m_ofn.Flags};
    std::string path;
    if (hook(call, path) != IDOK || path.empty()) return IDCANCEL;
    path = WithDefaultExtension(path, ext);
    if (!m_open && (m_ofn.Flags & OFN_OVERWRITEPROMPT) != 0) {
      std::error_code ec;
      if (std::filesystem::exists(path, ec)) {
        const std::string question = detail::FileNameOf(path) + " already exists.\nDo you want to replace it?";
        HWND owner = AfxGetApp() && AfxGetApp()->m_pMainWnd ? AfxGetApp()->m_pMainWnd->m_hWnd : nullptr;
        const char* caption = m_ofn.lpstrTitle ? m_ofn.lpstrTitle : "Save As";
        if (::MessageBox(owner, question.c_str(), caption, MB_YESNO | MB_ICONEXCLAMATION) != IDYES) return IDCANCEL;
      }
    }
    m_path = path;
    return IDOK;
  }

  if (!platform::ui::ToolkitStarted()) {
    platform::base::Report("the file dialog needs the toolkit");
    return IDCANCEL;
  }
  QFileDialog dialog(platform::ui::ActiveModalParent());
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setWindowTitle(QString::fromUtf8(m_ofn.lpstrTitle ? m_ofn.lpstrTitle : (m_open ? "Open" : "Save As")));
  if (m_open) {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode((m_ofn.Flags & OFN_FILEMUSTEXIST) != 0 ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  } else {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, (m_ofn.Flags & OFN_OVERWRITEPROMPT) == 0);
  }
  if (!ext.empty()) dialog.setDefaultSuffix(QString::fromStdString(ext));
  QStringList filters;
  for (const std::string& f : detail::ToolkitNameFilters(m_filter.str())) filters << QString::fromStdString(f);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  if (!m_fileName.IsEmpty()) dialog.selectFile(QString::fromStdString(m_fileName.str()));
  if (dialog.exec() != QDialog::Accepted) return IDCANCEL;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return IDCANCEL;
  m_path = WithDefaultExtension(chosen.front().toStdString(), ext);
  return IDOK;
}
