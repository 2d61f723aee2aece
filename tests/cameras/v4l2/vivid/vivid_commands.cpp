/*
 * Runs other programs with their output captured in temporary files, and uses that to read, set
 * and list a device's formats through v4l2-ctl. Start() spawns the child; Wait() reaps it, loads
 * both files into out and err and deletes them, so the output can be read only after Wait(). The
 * Ctl functions build an argument list, call Run() and pick values out of the printed text.
 * Because the output goes to files and not pipes, a child that prints a lot never blocks waiting
 * for a reader.
 */
#include "tests/cameras/v4l2/vivid/vivid_commands.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>

extern char** environ;

namespace tavrel_test {

namespace {

std::string ReadFile(const std::string& path) {
  std::string text;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

// The text after "key" up to the end of its line, of the first line holding it.
std::string After(const std::string& text, const std::string& key) {
  const auto at = text.find(key);
  // A missing key and a key with nothing after it both give "", which CtlRead takes as a failure.
  if (at == std::string::npos) return {};
  const auto end = text.find('\n', at);
  return text.substr(at + key.size(), end == std::string::npos ? std::string::npos : end - at - key.size());
}

}  // namespace

Command::Command(std::vector<std::string> argv) : m_argv(std::move(argv)) {
  static int count = 0;
  // The process id separates test processes running at once, the counter the commands within one:
  // the second command of process 812 writes to /tmp/tavrel-command-812-2.out and .err.
  const std::string base = "/tmp/tavrel-command-" + std::to_string(getpid()) + "-" + std::to_string(++count);
  m_outPath = base + ".out";
  m_errPath = base + ".err";
}

bool Command::Start() {
  std::vector<char*> argv;
  // These pointers borrow the strings in m_argv, which must stay unchanged until the spawn call
  // returns.
  for (std::string& a : m_argv) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, m_outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, m_errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The "p" variant searches PATH, so a bare "v4l2-ctl" is found. The error comes back as the
  // return value, not in errno.
  const int r = posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The pid is unspecified after a failed spawn; -1 keeps Wait() and Signal() from acting on it.
  if (r != 0) m_pid = -1;
  return r == 0;
}

int Command::Wait() {
  int status = 0;
  const bool ended = m_pid > 0 && waitpid(m_pid, &status, 0) == m_pid;
  out = ReadFile(m_outPath);
  err = ReadFile(m_errPath);
  std::remove(m_outPath.c_str());
  std::remove(m_errPath.c_str());
  // Once reaped, the pid may be given to another process, so a later Signal() must not use it.
  m_pid = -1;
  return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Command::Signal(int signal) const {
  // kill() with 0 or a negative pid would reach whole groups of processes, the test's own among
  // them.
  if (m_pid > 0) kill(m_pid, signal);
}

std::string ProgramPath() {
  const char* path = std::getenv("TAVRELTEST_PROGRAM");
  return path ? path : "";
}

Command Program(const std::vector<std::string>& args) {
  std::vector<std::string> argv{ProgramPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  return Command(argv);
}

bool CtlRead(const std::string& device, CtlFormat* format) {
  Command ctl({"v4l2-ctl", "-d", device, "--get-fmt-video", "--get-parm"});
  if (ctl.Run() != 0) return false;
  // The labels must match v4l2-ctl's text to the space. "Width/Height      : 640/360" leaves
  // "640/360" for the sscanf below.
  const std::string size = After(ctl.out, "Width/Height      : ");
  const std::string pixel = After(ctl.out, "Pixel Format      : '");
  const std::string fps = After(ctl.out, "Frames per second: ");
  if (size.empty() || pixel.size() < 4 || fps.empty()) return false;
  CtlFormat f;
  // The rest of the line is like "YUYV' (YUYV 4:2:2)"; cutting at the closing quote leaves "YUYV".
  f.fourcc = pixel.substr(0, pixel.find('\''));
  if (std::sscanf(size.c_str(), "%d/%d", &f.width, &f.height) != 2) return false;
  f.fps = std::strtod(fps.c_str(), nullptr);
  *format = f;
  return true;
}

bool CtlSet(const std::string& device, const CtlFormat& f) {
  char parm[32];
  std::snprintf(parm, sizeof parm, "%g", f.fps);
  Command ctl({"v4l2-ctl", "-d", device, "--set-fmt-video",
               "width=" + std::to_string(f.width) + ",height=" + std::to_string(f.height) + ",pixelformat=" + f.fourcc,
               "--set-parm", parm});
  return ctl.Run() == 0;
}

std::vector<double> CtlRates(const std::string& device, const std::string& fourcc, int width, int height) {
  Command ctl({"v4l2-ctl", "-d", device, "--list-formats-ext"});
  std::vector<double> rates;
  if (ctl.Run() != 0) return rates;
  std::istringstream in(ctl.out);
  bool format = false, size = false;
  const std::string wanted = std::to_string(width) + "x" + std::to_string(height);
  for (std::string line; std::getline(in, line);) {
    // The listing is nested, so two flags remember whether the current format and size are the
    // wanted ones. A new format line clears the size, or intervals could be credited to the
    // previous format's match.
    if (line.find("]: '") != std::string::npos) {
      format = line.find("'" + fourcc + "'") != std::string::npos;
      size = false;
    } else if (line.find("Size: ") != std::string::npos) {
      size = format && line.substr(line.rfind(' ') + 1) == wanted;
    } else if (size && line.find("Interval: ") != std::string::npos) {
      // "Interval: Discrete 0.033s (30.000 fps)" gives 30: strtod stops at the space after the
      // number.
      const auto open = line.rfind('(');
      if (open != std::string::npos) rates.push_back(std::strtod(line.c_str() + open + 1, nullptr));
    }
  }
  return rates;
}

std::string Text(const CtlFormat& f) {
  char text[96];
  std::snprintf(text, sizeof text, "%s %dx%d @%.3f fps", f.fourcc.c_str(), f.width, f.height, f.fps);
  return text;
}

}  // namespace tavrel_test
