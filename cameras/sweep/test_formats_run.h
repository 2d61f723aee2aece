// `tavreltest --test-formats`: sweeps every mode of a capture device (or of every one) without
// any window, judges each and writes the report.
//
// A progress line per mode goes to standard error (its number, the count and the time left);
// the report (a plain table, JSON, CSV or HTML) to standard output or a file. Everything the
// user gave is checked before the sweep starts: an unknown pixel format in --only, thresholds
// out of range and a report file that cannot be written are usage errors. SIGINT and SIGTERM
// end the sweep after the mode under test; the report so far is written and the camera is
// put back in the format and rate it had.
#pragma once

#include "cameras/sweep/sweep_report.h"
#include "cameras/sweep/sweep_verdict.h"

#include <cstdio>
#include <string>

namespace cameras::sweep {

struct TestFormatsRequest {
  double seconds = 3;
  std::string device;  // as for --device; "all": every capture device; empty: the first
  std::string only;    // FOURCC[:WxH], or empty
  ReportKind kind = ReportKind::kText;
  std::string file;  // the report's file; empty or "-": standard output
  SweepThresholds thresholds;
};

// Exit status: 0 every mode passed, 1 one failed (or a device went away or none was found),
// 2 a usage error, 128 + the signal when SIGINT or SIGTERM ended it.
int RunTestFormats(const TestFormatsRequest& request, std::FILE* out, std::FILE* err);

inline constexpr int kTestFormatsUsage = 2;

}  // namespace cameras::sweep
