// The --measure report as JSON, written with Qt's JSON classes: one object with the schema
// version, the device's identity, the run's totals and one entry per format used (with its
// "picture" figures where they were taken). A figure that
// has no value (the interval of a single frame, the rate of a device that names none) is null.
#pragma once

#include "cameras/drivers/device_info.h"
#include "cameras/statistics/frame_statistics.h"
#include "cameras/statistics/picture_summary.h"

#include <QJsonObject>

#include <string>

namespace cameras::measure {

// {"schema", "device": identity, "state", "seconds", "disconnects", "seconds_disconnected",
//  "frames_lost_disconnected", "fps_connected", "fps_whole_run", "frames", "dropped", "fps",
//  "drop_share", "formats": [...]}. "state" is what the run amounted to ("streaming" throughout,
// "interrupted", "disconnected" at its end). Top-level "frames" and "dropped" add up every
// format; "fps" and "drop_share" are the current format's; "fps_connected" and "fps_whole_run"
// are every frame over the time the device was there and over the whole `seconds`.
// A network source adds "network": {"transport", "bytes", "bitrate_kbps", "mean_bitrate_kbps",
// "latency_ms", "jitter_buffer_ms", "packets_received", "packets_lost", "packets_late",
// "packets_duplicate", "packet_jitter_ms"} (the RTP counts null where the stream is no RTP).
QJsonObject MeasureReportJson(const statistics::DeviceStatistics& stats, double seconds,
                              const drivers::CaptureDeviceInfo& device);

// {"schema", "device": identity (when known, else null), "state": "error", "message"}.
QJsonObject MeasureErrorJson(const std::string& message, const drivers::CaptureDeviceInfo* device);

// A format's picture figures: {"region", "frames", "still_frames", "mean": {...}, "last": {...}},
// each of those with "red", "green", "blue", "luma" ({"mean", "min", "max", "black_share",
// "white_share"}), "tenengrad", "red_to_green", "blue_to_green", "motion", "noise".
QJsonObject PictureSummaryJson(const statistics::PictureSummary& summary);

// The object as one line of text, with a newline.
std::string JsonLine(const QJsonObject& object);

}  // namespace cameras::measure
