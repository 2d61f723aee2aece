// CFile: a file over a POSIX file descriptor.
#pragma once

#include "platform/base/win_types.h"
#include "platform/framework/file_exception.h"

// A file over a descriptor. Open looks at what the path names before opening it and opens
// without blocking: a FIFO or a socket is refused (invalidFile), and so is a device when it is
// opened for reading; a directory is refused as accessDenied (EISDIR).
class CFile {
 public:
  enum OpenFlags : UINT {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    modeCreate = 0x1000,
    modeNoTruncate = 0x2000,
    typeBinary = 0x8000,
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
