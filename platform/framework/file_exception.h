// CFileException: why a file operation failed.
#pragma once

#include "platform/framework/object.h"

class CFileException : public CObject {
 public:
  enum Cause { none, generic, fileNotFound, accessDenied, diskFull, endOfFile };
  explicit CFileException(int cause = generic, int osError = 0) : m_cause(cause), m_lOsError(osError) {}
  void Delete() { delete this; }
  int m_cause;
  int m_lOsError;
};
