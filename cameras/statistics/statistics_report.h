// The statistics of one device as a report: text for people, one JSON object for scripts.
#pragma once

#include "cameras/statistics/frame_statistics.h"

#include <string>

namespace cameras::statistics {

// "YUYV 640 x 480 at 30 fps (nominal)"
std::string DescribeFormat(const FormatInfo& format);

// Several lines: the device, its state, then one block per format used.
std::string ReportText(const DeviceStatistics& stats, double seconds);

// One JSON object on one line (no trailing newline). Top-level "frames" and "dropped" add
// up every format; "fps" and "drop_share" are the current format's.
std::string ReportJson(const DeviceStatistics& stats, double seconds);

}  // namespace cameras::statistics
