#include "app/command_line.h"

#include "res/resources.h"

#include <string_view>

namespace tavrel::app {

namespace {
constexpr std::string_view kDeviceOption = "--device";
}  // namespace

CommandLineOptions ParseCommandLineOptions(int argc, const char* const* argv, const char* envDevice) {
  CommandLineOptions options;
  options.rest.emplace_back(argc > 0 && argv[0] ? argv[0] : "tavreltest");
  bool deviceGiven = false;
  bool optionsEnded = false;

  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i] ? argv[i] : "";
    if (optionsEnded || !arg.starts_with("--")) {
      options.rest.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help") {
      options.action = StartAction::Help;
      return options;
    } else if (arg == "--version") {
      options.action = StartAction::Version;
      return options;
    } else if (arg == "--list-devices") {
      options.action = StartAction::ListDevices;
    } else if (arg == kDeviceOption) {
      if (i + 1 >= argc || argv[i + 1] == nullptr || argv[i + 1][0] == '\0') {
        options.action = StartAction::Error;
        options.error = "option --device needs a device (\"pattern\" or a V4L2 device path)";
        return options;
      }
      options.device = argv[++i];
      deviceGiven = true;
    } else if (arg.starts_with("--device=")) {
      const std::string_view value = arg.substr(kDeviceOption.size() + 1);
      if (value.empty()) {
        options.action = StartAction::Error;
        options.error = "option --device needs a device (\"pattern\" or a V4L2 device path)";
        return options;
      }
      options.device = value;
      deviceGiven = true;
    } else {
      options.action = StartAction::Error;
      options.error = "unknown option " + std::string(arg);
      return options;
    }
  }
  if (!deviceGiven && envDevice != nullptr) options.device = envDevice;
  return options;
}

std::string UsageText(const std::string& programName) {
  return "Usage: " + programName +
         " [--device DEVICE] [FILE]\n"
         "Shows the live picture of a video-capture device.\n"
         "\n"
         "Options:\n"
         "  --device DEVICE   capture from DEVICE: a V4L2 device such as /dev/video0, or\n"
         "                    \"pattern\" / \"pattern:WIDTHxHEIGHTxBITS\" for the built-in test\n"
         "                    pattern (for example pattern:320x240x24). Without it the\n"
         "                    TAVRELTEST_DEVICE environment variable is used, else the first\n"
         "                    V4L2 capture device.\n"
         "  --list-devices    print the V4L2 capture devices of this machine and exit\n"
         "  --help            show this help and exit\n"
         "  --version         show the version and exit\n"
         "\n"
         "FILE, when given, is opened as a document.\n";
}

std::string VersionLine() { return std::string("TavrelTest ") + tavrel::res::kVersionText; }

}  // namespace tavrel::app
