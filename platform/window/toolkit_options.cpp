// The toolkit's command-line options: those every Qt program takes (QGuiApplication,
// QApplication and the X11 platform plugin), in their single-dash spelling.
#include "platform/window/toolkit_options.h"

#include <array>

namespace platform::window {

namespace {

// The two flags are independent: -style sets both, while -qmljsdebugger sets only joinedValue, so
// the bare word claims no following word.
struct ToolkitOption {
  std::string_view name;
  bool takesValue;
  bool joinedValue;  // also written "-name=value"
};

constexpr std::array kToolkitOptions{
    ToolkitOption{"-platform", true, false},
    ToolkitOption{"-platformpluginpath", true, false},
    ToolkitOption{"-platformtheme", true, false},
    ToolkitOption{"-plugin", true, false},
    ToolkitOption{"-qwindowgeometry", true, false},
    ToolkitOption{"-qwindowicon", true, false},
    ToolkitOption{"-qwindowtitle", true, false},
    ToolkitOption{"-session", true, false},
    ToolkitOption{"-display", true, false},
    ToolkitOption{"-geometry", true, false},
    ToolkitOption{"-style", true, true},
    ToolkitOption{"-stylesheet", true, true},
    ToolkitOption{"-qmljsdebugger", false, true},
    ToolkitOption{"-reverse", false, false},
    ToolkitOption{"-widgetcount", false, false},
};

}  // namespace

// Scans the table for an exact name or a joined form, case-sensitively: "-style" gives 1,
// "-style=fusion" gives 0, and "-platform=xcb" gives -1 because that entry has no joined form.
int ToolkitOptionValueCount(std::string_view word) {
  for (const ToolkitOption& option : kToolkitOptions) {
    if (word == option.name) return option.takesValue ? 1 : 0;
    // The size test keeps the index below within the word. The '=' test stops "-stylesheet" from
    // matching the shorter "-style", so the order of the table does not matter.
    if (option.joinedValue && word.size() > option.name.size() && word.starts_with(option.name) &&
        word[option.name.size()] == '=') {
      return 0;
    }
  }
  return -1;
}

}  // namespace platform::window
