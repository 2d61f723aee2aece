// A network source's receiver figures as labelled lines, for the Statistics window and the
// --measure text report (the JSON has them as numbers).
#pragma once

#include "cameras/statistics/frame_statistics.h"

#include <string>
#include <utility>
#include <vector>

namespace cameras::statistics {

// {"Transport", "UDP"}, {"Bitrate", "975 kbit/s (1103 over the run)"}, {"Latency", "220 ms
// (jitter buffer 200 ms)"}, and for RTP {"RTP packets", "280 received, 2 lost, 0 late, 0
// duplicated"} and {"Packet jitter", "0.95 ms"}. What the receiver does not give is "-".
std::vector<std::pair<std::string, std::string>> NetworkFigures(const NetworkStatistics& n);

}  // namespace cameras::statistics
