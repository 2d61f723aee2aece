// CString: printf-style formatting and the string table.
#include "platform/framework/framework.h"

#include <cstdarg>
#include <cstdio>

// Builds new text in a temporary before replacing m_text, so format arguments may point into the
// old text.
void CString::Format(const char* format, ...) {
  if (format == nullptr) {
    m_text.clear();
    return;
  }
  va_list args;
  va_start(args, format);
  va_list copy;
  // Measuring consumes a va_list, so it works on a copy.
  va_copy(copy, args);
  const int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (size < 0) {
    m_text.clear();
  } else {
    // One extra byte for the terminator: "abc" measures 3, needs 4, then shrinks to 3.
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<std::size_t>(size));
    m_text = std::move(text);
  }
  va_end(args);
}

BOOL CString::LoadString(UINT id) {
  std::string text;
  if (!platform::framework::LoadStringResource(id, text)) return FALSE;
  m_text = std::move(text);
  return TRUE;
}
