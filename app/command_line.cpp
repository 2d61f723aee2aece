/*
 * Turns the command line into one CommandLineOptions value and builds the help, error and version
 * texts. ParseCommandLineOptions first sets the toolkit's words aside with their positions, then
 * lets getopt_long scan the others. The scan stores values and sets flags; whether the options go
 * together is judged after it, because they may come in any order. Errors come back as text with
 * the Error action, worded by the helpers, and nothing is printed here. getopt_long keeps its scan
 * in global variables, so two threads must not parse at the same time.
 */
#include "app/command_line.h"

#include "cameras/measure/measure_run.h"
#include "platform/window/toolkit_options.h"
#include "res/resources.h"

#include <getopt.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <utility>

namespace tavrel::app {

// The shortest time is 0.1 s, so the build passes only with a grab period of 100 ms. The "one grab
// period of the view" wording in MeasureSecondsError and in the help relies on this equality.
static_assert(kMinMeasureSeconds * 1000 == cameras::measure::kMeasureGrabPeriodMs,
              "the shortest --measure is one grab period");

namespace {

constexpr unsigned kV4l2Major = 81;  // the character-device major number of every V4L2 node

// getopt_long's codes for the long options without a short one; 1 is its code for an operand.
enum OptionCode : int {
  kOperand = 1,
  // Starts above the range of a char, so that no long option's code can equal 'h', 'V', ':' or
  // '?'. The order below matters too: IsOlderOption compares against kTestFormats, so a new option
  // belongs after it.
  kDevice = 256,
  kListDevices,
  kMeasure,
  kFormat,
  kJson,
  kRegion,
  kTestFormats,
  kSeconds,
  kOnly,
  kCsv,
  kHtml,
  kMinRateShare,
  kMaxDropShare,
  kFrames,
};

// The last entry's null name ends the table, both for getopt_long and for the loops here that walk
// it. 'h' and 'V' are codes below kTestFormats, so --help and --version count as older options.
constexpr option kLongOptions[] = {
    {"device", required_argument, nullptr, kDevice},
    {"list-devices", no_argument, nullptr, kListDevices},
    {"measure", required_argument, nullptr, kMeasure},
    {"format", required_argument, nullptr, kFormat},
    {"json", no_argument, nullptr, kJson},
    {"test-formats", no_argument, nullptr, kTestFormats},
    {"seconds", required_argument, nullptr, kSeconds},
    {"only", required_argument, nullptr, kOnly},
    {"csv", required_argument, nullptr, kCsv},
    {"html", required_argument, nullptr, kHtml},
    {"min-rate-share", required_argument, nullptr, kMinRateShare},
    {"max-drop-share", required_argument, nullptr, kMaxDropShare},
    {"region", required_argument, nullptr, kRegion},
    {"frames", required_argument, nullptr, kFrames},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};
// The options there were before --test-formats, whose abbreviations keep their meaning.
bool IsOlderOption(int code) { return code < kTestFormats; }

// '-': operands come back in order (code 1), so that one before "--" is told from one after it;
// ':': a missing value is reported as ':' rather than printed by getopt.
constexpr const char* kShortOptions = "-:hV";

// Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) about "literal" + std::string.
std::string Quoted(std::string_view text) { return std::string("'").append(text).append("'"); }

// The message for the option getopt_long refused in `word` (the argument it was reading):
// an unknown one, an ambiguous abbreviation, or a value given to an option that takes none.
std::string RefusedOption(std::string_view word, int shortOption) {
  // optopt is also set when a long option is given a value it does not take, so a nonzero code
  // alone does not mean a short option; the leading "--" decides.
  if (shortOption != 0 && !word.starts_with("--"))
    return "unrecognized option " + Quoted(std::string("-") + char(shortOption));
  // Cuts the name out between "--" and "=": in "--list=1" the "=" is at 6, so 4 characters from
  // position 2 give "list".
  const std::string_view name =
      word.substr(2, word.find('=') == std::string_view::npos ? std::string_view::npos : word.find('=') - 2);
  std::string matches;
  std::string_view named;  // the option the name stands for, when it stands for one
  int count = 0;
  for (const option* o = kLongOptions; o->name != nullptr; ++o) {
    const std::string_view candidate = o->name;
    // A full name wins over longer names that begin with it, as in getopt_long, so matches counted
    // before it no longer matter.
    if (candidate == name) {
      named = candidate;
      count = 1;
      break;
    }
    if (candidate.starts_with(name)) {
      matches.append(" '--").append(candidate).append("'");
      named = candidate;
      ++count;
    }
  }
  // For a name that is not empty this takes several prefix matches that ParseCommandLineOptions
  // could not settle beforehand in favour of a single older option.
  if (count > 1) return "option " + Quoted(word) + " is ambiguous; possibilities:" + matches;
  // getopt_long names the option in full, whatever abbreviation was given.
  if (count == 1 && word.find('=') != std::string_view::npos) {
    // A known option with "=" was refused for its value: "--list=1" is reported as
    // '--list-devices'.
    return "option " + Quoted(std::string("--").append(named)) + " doesn't allow an argument";
  }
  return "unrecognized option " + Quoted(word);
}

// Serves two cases: getopt_long returning ':' because the command line ended before the value, and
// an empty value such as "--device=", which getopt_long accepts and the scan refuses itself.
std::string MissingValue(int code) {
  switch (code) {
    case kDevice:
      return "option --device needs a device (\"pattern\" or a V4L2 device path)";
    case kMeasure:
      return "option --measure needs a number of seconds";
    case kFormat:
      return "option --format needs a format (FOURCC:WIDTHxHEIGHT[@FPS])";
    case kRegion:
      return "option --region needs a region (whole, half or tenth)";
    case kSeconds:
      return "option --seconds needs a number of seconds";
    case kOnly:
      return "option --only needs a pixel format (FOURCC or FOURCC:WIDTHxHEIGHT)";
    case kCsv:
    case kHtml:
      return "option --csv and --html need a file (\"-\" for standard output)";
    case kMinRateShare:
    case kMaxDropShare:
      return "options --min-rate-share and --max-drop-share need a share from 0 to 1";
    case kFrames:
      return "option --frames needs a file name";
    default:
      return "an option needs a value";
  }
}

// %g drops trailing zeros and keeps six significant digits, so the two limits print as "0.1" and
// "86400".
std::string SecondsText(double seconds) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", seconds);
  return buffer;
}

// Checks a --measure value; empty when it is a number of seconds the measurement can use.
std::string MeasureSecondsError(std::string_view text, double* seconds) {
  const char* end = text.data() + text.size();
  // from_chars ignores the locale, so the decimal sign is a point everywhere. It takes no leading
  // space or plus sign, and it leaves *seconds unchanged when the number is out of range, hence
  // the separate branch below.
  auto [ptr, ec] = std::from_chars(text.data(), end, *seconds);
  // "1e999" becomes infinity and ends as "too long"; "1e-999" becomes the smallest normal double
  // and ends as "too short". Without this branch both would be reported as not being numbers.
  if (ec == std::errc::result_out_of_range && ptr == end) {
    // Too small or too large for a double: strtod tells which (about 0, or infinity).
    const double value = std::strtod(std::string(text).c_str(), nullptr);
    *seconds = value > 1 ? value : std::numeric_limits<double>::min();
  } else if (ec != std::errc() || ptr != end) {
    *seconds = 0;
  }
  // Written as !(x > 0) so that "nan" fails as well. The test for '-' catches "-1e999", which the
  // branch above has turned into a tiny positive number. Text with a tail, such as "10s", arrives
  // here as 0.
  if (!(*seconds > 0) || text.front() == '-') {
    return "option --measure needs a number of seconds (from " + SecondsText(kMinMeasureSeconds) + " to " +
           SecondsText(kMaxMeasureSeconds) + "), not " + Quoted(text);
  }
  // Both limits are themselves allowed: 0.1 passes and 0.05 is refused.
  if (*seconds < kMinMeasureSeconds) {
    return std::string("--measure ").append(text) + ": too short to measure anything; the shortest is " +
           SecondsText(kMinMeasureSeconds) + " s, one grab period of the view";
  }
  // "inf" is valid input to from_chars and is stopped here.
  if (*seconds > kMaxMeasureSeconds) {
    return std::string("--measure ").append(text) + ": too long; the longest is " + SecondsText(kMaxMeasureSeconds) +
           " s (a day)";
  }
  return {};
}

// A whole number, or a number with decimals, and nothing after it.
bool ParseNumber(std::string_view text, double* value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, *value);
  // Judges the form only: "2.5" passes, "5s" fails because parsing stops at the "s", and "1e999"
  // fails as out of range. *value may have been written even when the result is false.
  return ec == std::errc() && ptr == end && !text.empty();
}

}  // namespace

