// Programs a vivid test runs beside itself: the program under test (TAVRELTEST_PROGRAM, which
// scripts/test-vivid copies into the VM) and v4l2-ctl, through which a test reads back and
// sets the device's format and rate independently of the program's own device code.
#pragma once

#include <sys/types.h>

#include <ostream>
#include <string>
#include <vector>

namespace tavrel_test {

// One program run with its output in files of its own; Start() it, then Wait() for it.
class Command {
 public:
  explicit Command(std::vector<std::string> argv);
  bool Start();
  // Its exit status (-1 when it did not start or was killed), with `out` and `err` read.
  int Wait();
  int Run() { return Start() ? Wait() : -1; }
  void Signal(int signal) const;

  std::string out, err;

 private:
  std::vector<std::string> m_argv;
  std::string m_outPath, m_errPath;
  pid_t m_pid = -1;
};

// The program under test, as TAVRELTEST_PROGRAM names it ("" when unset).
std::string ProgramPath();
Command Program(const std::vector<std::string>& args);

// A device's format and rate as `v4l2-ctl --get-fmt-video --get-parm` prints them.
struct CtlFormat {
  std::string fourcc;  // "YUYV"
  int width = 0;
  int height = 0;
  double fps = 0;
  bool operator==(const CtlFormat&) const = default;
};
// False when v4l2-ctl failed or printed nothing it could read.
bool CtlRead(const std::string& device, CtlFormat* format);
// `v4l2-ctl --set-fmt-video width=W,height=H,pixelformat=F --set-parm FPS`.
bool CtlSet(const std::string& device, const CtlFormat& format);
// The frame rates `v4l2-ctl --list-formats-ext` lists for `fourcc` at width x height.
std::vector<double> CtlRates(const std::string& device, const std::string& fourcc, int width, int height);
std::string Text(const CtlFormat& format);
inline void PrintTo(const CtlFormat& format, std::ostream* out) { *out << Text(format); }

}  // namespace tavrel_test
