// CFileException: why a file operation failed.
#pragma once

#include "platform/framework/object.h"

#include <string>

class CFileException : public CObject {
 public:
  // invalidFile: the path names something that is not a file (a FIFO, a socket, a device).
  enum Cause { none, generic, fileNotFound, accessDenied, diskFull, endOfFile, invalidFile };
  explicit CFileException(int cause = generic, int osError = 0) : m_cause(cause), m_lOsError(osError) {}
  void Delete() { delete this; }
  int m_cause;
  int m_lOsError;
};

namespace platform::framework {
// What went wrong, in words: the system's text for the error number, else what the cause says;
// for invalidFile, what kind of thing `path` is instead of a file.
std::string FileErrorText(const CFileException& e, const std::string& path);
}  // namespace platform::framework