bool NamesVideoDevice(const std::string& arg) {
  constexpr std::string_view kVideo = "/dev/video";
  // The two path tests come before stat and need no such file, so a camera that is unplugged is
  // still taken as a device and not as a document.
  if (arg.starts_with("/dev/v4l/")) return true;
  // At least one digit and nothing but digits must follow the prefix: "/dev/video0" matches,
  // "/dev/video" and "/dev/video0.txt" go on to the stat test.
  if (arg.size() > kVideo.size() && arg.starts_with(kVideo) &&
      arg.find_first_not_of("0123456789", kVideo.size()) == std::string::npos) {
    return true;
  }
  struct stat st {};
  // stat follows symbolic links, so a link of any name to a V4L2 node counts. st_rdev is the
  // number of the device the node stands for. A path that does not exist gives false.
  return stat(arg.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) == kV4l2Major;
}

// The first problem found ends the parsing, and so does --help or --version: "--help --bogus"
// shows the help, while "--bogus --help" is an error.
CommandLineOptions ParseCommandLineOptions(int argc, const char* const* argv, const char* envDevice) {
  CommandLineOptions options;
  // rest starts with a program name even when argc is 0, so the framework gets an argument zero
  // and getopt_long has a word to skip.
  options.rest.emplace_back(argc > 0 && argv[0] ? argv[0] : "tavreltest");
  // Returns a copy of the options with the values read so far still in them; only action and error
  // are meant to be used then.
  auto fail = [&options](std::string error) {
    options.action = StartAction::Error;
    options.error = std::move(error);
    return options;
  };

  // The toolkit's options go to the framework as they are; getopt_long sees the rest (copies:
  // it may reorder what it is given).
  // `passOn` holds what the framework gets, each with its place on the command line.
  std::vector<std::string> words{options.rest.front()};
  // Runs parallel to words up to "--": placeOf[n] is the argv index of words[n]. The two must be
  // extended together, or operands would later be sorted into the wrong place.
  std::vector<int> placeOf{0};  // of each word before "--" (getopt_long returns no operand after it)
  std::vector<std::pair<int, std::string>> passOn;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i] ? argv[i] : "";
    // i stays on the "--", so the copying loop below puts it into words as well and getopt_long
    // stops there.
    if (arg == "--") break;
    const int values = platform::window::ToolkitOptionValueCount(arg);
    // A negative count marks a word that is not the toolkit's; 0 is a toolkit option without a
    // value of its own.
    if (values < 0) {
      words.emplace_back(arg);
      placeOf.push_back(i);
      continue;
    }
    passOn.emplace_back(i, arg);
    // Values are taken without looking at them, so one that resembles an option stays with the
    // toolkit. With a count of 1, "-platform xcb" at 1 and 2 adds both words and leaves i at 2 for
    // the outer loop to step on. A value missing at the end is left for the toolkit to deal with.
    for (int v = 0; v < values && i + 1 < argc; ++v, ++i) passOn.emplace_back(i + 1, argv[i + 1] ? argv[i + 1] : "");
  }
  for (; i < argc; ++i) words.emplace_back(argv[i] ? argv[i] : "");
  // An abbreviation that named one option before --test-formats and its options came keeps
  // naming it (--m is --measure, --h is --help): getopt_long would call it ambiguous now.
  for (std::size_t w = 1; w < words.size(); ++w) {
    std::string& word = words[w];
    // The size test skips "--" itself, whose empty name would match every option.
    if (!word.starts_with("--") || word.size() < 3) continue;
    const std::size_t equals = word.find('=');
    const std::string name = word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    std::vector<std::string_view> older;
    int matches = 0;
    bool exact = false;
    for (const option* o = kLongOptions; o->name != nullptr; ++o) {
      const std::string_view candidate = o->name;
      exact = exact || candidate == name;
      matches += candidate.starts_with(name) ? 1 : 0;
      if (candidate.starts_with(name) && IsOlderOption(o->val)) older.push_back(candidate);
    }
    // "--m=5" matches measure, min-rate-share and max-drop-share, but only measure is older, so
    // the word becomes "--measure=5". Exact names, single matches and names with several older
    // matches are left to getopt_long.
    if (!exact && matches > 1 && older.size() == 1) {
      word = "--" + std::string(older.front()) + (equals == std::string::npos ? "" : word.substr(equals));
    }
  }
  std::vector<char*> getoptArgv;
  // These pointers lead into the strings of words, so from here on words must not grow or have its
  // strings replaced while the scan runs.
  for (std::string& word : words) getoptArgv.push_back(word.data());
  getoptArgv.push_back(nullptr);

  bool deviceGiven = false;
  bool measure = false;
  bool formatGiven = false;
  bool regionGiven = false;
  bool listDevices = false;
  bool testFormats = false;
  int reportKinds = 0;
  std::string testOnlyOption;                         // the last option that goes only with --test-formats
  std::string plainDevice;                            // a device named as an operand
  std::vector<std::pair<int, std::string>> operands;  // the other operands before "--"
  // Stops getopt_long from printing its own messages; the text goes into options.error instead.
  opterr = 0;
  optind = 0;  // glibc: start a new scan
  for (;;) {
    const int code =
        getopt_long(static_cast<int>(words.size()), getoptArgv.data(), kShortOptions, kLongOptions, nullptr);
    if (code == -1) break;
    // optarg is null for an option without a value; such options see an empty text.
    const std::string_view value = optarg ? optarg : "";
    switch (code) {
      case 'h':
        options.action = StartAction::Help;
        return options;
      case 'V':
        options.action = StartAction::Version;
        return options;
      case kListDevices:
        listDevices = true;
        break;
      case kDevice:
        // An empty device means "choose one" further on, so "--device=" must not pass as if a
        // device had been named.
        if (value.empty()) return fail(MissingValue(kDevice));
        // A repeated --device replaces the earlier one without an error.
        options.device = value;
        deviceGiven = true;
        break;
      case kMeasure: {
        if (value.empty()) return fail(MissingValue(kMeasure));
        if (std::string error = MeasureSecondsError(value, &options.measureSeconds); !error.empty()) {
          return fail(error);
        }
        measure = true;
        break;
      }
      case kFormat:
        if (value.empty()) return fail(MissingValue(kFormat));
        options.measureFormat = value;
        formatGiven = true;
        break;
      case kJson:
        options.json = true;
        break;
      case kRegion:
        // An empty value gets the general message, any other wrong one is quoted back. The
        // accepted words must match those main compares against; "half" has no branch there and
        // leaves the request's region as it is.
        if (value != "whole" && value != "half" && value != "tenth") {
          return fail(value.empty() ? MissingValue(kRegion)
                                    : "--region " + std::string(value) + ": expected whole, half or tenth");
        }
        options.measureRegion = value;
        regionGiven = true;
        break;
      case kTestFormats:
        testFormats = true;
        break;
      case kSeconds:
        // "--seconds=" needs no test of its own, since ParseNumber refuses an empty text.
        if (!ParseNumber(value, &options.testSeconds))
          return fail("option --seconds needs a number of seconds, not " + Quoted(value));
        // Remembered by name so that the error can say which option was out of place when
        // --test-formats turns out to be absent.
        testOnlyOption = "--seconds";
        break;
      case kOnly:
        if (value.empty()) return fail(MissingValue(kOnly));
        options.testOnly = value;
        testOnlyOption = "--only";
        break;
      case kCsv:
      case kHtml:
        if (value.empty()) return fail(MissingValue(code));
        options.reportKind = code == kCsv ? ReportKind::Csv : ReportKind::Html;
        options.reportFile = value;
        // Counts occurrences, not kinds, so "--csv a --csv b" is refused below just like --csv
        // with --html.
        ++reportKinds;
        break;
      case kMinRateShare:
      case kMaxDropShare: {
        double share = 0;
        if (!ParseNumber(value, &share)) {
          return fail(std::string(code == kMinRateShare ? "--min-rate-share" : "--max-drop-share") +
                      " needs a share from 0 to 1, not " + Quoted(value));
        }
        (code == kMinRateShare ? options.minRateShare : options.maxDropShare) = share;
        testOnlyOption = code == kMinRateShare ? "--min-rate-share" : "--max-drop-share";
        break;
      }
      case kFrames:
        if (value.empty()) return fail(MissingValue(kFrames));
        options.measureFrames = value;
        break;
      case kOperand:
        if (NamesVideoDevice(std::string(value))) {
          if (!plainDevice.empty()) return fail("two devices named: " + plainDevice + " and " + std::string(value));
          plainDevice = value;
        } else {
          // After an operand optind points past it, so optind - 1 is its index in words. For
          // "-platform xcb a.txt" words holds the program name and a.txt, optind is 2, and
          // placeOf[1] gives 3, the place in argv.
          operands.emplace_back(placeOf[optind - 1], value);
        }
        break;
      case ':':
        // optopt holds the code of the option that lacks its value, for long options too.
        return fail(MissingValue(optopt));
      default:  // '?'
        return fail(RefusedOption(getoptArgv[optind - 1] ? getoptArgv[optind - 1] : "", optopt));
    }
  }
  // What follows "--" goes to the framework untouched.
  const std::vector<std::string> afterOptions(words.begin() + optind, words.end());

  if (!plainDevice.empty()) {
    // Naming the same device both ways is accepted. The paths are compared as text, so a by-id
    // link and the /dev/videoN it leads to count as two devices.
    if (deviceGiven && options.device != plainDevice) {
      return fail("two devices named: --device " + options.device + " and " + plainDevice);
    }
    options.device = plainDevice;
    deviceGiven = true;
    options.notes.push_back(plainDevice + " is a video device, not a document: using it as --device " + plainDevice);
  }
  // The environment has the lowest rank, and an empty value there leaves the choice automatic.
  if (!deviceGiven && envDevice != nullptr) options.device = envDevice;
  // Every path through this block returns, so the checks after it can take it that --test-formats
  // was not given.
  if (testFormats) {
    if (measure || listDevices) return fail("option --test-formats goes alone, without --measure or --list-devices");
    if (formatGiven) return fail("option --format goes with --measure; with --test-formats use --only");
    if (regionGiven) return fail("option --region goes with --measure");
    if (options.json) {
      // --json was not counted during the scan because it also goes with --measure and
      // --list-devices. Counted here, "--json --csv f" makes 2 and is refused.
      ++reportKinds;
      options.reportKind = ReportKind::Json;
      // "--json FILE": the one operand is the report's file.
      if (options.reportFile.empty() && operands.size() == 1 && afterOptions.empty()) {
        options.reportFile = operands.front().second;
        // --json takes no value for getopt_long, so in "--json out.json" the file arrives as an
        // operand. Once used it must go, or the check below would call it extra.
        operands.clear();
      }
    }
    if (reportKinds > 1) return fail("options --json, --csv and --html: give one of them");
    if (!operands.empty()) return fail("extra operand " + Quoted(operands.front().second));
    if (!afterOptions.empty()) return fail("extra operand " + Quoted(afterOptions.front()));
    options.action = StartAction::TestFormats;
    return options;
  }
  // reportKinds is counted by --csv and --html alone at this point, hence the fixed text for an
  // empty testOnlyOption.
  if (!testOnlyOption.empty() || reportKinds > 0) {
    return fail("option " + (testOnlyOption.empty() ? std::string("--csv/--html") : testOnlyOption) +
                " goes with --test-formats");
  }
  if (measure && listDevices) return fail("options --measure and --list-devices go alone, not together");
  if (formatGiven && !measure) return fail("option --format goes with --measure");
  if (regionGiven && !measure) return fail("option --region goes with --measure");
  if (!options.measureFrames.empty() && !measure) return fail("option --frames goes with --measure");
  if (options.json && !measure && !listDevices) return fail("option --json goes with --measure or --list-devices");

  if (measure || listDevices) {
    // Nothing goes to a framework: every operand is one too many.
    if (!operands.empty()) return fail("extra operand " + Quoted(operands.front().second));
    if (!afterOptions.empty()) return fail("extra operand " + Quoted(afterOptions.front()));
    // Both flags together were refused above, so one test is enough to tell them apart.
    options.action = measure ? StartAction::Measure : StartAction::ListDevices;
    return options;
  }
  if (operands.size() > 1) return fail("extra operand " + Quoted(operands[1].second));
  passOn.insert(passOn.end(), operands.begin(), operands.end());
  // Puts toolkit words and the document back in the order they were typed: for "a.txt -platform
  // xcb" the places 2, 3 and 1 become 1, 2, 3. Each place occurs once, so an unstable sort does no
  // harm, and options stay next to their values.
  std::sort(passOn.begin(), passOn.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [place, word] : passOn) options.rest.push_back(std::move(word));
  // These have no recorded place and need none, since they all stood after the sorted words. The
  // "--" itself is not passed on.
  options.rest.insert(options.rest.end(), afterOptions.begin(), afterOptions.end());
  return options;
}

