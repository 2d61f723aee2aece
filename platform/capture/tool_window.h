// What the program's tool windows (Statistics, Test Formats) share: where they go (wholly on
// the screen that holds the main window, beside it when there is room), how they are raised
// when open already, and their bold heading.
#pragma once

#include "platform/base/win_types.h"

class QLabel;
class QWidget;

namespace platform::capture {

// Puts `window` wholly on the screen that holds `owner` (the main window): beside it (right of
// it, else left of it) when there is room, else overlapping it at the screen's edge; never
// taller than the screen. With `beside` false (the window grew) it moves only as far as it must
// to stay on the screen.
void PlaceBesideOwner(QWidget& window, QWidget* owner, bool beside);

// The toolkit's top-level widget of the window `hwnd` is in (the main window), or null.
QWidget* TopLevelWidgetOf(HWND hwnd);

// Raises and activates a tool window that is open already; false when `window` is null.
bool RaiseIfOpen(QWidget* window);

// A bold label named "heading", the first line of a tool window.
QLabel* NewHeading(QWidget* parent);

}  // namespace platform::capture
