/*
 * Turns the statistics of a finished or failed run into one JSON object and that object into a
 * line of text. MeasureReportJson walks the formats once, adding up their drops while FormatJson
 * builds each entry, then adds the run's totals and, for a network source, the receiver's figures.
 * Small helpers decide for each figure whether it has a value: the key stays and holds null when
 * it has none, while the "picture" and "network" objects are left out altogether. Nothing is kept
 * between calls.
 */
#include "cameras/measure/measure_json.h"

#include "cameras/drivers/device_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QString>

#include <cmath>

namespace cameras::measure {

using drivers::DeviceIdentityJson;
using drivers::kJsonSchema;
using statistics::DeviceState;
using statistics::DeviceStatistics;
using statistics::FormatStatistics;
using statistics::Summary;

namespace {

const QJsonValue kNull(QJsonValue::Null);

// JSON has no NaN or infinity, so a value that is not finite becomes null even when `present` is
// true. The caller works out `value` before this test runs, so it may be meaningless when
// `present` is false.
QJsonValue NumberOrNull(double value, bool present) {
  return present && std::isfinite(value) ? QJsonValue(value) : kNull;
}

// QJsonValue has no constructor for unsigned 64-bit integers; the cast picks the qint64 one, which
// holds counts up to 2^63 - 1.
QJsonValue Count(std::uint64_t value) { return QJsonValue(static_cast<qint64>(value)); }

// With no samples the count is 0 and the other four are null, so a reader can't take an unset
// minimum for a measured 0.
QJsonObject SummaryJson(const Summary& s) {
  const bool any = s.count > 0;
  QJsonObject out;
  out.insert("count", Count(s.count));
  out.insert("min", NumberOrNull(s.min, any));
  out.insert("mean", NumberOrNull(s.mean, any));
  out.insert("max", NumberOrNull(s.max, any));
  out.insert("stddev", NumberOrNull(s.stddev, any));
  return out;
}

// One frame's picture figures, or their means over a run; "noise" is null when no frame was still.
QJsonObject PictureNumbersJson(const statistics::PictureNumbers& n) {
  QJsonObject out;
  out.insert("tenengrad", n.tenengrad);
  out.insert("noise", NumberOrNull(n.noise, n.haveNoise));
  out.insert("motion", n.motion);
  out.insert("red_to_green", n.redToGreen);
  out.insert("blue_to_green", n.blueToGreen);
  // The names are matched to `channels` by index, so they must keep the order of the statistics
  // code. Were kChannels raised without adding a name here, the extra entries would be null
  // pointers.
  const char* const names[statistics::kChannels] = {"red", "green", "blue", "luma"};
  for (int c = 0; c < statistics::kChannels; ++c) {
    const statistics::ChannelNumbers& ch = n.channels[c];
    QJsonObject channel;
    channel.insert("mean", ch.mean);
    channel.insert("min", ch.min);
    channel.insert("max", ch.max);
    channel.insert("black_share", ch.blackShare);
    channel.insert("white_share", ch.whiteShare);
    out.insert(names[c], channel);
  }
  return out;
}

// The rate needs two frames; a drop share needs a frame that was due.
bool HasRate(const FormatStatistics& f) { return f.delivered >= 2 && f.seconds > 0; }
// Five drops and no delivered frame still give a share; no frames and no drops give null.
bool HasDropShare(const FormatStatistics& f) { return f.delivered + f.Dropped() > 0; }

QJsonObject FormatJson(const FormatStatistics& f) {
  QJsonObject pixel;
  pixel.insert("fourcc", drivers::TextOrNull(f.format.fourcc));
  pixel.insert("description", drivers::TextOrNull(f.format.description));
  QJsonObject out;
  out.insert("pixel_format", pixel);
  out.insert("width", f.format.width);
  out.insert("height", f.format.height);
  out.insert("nominal_fps", NumberOrNull(f.format.nominalFps, f.format.nominalFps > 0));
  out.insert("frames", Count(f.delivered));
  out.insert("shown", Count(f.shown));
  out.insert("dropped", Count(f.Dropped()));
  out.insert("dropped_by_device", Count(f.droppedByDevice));
  out.insert("dropped_by_driver", Count(f.droppedByDriver));
  out.insert("drop_share", NumberOrNull(f.DropShare(), HasDropShare(f)));
  out.insert("fps", NumberOrNull(f.fps, HasRate(f)));
  out.insert("fps_last_second", NumberOrNull(f.fpsLastSecond, HasRate(f)));
  out.insert("fps_whole_run", NumberOrNull(f.fpsWholeRun, HasRate(f)));
  out.insert("device_fps", NumberOrNull(f.deviceFps, HasRate(f)));
  // One frame is enough here but not for the rates: a run of a single frame has a number for
  // "seconds" and null for "fps".
  out.insert("seconds", NumberOrNull(f.seconds, f.delivered > 0));
  // A separate flag is needed because 0 is a valid sequence number.
  out.insert("last_sequence", f.haveSequence ? QJsonValue(static_cast<qint64>(f.lastSequence)) : kNull);
  out.insert("gaps", Count(f.gaps));
  out.insert("longest_gap_frames", Count(f.longestGapFrames));
  // Without a gap this is null, while "longest_gap_frames" above is still written as a number.
  out.insert("longest_gap_ms", NumberOrNull(f.longestGapMs, f.gaps > 0));
  out.insert("jitter_ms", NumberOrNull(f.jitterMs, f.jitterFrames > 0));
  // The percentiles are guarded by the sample count of the interval summary, so both are null
  // together when no interval was measured.
  const bool intervals = f.intervalMs.count > 0;
  QJsonObject percentiles;
  percentiles.insert("p50", NumberOrNull(f.intervalPercentilesMs.p50, intervals));
  percentiles.insert("p95", NumberOrNull(f.intervalPercentilesMs.p95, intervals));
  percentiles.insert("p99", NumberOrNull(f.intervalPercentilesMs.p99, intervals));
  percentiles.insert("max", NumberOrNull(f.intervalPercentilesMs.max, intervals));
  out.insert("interval_percentiles_ms", percentiles);
  QJsonArray planes;
  for (const Summary& p : f.planeBytes) planes.append(SummaryJson(p));
  out.insert("plane_bytes", planes);
  out.insert("painted_age_ms", SummaryJson(f.paintedAgeMs));
  out.insert("interval_ms", SummaryJson(f.intervalMs));
  out.insert("age_ms", SummaryJson(f.ageMs));
  out.insert("bytes", SummaryJson(f.bytes));
  out.insert("convert_ms", SummaryJson(f.convertMs));
  out.insert("sequence_restarts", Count(f.sequenceRestarts));
  out.insert("timestamps_backwards", Count(f.timestampsBackwards));
  if (f.picture) out.insert("picture", PictureSummaryJson(*f.picture));
  return out;
}

}  // namespace

// Outside the unnamed namespace because the header offers it to other callers; FormatJson above
// reaches it through that declaration.
QJsonObject PictureSummaryJson(const statistics::PictureSummary& s) {
  QJsonObject out;
  out.insert("region", QString::fromStdString(s.region));
  out.insert("frames", Count(s.frames));
  out.insert("still_frames", Count(s.stillFrames));
  out.insert("mean", PictureNumbersJson(s.mean));
  out.insert("last", PictureNumbersJson(s.last));
  return out;
}

namespace {

// A network source's receiver figures; a figure its receiver does not give is null.
QJsonObject NetworkJson(const statistics::NetworkStatistics& n) {
  QJsonObject out;
  out.insert("transport", drivers::TextOrNull(n.transport));
  out.insert("bytes", Count(n.bytes));
  out.insert("bitrate_kbps", n.bitrateKbps);
  out.insert("mean_bitrate_kbps", n.meanBitrateKbps);
  out.insert("latency_ms", NumberOrNull(n.latencyMs, n.haveLatency));
  // A negative value stands for no figure, so a buffer of 0 ms is still reported as 0.
  out.insert("jitter_buffer_ms", NumberOrNull(n.bufferLatencyMs, n.bufferLatencyMs >= 0));
  // One flag covers the four packet counts and the packet jitter, which keeps "no packet lost" (0)
  // apart from "not an RTP stream" (null).
  out.insert("packets_received", n.haveRtp ? Count(n.packetsReceived) : kNull);
  out.insert("packets_lost", n.haveRtp ? Count(n.packetsLost) : kNull);
  out.insert("packets_late", n.haveRtp ? Count(n.packetsLate) : kNull);
  out.insert("packets_duplicate", n.haveRtp ? Count(n.packetsDuplicate) : kNull);
  out.insert("packet_jitter_ms", NumberOrNull(n.packetJitterMs, n.haveRtp));
  return out;
}

}  // namespace

QJsonObject MeasureReportJson(const DeviceStatistics& stats, double seconds, const drivers::CaptureDeviceInfo& device) {
  std::uint64_t dropped = 0;
  QJsonArray formats;
  for (const FormatStatistics& f : stats.formats) {
    dropped += f.Dropped();
    formats.append(FormatJson(f));
  }
  QJsonObject identity = DeviceIdentityJson(device);
  // A name recorded with the statistics replaces the identity's own; an empty one leaves it as it
  // was.
  if (!stats.device.empty()) identity.insert("name", QString::fromStdString(stats.device));
  const FormatStatistics* current = stats.Current();
  QJsonObject out;
  out.insert("schema", kJsonSchema);
  out.insert("device", identity);
  // What the run amounted to: streamed throughout, interrupted (lost and back), or disconnected
  // (gone at its end); a run with no frames is "error" (set by the caller).
  out.insert("state", stats.TotalDelivered() > 0 ? statistics::OutcomeName(statistics::OutcomeOf(stats))
                                                 : StateName(stats.state));
  out.insert("seconds", seconds);
  out.insert("disconnects", Count(stats.disconnects));
  out.insert("seconds_disconnected", stats.secondsDisconnected);
  out.insert("frames_lost_disconnected", Count(stats.framesLostDisconnected));
  // For example, 300 frames in a 12 s run with 2 s disconnected give 300 / 10 = 30 fps connected
  // and 300 / 12 = 25 fps over the whole run. Both divisions are done before their guards are
  // looked at; as floating point, a zero divisor gives infinity or NaN, which is then dropped for
  // null.
  const double connected = seconds - stats.secondsDisconnected;
  const auto delivered = static_cast<double>(stats.TotalDelivered());
  out.insert("fps_connected", NumberOrNull(delivered / connected, connected > 0));
  out.insert("fps_whole_run", NumberOrNull(delivered / seconds, seconds > 0));
  out.insert("frames", Count(stats.TotalDelivered()));
  out.insert("dropped", Count(dropped));
  // Without a current format these two are null, though the totals above still count every format.
  out.insert("fps", current ? NumberOrNull(current->fps, HasRate(*current)) : kNull);
  out.insert("drop_share", current ? NumberOrNull(current->DropShare(), HasDropShare(*current)) : kNull);
  out.insert("formats", formats);
  if (stats.network) out.insert("network", NetworkJson(*stats.network));
  return out;
}

// `device` may be null, for a failure that came before the device was known; the key is then
// written as null, not left out.
QJsonObject MeasureErrorJson(const std::string& message, const drivers::CaptureDeviceInfo* device) {
  QJsonObject out;
  out.insert("schema", kJsonSchema);
  out.insert("device", device ? QJsonValue(DeviceIdentityJson(*device)) : kNull);
  out.insert("state", "error");
  out.insert("message", QString::fromStdString(message));
  return out;
}

// Compact output has no line breaks of its own and those inside strings are escaped, so the
// newline added here is the only one and a reader can take one object per line.
std::string JsonLine(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString() + "\n";
}

}  // namespace cameras::measure