std::string UsageErrorText(const std::string& programName, const std::string& error) {
  return programName + ": " + error + "\nTry '" + programName + " --help' for more information.\n";
}
std::string UsageText(const std::string& programName) {
  return "Usage: " + programName +
         " [--device DEVICE] [FILE]\n"
         "  or:  " +
         programName +
         " DEVICE\n"
         "  or:  " +
         programName +
         " --list-devices [--json]\n"
         "  or:  " +
         programName +
         " --measure SECONDS [--device DEVICE] [--format FOURCC:WxH[@FPS]] [--region REGION] [--json]\n"
         "             [--frames FILE.csv]\n"
         "  or:  " +
         programName +
         " --test-formats [--seconds N] [--device DEVICE|all] [--only FOURCC[:WxH]]\n"
         "                [--json [FILE]|--csv FILE|--html FILE] [--min-rate-share 0.95]\n"
         "                [--max-drop-share 0.01]\n"
         "Shows the live picture of a video-capture device, or measures how well it streams.\n"
         "\n"
         "Options:\n"
         "      --device DEVICE   capture from DEVICE: a V4L2 device such as /dev/video0 or a\n"
         "                        /dev/v4l/by-id path, or \"pattern\" / \"pattern:WxHxBITS\" for\n"
         "                        the built-in test pattern (for example pattern:320x240x24);\n"
         "                        \"pattern:WxHxBITS@FPS\" also sets the pattern's frame rate\n"
         "                        (1 to 240 per second, 30 by default). The pattern streams\n"
         "                        like a camera and takes faults after the format:\n"
         "                        pattern:640x480x24@30,drop=20,jitter=2,stall=500@3 drops\n"
         "                        20 % of the frames, puts 2 ms (standard deviation) of\n"
         "                        jitter on the timestamps and stalls for 500 ms every 3 s.\n"
         "                        Without it the TAVRELTEST_DEVICE environment variable is\n"
         "                        used.\n"
         "      --list-devices    print the V4L2 capture devices of this machine, one per line:\n"
         "                        the device path, the card name and the /dev/v4l/by-id path\n"
         "                        (\"-\" when there is none), separated by tabs, and for a\n"
         "                        device that can not be used now why not (\"busy\", \"no\n"
         "                        permission\"); then exit\n"
         "      --measure SECONDS\n"
         "                        stream from the device for SECONDS (at least 0.1, one grab\n"
         "                        period of the view) without opening a window (no display\n"
         "                        needed), then print its frame statistics: frames\n"
         "                        delivered and dropped, the delivered rate (while connected and\n"
         "                        over the whole run) and the device's rate from its sequence\n"
         "                        numbers, the intervals of consecutive frames with their\n"
         "                        percentiles, the gaps, the timestamp jitter, the time the\n"
         "                        device was away, the age of shown frames, bytes per frame\n"
         "                        (each plane) and conversion time, for each format used, and\n"
         "                        the picture figures of the frames grabbed (histogram\n"
         "                        figures, clipped shares, sharpness, noise, colour balance:\n"
         "                        their mean and the last frame's).\n"
         "                        Exit status 0 when the device streamed throughout, 3 when\n"
         "                        it was lost for part of the run or was gone at its end, 1\n"
         "                        when no frame arrived, the device could not be opened or\n"
         "                        the report could not be written.\n"
         "      --format FOURCC:WxH[@FPS]\n"
         "                        with --measure: stream a V4L2 device in this format, for\n"
         "                        example YUYV:640x480@30 or MJPG:1280x720\n"
         "      --region REGION   with --measure: where sharpness, noise and colour balance are\n"
         "                        taken: \"whole\" (the whole picture), \"half\" (the centre half\n"
         "                        of its width and height, the default) or \"tenth\" (the\n"
         "                        centre tenth)\n"
         "      --json            with --measure: print the report as one JSON object (on\n"
         "                        failure too: \"state\" is \"error\" and \"message\" says why);\n"
         "                        with --list-devices: print the devices as one JSON object\n"
         "      --frames FILE.csv\n"
         "                        with --measure: write one CSV row per frame: sequence,\n"
         "                        timestamp, interval, frames skipped before it, bytes of each\n"
         "                        plane, flags, conversion time and whether it was shown\n"
         "      --test-formats    measure every mode the device offers (each pixel format,\n"
         "                        frame size and frame rate; ranges sampled at their ends and a\n"
         "                        few sizes between) without a window, and judge each: it\n"
         "                        passes when it streams the format asked for, delivers at\n"
         "                        least the --min-rate-share of its nominal rate (0.95), drops\n"
         "                        at most the --max-drop-share of its frames (0.01) and shows\n"
         "                        its first frame within 2 s. A line per mode on standard\n"
         "                        error; the report (a table, or --json, --csv or --html) on\n"
         "                        standard output or into FILE. The camera is put back in the\n"
         "                        format and rate it had. Exit status 0 when every mode\n"
         "                        passed, 1 when one failed, 2 for a usage error.\n"
         "      --seconds N       with --test-formats: measure each mode N seconds (1 to 3600,\n"
         "                        3 by default; the first 0.5 s are not counted)\n"
         "      --only FOURCC[:WxH]\n"
         "                        with --test-formats: only the modes of this pixel format\n"
         "                        (and size)\n"
         "      --csv FILE, --html FILE\n"
         "                        with --test-formats: the report as CSV (one row per mode) or\n"
         "                        as one HTML page (\"-\": standard output); --json [FILE] as\n"
         "                        one JSON object. --device all tests every capture device\n"
         "      --min-rate-share SHARE, --max-drop-share SHARE\n"
         "                        with --test-formats: the verdict's limits (0 to 1)\n"
         "  -h, --help            show this help and exit\n"
         "  -V, --version         show the version and exit\n"
         "\n"
         "FILE, when given, is opened as a document. A DEVICE given without --device (a\n"
         "/dev/videoN or /dev/v4l/... path) is taken as --device DEVICE.\n"
         "Without a device the camera used last time is chosen when it is present, else the\n"
         "first V4L2 capture device; with no camera at all, start it with --device pattern.\n"
         "Long options may be shortened while the rest of the name is unambiguous (--dev,\n"
         "--list). The toolkit's own options (-platform xcb, -style NAME, ...) are handed on\n"
         "to it.\n"
         "\n"
         "Environment:\n"
         "  TAVRELTEST_DEVICE     the device to use when none is named on the command line\n"
         "  QT_QPA_PLATFORM       the display platform: xcb (X11) or wayland; without it the\n"
         "                        program uses Wayland when WAYLAND_DISPLAY is set, else X11\n";
}

// Has no line break at the end; main adds it.
std::string VersionLine() { return std::string("TavrelTest ") + tavrel::res::kVersionText; }

}  // namespace tavrel::app
