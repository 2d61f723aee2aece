// The About box: dialog template IDD_ABOUTBOX (icon, name and version, one more line, OK).
#pragma once

#include "platform/ui/framework.h"

class CAboutBox : public CDialog {
 public:
  CAboutBox();
};
