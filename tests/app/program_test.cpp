// The program itself on the command line: the answers that come before any window (help,
// version, a usage error), as a script sees them: exit status, standard output, standard error.
#include "tests/support/json_read_back.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the program with `args` (shell words) and no display, device or settings of the user's;
// `name` (when given) is the name it is started by (a link to it), `stdoutTo` where its standard
// output goes instead of a file that is read back.
Outcome RunProgram(const std::string& args, const std::string& name = "", const std::string& stdoutTo = "") {
  // A folder of this run's own: CTest runs the cases of this program side by side.
  std::string pattern = (fs::path(::testing::TempDir()) / "tavrel-program-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  const fs::path dir = pattern;
  const fs::path out = dir / "out", err = dir / "err";
  fs::path program = TAVREL_PROGRAM;
  if (!name.empty()) {
    program = dir / name;
    fs::create_symlink(TAVREL_PROGRAM, program);
  }
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u TAVRELTEST_DEVICE XDG_CONFIG_HOME='" +
                              dir.string() + "' '" + program.string() + "' " + args + " >'" +
                              (stdoutTo.empty() ? out.string() : stdoutTo) + "' 2>'" + err.string() + "' </dev/null";
  const int raw = std::system(command.c_str());
  Outcome o;
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  o.out = Slurp(out);
  o.err = Slurp(err);
  fs::remove_all(dir);
  return o;
}

// -h and --help: the usage on standard output, naming the program and every option, status 0.
TEST(Program, HelpInEitherSpellingPrintsTheUsageAndSucceeds) {
  for (const char* option : {"-h", "--help"}) {
    SCOPED_TRACE(option);
    const Outcome o = RunProgram(option);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out.rfind("Usage: tavreltest", 0), 0u) << o.out;
    for (const char* named : {"--device", "--list-devices", "--measure", "--format", "--json", "--version"})
      EXPECT_NE(o.out.find(named), std::string::npos) << named;
    EXPECT_EQ(o.err, "");
  }
}

// -V and --version: one line with the name and the four-part version, status 0.
TEST(Program, VersionInEitherSpellingPrintsOneLineAndSucceeds) {
  for (const char* option : {"-V", "--version"}) {
    SCOPED_TRACE(option);
    const Outcome o = RunProgram(option);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "TavrelTest 1.0.0.1\n");
    EXPECT_EQ(o.err, "");
  }
}

// An unknown option is a usage error: status 2, nothing on standard output, and on standard error
// one line naming the program and the option, then where the usage is. A mistyped --measure
// value too.
TEST(Program, UsageErrorsExitWithTwoAndSayWhatWasWrong) {
  for (const char* args : {"--no-such-option", "--measure soon"}) {
    SCOPED_TRACE(args);
    const Outcome o = RunProgram(args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    const std::string first = o.err.substr(0, o.err.find('\n'));
    EXPECT_EQ(first.rfind("tavreltest: ", 0), 0u) << o.err;
    const std::string word = std::string(args).substr(0, std::string(args).find(' '));
    EXPECT_NE(first.find(word), std::string::npos) << first;
    EXPECT_NE(o.err.find("--help", first.size()), std::string::npos) << "no pointer to the usage: " << o.err;
  }
}

// The program names itself by the name it was started with (its last path component), as GNU
// programs do: in the usage and in a usage error.
TEST(Program, ItNamesItselfByTheNameItWasStartedWith) {
  const Outcome help = RunProgram("--help", "camera-bench");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: camera-bench [--device DEVICE] [FILE]\n", 0), 0u) << help.out;
  const Outcome refused = RunProgram("--no-such-option", "camera-bench");
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err,
            "camera-bench: unrecognized option '--no-such-option'\n"
            "Try 'camera-bench --help' for more information.\n");
}

// Help or version that cannot be written (a full disk: /dev/full) is a failure, status 1, said
// on standard error, never a silent success.
TEST(Program, AnAnswerThatCannotBeWrittenFails) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    const Outcome o = RunProgram(option, "", "/dev/full");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err.rfind("tavreltest: write error: ", 0), 0u) << o.err;
    EXPECT_NE(o.err.find("No space left on device"), std::string::npos) << o.err;
  }
}

// --region chooses where --measure judges the picture (whole picture, centre half or centre
// tenth); without it, the centre half. Read back from the report.
TEST(Program, MeasureJudgesThePictureOverTheRegionAsked) {
  for (const auto& [option, region] : {std::pair<const char*, const char*>{"--region whole", "whole picture"},
                                       {"--region half", "centre half"},
                                       {"--region=tenth", "centre tenth"},
                                       {"", "centre half"}}) {
    SCOPED_TRACE(option);
    const Outcome o = RunProgram(std::string("--measure 0.3 --device pattern:160x120x24 --json ") + option);
    EXPECT_EQ(o.status, 0) << o.err;
    const QJsonObject report = json_test::ParseObject(o.out);
    EXPECT_EQ(json_test::Text(report["formats"].toArray().first().toObject()["picture"].toObject()["region"]), region)
        << o.out;
  }
}

}  // namespace
