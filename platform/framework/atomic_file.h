// CAtomicFile: a file written under a temporary name beside its target and renamed over it only
// once every byte is written and flushed, so that a failed save leaves the old file as it was.
//
// - The temporary file is made in the target's own directory (a rename never crosses file
//   systems), named ".<name>.<random>", and removed on every failure and by the destructor of a
//   file that was never committed.
// - A target that is a symbolic link is followed: the file it points to is replaced, the link
//   stays. A replaced file keeps its permission bits (and, where allowed, its owner and group);
//   a new file gets 0666 less the umask, as an ordinary create would.
// - A target that exists but cannot be written (permissions) is refused as an ordinary open
//   would refuse it. A directory, FIFO or socket is refused. A character or block device (such
//   as /dev/full) is written directly, without a temporary file: a device cannot be renamed over.
// - Commit flushes the data to the disk (fsync), closes, renames, then flushes the directory.
//
// Errors are CFileException values as CFile gives them (Write throws, Open and Commit answer
// FALSE and fill in the exception). OpenErrorText words an Open failure for the user: when the
// temporary file could not be made, it names the folder ("cannot create a file in "/pictures":
// Permission denied"), as the target's own name would mislead.
#pragma once

#include "platform/framework/framework.h"

#include <functional>
#include <string>

class CAtomicFile {
 public:
  CAtomicFile() = default;
  ~CAtomicFile();
  CAtomicFile(const CAtomicFile&) = delete;
  CAtomicFile& operator=(const CAtomicFile&) = delete;

  // Prepares to replace `path`: follows its links, checks what is there and makes the
  // temporary file. FALSE (and `error` filled in) when nothing can be written there.
  BOOL Open(const char* path, CFileException* error = nullptr);
  // Writes all `count` bytes into the temporary file; a failure throws a CFileException*.
  void Write(const void* data, UINT count);
  // Flushes and renames the temporary file over the target. FALSE (error filled in) when that
  // fails; the temporary file is then gone and the target is as it was.
  BOOL Commit(CFileException* error = nullptr);
  // Removes the temporary file; the target stays as it was.
  void Abort();

  // Whether a regular file was at the target when Open ran (Commit replaces it).
  bool ReplacesExisting() const { return m_existed; }
  // Whether the data goes straight into a device instead of through a temporary file.
  bool WritesDirectly() const { return m_direct; }
  // The file that is replaced: the path with its symbolic links followed.
  const std::string& TargetPath() const { return m_target; }
  // The folder in which Open could not make the temporary file ("" when Open failed otherwise
  // or did not fail).
  const std::string& FolderRefused() const { return m_folderRefused; }
  // Why Open failed, in words, for the error it filled in.
  std::string OpenErrorText(const CFileException& error) const;

 private:
  void RemoveTemporary();

  std::string m_target;
  std::string m_temp;
  std::string m_folderRefused;
  int m_fd = -1;
  bool m_existed = false;
  bool m_direct = false;
};

namespace platform::framework {

// The steps of a save a test can make fail.
enum class FileStep { Write, Sync, Rename };
// Test hook: asked before each step; a non-zero answer is the error number that step fails with
// (as if the system call had failed). An empty hook removes it.
void SetFileFaultHookForTesting(std::function<int(FileStep)> hook);

}  // namespace platform::framework
