// CFile over POSIX file descriptors, CFileException, and CFileDialog over the toolkit's own
// (non-native) file dialog, with the test hook that answers it.
#include "platform/base/diagnostics.h"
#include "platform/framework/framework.h"
#include "platform/framework/framework_internal.h"
#include "platform/window/qt_bridge.h"

#include <QFileDialog>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include <filesystem>

namespace detail = platform::framework::detail;

namespace platform::framework::detail {

// Wraps POSIX descriptors with a checked open and full-length transfers, turns errno values into
// exception causes and readable text, and asks the user for a path. Open reports failure through
// its result and an optional CFileException, while Read and Write throw one from the heap, which
// the catcher releases with Delete. CFileDialog::DoModal prefers the process-wide hook set by
// SetFileDialogHook to the toolkit dialog. Either way it ends with m_path set and IDOK, or with
// IDCANCEL and m_path untouched.
int FileCauseOf(int osError) {
  switch (osError) {
    case ENOENT:
    case ENOTDIR:
      return CFileException::fileNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return CFileException::accessDenied;
    case ENOSPC:
    case EDQUOT:
      return CFileException::diskFull;
    default:
      return CFileException::generic;
  }
}

}  // namespace platform::framework::detail

namespace {

using detail::FileCauseOf;

// A function-local static is built on first use, so a hook can be set even during static
// initialization.
std::function<int(const platform::framework::FileDialogCall&, std::string&)>& FileDialogHook() {
  static std::function<int(const platform::framework::FileDialogCall&, std::string&)> hook;
  return hook;
}

// The name with the default extension added when it has none.
std::string WithDefaultExtension(const std::string& path, const std::string& ext) {
  if (ext.empty() || path.empty()) return path;
  const std::string name = detail::FileNameOf(path);
  // A dot anywhere in the name counts as an extension: with "txt", "notes" becomes "notes.txt",
  // but "notes.v2" and ".profile" stay as they are.
  if (name.empty() || name.find('.') != std::string::npos) return path;
  return path + "." + ext;
}

}  // namespace

CFile::~CFile() {
  // An error from close is dropped here; call Close first to have it reported.
  if (m_fd >= 0) ::close(m_fd);
}

// A file that is already open is closed first, so after a failed reopen the object holds no file.
// m_fd is set on success alone.
BOOL CFile::Open(const char* path, UINT flags, CFileException* error) {
  if (m_fd >= 0) Close();
  const bool reading = (flags & (modeWrite | modeReadWrite)) == 0;
  // O_CLOEXEC keeps the descriptor from programs started later, and O_NOCTTY keeps a terminal from
  // becoming the controlling one.
  int oflags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;  // a FIFO must not hold the open until a writer comes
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
  // What the path names decides before anything is opened: opening a device may act on it.
  // A stat kind that is not acceptable leaves osError at 0 and the cause at invalidFile.
  const auto refused = [reading](mode_t mode) {
    // Devices are refused for reading alone; a write to one such as /dev/null goes through.
    return S_ISFIFO(mode) || S_ISSOCK(mode) || (reading && (S_ISCHR(mode) || S_ISBLK(mode)));
  };
  int fd = -1;
  // This start value makes a null path end as fileNotFound.
  int osError = ENOENT;
  int cause = CFileException::none;
  struct stat before {};
  if (path != nullptr && ::stat(path, &before) == 0 && refused(before.st_mode)) {
    cause = CFileException::invalidFile;
    osError = 0;
  } else if (path != nullptr) {
    // Also reached when stat failed: with modeCreate the file may not exist yet, and otherwise
    // open supplies the errno to report.
    fd = ::open(path, oflags, 0666);
    osError = errno;
  }
  if (fd >= 0) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      // Saved before close, which may overwrite errno.
      osError = errno;
      ::close(fd);
      fd = -1;
    } else if (S_ISDIR(st.st_mode)) {  // a directory is not a file to read
      ::close(fd);
      fd = -1;
      osError = EISDIR;
    } else if (refused(st.st_mode)) {  // the name was replaced after the first look
      ::close(fd);
      fd = -1;
      cause = CFileException::invalidFile;
      osError = 0;
    } else {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);  // reads and writes block as usual
    }
  }
  if (fd < 0) {
    if (error != nullptr) {
      // A FIFO arrives here with invalidFile and osError 0, so FileErrorText picks its own
      // wording; a missing file arrives with ENOENT, which maps to fileNotFound.
      error->m_cause = cause != CFileException::none ? cause : FileCauseOf(osError);
      error->m_lOsError = osError;
    }
    return FALSE;
  }
  m_fd = fd;
  return TRUE;
}

// Returns after all bytes are written or throws; bytes written before a throw stay in the file.
void CFile::Write(const void* data, UINT count) {
  if (m_fd < 0) throw new CFileException(CFileException::generic, EBADF);
  const auto* bytes = static_cast<const BYTE*>(data);
  std::size_t done = 0;
  while (done < count) {
    // The system may take just a part: if 60 of 100 bytes go out, the next round offers 40 from
    // offset 60.
    const ssize_t n = ::write(m_fd, bytes + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Copied first, because the allocation of the exception may change errno.
      const int osError = errno;
      throw new CFileException(FileCauseOf(osError), osError);
    }
    // Without this, a write that makes no progress would loop forever.
    if (n == 0) throw new CFileException(CFileException::diskFull, ENOSPC);
    done += static_cast<std::size_t>(n);
  }
}

