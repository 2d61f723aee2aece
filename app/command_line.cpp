/*
 * Turns the argument list into one CommandLineOptions for main to act on, and supplies the usage
 * and version text. The parser walks the arguments once, left to right, and sorts them into the
 * program's own options, a plainly named video device, and the rest, which goes to the framework.
 * Help, version and errors return at once, so the first one met in the loop decides the result.
 * Rules that span several arguments, such as --json needing --measure, wait until the loop is
 * done.
 */
#include "app/command_line.h"

#include "res/resources.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <charconv>
#include <string_view>

namespace tavrel::app {

namespace {
constexpr std::string_view kDeviceOption = "--device";
// One day, 86400 seconds; the --measure error text spells this number out, so change both
// together.
constexpr double kMaxMeasureSeconds = 24 * 3600;

// The value of an option given as "--name VALUE" or "--name=VALUE"; null when `arg` is not
// that option. An empty value leaves `*value` empty.
bool OptionValue(std::string_view name, std::string_view arg, int argc, const char* const* argv, int* i,
                 std::string* value, bool* present) {
  if (arg == name) {
    *present = true;
    // Advancing the caller's index consumes the value, so the main loop doesn't read it again as
    // an argument.
    if (*i + 1 < argc && argv[*i + 1] != nullptr) *value = argv[++*i];
    return true;
  }
  // The size test comes first so that arg[name.size()] is in range. The '=' test keeps longer
  // names out: "--measure=5" yields "5", while "--measurement" is no match.
  if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=') {
    *present = true;
    *value = std::string(arg.substr(name.size() + 1));
    return true;
  }
  return false;
}

constexpr unsigned kV4l2Major = 81;  // the character-device major number of every V4L2 node
}  // namespace

bool NamesVideoDevice(const std::string& arg) {
  constexpr std::string_view kVideo = "/dev/video";
  // Decided by spelling alone, so an unplugged camera's link still counts as a device.
  if (arg.starts_with("/dev/v4l/")) return true;
  // Needs at least one digit after the prefix and nothing but digits: "/dev/video0" matches, while
  // "/dev/video" and "/dev/video0.txt" go on to the stat test.
  if (arg.size() > kVideo.size() && arg.starts_with(kVideo) &&
      arg.find_first_not_of("0123456789", kVideo.size()) == std::string::npos) {
    return true;
  }
  struct stat st {};
  // stat follows links, so a link elsewhere that leads to a V4L2 node counts too. st is read only
  // once stat has succeeded.
  return stat(arg.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) == kV4l2Major;
}

