// The toolkit's own command-line options (Qt's: -platform xcb, -style=fusion, -reverse, ...),
// which the program hands on to it untouched when the toolkit starts.
#pragma once

#include <string_view>

namespace platform::window {

// How many following words belong to `word` when it is one of the toolkit's options: 0 for a
// flag or an option with its value joined by '=', 1 for an option whose value is the next word;
// -1 when `word` is not one of them.
int ToolkitOptionValueCount(std::string_view word);

}  // namespace platform::window
