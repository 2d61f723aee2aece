/*
 * Checks the request, chooses the devices, sweeps them one after another and writes a single
 * report at the end. For each device a DriverSweepTarget lists the modes, a SweepEngine steps
 * through them, and the results are gathered in a DeviceSweep that joins the SweepReport. Progress
 * goes to the error stream so that a report on the output stream stays readable by programs. Stop
 * signals are polled between steps, and a stopped run still reaches the report.
 */
#include "cameras/sweep/test_formats_run.h"

#include "cameras/drivers/device_choice.h"
#include "cameras/drivers/device_json.h"
#include "cameras/drivers/output_file.h"
#include "cameras/drivers/system_backend.h"
#include "cameras/measure/measure_json.h"
#include "cameras/measure/stop_signals.h"
#include "cameras/pattern/pattern_driver.h"
#include "cameras/sweep/driver_sweep_target.h"
#include "cameras/sweep/sweep_engine.h"
#include "cameras/sweep/sweep_report.h"
#include "cameras/v4l2/device_settings.h"
#include "cameras/v4l2/v4l2_device.h"

#include <QJsonDocument>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

namespace cameras::sweep {

namespace {

// The report's file, opened before the sweep so that an unwritable one is known at once.
class ReportFile {
 public:
  // Closes only a file opened here. The caller's stream is held in m_out alone and stays open.
  ~ReportFile() {
    if (m_file) std::fclose(m_file);
  }
  bool Open(const std::string& path, std::FILE* out, std::string* error) {
    if (path.empty() || path == "-") {
      m_out = out;
      return drivers::OutputWritable(out, error);
    }
    // Opening for writing empties an existing file here, before any mode is measured.
    m_file = std::fopen(path.c_str(), "w");
    if (!m_file) {
      *error = path + ": " + std::strerror(errno);
      return false;
    }
    m_out = m_file;
    return true;
  }
  std::FILE* Get() const { return m_out; }

