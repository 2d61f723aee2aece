/*
 * Turns argument lists, with or without an environment string for the device, into
 * CommandLineOptions and checks the action chosen, the values stored beside it and the exact words
 * of refusals. The parser runs many times in one process here, so a result must not depend on what
 * an earlier call left behind, such as a position in the argument list. A table-driven suite
 * covers the choice of action and device, and the separate tests cover measuring, the format
 * sweep, spellings, error texts and what is handed on in rest. The last tests check the helpers
 * around the parser: telling device nodes from documents, and the usage and version texts.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

using tavrel::app::CommandLineOptions;
using tavrel::app::ParseCommandLineOptions;
using tavrel::app::StartAction;

// Puts a program name in front of the arguments, because the parser takes argv[0] as the name and
// not as an option. A null env stands for an unset variable. The argv vector is gone once this
// returns, so the options must not keep a pointer into it.
CommandLineOptions Parse(const std::vector<const char*>& args, const char* env = nullptr) {
  std::vector<const char*> argv{"tavreltest"};
  for (const char* a : args) argv.push_back(a);
  return ParseCommandLineOptions(static_cast<int>(argv.size()), argv.data(), env);
}

// One row of the table. The device and rest columns are compared only when action is Run, so rows
// with another action leave them empty even if their arguments name a device, as Help does with
// --device pattern.
struct Case {
  // Becomes the suffix of the generated test's name, so it must be unique within the table and
  // hold only characters googletest accepts there: no spaces, dashes or dots.
  const char* name;
  std::vector<const char*> args;
  // Passed straight to the parser as the variable's value. Null means the variable is unset, and
  // the process's real environment is not read by this test code.
  const char* env;
  StartAction action;
  std::string device;
  std::vector<std::string> rest;  // after the program name
};

// Needs no set-up of its own and exists only to carry the Case parameter to the test body.
class CommandLineCases : public ::testing::TestWithParam<Case> {};

// Compares the action for each row, then what that action makes meaningful: device and rest for
// Run, a non-empty message for Error. For Help, Version and ListDevices the action alone is
// checked.
TEST_P(CommandLineCases, Parses) {
  const Case& c = GetParam();
  const CommandLineOptions o = Parse(c.args, c.env);
  EXPECT_EQ(o.action, c.action);
  if (c.action == StartAction::Run) {
    EXPECT_EQ(o.device, c.device);
    // Must stop the test rather than just record a failure, since front() and begin() + 1 below
    // are undefined on an empty vector.
    ASSERT_FALSE(o.rest.empty());
    EXPECT_EQ(o.rest.front(), "tavreltest");
    // Skips the program name, so a row lists only what followed it: for picture.kel -platform xcb
    // the parser's four entries are compared as three.
    EXPECT_EQ(std::vector<std::string>(o.rest.begin() + 1, o.rest.end()), c.rest);
  }
  if (c.action == StartAction::Error) {
    EXPECT_FALSE(o.error.empty());
  }
}

// An option or a plain /dev/video3 beats the environment's "pattern", and of two --device options
// the last wins. A plain device beside --device is accepted only when both name the same path, and
// after "--" it is an ordinary document that stays in rest. Bundled short options are taken from
// the left, so -hV is Help, -Vh is Version and -xh is an error. A toolkit option's value is not
// counted as a document: -platform xcb picture.kel holds one file, while two .kel names are
// refused.
INSTANTIATE_TEST_SUITE_P(
    Options, CommandLineCases,
    ::testing::Values(
        Case{"Nothing", {}, nullptr, StartAction::Run, "", {}},
        Case{"DeviceSeparate", {"--device", "/dev/video2"}, nullptr, StartAction::Run, "/dev/video2", {}},
        Case{"DeviceJoined", {"--device=pattern:320x240x24"}, nullptr, StartAction::Run, "pattern:320x240x24", {}},
        Case{"EnvironmentWhenNoOption", {}, "pattern", StartAction::Run, "pattern", {}},
        Case{"OptionBeatsEnvironment", {"--device", "/dev/video1"}, "pattern", StartAction::Run, "/dev/video1", {}},
        Case{"FileAndToolkitOptionsPassOn",
             {"picture.kel", "-platform", "xcb"},
             nullptr,
             StartAction::Run,
             "",
             {"picture.kel", "-platform", "xcb"}},
        Case{"DoubleDashEndsOptions",
             {"--device", "pattern", "--", "--odd-name"},
             nullptr,
             StartAction::Run,
             "pattern",
             {"--odd-name"}},
        Case{"Help", {"--device", "pattern", "--help"}, nullptr, StartAction::Help, "", {}},
        Case{"HelpShort", {"picture.kel", "-h"}, nullptr, StartAction::Help, "", {}},
        Case{"Version", {"--version"}, nullptr, StartAction::Version, "", {}},
        Case{"VersionShort", {"-V"}, nullptr, StartAction::Version, "", {}},
        Case{"ShortOptionsAfterDoubleDashPassOn", {"--", "-h", "-V"}, nullptr, StartAction::Run, "", {"-h", "-V"}},
        Case{"PlainDeviceIsTheDevice", {"/dev/video3"}, "pattern", StartAction::Run, "/dev/video3", {}},
        Case{"PlainByIdLinkIsTheDevice",
             {"/dev/v4l/by-id/usb-cam-video-index0", "picture.kel"},
             nullptr,
             StartAction::Run,
             "/dev/v4l/by-id/usb-cam-video-index0",
             {"picture.kel"}},
        Case{"PlainDeviceSameAsOption",
             {"--device", "/dev/video3", "/dev/video3"},
             nullptr,
             StartAction::Run,
             "/dev/video3",
             {}},
        Case{"PlainDeviceAfterDoubleDashIsADocument",
             {"--", "/dev/video3"},
             nullptr,
             StartAction::Run,
             "",
             {"/dev/video3"}},
        Case{"TwoPlainDevices", {"/dev/video0", "/dev/video1"}, nullptr, StartAction::Error, "", {}},
        Case{"PlainDeviceBesideAnotherOption",
             {"--device", "pattern", "/dev/video1"},
             nullptr,
             StartAction::Error,
             "",
             {}},
        Case{"ListDevices", {"--list-devices"}, nullptr, StartAction::ListDevices, "", {}},
        Case{"UnknownOption", {"--fullscreen"}, nullptr, StartAction::Error, "", {}},
        Case{"UnknownShortOption", {"-x"}, nullptr, StartAction::Error, "", {}},
        Case{"UnknownShortOptionBesideAFile", {"picture.kel", "-q"}, nullptr, StartAction::Error, "", {}},
        Case{"BundleWithAnUnknownFirst", {"-xh"}, nullptr, StartAction::Error, "", {}},
        Case{"BundleHelpFirst", {"-hV"}, nullptr, StartAction::Help, "", {}},
        Case{"BundleVersionFirst", {"-Vh"}, nullptr, StartAction::Version, "", {}},
        Case{"TwoFiles", {"picture.kel", "other.kel"}, nullptr, StartAction::Error, "", {}},
        Case{"ToolkitOptionsWithValuesPassOn",
             {"-style", "fusion", "--device", "pattern", "-reverse", "-qwindowtitle", "T", "-stylesheet=a.qss"},
             nullptr,
             StartAction::Run,
             "pattern",
             {"-style", "fusion", "-reverse", "-qwindowtitle", "T", "-stylesheet=a.qss"}},
        Case{"ToolkitValueIsNotAFile",
             {"-platform", "xcb", "picture.kel"},
             nullptr,
             StartAction::Run,
             "",
             {"-platform", "xcb", "picture.kel"}},
        Case{"ToolkitLookalikeIsUnknown", {"-platformx"}, nullptr, StartAction::Error, "", {}},
        Case{"OptionsAfterTheFile",
             {"picture.kel", "--device", "pattern"},
             nullptr,
             StartAction::Run,
             "pattern",
             {"picture.kel"}},
        Case{"LastDeviceOptionWins", {"--device", "a", "--device=pattern"}, nullptr, StartAction::Run, "pattern", {}},
        Case{"DeviceValueMayStartWithADash", {"--device", "-odd"}, nullptr, StartAction::Run, "-odd", {}},
        Case{"DeviceEmptySeparate", {"--device", ""}, nullptr, StartAction::Error, "", {}},
        Case{"ListDevicesWithOperand", {"--list-devices", "picture.kel"}, nullptr, StartAction::Error, "", {}},
        Case{"ListDevicesJson", {"--list-devices", "--json"}, nullptr, StartAction::ListDevices, "", {}},
        Case{"FlagWithAValue", {"--json=yes", "--measure", "1"}, nullptr, StartAction::Error, "", {}},
        Case{"DeviceWithoutValue", {"--device"}, nullptr, StartAction::Error, "", {}},
        Case{"DeviceEmptyJoined", {"--device="}, nullptr, StartAction::Error, "", {}}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

// Covers the values a measuring run takes, their defaults when left out, and the combinations that
// are refused.
TEST(CommandLine, MeasureOptions) {
  CommandLineOptions o = Parse({"--measure", "5", "--device", "/dev/video0", "--format", "YUYV:640x480@30", "--json"});
  EXPECT_EQ(o.action, StartAction::Measure);
  EXPECT_EQ(o.measureSeconds, 5);
  EXPECT_EQ(o.device, "/dev/video0");
  EXPECT_EQ(o.measureFormat, "YUYV:640x480@30");
  EXPECT_TRUE(o.json);
  // The joined form, with the device coming from the environment because no option names one. The
  // fields checked below must be at their defaults in this fresh result, not carried over from the
  // run above.
  o = Parse({"--measure=0.5"}, "pattern");
  EXPECT_EQ(o.action, StartAction::Measure);
  // Exact comparison is sound because 0.5 has an exact binary form.
  EXPECT_EQ(o.measureSeconds, 0.5);
  EXPECT_EQ(o.device, "pattern");
  EXPECT_FALSE(o.json);
  EXPECT_EQ(o.measureFormat, "");
  EXPECT_EQ(o.measureRegion, "");
  // Neither an option nor the environment names a device here, and the command line is still
  // accepted.
  o = Parse({"--measure", "1", "--region", "tenth"});
  EXPECT_EQ(o.action, StartAction::Measure) << o.error;
  EXPECT_EQ(o.measureRegion, "tenth");
  // A plain device path is allowed with --measure, unlike other operands: "stray" in the list
  // below is refused on either side of the option and after "--" too.
  o = Parse({"/dev/video4", "--measure", "2"});
  EXPECT_EQ(o.action, StartAction::Measure);
  EXPECT_EQ(o.device, "/dev/video4");
  // The first rows are bad durations: missing, zero, negative, with trailing text, above the limit
  // of 86400, too large for a double (1e400), not finite, or empty. The others are options given
  // without --measure, options lacking their value, stray operands, a clash with --list-devices
  // and an unknown region. The first element spells out its type so that the braces deduce a list
  // of vectors; the later ones convert to it.
  for (const std::vector<const char*>& bad : {std::vector<const char*>{"--measure"},
                                              {"--measure", "0"},
                                              {"--measure", "-3"},
                                              {"--measure", "5s"},
                                              {"--measure", "100000"},
                                              {"--measure", "1e400"},
                                              {"--measure", "nan"},
                                              {"--measure", "inf"},
                                              {"--measure", ""},
                                              {"--json"},
                                              {"--format", "YUYV:640x480"},
                                              {"--measure", "5", "--format"},
                                              {"--measure", "5", "--format="},
                                              {"--measure", "5", "stray"},
                                              {"stray", "--measure", "5"},
                                              {"--measure", "5", "--", "stray"},
                                              {"--measure", "5", "--list-devices"},
                                              {"--measure", "5", "--region", "middle"},
                                              {"--measure", "5", "--region"},
                                              {"--region", "half"}}) {
    o = Parse(bad);
    // Names the failing row by its last argument, so a row must never be empty.
    EXPECT_EQ(o.action, StartAction::Error) << bad.back();
    EXPECT_FALSE(o.error.empty());
  }
  // Help wins over a complete and valid --measure, so asking for it never starts a run.
  EXPECT_EQ(Parse({"--measure", "2", "--help"}).action, StartAction::Help);
}

// The shortest run that measures anything is one grab period of the view (100 ms): anything
// shorter is refused and the refusal names that minimum; it and everything above it are taken.
TEST(CommandLine, MeasureRefusesDurationsTooShortToMeasure) {
  EXPECT_EQ(tavrel::app::kMinMeasureSeconds, 0.1);
  // 1e-400 is too small for a double and 4.9e-324 is about the smallest one above zero. Both must
  // get the same refusal as 0.099, not one that calls the text no number.
  for (const char* tooShort : {"1e-300", "1e-400", "0.099", "0.0999999", "4.9e-324"}) {
    const CommandLineOptions o = Parse({"--measure", tooShort});
    EXPECT_EQ(o.action, StartAction::Error) << tooShort;
    EXPECT_NE(o.error.find("the shortest is 0.1 s"), std::string::npos) << tooShort << ": " << o.error;
  }
  // Both ends of the range are included: 0.1 in three spellings, and 86400 as the longest run.
  for (const char* enough : {"0.1", "0.10", "1e-1", "86400"}) {
    const CommandLineOptions o = Parse({"--measure", enough});
    EXPECT_EQ(o.action, StartAction::Measure) << enough << ": " << o.error;
    // The expected value is converted from the same text, so 0.1, which has no exact binary form,
    // is still compared for equality without a tolerance.
    EXPECT_EQ(o.measureSeconds, std::stod(enough)) << enough;
  }
}

// Every spelling of every option: the full name with its value separate or joined by '=',
// each unambiguous abbreviation, and the short form where there is one.
TEST(CommandLine, EverySpellingOfEachOption) {
  struct Spelling {
    std::vector<const char*> args;
    StartAction action;
  };
  // Some abbreviations are also the start of other options this file uses: --m of --min-rate-share
  // and --max-drop-share, and --h of --html. These rows fix them to Measure and Help, so a new
  // option sharing a prefix must not change what the short spellings mean.
  const std::vector<Spelling> spellings = {
      {{"--device", "pattern"}, StartAction::Run},
      {{"--device=pattern"}, StartAction::Run},
      {{"--devic", "pattern"}, StartAction::Run},
      {{"--dev=pattern"}, StartAction::Run},
      {{"--d", "pattern"}, StartAction::Run},
      {{"--list-devices"}, StartAction::ListDevices},
      {{"--list-dev"}, StartAction::ListDevices},
      {{"--list"}, StartAction::ListDevices},
      {{"--l"}, StartAction::ListDevices},
      {{"--measure", "2.5"}, StartAction::Measure},
      {{"--measure=2.5"}, StartAction::Measure},
      {{"--meas", "2.5"}, StartAction::Measure},
      {{"--m=2.5"}, StartAction::Measure},
      {{"--help"}, StartAction::Help},
      {{"--hel"}, StartAction::Help},
      {{"--h"}, StartAction::Help},
      {{"-h"}, StartAction::Help},
      {{"--version"}, StartAction::Version},
      {{"--vers"}, StartAction::Version},
      {{"--v"}, StartAction::Version},
      {{"-V"}, StartAction::Version},
  };
  for (const Spelling& s : spellings) {
    // The environment names a different device on purpose. If a spelling lost its value, the Run
    // rows would show /dev/video9 instead of "pattern" and fail.
    const CommandLineOptions o = Parse(s.args, "/dev/video9");
    EXPECT_EQ(o.action, s.action) << s.args.front() << ": " << o.error;
    if (s.action == StartAction::Run) {
      EXPECT_EQ(o.device, "pattern") << s.args.front();
    }
    if (s.action == StartAction::Measure) {
      EXPECT_EQ(o.measureSeconds, 2.5) << s.args.front();
    }
  }
  // Kept apart from the table above because --format is refused on its own; each spelling is added
  // to a valid --measure 1.
  for (const std::vector<const char*>& format : {std::vector<const char*>{"--format", "MJPG:640x480"},
                                                 {"--format=MJPG:640x480"},
                                                 {"--form", "MJPG:640x480"},
                                                 {"--fo=MJPG:640x480"}}) {
    std::vector<const char*> args{"--measure", "1"};
    args.insert(args.end(), format.begin(), format.end());
    const CommandLineOptions o = Parse(args);
    EXPECT_EQ(o.action, StartAction::Measure) << format.front() << ": " << o.error;
    EXPECT_EQ(o.measureFormat, "MJPG:640x480") << format.front();
  }
  // Also needs --measure or another option that goes with it, since --json alone is an error.
  for (const char* json : {"--json", "--js", "--j"}) {
    const CommandLineOptions o = Parse({"--measure", "1", json});
    EXPECT_EQ(o.action, StartAction::Measure) << json << ": " << o.error;
    EXPECT_TRUE(o.json) << json;
  }
}

// Refusals are one line in GNU getopt's words, which the program's name and the pointer to
// --help then frame.
TEST(CommandLine, RefusalsNameTheArgumentInGnuWords) {
  struct Refusal {
    std::vector<const char*> args;
    // The whole expected message. An empty string marks a row that must not be refused at all.
    std::string error;
  };
  // An unknown option is quoted as typed, with its value (--fullscreen=yes), while a known one is
  // reported by its full name however it was shortened: --list=1 is answered with
  // '--list-devices'. In a bundle only the first letter that settles the matter counts, so -hx
  // gives help and never complains of x, while -xV names only '-x'. Of two documents, the second
  // is the extra one.
  for (const Refusal& r : std::vector<Refusal>{
           {{"-x"}, "unrecognized option '-x'"},
           {{"-q", "--device", "pattern"}, "unrecognized option '-q'"},
           {{"-hx"}, ""},  // help comes first
           {{"-Vx"}, ""},
           {{"-xV"}, "unrecognized option '-x'"},
           {{"--fullscreen"}, "unrecognized option '--fullscreen'"},
           {{"--fullscreen=yes"}, "unrecognized option '--fullscreen=yes'"},
           {{"--json=1"}, "option '--json' doesn't allow an argument"},
           {{"--list=1"}, "option '--list-devices' doesn't allow an argument"},
           {{"--he=1"}, "option '--help' doesn't allow an argument"},
           {{"--vers=2"}, "option '--version' doesn't allow an argument"},
           {{"--test=a"}, "option '--test-formats' doesn't allow an argument"},
           {{"--measure", "1", "--js=a"}, "option '--json' doesn't allow an argument"},
           {{"--measure", "0"}, "option --measure needs a number of seconds (from 0.1 to 86400), not '0'"},
           {{"--measure", "1", "extra.kel"}, "extra operand 'extra.kel'"},
           {{"--list-devices", "extra.kel"}, "extra operand 'extra.kel'"},
           {{"a.kel", "b.kel"}, "extra operand 'b.kel'"},
           {{"--device"}, "option --device needs a device (\"pattern\" or a V4L2 device path)"},
           {{"--measure", "1", "--format"}, "option --format needs a format (FOURCC:WIDTHxHEIGHT[@FPS])"},
       }) {
    const CommandLineOptions o = Parse(r.args);
    // Handles the rows for -hx and -Vx. The continue keeps them from the checks below, which would
    // demand an error.
    if (r.error.empty()) {
      EXPECT_NE(o.action, StartAction::Error) << r.args.front() << ": " << o.error;
      continue;
    }
    EXPECT_EQ(o.action, StartAction::Error) << r.args.front();
    EXPECT_EQ(o.error, r.error) << r.args.front();
  }
  // The full text has the program's name in front, the pointer to --help on a second line and a
  // newline at the end, so a caller can print it unchanged.
  EXPECT_EQ(tavrel::app::UsageErrorText("tavreltest", "unrecognized option '-x'"),
            "tavreltest: unrecognized option '-x'\nTry 'tavreltest --help' for more information.\n");
}

// --test-formats and the options that go with it: every spelling of each, the defaults of the
// sweep (3 s a mode, a pass at 95 % of the nominal rate and at most 1 % dropped), one report
// kind with its file, and each of them refused without --test-formats.
TEST(CommandLine, TestFormatsOptions) {
  // With no other option given, each field must show its default; the rows below rely on the same
  // defaults for the fields they don't set.
  CommandLineOptions o = Parse({"--test-formats"});
  EXPECT_EQ(o.action, StartAction::TestFormats) << o.error;
  EXPECT_EQ(o.testSeconds, 3);
  EXPECT_EQ(o.minRateShare, 0.95);
  EXPECT_EQ(o.maxDropShare, 0.01);
  EXPECT_EQ(o.reportKind, tavrel::app::ReportKind::Text);
  EXPECT_EQ(o.reportFile, "");
  EXPECT_EQ(o.testOnly, "");

  // Arguments added after --test-formats, and the complete set of values expected. The columns an
  // option doesn't touch repeat the defaults 3, 0.95, 0.01 and "", so an option that writes to the
  // wrong field is caught.
  struct Spelling {
    std::vector<const char*> args;
    double seconds, minRate, maxDrop;
    const char* only;
  };
  for (const Spelling& s : std::vector<Spelling>{
           {{"--seconds", "7"}, 7, 0.95, 0.01, ""},
           {{"--seconds=0.5"}, 0.5, 0.95, 0.01, ""},
           {{"--sec", "2"}, 2, 0.95, 0.01, ""},
           {{"--min-rate-share", "0.8"}, 3, 0.8, 0.01, ""},
           {{"--min-rate-share=0.5"}, 3, 0.5, 0.01, ""},
           {{"--min", "0.25"}, 3, 0.25, 0.01, ""},
           {{"--max-drop-share", "0.2"}, 3, 0.95, 0.2, ""},
           {{"--max-drop-share=0.05"}, 3, 0.95, 0.05, ""},
           {{"--max", "0.3"}, 3, 0.95, 0.3, ""},
           {{"--min-rate-share", "0.9", "--max-drop-share", "0.1"}, 3, 0.9, 0.1, ""},
           {{"--only", "YUYV:640x480"}, 3, 0.95, 0.01, "YUYV:640x480"},
           {{"--only=MJPG"}, 3, 0.95, 0.01, "MJPG"},
           {{"--on", "NV12"}, 3, 0.95, 0.01, "NV12"},
       }) {
    std::vector<const char*> args{"--test-formats"};
    args.insert(args.end(), s.args.begin(), s.args.end());
    o = Parse(args);
    EXPECT_EQ(o.action, StartAction::TestFormats) << s.args.front() << ": " << o.error;
    EXPECT_EQ(o.testSeconds, s.seconds) << s.args.front();
    EXPECT_EQ(o.minRateShare, s.minRate) << s.args.front();
    EXPECT_EQ(o.maxDropShare, s.maxDrop) << s.args.front();
    EXPECT_EQ(o.testOnly, s.only) << s.args.front();
    // The same options before --test-formats.
    std::vector<const char*> before(s.args.begin(), s.args.end());
    // The options come first and --test-formats last, in its short spelling. A check that an
    // option goes with --test-formats can therefore only be made once all arguments have been
    // read.
    before.push_back("--test");
    EXPECT_EQ(Parse(before).action, StartAction::TestFormats) << s.args.front() << " first";
  }

  using tavrel::app::ReportKind;
  // An empty file means that the arguments name none, as with a bare --json.
  struct Report {
    std::vector<const char*> args;
    ReportKind kind;
    const char* file;
  };
  // --json takes no value of its own, so its file is a plain operand that may stand before or
  // after it: out.json --json equals --json out.json. --csv and --html need their file as the
  // option's value, separate or joined. A "-" is stored as given.
  for (const Report& r : std::vector<Report>{
           {{"--json"}, ReportKind::Json, ""},
           {{"--json", "out.json"}, ReportKind::Json, "out.json"},
           {{"out.json", "--json"}, ReportKind::Json, "out.json"},
           {{"--csv", "out.csv"}, ReportKind::Csv, "out.csv"},
           {{"--csv=-"}, ReportKind::Csv, "-"},
           {{"--cs", "a.csv"}, ReportKind::Csv, "a.csv"},
           {{"--html", "out.html"}, ReportKind::Html, "out.html"},
           {{"--html=r.html"}, ReportKind::Html, "r.html"},
           {{"--ht", "b.html"}, ReportKind::Html, "b.html"},
       }) {
    std::vector<const char*> args{"--test-formats"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    o = Parse(args);
    EXPECT_EQ(o.action, StartAction::TestFormats) << r.args.front() << ": " << o.error;
    EXPECT_EQ(o.reportKind, r.kind) << r.args.front();
    EXPECT_EQ(o.reportFile, r.file) << r.args.front();
  }

  // Each row needs at least two arguments, because the failure messages below read args[1].
  struct Refusal {
    std::vector<const char*> args;
    std::string error;
  };
  // Where several rules are broken the rows fix which is reported: --measure with --test-formats
  // gets the "goes alone" message even when --format is there too. With --json and two operands
  // the first, a.json, is named as extra, unlike two documents in a plain run, where it is the
  // second. After "--" an operand is no longer taken as the report's file. An empty joined value
  // is refused like a missing one for --csv and --html.
  for (const Refusal& r : std::vector<Refusal>{
           {{"--test-formats", "--json", "--csv", "a.csv"}, "options --json, --csv and --html: give one of them"},
           {{"--test-formats", "--csv", "a.csv", "--html", "b.html"},
            "options --json, --csv and --html: give one of them"},
           {{"--test-formats", "--json", "a.json", "b.json"}, "extra operand 'a.json'"},
           {{"--test-formats", "--csv", "a.csv", "stray"}, "extra operand 'stray'"},
           {{"--test-formats", "stray"}, "extra operand 'stray'"},
           {{"--test-formats", "--json", "--", "a.json"}, "extra operand 'a.json'"},
           {{"--test-formats", "--measure", "2"},
            "option --test-formats goes alone, without --measure or --list-devices"},
           {{"--list-devices", "--test-formats"},
            "option --test-formats goes alone, without --measure or --list-devices"},
           {{"--test-formats", "--measure", "2", "--format", "YUYV:640x480"},
            "option --test-formats goes alone, without --measure or --list-devices"},
           {{"--test-formats", "--format", "YUYV:640x480"},
            "option --format goes with --measure; with --test-formats use --only"},
           {{"--test-formats", "--region", "half"}, "option --region goes with --measure"},
           {{"--test-formats", "--seconds", "x"}, "option --seconds needs a number of seconds, not 'x'"},
           {{"--test-formats", "--seconds="}, "option --seconds needs a number of seconds, not ''"},
           {{"--test-formats", "--min-rate-share", "most"}, "--min-rate-share needs a share from 0 to 1, not 'most'"},
           {{"--test-formats", "--max-drop-share", "1%"}, "--max-drop-share needs a share from 0 to 1, not '1%'"},
           {{"--test-formats", "--max-drop-share="}, "--max-drop-share needs a share from 0 to 1, not ''"},
           {{"--test-formats", "--only="}, "option --only needs a pixel format (FOURCC or FOURCC:WIDTHxHEIGHT)"},
           {{"--test-formats", "--csv="}, "option --csv and --html need a file (\"-\" for standard output)"},
           {{"--test-formats", "--html"}, "option --csv and --html need a file (\"-\" for standard output)"},
           {{"--test-formats", "--min-rate-share"},
            "options --min-rate-share and --max-drop-share need a share from 0 to 1"},
           {{"--seconds", "2"}, "option --seconds goes with --test-formats"},
           {{"--only", "MJPG"}, "option --only goes with --test-formats"},
           {{"--min-rate-share", "0.5"}, "option --min-rate-share goes with --test-formats"},
           {{"--max-drop-share", "0.5"}, "option --max-drop-share goes with --test-formats"},
           {{"--csv", "a.csv"}, "option --csv/--html goes with --test-formats"},
           {{"--html", "a.html", "--measure", "1"}, "option --csv/--html goes with --test-formats"},
       }) {
    o = Parse(r.args);
    EXPECT_EQ(o.action, StartAction::Error) << r.args[1];
    EXPECT_EQ(o.error, r.error) << r.args.front() << " " << r.args[1];
  }
}

// --frames names the frame log of a --measure run, and goes with nothing else.
TEST(CommandLine, FramesGoesWithMeasure) {
  // The option may come before or after --measure, and --fr is enough to tell it from --format.
  // Each row has at least three arguments, as args[2] labels the failures.
  for (const std::vector<const char*>& args : {std::vector<const char*>{"--measure", "1", "--frames", "log.csv"},
                                               {"--measure", "1", "--frames=log.csv"},
                                               {"--frames", "log.csv", "--measure", "1"},
                                               {"--measure", "1", "--fr", "log.csv"}}) {
    const CommandLineOptions o = Parse(args);
    EXPECT_EQ(o.action, StartAction::Measure) << args[2] << ": " << o.error;
    EXPECT_EQ(o.measureFrames, "log.csv") << args[2];
  }
  EXPECT_EQ(Parse({"--frames", "log.csv"}).error, "option --frames goes with --measure");
  // An empty name and a missing one must give the same message, so neither ends up as a run that
  // silently writes no log.
  EXPECT_EQ(Parse({"--measure", "1", "--frames="}).error, "option --frames needs a file name");
  EXPECT_EQ(Parse({"--measure", "1", "--frames"}).error, "option --frames needs a file name");
}

// The program's name goes on to the framework as it was given ("tavreltest" when there is
// none), and a toolkit option's value only when there is one.
TEST(CommandLine, TheProgramNameAndToolkitValuesPassOnAsGiven) {
  // Shaped like the argv a process receives, with a closing null that the count of 4 leaves out.
  // The parser is called directly because Parse would put its own program name in front.
  const char* named[] = {"/opt/bench/tt", "picture.kel", "-platform", "xcb", nullptr};
  EXPECT_EQ(ParseCommandLineOptions(4, named, nullptr).rest,
            (std::vector<std::string>{"/opt/bench/tt", "picture.kel", "-platform", "xcb"}));
  const char* alone[] = {"/opt/bench/tt", nullptr};
  EXPECT_EQ(ParseCommandLineOptions(1, alone, nullptr).rest, std::vector<std::string>{"/opt/bench/tt"});
  // Serves two cases: a count of 0, and a count of 1 whose only entry is null. Both must fall back
  // to "tavreltest", so the first entry may be used only after checking the count and the pointer.
  const char* none[] = {nullptr};
  EXPECT_EQ(ParseCommandLineOptions(0, none, nullptr).rest, std::vector<std::string>{"tavreltest"});
  EXPECT_EQ(ParseCommandLineOptions(1, none, nullptr).rest, std::vector<std::string>{"tavreltest"});
  // The last -platform has no value to take. It must go on alone, without an empty string or the
  // closing null added after it.
  EXPECT_EQ(Parse({"--device", "pattern", "-platform"}).rest, (std::vector<std::string>{"tavreltest", "-platform"}));
  EXPECT_EQ(Parse({"-platform", "xcb", "-style"}).rest,
            (std::vector<std::string>{"tavreltest", "-platform", "xcb", "-style"}));
}

// A refused command line says so once, in the error the caller prints: getopt_long itself
// writes nothing on standard error.
TEST(CommandLine, GetoptItselfSaysNothing) {
  // One row for each way to be refused: an unknown long option, an unknown short one, a missing
  // value, a value where none is allowed, and a missing value after a valid option.
  for (const std::vector<const char*>& args :
       {std::vector<const char*>{"--fullscreen"}, {"-x"}, {"--device"}, {"--json=1"}, {"--measure", "1", "--format"}}) {
    // Captures at the level of the file descriptor, so text written by the C library is seen too.
    // Only one capture may be active at a time, so GetCapturedStderr must end it in every round
    // before the next begins.
    testing::internal::CaptureStderr();
    const CommandLineOptions o = Parse(args);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << args.front();
    EXPECT_EQ(o.action, StartAction::Error) << args.front();
  }
}

TEST(CommandLine, UnknownOptionIsNamedInTheError) {
  // The unknown option stands after a document, so options must still be recognised once an
  // operand has been met.
  const CommandLineOptions o = Parse({"picture.kel", "--fullscreen"});
  EXPECT_NE(o.error.find("--fullscreen"), std::string::npos) << o.error;
}

// A plain device path is accepted but leaves one note that spells out the --device form. Giving
// the option itself, even with a document beside it, leaves none.
TEST(CommandLine, APlainDeviceIsNotedOnceAndOtherArgumentsAreNot) {
  const CommandLineOptions device = Parse({"/dev/video0"});
  // Stops the test when there is no note, since the next line reads notes[0].
  ASSERT_EQ(device.notes.size(), 1u);
  EXPECT_NE(device.notes[0].find("--device /dev/video0"), std::string::npos) << device.notes[0];
  EXPECT_TRUE(Parse({"--device", "/dev/video0", "picture.kel"}).notes.empty());
}

TEST(CommandLine, VideoDevicesAreToldFromDocuments) {
  struct Name {
    const char* path;
    bool device;
  };
  // The name alone must settle the true rows, as the machine running the test may have no such
  // nodes. After /dev/video there must be digits and nothing else: /dev/video12 passes, while
  // /dev/video, /dev/videos and /dev/video0.kel do not. A bare video0 without its directory is a
  // document.
  for (const Name& n :
       {Name{"/dev/video0", true}, Name{"/dev/video12", true}, Name{"/dev/v4l/by-path/x", true},
        Name{"/dev/video", false}, Name{"/dev/videos", false}, Name{"/dev/null", false}, Name{"/dev/video0.kel", false},
        Name{"video0", false}, Name{"picture.kel", false}, Name{"/tmp", false}}) {
    EXPECT_EQ(tavrel::app::NamesVideoDevice(n.path), n.device) << n.path;
  }
}

// A node under another name is a video device by its character-device major number, 81 (the
// kernel's devices.txt); another character device (/dev/null is 1:3) is not.
TEST(CommandLine, AVideoNodeUnderAnotherNameIsToldByItsMajorNumber) {
  // A writable array and not a pointer to a literal, because mkdtemp replaces the six X characters
  // in place with the name it chose.
  char dir[] = "/tmp/tavreltest-nodes-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  // Neither name looks like a video device, so a true result below can come only from the node's
  // type and number.
  const std::string video = std::string(dir) + "/camera";
  const std::string other = std::string(dir) + "/other";
  // Creating device nodes needs a privilege that ordinary users lack, so a failure here skips the
  // test instead of failing it. The directory is still empty at that point and rmdir can remove
  // it.
  if (mknod(video.c_str(), S_IFCHR | 0600, makedev(81, 200)) != 0) {
    rmdir(dir);
    GTEST_SKIP() << "making device nodes needs CAP_MKNOD (root)";
  }
  // Differs from the first node only in its major number, 82 instead of 81, with the same minor
  // and mode, so the major alone must decide.
  ASSERT_EQ(mknod(other.c_str(), S_IFCHR | 0600, makedev(82, 200)), 0);
  EXPECT_TRUE(tavrel::app::NamesVideoDevice(video));
  EXPECT_FALSE(tavrel::app::NamesVideoDevice(other));
  // Both nodes go before the directory, since rmdir removes only an empty one.
  unlink(video.c_str());
  unlink(other.c_str());
  rmdir(dir);
}

TEST(CommandLine, UsageNamesEveryOption) {
  const std::string usage = tavrel::app::UsageText("tavreltest");
  // Plain substring searches, with value words included for some options, so rewording a
  // placeholder in the usage text means changing it here as well.
  for (const char* option : {"--device", "--list-devices", "--measure SECONDS", "--format FOURCC:WxH[@FPS]", "--json",
                             "@FPS", "-h, --help", "-V, --version", "TAVRELTEST_DEVICE", "--test-formats",
                             "--seconds N", "--only FOURCC[:WxH]", "--csv FILE, --html FILE", "--min-rate-share SHARE",
                             "--max-drop-share SHARE", "--frames FILE.csv", "drop=20,jitter=2,stall=500@3"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
  // help2man takes an option line's tag up to two spaces: a tag holds option names and their
  // value words (upper case) only, never the start of the description.
  std::size_t start = 0;
  int optionLines = 0;
  while (start < usage.size()) {
    // On a last line without a newline this is npos. The substr below then runs to the end of the
    // text, and start is set to the size, which ends the loop.
    const std::size_t end = usage.find('\n', start);
    const std::string line = usage.substr(start, end - start);
    start = end == std::string::npos ? usage.size() : end + 1;
    const std::size_t first = line.find_first_not_of(' ');
    // Keeps only indented lines that begin with a dash. The npos test must come first, as a blank
    // line has no character at first to look at.
    if (first == std::string::npos || first == 0 || line[first] != '-') continue;
    ++optionLines;
    // In "  -h, --help  text" first is 2 and the double space is at 12, so the tag is the ten
    // characters "-h, --help". Without a double space the length is huge and substr takes the rest
    // of the line, so a description after a single space gets into the tag and is caught below.
    const std::string tag = line.substr(first, line.find("  ", first) - first);
    for (std::size_t word = 0; word != std::string::npos;) {
      const std::size_t next = tag.find(' ', word);
      const std::string w = tag.substr(word, next - word);
      // A word passes if it starts with a dash or with anything but a lower-case letter, so FILE,
      // and [@FPS] too, are accepted. The cast is needed because islower is undefined for negative
      // char values.
      EXPECT_TRUE(w.starts_with("-") || !std::islower(static_cast<unsigned char>(w[0]))) << "the tag of: " << line;
      word = next == std::string::npos ? next : next + 1;
    }
  }
  // Also shows that the loop examined something: if the layout changed so that no line matched,
  // the checks above would pass without testing anything. Adding an option line to the usage text
  // means raising this number.
  EXPECT_EQ(optionLines, 14);
  EXPECT_EQ(tavrel::app::VersionLine(), "TavrelTest 1.0.0.1");
}

}  // namespace
