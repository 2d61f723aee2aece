// CAtomicFile over POSIX calls: a temporary file beside the target, fsync, rename.
#include "platform/framework/atomic_file.h"
#include "platform/base/diagnostics.h"

#include "platform/framework/framework_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstring>

#include <string>
#include <vector>

namespace detail = platform::framework::detail;

namespace {

std::function<int(platform::framework::FileStep)>& FaultHook() {
  static std::function<int(platform::framework::FileStep)> hook;
  return hook;
}

// The error a test hook puts into this step, or 0.
int InjectedFault(platform::framework::FileStep step) {
  const auto& hook = FaultHook();
  return hook ? hook(step) : 0;
}

void Fail(CFileException* error, int cause, int osError) {
  if (error != nullptr) {
    error->m_cause = cause;
    error->m_lOsError = osError;
  }
}

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Follows symbolic links until a name that is not one (which may not exist yet). 0, or ELOOP
// and the like when the chain cannot be followed: as the kernel, at most 40 links (MAXSYMLINKS).
int FollowLinks(std::string& path) {
  constexpr int kMaxLinks = 40;
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
    if (hops == kMaxLinks) return ELOOP;
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size() - 1);
    if (n < 0) return errno;
    const std::string link(buffer.data(), static_cast<std::size_t>(n));
    path = link.front() == '/' ? link : DirectoryOf(path) + "/" + link;
  }
}

// The permission bits a new file gets: 0666 less the umask.
mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

namespace platform::framework {
void SetFileFaultHookForTesting(std::function<int(FileStep)> hook) { FaultHook() = std::move(hook); }
}  // namespace platform::framework

CAtomicFile::~CAtomicFile() { Abort(); }

BOOL CAtomicFile::Open(const char* path, CFileException* error) {
  Abort();
  m_existed = false;
  m_direct = false;
  m_folderRefused.clear();
  m_target = path != nullptr ? path : "";
  if (m_target.empty()) {
    Fail(error, CFileException::fileNotFound, ENOENT);
    return FALSE;
  }
  if (const int err = FollowLinks(m_target); err != 0) {
    Fail(error, detail::FileCauseOf(err), err);
    return FALSE;
  }

  struct stat st {};
  const bool exists = ::stat(m_target.c_str(), &st) == 0;
  if (exists) {
    if (S_ISDIR(st.st_mode)) {
      Fail(error, CFileException::accessDenied, EISDIR);
      return FALSE;
    }
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
      Fail(error, CFileException::invalidFile, 0);
      return FALSE;
    }
    if (::access(m_target.c_str(), W_OK) != 0) {  // a file the user may not change stays refused
      const int err = errno;
      Fail(error, detail::FileCauseOf(err), err);
      return FALSE;
    }
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
      const int fd = ::open(m_target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) {
        const int err = errno;
        Fail(error, detail::FileCauseOf(err), err);
        return FALSE;
      }
      m_fd = fd;
      m_direct = true;
      return TRUE;
    }
    m_existed = S_ISREG(st.st_mode);
  }

  // ".<name>.XXXXXX" beside the target; a name too long for that gets a short one.
  const std::string dir = DirectoryOf(m_target);
  std::string name = detail::FileNameOf(m_target);
  if (name.size() > 200) name.resize(200);
  std::string pattern = dir + "/." + name + ".XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    m_folderRefused = dir;
    Fail(error, detail::FileCauseOf(err), err);
    return FALSE;
  }
  m_fd = fd;
  m_temp = buffer.data();
  if (m_existed) {
    // The owner first: changing it may clear the set-id bits that the mode then restores.
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
      // Only the superuser may give a file away; an ordinary user's file is theirs already.
    }
    if (::fchmod(fd, st.st_mode & 07777) != 0)
      platform::base::Report("keeping the permissions of " + m_target + ": " + std::strerror(errno));
  } else if (::fchmod(fd, NewFileMode()) != 0) {
    platform::base::Report("setting the permissions of " + m_target + ": " + std::strerror(errno));
  }
  return TRUE;
}

std::string CAtomicFile::OpenErrorText(const CFileException& error) const {
  const std::string reason = platform::framework::FileErrorText(error, m_target);
  if (m_folderRefused.empty()) return reason;
  return "cannot create a file in \"" + m_folderRefused + "\": " + reason;
}

void CAtomicFile::Write(const void* data, UINT count) {
  if (m_fd < 0) throw new CFileException(CFileException::generic, EBADF);
  const auto* bytes = static_cast<const BYTE*>(data);
  std::size_t done = 0;
  while (done < count) {
    if (const int fault = InjectedFault(platform::framework::FileStep::Write); fault != 0) {
      throw new CFileException(detail::FileCauseOf(fault), fault);
    }
    const ssize_t n = ::write(m_fd, bytes + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int osError = errno;
      throw new CFileException(detail::FileCauseOf(osError), osError);
    }
    if (n == 0) throw new CFileException(CFileException::diskFull, ENOSPC);
    done += static_cast<std::size_t>(n);
  }
}

BOOL CAtomicFile::Commit(CFileException* error) {
  if (m_fd < 0) {
    Fail(error, CFileException::generic, EBADF);
    return FALSE;
  }
  if (m_direct) {
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) {
      const int err = errno;
      Fail(error, detail::FileCauseOf(err), err);
      return FALSE;
    }
    return TRUE;
  }

  // A full disk or a quota may only show when the data reaches the disk, or at the close.
  int err = InjectedFault(platform::framework::FileStep::Sync);
  if (err == 0 && ::fsync(m_fd) != 0) err = errno;
  const int fd = m_fd;
  m_fd = -1;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0) err = InjectedFault(platform::framework::FileStep::Rename);
  if (err == 0 && ::rename(m_temp.c_str(), m_target.c_str()) != 0) err = errno;
  if (err != 0) {
    RemoveTemporary();
    Fail(error, detail::FileCauseOf(err), err);
    return FALSE;
  }
  m_temp.clear();
  // The new name itself reaches the disk with its directory.
  const int dirFd = ::open(DirectoryOf(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return TRUE;
}

void CAtomicFile::Abort() {
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
  RemoveTemporary();
}

void CAtomicFile::RemoveTemporary() {
  if (m_temp.empty()) return;
  if (::unlink(m_temp.c_str()) != 0 && errno != ENOENT) {
    platform::base::Report("removing the temporary file " + m_temp + ": " + std::strerror(errno));
  }
  m_temp.clear();
}
