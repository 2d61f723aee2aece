// The Statistics window: a modeless window beside the main window with the frame statistics
// of the capture device in use, refreshed once a second, and a plot of the last 60 seconds of
// frame intervals. It reads the device through the capture-window service (the driver of the
// connected capture window), so it follows a reconnect, shows an unplugged device as gone and
// carries on when it is back. Closing it changes nothing else.
//
// The figures it shows come from a plain model (cameras/statistics/statistics_model.h), which
// tests read directly.
#pragma once

#include "cameras/statistics/statistics_model.h"
#include "platform/base/win_types.h"

namespace platform::capture {

// Opens the window beside `owner`'s top-level window, wholly on the screen that holds it, or
// raises it when it is open already. It stays on that screen as it grows.
void ShowStatisticsWindow(HWND owner);
// Closes it when open.
void CloseStatisticsWindow();
// Reads the figures again at once when the window is open (another device was connected, so
// the figures start afresh for it without waiting for the next second).
void RefreshStatisticsWindow();
bool IsStatisticsWindowOpen();

// Test hook: the windows opened from now on read their figures from `source` instead of the
// connected capture window (empty: the connected capture window again).
void SetStatisticsSourceForTesting(cameras::statistics::StatisticsModel::Source source);

// The open window's model, or null; Refresh() on it does what the window's timer does.
cameras::statistics::StatisticsModel* StatisticsWindowModelForTesting();

}  // namespace platform::capture