CommandLineOptions ParseCommandLineOptions(int argc, const char* const* argv, const char* envDevice) {
  CommandLineOptions options;
  // rest[0] is filled even when argv is empty, since main builds the framework's argv from this
  // list and its first entry is the program name.
  options.rest.emplace_back(argc > 0 && argv[0] ? argv[0] : "tavreltest");
  bool deviceGiven = false;
  bool optionsEnded = false;
  // Kept apart from options.action, because --list-devices can hold the action while --format and
  // --json still need to know whether --measure was given.
  bool measure = false;
  bool formatGiven = false;
  std::string plainDevice;  // a device named as a plain argument

  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i] ? argv[i] : "";
    if (!optionsEnded && (arg == "-h" || arg == "-V")) {
      options.action = arg == "-h" ? StartAction::Help : StartAction::Version;
      return options;
    }
    // Tested before the pass-through below, which would otherwise hand the device path to the
    // framework as a document.
    if (!optionsEnded && !arg.starts_with("-") && NamesVideoDevice(std::string(arg))) {
      // A second plain device is an error even when it repeats the first.
      if (!plainDevice.empty()) {
        options.action = StartAction::Error;
        options.error = "two devices named: " + plainDevice + " and " + std::string(arg);
        return options;
      }
      plainDevice = arg;
      continue;
    }
    // Single-dash options and documents pass through here, as does everything after "--", even
    // video device paths and names starting with "--". The "--" itself is not passed on.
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
      // Doesn't return, so later arguments are still checked and an error among them replaces this
      // action.
      options.action = StartAction::ListDevices;
    } else if (std::string text; OptionValue("--measure", arg, argc, argv, &i, &text, &measure)) {
      double seconds = 0;
      const char* end = text.data() + text.size();
      auto [ptr, ec] = std::from_chars(text.data(), end, seconds);
      // The whole text must be a number: for "5s" parsing stops at the 's', so ptr != end rejects
      // it. Writing !(seconds > 0) also rejects NaN, which from_chars accepts and which would pass
      // a seconds <= 0 test.
      if (text.empty() || ec != std::errc() || ptr != end || !(seconds > 0) || seconds > kMaxMeasureSeconds) {
        options.action = StartAction::Error;
        options.error = "option --measure needs a number of seconds (more than 0, at most 86400)";
        return options;
      }
      options.measureSeconds = seconds;
    } else if (std::string format; OptionValue("--format", arg, argc, argv, &i, &format, &formatGiven)) {
      // Only an empty value is refused here; the text is otherwise stored unparsed and main hands
      // it to RunMeasure.
      if (format.empty()) {
        options.action = StartAction::Error;
        options.error = "option --format needs a format (FOURCC:WIDTHxHEIGHT[@FPS])";
        return options;
      }
      options.measureFormat = format;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == kDeviceOption) {
      // The tests run in this order so that argv[i + 1] is read only when it exists. When --device
      // is repeated, the last value wins.
      if (i + 1 >= argc || argv[i + 1] == nullptr || argv[i + 1][0] == '\0') {
        options.action = StartAction::Error;
        options.error = "option --device needs a device (\"pattern\" or a V4L2 device path)";
        return options;
      }
      options.device = argv[++i];
      deviceGiven = true;
    } else if (arg.starts_with("--device=")) {
      // The extra 1 skips the '=': "--device=pattern" drops 9 characters and leaves "pattern".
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
    // Checked after the loop because the two may come in either order. Naming the same device both
    // ways is accepted, but the comparison is by text, so two different paths to one node still
    // conflict.
    if (deviceGiven && options.device != plainDevice) {
      options.action = StartAction::Error;
      options.error = "two devices named: --device " + options.device + " and " + plainDevice;
      return options;
    }
    options.device = plainDevice;
    deviceGiven = true;
    options.notes.push_back(plainDevice + " is a video device, not a document: using it as --device " + plainDevice);
  }
  // The environment comes last: a device from the command line, in either form, overrides it. An
  // empty variable leaves the device empty, as if it were unset.
  if (!deviceGiven && envDevice != nullptr) options.device = envDevice;
  // Must follow the loop, since "--json --measure 5" is valid too.
  if (!measure && (formatGiven || options.json)) {
    options.action = StartAction::Error;
    options.error = "options --format and --json go with --measure";
    return options;
  }
  // Replaces only the default action, so --list-devices wins over --measure in whichever order
  // they are given.
  if (measure && options.action == StartAction::Run) options.action = StartAction::Measure;
  return options;
}

// Serves both --help on standard output and the text after an error on standard error. It is
// written by hand, so a change to the parser's options or limits has to be repeated here.
std::string UsageText(const std::string& programName) {
  return "Usage: " + programName +
         " [--device DEVICE] [FILE]\n"
         "  or:  " +
         programName +
         " DEVICE\n"
         "  or:  " +
         programName +
         " --list-devices\n"
         "  or:  " +
         programName +
         " --measure SECONDS [--device DEVICE] [--format FOURCC:WxH[@FPS]] [--json]\n"
         "Shows the live picture of a video-capture device, or measures how well it streams.\n"
         "\n"
         "Options:\n"
         "      --device DEVICE   capture from DEVICE: a V4L2 device such as /dev/video0 or a\n"
         "                        /dev/v4l/by-id path, or \"pattern\" / \"pattern:WxHxBITS\" for\n"
         "                        the built-in test pattern (for example pattern:320x240x24);\n"
         "                        \"pattern:WxHxBITS@FPS\" also sets the pattern's frame rate\n"
         "                        (1 to 240 per second, 30 by default). Without it the\n"
         "                        TAVRELTEST_DEVICE environment variable is used.\n"
         "      --list-devices    print the V4L2 capture devices of this machine, one per line:\n"
         "                        the device path, the card name and the /dev/v4l/by-id path\n"
         "                        (\"-\" when there is none), separated by tabs, and for a\n"
         "                        device that can not be used now why not (\"busy\", \"no\n"
         "                        permission\"); then exit\n"
         "      --measure SECONDS stream from the device for SECONDS without opening a window\n"
         "                        (no display needed), then print its frame statistics: frames\n"
         "                        delivered and dropped, the delivered rate, frame intervals and\n"
         "                        jitter, the age of shown frames, bytes per frame and conversion\n"
         "                        time, for each format used. Exit status 0 when frames arrived,\n"
         "                        1 when none did or the device could not be opened.\n"
         "      --format FOURCC:WxH[@FPS]\n"
         "                        with --measure: stream a V4L2 device in this format, for\n"
         "                        example YUYV:640x480@30 or MJPG:1280x720\n"
         "      --json            with --measure: print the report as one JSON object\n"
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

// Returned without a line end; main adds it when printing.
std::string VersionLine() { return std::string("TavrelTest ") + tavrel::res::kVersionText; }

}  // namespace tavrel::app
