// CSingleDocTemplate: the template of a single-document program.
#pragma once

#include "platform/framework/doc_template.h"
#include "platform/framework/object.h"

class CDocument;
class CFrameWnd;

class CSingleDocTemplate : public CDocTemplate {
 public:
  CSingleDocTemplate(UINT resourceId, const CRuntimeClass* docClass, const CRuntimeClass* frameClass,
                     const CRuntimeClass* viewClass);
  ~CSingleDocTemplate() override;
  // First call: creates the document, the frame (LoadFrame) and the view, then runs
  // OnNewDocument (or OnOpenDocument) and the view's OnInitialUpdate, and shows nothing yet.
  // Later calls reuse the one document: OnNewDocument (or OnOpenDocument), then OnInitialUpdate.
  CDocument* OpenDocumentFile(const char* path) override;
  CDocument* GetDocument() const { return m_pOnlyDoc; }
  CFrameWnd* GetFrame() const { return m_pFrame; }

 private:
  const CRuntimeClass* m_pDocClass;
  const CRuntimeClass* m_pFrameClass;
  const CRuntimeClass* m_pViewClass;
  CDocument* m_pOnlyDoc = nullptr;
  CFrameWnd* m_pFrame = nullptr;
};
