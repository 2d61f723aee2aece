// CString: the framework's text string, printf-style formatting and the string table.
#pragma once

#include "platform/base/win_types.h"

#include <string>
#include <utility>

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
  CString& operator+=(const CString& other) {
    m_text += other.m_text;
    return *this;
  }
  friend CString operator+(const CString& a, const CString& b) { return CString(a.m_text + b.m_text); }
  friend bool operator==(const CString& a, const CString& b) { return a.m_text == b.m_text; }

 private:
  std::string m_text;
};
