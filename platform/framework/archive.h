// CArchive: the direction of a document's serialization.
#pragma once

#include "platform/base/win_types.h"

class CArchive {
 public:
  explicit CArchive(bool storing) : m_storing(storing) {}
  BOOL IsStoring() const { return m_storing; }
  BOOL IsLoading() const { return !m_storing; }

 private:
  bool m_storing;
};
