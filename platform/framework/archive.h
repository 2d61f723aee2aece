// CArchive: the direction of a document's serialization.
#pragma once

#include "platform/base/win_types.h"

#include <vector>

// A storing archive collects what Serialize writes; the document then writes it to the file
// in one piece (see CDocument::OnSaveDocument).
class CArchive {
 public:
  explicit CArchive(bool storing) : m_storing(storing) {}
  BOOL IsStoring() const { return m_storing; }
  BOOL IsLoading() const { return !m_storing; }
  void Write(const void* data, UINT count) {
    const auto* bytes = static_cast<const BYTE*>(data);
    m_bytes.insert(m_bytes.end(), bytes, bytes + count);
  }
  const std::vector<BYTE>& Bytes() const { return m_bytes; }

 private:
  bool m_storing;
  std::vector<BYTE> m_bytes;
};
