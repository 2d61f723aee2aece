// CDocument: the document with its views, title, path, and the Save and Save As commands.
#pragma once

#include "platform/framework/archive.h"
#include "platform/framework/cmd_target.h"
#include "platform/framework/framework_string.h"

#include <vector>

class CDocTemplate;
class CView;

class CDocument : public CCmdTarget {
 public:
  CDocument() = default;
  ~CDocument() override;

  virtual BOOL OnNewDocument();                   // clears the path and title
  virtual BOOL OnOpenDocument(const char* path);  // reads through Serialize
  // Writes what Serialize stores into a temporary file and renames it over `path` (atomic_file.h).
  // An empty result never replaces a non-empty file without a Yes to the question
  // "<name> is not empty. Replace its contents with an empty <application> document?" (default No).
  virtual BOOL OnSaveDocument(const char* path);
  virtual void Serialize(CArchive& ar);
  void UpdateAllViews(CView* sender, LPARAM hint = 0, CObject* hintObject = nullptr);
  void AddView(CView* view);
  void RemoveView(CView* view);
  const std::vector<CView*>& GetViews() const { return m_views; }
  const CString& GetTitle() const { return m_strTitle; }
  void SetTitle(const char* title);
  const CString& GetPathName() const { return m_strPathName; }
  void SetPathName(const char* path, BOOL addToMru = TRUE);

  // The framework's Save and Save As commands (ID_FILE_SAVE, ID_FILE_SAVE_AS).
  void OnFileSave();
  void OnFileSaveAs();
  BOOL DoSave(const char* path, BOOL replace = TRUE);

 protected:
  CString m_strTitle;
  CString m_strPathName;
  std::vector<CView*> m_views;
  CDocTemplate* m_pDocTemplate = nullptr;
  DECLARE_MESSAGE_MAP()
  friend class CSingleDocTemplate;
};
