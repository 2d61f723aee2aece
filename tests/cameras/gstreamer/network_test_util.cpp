// What the network-source tests share.
#include "tests/cameras/gstreamer/network_test_util.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace cameras::gstreamer::testing {

namespace fs = std::filesystem;

bool WaitUntil(const std::function<bool()>& done, int limitMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

bool GrabWithin(GstCaptureDriver& driver, int limitMs, std::vector<BYTE>* picture) {
  return WaitUntil(
      [&] {
        return driver.Grab([&](const BYTE* pixels, DWORD bytes) {
          if (picture) picture->assign(pixels, pixels + bytes);
        });
      },
      limitMs);
}

std::string ServedPicture(int fps, const std::string& fill) {
  return "videotestsrc is-live=true pattern=white ! video/x-raw,width=320,height=120,framerate=" + std::to_string(fps) +
         "/1 ! videobox top=-120 fill=" + fill +
         " ! video/x-raw,width=320,height=240 ! valve name=gate ! videoconvert ! video/x-raw,format=I420";
}

Bgr PixelAt(const std::vector<BYTE>& dib, int width, int height, int x, int y) {
  const BYTE* p = dib.data() + (static_cast<std::size_t>(height - 1 - y) * width + x) * 4;
  return {p[0], p[1], p[2]};
}

namespace {
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
}  // namespace

ProgramRun RunProgram(const std::string& args, const std::string& home, int limitS) {
  const fs::path out = fs::path(home).parent_path() / (fs::path(home).filename().string() + ".out");
  const fs::path err = fs::path(home).parent_path() / (fs::path(home).filename().string() + ".err");
  const std::string command =
      "env -u DISPLAY -u WAYLAND_DISPLAY -u TAVRELTEST_DEVICE HOME='" + home + "' XDG_CONFIG_HOME='" + home +
      "/.config' XDG_CACHE_HOME='" + home + "/.cache' XDG_DATA_HOME='" + home +
      "/.local/share' QT_QPA_PLATFORM=offscreen timeout -s KILL " + std::to_string(limitS) + " '" TAVREL_PROGRAM "' " +
      args + " >'" + out.string() + "' 2>'" + err.string() + "' </dev/null";
  const int raw = std::system(command.c_str());
  ProgramRun run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = Slurp(out);
  run.err = Slurp(err);
  fs::remove(out);
  fs::remove(err);
  return run;
}

std::vector<std::string> FilesHolding(const std::string& dir, const std::string& text) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file() && Slurp(entry.path()).find(text) != std::string::npos)
      found.push_back(entry.path().string());
  }
  return found;
}

namespace {

int Threads() {
  int n = 0;
  for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// GStreamer ends some of its threads (the HTTP source's session, RTP receivers) a while after
// their pipeline is gone. After the last test the process waits (at most 5 s) until it has no
// more threads than before the first, so that none is in the middle of ending when it exits:
// LeakSanitizer's exit check cannot stop such a thread and gives up.
class SettledThreadsAtExit : public ::testing::Environment {
 public:
  void SetUp() override { m_before = Threads(); }
  void TearDown() override {
    WaitUntil([&] { return Threads() <= m_before; }, 5000);
  }

 private:
  int m_before = 0;
};

[[maybe_unused]] ::testing::Environment* const kSettledThreads =
    ::testing::AddGlobalTestEnvironment(new SettledThreadsAtExit);

}  // namespace

}  // namespace cameras::gstreamer::testing
