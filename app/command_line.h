// The program's own command-line options, read before the framework sees the rest. They follow
// the GNU conventions (getopt_long): long options may be abbreviated while the abbreviation is
// unambiguous, short ones may be bundled, and options and operands may come in any order.
//   --device DEV | --device=DEV   capture device for driver 0 ("pattern", "pattern:WxHxBITS" or a
//                                 V4L2 device path); without it TAVRELTEST_DEVICE is used
//   --list-devices                print the V4L2 capture devices, one per line, and exit
//   --measure SECONDS             stream from the device that long without a window, print
//                                 its frame statistics and exit (0: streamed throughout,
//                                 3: the device was lost for part of it, 1: no frames)
//   --format FOURCC:WxH[@FPS]     with --measure: the V4L2 format to measure in
//   --region whole|half|tenth     with --measure: the region of the picture figures
//   --json                        with --measure or --list-devices: the output as JSON
//   --frames FILE.csv             with --measure: the frame log, one CSV row per frame
//   -h, --help                    usage on standard output, exit 0
//   -V, --version                 "TavrelTest <version>", exit 0
//   --                            the arguments after it all go to the framework
// The toolkit's own options (-platform xcb, -style=fusion, ...) are handed on to it. Any other
// option, a missing or bad option value, and an operand the chosen action does not take are
// errors: one line naming the problem, one pointing at --help, exit 2. An operand naming a video
// device (/dev/videoN, a /dev/v4l/... link, or any V4L2 character device) is taken as --device,
// with a note on standard error, so that it is never opened as a document; one other operand,
// the document to open, goes to the framework.
#pragma once

#include <string>
#include <vector>

namespace tavrel::app {

enum class StartAction { Run, Help, Version, ListDevices, Measure, TestFormats, Error };

// The report --test-formats writes.
enum class ReportKind { Text, Json, Csv, Html };

struct CommandLineOptions {
  StartAction action = StartAction::Run;
  std::string device;             // empty: the first V4L2 capture device
  std::vector<std::string> rest;  // the program name, then what the framework gets
  std::string error;              // for StartAction::Error: what was wrong, one line
  double measureSeconds = 0;      // for StartAction::Measure
  std::string measureFormat;      // --format, empty when not given
  std::string measureRegion;      // --region: "whole", "half", "tenth"; empty when not given
  std::string measureFrames;      // --frames, empty when not given
  bool json = false;              // --json
  // --test-formats
  double testSeconds = 3;
  std::string testOnly;
  ReportKind reportKind = ReportKind::Text;
  std::string reportFile;  // empty: standard output
  double minRateShare = 0.95;
  double maxDropShare = 0.01;
  std::vector<std::string> notes;  // lines for standard error about how arguments were taken
};

// `envDevice` is the value of TAVRELTEST_DEVICE, or null when it is not set.
CommandLineOptions ParseCommandLineOptions(int argc, const char* const* argv, const char* envDevice);

// The usage text, naming the program as `programName`.
std::string UsageText(const std::string& programName);

// What a command-line error prints on standard error: "PROGRAM: ERROR" and a line pointing at
// --help.
std::string UsageErrorText(const std::string& programName, const std::string& error);

// True when `arg` names a video device rather than a document: a path under /dev/v4l/, a
// /dev/videoN path, or an existing character device with the V4L2 major number.
bool NamesVideoDevice(const std::string& arg);

// "TavrelTest 1.0.0.1"
std::string VersionLine();

// The shortest and longest --measure: the shortest is one grab period of the live view, the
// least time in which a measurement grabs a frame after the first.
inline constexpr double kMinMeasureSeconds = 0.1;
inline constexpr double kMaxMeasureSeconds = 24 * 3600;

// Exit status for a command-line error.
inline constexpr int kExitUsage = 2;

}  // namespace tavrel::app
