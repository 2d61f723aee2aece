// The About box: dialog template IDD_ABOUTBOX (icon, name and version, one more line, OK).
#pragma once

#include "platform/framework/framework.h"

class CAboutBox : public CDialog {
 public:
  CAboutBox();
};