// Short reads are continued, so a result below count means that the end of the file was reached.
// An error throws even if some bytes have already arrived.
UINT CFile::Read(void* data, UINT count) {
  if (m_fd < 0) throw new CFileException(CFileException::generic, EBADF);
  auto* bytes = static_cast<BYTE*>(data);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(m_fd, bytes + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int osError = errno;
      throw new CFileException(FileCauseOf(osError), osError);
    }
    if (n == 0) break;  // end of file
    done += static_cast<std::size_t>(n);
  }
  return static_cast<UINT>(done);
}

void CFile::Close() {
  if (m_fd < 0) return;
  if (::close(m_fd) != 0) platform::base::Report(std::string("closing a file: ") + std::strerror(errno));
  // Reset even when close failed: Linux has released the descriptor by then, and a second close
  // could hit an unrelated file that got the same number.
  m_fd = -1;
}

// ---------------------------------------------------------------------------------------------

namespace platform::framework {

std::string FileErrorText(const CFileException& e, const std::string& path) {
  // The system's own text wins; the causes below matter when no errno was recorded.
  if (e.m_lOsError != 0) return std::strerror(e.m_lOsError);
  switch (e.m_cause) {
    case CFileException::fileNotFound:
      return "the file was not found";
    case CFileException::accessDenied:
      return "access was denied";
    case CFileException::diskFull:
      return "the disk is full";
    case CFileException::endOfFile:
      return "the file ended too early";
    case CFileException::invalidFile: {
      struct stat st {};
      // The path is looked up again for the wording alone; if it has vanished since, the general
      // text is used.
      if (::stat(path.c_str(), &st) == 0) {
        if (S_ISFIFO(st.st_mode)) return "it is a FIFO (named pipe), not a file";
        if (S_ISSOCK(st.st_mode)) return "it is a socket, not a file";
        if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "it is a device, not a file";
      }
      return "it is not a regular file";
    }
    default:
      return "an unexpected file error";
  }
}

// An empty function removes the hook, and DoModal goes back to the toolkit dialog.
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
  // "Text (*.txt)|*.txt|All|*.*||" splits into two pairs and a leftover empty part, and gives
  // "Text (*.txt *.TXT)" and "All (*.*)". A last name without patterns is dropped.
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::string name = parts[i];
    if (name.empty()) break;
    QStringList patterns;
    for (const QString& p : QString::fromStdString(parts[i + 1]).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      const QString pattern = p.trimmed();
      for (const QString& variant : {pattern, pattern.toLower(), pattern.toUpper()}) {
        // Spellings that come out equal are added once, as with "*.*".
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
}  // namespace platform::framework

CFileDialog::CFileDialog(BOOL openFileDialog, const char* defaultExt, const char* fileName, DWORD flags,
                         const char* filter, CWnd* /*parent*/)
    : m_open(openFileDialog), m_defaultExt(defaultExt), m_fileName(fileName), m_filter(filter) {
  m_ofn.Flags = flags;
}

INT_PTR CFileDialog::DoModal() {
  const std::string ext = m_defaultExt.str();
  auto& hook = FileDialogHook();
  if (hook) {
    platform::framework::FileDialogCall call{m_open != FALSE, m_ofn.lpstrTitle ? m_ofn.lpstrTitle : "", ext,
                                             m_filter.str(), m_ofn.Flags};
    std::string path;
    if (hook(call, path) != IDOK || path.empty()) return IDCANCEL;
    // Done before the check for an existing file, so that the question concerns the name really
    // returned: "notes" asks about "notes.txt".
    path = WithDefaultExtension(path, ext);
    if (!m_open && (m_ofn.Flags & OFN_OVERWRITEPROMPT) != 0) {
      std::error_code ec;
      // With ec given, a failed lookup does not throw; it counts as not existing, and no question
      // is asked.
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

  if (!platform::window::ToolkitStarted()) {
    platform::base::Report("the file dialog needs the toolkit");
    return IDCANCEL;
  }
  QFileDialog dialog(platform::window::ActiveModalParent());
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setWindowTitle(QString::fromUtf8(m_ofn.lpstrTitle ? m_ofn.lpstrTitle : (m_open ? "Open" : "Save As")));
  if (m_open) {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode((m_ofn.Flags & OFN_FILEMUSTEXIST) != 0 ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  } else {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The toolkit asks about overwriting by default, so its option is the inverse of the flag.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, (m_ofn.Flags & OFN_OVERWRITEPROMPT) == 0);
  }
  // Lets the toolkit complete the name itself, before its own overwrite question.
  if (!ext.empty()) dialog.setDefaultSuffix(QString::fromStdString(ext));
  QStringList filters;
  for (const std::string& f : detail::ToolkitNameFilters(m_filter.str())) filters << QString::fromStdString(f);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  if (!m_fileName.IsEmpty()) dialog.selectFile(QString::fromStdString(m_fileName.str()));
  if (dialog.exec() != QDialog::Accepted) return IDCANCEL;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return IDCANCEL;
  // Changes nothing if the toolkit has already added the suffix, since the name then has a dot.
  m_path = WithDefaultExtension(chosen.front().toStdString(), ext);
  return IDOK;
}
