// The reports of a sweep: one JSON object (Qt's JSON classes), CSV with one row per mode, a
// self-contained HTML page (the table, the verdicts and each mode's interval plot as inline
// SVG; no script, style sheet or picture beside it), and a plain table for a terminal.
#pragma once

#include "cameras/drivers/device_info.h"
#include "cameras/sweep/sweep_verdict.h"

#include <QJsonObject>

#include <string>
#include <vector>

namespace cameras::sweep {

// One device's sweep, as a report shows it.
struct DeviceSweep {
  drivers::CaptureDeviceInfo device;
  std::vector<ModeResult> results;
  std::vector<std::string> skippedFormats;  // formats the driver cannot convert
  bool sampled = false;                     // some modes were sampled from ranges
  bool cancelled = false;
  bool gone = false;
  double seconds = 0;  // the whole sweep's wall time
};

struct SweepReport {
  double secondsPerMode = 3;
  double warmupSeconds = 0.5;
  SweepThresholds thresholds;
  std::vector<DeviceSweep> devices;
  bool AllPassed() const;
};

// {"schema", "kind": "test-formats", "seconds_per_mode", "warmup_seconds", "thresholds",
//  "passed", "devices": [{"device": identity, "modes": [...], "passed_count", "failed_count", ...}]}
QJsonObject SweepJson(const SweepReport& report);
std::string SweepCsv(const SweepReport& report);
std::string SweepHtml(const SweepReport& report);
std::string SweepText(const SweepReport& report);

// The CSV header's column names, in order.
const std::vector<std::string>& CsvColumns();

enum class ReportKind { kText, kJson, kCsv, kHtml };

// The report in the given form: JSON as one line, the others as the functions above write them.
std::string RenderReport(const SweepReport& report, ReportKind kind);

// The identity a report gives the device named by `device` (a V4L2 node, or "pattern..."): what
// the device says of itself, or its path alone when it cannot be read.
drivers::CaptureDeviceInfo ReportIdentity(const std::string& device);

}  // namespace cameras::sweep
