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

QJsonValue NumberOrNull(double value, bool present) {
  return present && std::isfinite(value) ? QJsonValue(value) : kNull;
}

QJsonValue Count(std::uint64_t value) { return QJsonValue(static_cast<qint64>(value)); }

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

const char* StateName(DeviceState state) {
  switch (state) {
    case DeviceState::kStreaming:
      return "streaming";
    case DeviceState::kGone:
      return "disconnected";
    case DeviceState::kNone:
      break;
  }
  return "none";
}

// The rate needs two frames; a drop share needs a frame that was due.
bool HasRate(const FormatStatistics& f) { return f.delivered >= 2 && f.seconds > 0; }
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
  out.insert("seconds", NumberOrNull(f.seconds, f.delivered > 0));
  out.insert("interval_ms", SummaryJson(f.intervalMs));
  out.insert("age_ms", SummaryJson(f.ageMs));
  out.insert("bytes", SummaryJson(f.bytes));
  out.insert("convert_ms", SummaryJson(f.convertMs));
  out.insert("sequence_restarts", Count(f.sequenceRestarts));
  out.insert("timestamps_backwards", Count(f.timestampsBackwards));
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
  if (!stats.device.empty()) identity.insert("name", QString::fromStdString(stats.device));
  const FormatStatistics* current = stats.Current();
  QJsonObject out;
  out.insert("schema", kJsonSchema);
  out.insert("device", identity);
  out.insert("state", StateName(stats.state));
  out.insert("seconds", seconds);
  out.insert("disconnects", Count(stats.disconnects));
  out.insert("frames", Count(stats.TotalDelivered()));
  out.insert("dropped", Count(dropped));
  out.insert("fps", current ? NumberOrNull(current->fps, HasRate(*current)) : kNull);
  out.insert("drop_share", current ? NumberOrNull(current->DropShare(), HasDropShare(*current)) : kNull);
  out.insert("formats", formats);
  return out;
}

QJsonObject MeasureErrorJson(const std::string& message, const drivers::CaptureDeviceInfo* device) {
  QJsonObject out;
  out.insert("schema", kJsonSchema);
  out.insert("device", device ? QJsonValue(DeviceIdentityJson(*device)) : kNull);
  out.insert("state", "error");
  out.insert("message", QString::fromStdString(message));
  return out;
}

std::string JsonLine(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString() + "\n";
}

}  // namespace cameras::measure
