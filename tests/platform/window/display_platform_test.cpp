// The choice of display platform from the environment and from which displays answer.
#include "platform/window/display_platform.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using platform::window::detail::ChooseDisplayPlatform;
using platform::window::detail::DisplayEnvironment;
using platform::window::detail::DisplayProbes;

// Runs ChooseDisplayPlatform over a table of environments with fake probes, so no real compositor
// or X server takes part. A case gives the environment, the answer of either probe and the
// expected result: a platform list with no error, or an empty list with a one-line error. The
// Wayland probe also records the socket paths it is given, which lets a case check how the path
// was built.
struct Case {
  const char* name;
  DisplayEnvironment environment;
  // The probes' answers do not decide alone: HandedOverConnection has both false and still expects
  // wayland, while NoDisplayAtAll has both true and expects an error.
  bool waylandAnswers;
  bool xAnswers;
  // In a requested list, what does not answer is dropped and the rest keeps its options:
  // "wayland-egl;xcb:nograb" with just X answering becomes "xcb:nograb".
  std::string platforms;         // empty: an error
  std::string errorMentions;     // a part of the error line
  // A relative name is joined to the runtime directory, as in /run/user/1/wayland-1, and an
  // absolute one is used as it is. ChosenWayland names no display and expects wayland-0.
  std::string socketAsked = "";  // the socket the Wayland probe was asked about, when any
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DisplayPlatformCases : public ::testing::TestWithParam<Case> {};

TEST_P(DisplayPlatformCases, Chooses) {
  const Case& c = GetParam();
  std::vector<std::string> sockets;
  DisplayProbes probes;
  probes.wayland = [&](const std::string& path, std::string& why) {
    sockets.push_back(path);
    // The reason is filled in on failure alone; cases such as BothDeadNamesBoth look for this very
    // text in the final error.
    if (!c.waylandAnswers) why = "no compositor at " + path;
    return c.waylandAnswers;
  };
  probes.x11 = [&](std::string& why) {
    if (!c.xAnswers) why = "no X server";
    return c.xAnswers;
  };
  const auto choice = ChooseDisplayPlatform(c.environment, probes);
  EXPECT_EQ(choice.platforms, c.platforms);
  if (c.platforms.empty()) {
    // Searching backwards from position 0 can match nowhere but at the start, so this is a prefix
    // test.
    EXPECT_EQ(choice.error.rfind("cannot open a display: ", 0), 0u) << choice.error;
    EXPECT_NE(choice.error.find(c.errorMentions), std::string::npos) << choice.error;
    EXPECT_EQ(choice.error.find('\n'), std::string::npos) << "not one line: " << choice.error;
  } else {
    EXPECT_TRUE(choice.error.empty()) << choice.error;
  }
  if (!c.socketAsked.empty()) {
    // Comparing whole vectors also requires that the probe was asked exactly once. Cases with an
    // empty socketAsked skip the check.
    EXPECT_EQ(sockets, std::vector<std::string>{c.socketAsked});
  }
}

// Fields: QT_QPA_PLATFORM, WAYLAND_DISPLAY, WAYLAND_SOCKET, XDG_RUNTIME_DIR, DISPLAY.
INSTANTIATE_TEST_SUITE_P(
    Environments, DisplayPlatformCases,
    ::testing::Values(
        Case{"X11Only", {"", "", "", "/run/user/1", ":0"}, false, true, "xcb", ""},
        Case{"WaylandOnly",
             {"", "wayland-1", "", "/run/user/1", ""},
             true,
             false,
             "wayland",
             "",
             "/run/user/1/wayland-1"},
        Case{"WaylandWithXWaylandFallsBackToX",
             {"", "wayland-0", "", "/run/user/1", ":1"},
             true,
             true,
             "wayland;xcb",
             ""},
        Case{"DeadCompositorWithXWayland", {"", "wayland-0", "", "/run/user/1", ":1"}, false, true, "xcb", ""},
        Case{"AbsoluteWaylandSocket", {"", "/tmp/wl", "", "", ""}, true, false, "wayland", "", "/tmp/wl"},
        Case{"HandedOverConnection", {"", "", "7", "", ""}, false, false, "wayland", ""},
        Case{"NoDisplayAtAll", {"", "", "", "/run/user/1", ""}, true, true, "", "neither WAYLAND_DISPLAY nor DISPLAY"},
        Case{"DeadCompositorOnly",
             {"", "wayland-0", "", "/run/user/1", ""},
             false,
             true,
             "",
             "no compositor at /run/user/1/wayland-0"},
        Case{"NoRuntimeDir", {"", "wayland-0", "", "", ""}, true, true, "", "XDG_RUNTIME_DIR is not set"},
        Case{"DeadX", {"", "", "", "", ":9"}, false, false, "", "no X server"},
        Case{"BothDeadNamesBoth",
             {"", "wayland-0", "", "/run/user/1", ":9"},
             false,
             false,
             "",
             "no compositor at /run/user/1/wayland-0; no X server"},
        Case{"ChosenWayland",
             {"wayland", "", "", "/run/user/1", ":0"},
             true,
             true,
             "wayland",
             "",
             "/run/user/1/wayland-0"},
        Case{"ChosenWaylandWithoutCompositor",
             {"wayland", "", "", "/run/user/1", ":0"},
             false,
             true,
             "",
             "no compositor"},
        Case{"ChosenXWithoutDisplay",
             {"xcb", "wayland-0", "", "/run/user/1", ""},
             true,
             false,
             "",
             "DISPLAY is not set"},
        Case{"ChosenListKeepsWhatAnswers",
             {"wayland-egl;xcb:nograb", "", "", "/run/user/1", ":0"},
             false,
             true,
             "xcb:nograb",
             ""},
        Case{"OtherPlatformsAreKept", {"offscreen", "", "", "", ""}, false, false, "offscreen", ""}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
