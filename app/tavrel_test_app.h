// The application object: builds the single-document template that ties the document, the
// main frame and the live view together, and handles About, New and Open.
#pragma once

#include "platform/framework/framework.h"

class CTavrelTestApp : public CWinApp {
 public:
  CTavrelTestApp();

  BOOL InitInstance() override;

  // Help > About TavrelTest...: runs the About box modally.
  void OnAppAbout();

 protected:
  DECLARE_MESSAGE_MAP()
};

// The one application object of the program.
extern CTavrelTestApp theApp;
