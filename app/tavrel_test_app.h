// The application object: builds the single-document template that ties the document, the
// main frame and the live view together, and handles About, New and Open. It owns the device
// choice and hands it to the capture-window service as the source of its drivers.
#pragma once

#include "cameras/drivers/device_choice.h"
#include "platform/framework/framework.h"

class CTavrelTestApp : public CWinApp {
 public:
  CTavrelTestApp();

  BOOL InitInstance() override;

  // Help > About TavrelTest...: runs the About box modally.
  void OnAppAbout();

  // Which device driver 0 is, the device list and what is connected (main() sets the choice
  // from the command line before InitInstance).
  cameras::drivers::DeviceChoice& Devices() { return m_devices; }

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  cameras::drivers::DeviceChoice m_devices;
};

// The one application object of the program.
extern CTavrelTestApp theApp;
