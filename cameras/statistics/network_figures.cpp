// A network source's receiver figures as labelled lines.
#include "cameras/statistics/network_figures.h"

#include <cstdio>

namespace cameras::statistics {

namespace {

// snprintf stops at 47 characters and a terminator, so a huge value comes out shortened instead of
// running past the buffer.
std::string Fixed(double v, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> NetworkFigures(const NetworkStatistics& n) {
  std::vector<std::pair<std::string, std::string>> lines;
  lines.emplace_back("Transport", n.transport.empty() ? "-" : n.transport);
  lines.emplace_back("Bitrate", Fixed(n.bitrateKbps, 0) + " kbit/s (" + Fixed(n.meanBitrateKbps, 0) + " over the run)");
  std::string latency = n.haveLatency ? Fixed(n.latencyMs, 0) + " ms" : "-";
  // A negative bufferLatencyMs leaves this part out, while 0 is shown. It is added even to the
  // dash, giving "- (jitter buffer 200 ms)" when only the buffer's delay is known.
  if (n.bufferLatencyMs >= 0) latency += " (jitter buffer " + Fixed(n.bufferLatencyMs, 0) + " ms)";
  lines.emplace_back("Latency", latency);
  // Without RTP the caller gets three lines, with it five, so no line may be looked up by a fixed
  // count.
  if (n.haveRtp) {
    lines.emplace_back("RTP packets", std::to_string(n.packetsReceived) + " received, " +
                                          std::to_string(n.packetsLost) + " lost, " + std::to_string(n.packetsLate) +
                                          " late, " + std::to_string(n.packetsDuplicate) + " duplicated");
    lines.emplace_back("Packet jitter", Fixed(n.packetJitterMs, 2) + " ms");
  }
  return lines;
}

}  // namespace cameras::statistics
