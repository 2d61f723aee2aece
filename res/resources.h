// The program's user-interface resources: the main menu and accelerators (IDR_MAINFRAME), the
// string table, the About dialog (IDD_ABOUTBOX), the application and document icons and the
// version information, as data for the framework (platform/framework/resources.h).
#pragma once

#include "platform/framework/resources.h"

namespace tavrel::res {

// The one resource set of the program. It lives for the whole process, so it can be handed to
// platform::framework::RegisterResources, which keeps it by reference.
const platform::framework::ResourceSet& ProgramResources();

// The version shown by --version and in the About box.
inline constexpr const char* kVersionText = "1.0.0.1";

}  // namespace tavrel::res
