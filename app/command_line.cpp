#include "app/command_line.h"

#include "res/resources.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <string_view>

namespace tavrel::app {

namespace {
constexpr std::string_view kDeviceOption = "--device";
constexpr unsigned kV4l2Major = 81;  // the character-device major number of every V4L2 node
}  // namespace

bool NamesVideoDevice(const std::string& arg) {
  constexpr std::string_view kVideo = "/dev/video";
  if (arg.starts_with("/dev/v4l/")) return true;
  if (arg.size() > kVideo.size() && arg.starts_with(kVideo) &&
      arg.find_first_not_of("0123456789", kVideo.size()) == std::string::npos) {
    return true;
  }
  struct stat st {};
  return stat(arg.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) == kV4l2Major;
}

CommandLineOptions ParseCommandLineOptions(int argc, const char* const* argv, const char* envDevice) {
  CommandLineOptions options;
  options.rest.emplace_back(argc > 0 && argv[0] ? argv[0] : "tavreltest");
  bool deviceGiven = false;
  bool optionsEnded = false;
  std::string plainDevice;  // a device named as a plain argument

  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i] ? argv[i] : "";
    if (!optionsEnded && (arg == "-h" || arg == "-V")) {
      options.action = arg == "-h" ? StartAction::Help : StartAction::Version;
      return options;
    }
    if (!optionsEnded && !arg.starts_with("-") && NamesVideoDevice(std::string(arg))) {
      if (!plainDevice.empty()) {
        options.action = StartAction::Error;
        options.error = "two devices named: " + plainDevice + " and " + std::string(arg);
        return options;
      }
      plainDevice = arg;
      continue;
    }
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
  if (!plainDevice.empty()) {
    if (deviceGiven && options.device != plainDevice) {
      options.action = StartAction::Error;
      options.error = "two devices named: --device " + options.device + " and " + plainDevice;
      return options;
    }
    options.device = plainDevice;
    deviceGiven = true;
    options.notes.push_back(plainDevice + " is a video device, not a document: using it as --device " +
                            plainDevice);
  }
  if (!deviceGiven && envDevice != nullptr) options.device = envDevice;
  return options;
}

std::string UsageText(const std::string& programName) {
  return "Usage: " + programName +
         " [--device DEVICE] [FILE]\n"
         "  or:  " + programName + " DEVICE\n"
         "  or:  " + programName + " --list-devices\n"
         "Shows the live picture of a video-capture device.\n"
         "\n"
         "Options:\n"
         "      --device DEVICE   capture from DEVICE: a V4L2 device such as /dev/video0 or a\n"
         "                        /dev/v4l/by-id path, or \"pattern\" / \"pattern:WxHxBITS\" for\n"
         "                        the built-in test pattern (for example pattern:320x240x24)\n"
         "      --list-devices    print the V4L2 capture devices of this machine, one per line:\n"
         "                        the device path, the card name and the /dev/v4l/by-id path\n"
         "                        (\"-\" when there is none), separated by tabs; then exit\n"
         "  -h, --help            show this help and exit\n"
         "  -V, --version         show the version and exit\n"
         "\n"
         "FILE, when given, is opened as a document. A DEVICE given without --device (a\n"
         "/dev/videoN or /dev/v4l/... path) is taken as --device DEVICE.\n"
         "Without a device the camera used last time is chosen when it is present, else the\n"
         "first V4L2 capture device; with no camera at all, start it with --device pattern.\n"
         "\n"
         "Environment:\n"
         "  TAVRELTEST_DEVICE     the device to use when none is named on the command line\n"
         "  QT_QPA_PLATFORM       the display platform: xcb (X11) or wayland; without it the\n"
         "                        program uses Wayland when WAYLAND_DISPLAY is set, else X11\n";
}

std::string VersionLine() { return std::string("TavrelTest ") + tavrel::res::kVersionText; }

}  // namespace tavrel::app
