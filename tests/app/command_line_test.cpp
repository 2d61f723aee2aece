/*
 * Checks how a command line and an optional device from the environment become an action, a device
 * and a list of arguments to pass on. A table of short command lines covers the start actions and
 * the order in which device sources win; single tests cover measuring, the wording of errors and
 * notes, telling devices from documents, and the usage and version texts. The environment value is
 * passed in as a plain string, so results don't depend on the variables of the process running the
 * tests.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tavrel::app::CommandLineOptions;
using tavrel::app::ParseCommandLineOptions;
using tavrel::app::StartAction;

// Puts the program name in front, so `args` holds only what a user would type: {"-h"} gives a
// count of 2. Unlike the argv of main, the array has no null pointer after its last entry, so the
// parser must stop at the count.
CommandLineOptions Parse(const std::vector<const char*>& args, const char* env = nullptr) {
  std::vector<const char*> argv{"tavreltest"};
  for (const char* a : args) argv.push_back(a);
  return ParseCommandLineOptions(static_cast<int>(argv.size()), argv.data(), env);
}

// `device` and `rest` are compared only for Run, so the "" and {} in Help, Version, ListDevices
// and Error rows claim nothing. `name` becomes part of the test's name, so it must be unique and
// made of letters and digits.
struct Case {
  const char* name;
  std::vector<const char*> args;
  const char* env;
  StartAction action;
  std::string device;
  std::vector<std::string> rest;  // after the program name
};

class CommandLineCases : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLineCases, Parses) {
  const Case& c = GetParam();
  const CommandLineOptions o = Parse(c.args, c.env);
  EXPECT_EQ(o.action, c.action);
  if (c.action == StartAction::Run) {
    EXPECT_EQ(o.device, c.device);
    // Stops the test here when the list is empty, since front() and begin() + 1 below would then
    // be undefined.
    ASSERT_FALSE(o.rest.empty());
    EXPECT_EQ(o.rest.front(), "tavreltest");
    EXPECT_EQ(std::vector<std::string>(o.rest.begin() + 1, o.rest.end()), c.rest);
  }
  if (c.action == StartAction::Error) {
    EXPECT_FALSE(o.error.empty());
  }
}

// A device given as an option or as a plain argument beats the environment. Naming the same device
// both ways is accepted, while two different ones are an error. The "--" itself isn't passed on,
// and what follows it is no longer read as an option or a device.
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
        Case{"DeviceWithoutValue", {"--device"}, nullptr, StartAction::Error, "", {}},
        Case{"DeviceEmptyJoined", {"--device="}, nullptr, StartAction::Error, "", {}}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

TEST(CommandLine, MeasureOptions) {
  CommandLineOptions o = Parse({"--measure", "5", "--device", "/dev/video0", "--format", "YUYV:640x480@30", "--json"});
  EXPECT_EQ(o.action, StartAction::Measure);
  EXPECT_EQ(o.measureSeconds, 5);
  EXPECT_EQ(o.device, "/dev/video0");
  EXPECT_EQ(o.measureFormat, "YUYV:640x480@30");
  EXPECT_TRUE(o.json);
  // The whole object is replaced, so the checks below see defaults and not the format and JSON
  // flag of the first parse. 0.5 is exact in binary, so comparing for equality is sound.
  o = Parse({"--measure=0.5"}, "pattern");
  EXPECT_EQ(o.action, StartAction::Measure);
  EXPECT_EQ(o.measureSeconds, 0.5);
  EXPECT_EQ(o.device, "pattern");
  EXPECT_FALSE(o.json);
  EXPECT_EQ(o.measureFormat, "");
  // Covers a missing, zero, negative, malformed or too large duration, then options that need
  // --measure, then a format without its value. The first entry spells out its type so that the
  // element type of the list can be deduced.
  for (const std::vector<const char*>& bad : {std::vector<const char*>{"--measure"},
                                              {"--measure", "0"},
                                              {"--measure", "-3"},
                                              {"--measure", "5s"},
                                              {"--measure", "100000"},
                                              {"--json"},
                                              {"--format", "YUYV:640x480"},
                                              {"--measure", "5", "--format"}}) {
    o = Parse(bad);
    // The last argument differs in every entry, so it identifies the failing one.
    EXPECT_EQ(o.action, StartAction::Error) << bad.back();
    EXPECT_FALSE(o.error.empty());
  }
  EXPECT_EQ(Parse({"--measure", "2", "--help"}).action, StartAction::Help);
}

TEST(CommandLine, UnknownOptionIsNamedInTheError) {
  const CommandLineOptions o = Parse({"picture.kel", "--fullscreen"});
  EXPECT_NE(o.error.find("--fullscreen"), std::string::npos) << o.error;
}

// The note spells out the equivalent option form. The size is asserted first because notes[0]
// needs an entry.
TEST(CommandLine, APlainDeviceIsNotedOnceAndOtherArgumentsAreNot) {
  const CommandLineOptions device = Parse({"/dev/video0"});
  ASSERT_EQ(device.notes.size(), 1u);
  EXPECT_NE(device.notes[0].find("--device /dev/video0"), std::string::npos) << device.notes[0];
  EXPECT_TRUE(Parse({"--device", "/dev/video0", "picture.kel"}).notes.empty());
}

// A number must follow "/dev/video" and end the name; paths below /dev/v4l/by-path count too. The
// answers are fixed, whatever devices the test machine has.
TEST(CommandLine, VideoDevicesAreToldFromDocuments) {
  struct Name {
    const char* path;
    bool device;
  };
  for (const Name& n :
       {Name{"/dev/video0", true}, Name{"/dev/video12", true}, Name{"/dev/v4l/by-path/x", true},
        Name{"/dev/video", false}, Name{"/dev/videos", false}, Name{"/dev/null", false}, Name{"/dev/video0.kel", false},
        Name{"video0", false}, Name{"picture.kel", false}, Name{"/tmp", false}}) {
    EXPECT_EQ(tavrel::app::NamesVideoDevice(n.path), n.device) << n.path;
  }
}

// Options are searched for as substrings, so layout and order may change freely, but the version
// line must match exactly and has to be updated here with each new version.
TEST(CommandLine, UsageNamesEveryOption) {
  const std::string usage = tavrel::app::UsageText("tavreltest");
  for (const char* option : {"--device", "--list-devices", "--measure SECONDS", "--format FOURCC:WxH[@FPS]", "--json",
                             "@FPS", "-h, --help", "-V, --version", "TAVRELTEST_DEVICE"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(tavrel::app::VersionLine(), "TavrelTest 1.0.0.1");
}

}  // namespace
