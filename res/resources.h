// The program's user-interface resources: the main menu and accelerators (IDR_MAINFRAME), the
// string table, the About dialog (IDD_ABOUTBOX), the application and document icons and the
// version information, as data for the framework (platform/framework/resources.h).
#pragma once

#include "platform/framework/resources.h"
#include "res/version.h"  // generated: kVersionText, kAboutVersionText

namespace tavrel::res {

// The one resource set of the program. It lives for the whole process, so it can be handed to
// platform::framework::RegisterResources, which keeps it by reference.
const platform::framework::ResourceSet& ProgramResources();

}  // namespace tavrel::res
