// Placeholder: replaced by the real window service.
#include "platform/ui/window_service.h"

HWND GetFocus() { return nullptr; }
