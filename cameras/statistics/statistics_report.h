// The statistics of one device as a report for people (the JSON for scripts is
// cameras/measure/measure_json.h).
#pragma once

#include "cameras/statistics/frame_statistics.h"

#include <string>

namespace cameras::statistics {

// "YUYV 640 x 480 at 30 fps (nominal)"
std::string DescribeFormat(const FormatInfo& format);

// Several lines: the device, its state, then one block per format used.
std::string ReportText(const DeviceStatistics& stats, double seconds);

}  // namespace cameras::statistics