 private:
  std::FILE* m_file = nullptr;
  std::FILE* m_out = nullptr;
};

}  // namespace

int RunTestFormats(const TestFormatsRequest& request, std::FILE* out, std::FILE* err) {
  // Prints the reason and hands back the usage status, so that a failed check can leave in one
  // statement.
  const auto usage = [err](const std::string& why) {
    std::fprintf(err, "tavreltest: --test-formats: %s\n", why.c_str());
    return kTestFormatsUsage;
  };
  std::optional<ModeFilter> filter;
  if (!request.only.empty()) {
    std::string why;
    filter = ParseModeFilter(request.only, &why);
    if (!filter) return usage(why);
  }
  if (std::string why = ThresholdsError(request.thresholds); !why.empty()) return usage(why);
  if (!(request.seconds >= 1 && request.seconds <= 3600)) return usage("--seconds must be from 1 to 3600");
  ReportFile file;
  if (std::string why; !file.Open(request.file, out, &why)) return usage("cannot write the report: " + why);

  // Settings saved through this store last no longer than the run, since it keeps them in memory.
  auto store = std::make_shared<v4l2::MemorySettingsStore>();
  drivers::DeviceChoice choice(drivers::MeasureBackend(store));
  std::vector<std::string> devices;
  if (request.device == "all") {
    for (const drivers::CaptureDeviceInfo& info : drivers::ListCaptureDeviceInfo()) devices.push_back(info.path);
  } else {
    choice.SetChoice(request.device);
    // Only the first device in the order is swept; an empty order leaves the list empty and ends
    // in the message below.
    const std::vector<std::string> order = choice.Order();
    if (!order.empty()) devices.push_back(order.front());
  }
  if (devices.empty()) {
    std::fprintf(err, "tavreltest: --test-formats: no capture device found (give one with --device)\n");
    return 1;
  }

  SweepReport report;
  report.secondsPerMode = request.seconds;
  report.thresholds = request.thresholds;
  SweepOptions options;
  options.seconds = request.seconds;
  options.thresholds = request.thresholds;
  report.warmupSeconds = options.warmupSeconds;
  const measure::StopSignals stops;
  bool problem = false;
  for (const std::string& device : devices) {
    if (stops.Caught() != 0) break;
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    DeviceSweep sweep;
    sweep.device = ReportIdentity(device);
    if (pattern::IsPatternDevice(device)) {
      std::string why;
      if (!pattern::ParsePatternDevice(device, &why)) return usage("test pattern \"" + device + "\": " + why);
    }
    choice.SetChoice(device);
    DriverSweepTarget target(device, choice.CreateDriver(0));
    std::vector<SweepMode> modes = target.Modes(&sweep.skippedFormats);
    if (filter) std::erase_if(modes, [&](const SweepMode& m) { return !Matches(*filter, m); });
    if (filter && filter->width != 0 && modes.empty() && !pattern::IsPatternDevice(device)) {
      // A size the device does not list is still asked for: the report shows what it made of it.
      v4l2::Device probe;
      // A device that cannot be opened gets no such mode and is handled as one without modes
      // below.
      if (probe.Open(device)) {
        modes.push_back({filter->fourcc, filter->width, filter->height, {}, false});
      }
    }
    // Taken after the filter, so the mark is set only when a mode that is really to be tested was
    // sampled.
    for (const SweepMode& m : modes) sweep.sampled = sweep.sampled || m.sampled;
    if (modes.empty()) {
      std::fprintf(err, "tavreltest: --test-formats: %s offers no mode to test%s\n", device.c_str(),
                   filter ? " that --only names" : "");
      // The device enters the report without results. This flag makes the exit status 1 whatever
      // AllPassed says of an empty list.
      problem = true;
      report.devices.push_back(sweep);
      continue;
    }
    SweepEngine engine(target, modes, options);
    // Step ends this loop, also after a cancel: a cancelled engine announces no further mode but
    // is still stepped, and the loop leaves when Step returns false.
    while (true) {
      if (stops.Caught() != 0) engine.Cancel();
      // Read before Step, because the result printed afterwards must be that of the mode announced
      // here, not of the one that follows.
      const std::size_t index = engine.Done();
      if (index < engine.Count() && !engine.Cancelled()) {
        std::fprintf(err, "tavreltest: %s: mode %zu of %zu: %s (%.0f s left)\n", device.c_str(), index + 1,
                     engine.Count(), ModeLabel(engine.Results()[index].asked).c_str(), engine.SecondsLeft());
        std::fflush(err);
      }
      if (!engine.Step()) break;
      const ModeResult& r = engine.Results()[index];
      std::fprintf(err, "tavreltest: %s: %s: %s\n", device.c_str(), ModeLabel(r.asked).c_str(),
                   r.passed ? "pass" : ("FAIL: " + r.reason).c_str());
      if (stops.Caught() != 0) engine.Cancel();
    }
    // A failed restore is only reported; it does not change the exit status.
    if (!target.RestoreError().empty()) {
      std::fprintf(err, "tavreltest: could not put %s back in the format it had: %s\n", device.c_str(),
                   target.RestoreError().c_str());
    }
    // The engine and the target end with this pass of the loop, so what the report needs is taken
    // from them here.
    sweep.results = engine.Results();
    sweep.cancelled = engine.Cancelled();
    sweep.gone = engine.DeviceGone();
    if (sweep.gone) std::fprintf(err, "tavreltest: %s went away during the sweep\n", device.c_str());
    // The time runs from the top of the loop, so it includes identifying the device and listing
    // its modes.
    sweep.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    report.devices.push_back(std::move(sweep));
  }
  if (std::string why; !drivers::WriteOutput(file.Get(), RenderReport(report, request.kind), &why)) {
    std::fprintf(err, "tavreltest: --test-formats: cannot write the report: %s\n", why.c_str());
    return 1;
  }
  // A signal outranks the verdicts: SIGINT, number 2, gives 130 even when all the modes tested had
  // passed.
  if (const int signal = stops.Caught(); signal != 0) return 128 + signal;
  return report.AllPassed() && !problem ? 0 : 1;
}

}  // namespace cameras::sweep
