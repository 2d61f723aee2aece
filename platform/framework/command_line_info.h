// CCommandLineInfo: what the command line asks the application to do at start.
#pragma once

#include "platform/framework/framework_string.h"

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
