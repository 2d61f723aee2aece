// CDocTemplate: makes a document, its frame and its view from one resource id.
#pragma once

#include "platform/framework/cmd_target.h"
#include "platform/framework/framework_string.h"

class CDocument;

class CDocTemplate : public CCmdTarget {
 public:
  virtual CDocument* OpenDocumentFile(const char* path) = 0;  // null path: a new document
  // The substrings of the template string (resource `id`, '\n'-separated).
  enum DocStringIndex { windowTitle = 0, docName, fileNewName, filterName, filterExt, regFileTypeId, regFileTypeName };
  BOOL GetDocString(CString& out, DocStringIndex index) const;

 protected:
  UINT m_nIDResource = 0;
};
