// PipeWire camera nodes against a private PipeWire daemon that the test starts (its own
// runtime folder, session bus and session manager): a node made by GStreamer's PipeWire sink
// is listed among the Device menu's sources, streams its picture through the GStreamer
// driver, and when it goes away the driver behaves as on an unplug: no crash, no hang, the
// statistics say "gone" and one clear line says it. A watch of the daemon's registry started
// before the node announces it and its going as device events, while the node streams here.
// A node with controls (PipeWire's own test pattern source) shows them in the Source dialog's
// model as the node describes them, and a value changed there reaches the node.
#include "cameras/devices/device_menu.h"
#include "cameras/devices/device_notification.h"
#include "cameras/drivers/system_backend.h"
#include "cameras/gstreamer/gst_capture_driver.h"
#include "cameras/gstreamer/gst_dialog_presenter.h"
#include "cameras/gstreamer/media_source.h"
#include "cameras/gstreamer/pipewire_nodes.h"
#include "cameras/statistics/frame_statistics.h"
#include "cameras/v4l2/device_settings.h"
#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#if TAVREL_HAVE_PIPEWIRE
#include <spa/param/props.h>
#include <spa/utils/type.h>
#endif
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace cameras::gstreamer {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kDescription = "TavrelTest PipeWire camera";

// True once `done` holds, asked every 20 ms for at most `ms`.
bool Within(int ms, const std::function<bool()>& done) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// A PipeWire daemon of the test's own: dbus-daemon (WirePlumber needs a session bus),
// pipewire and wireplumber, with XDG_RUNTIME_DIR, HOME and the bus address of this process
// pointed at a fresh folder, so that nothing of the machine's own session is touched. Every
// process is ended by its id when the fixture goes.
class PrivatePipeWire {
 public:
  PrivatePipeWire() {
    for (const char* program : {"dbus-daemon", "pipewire", "wireplumber"}) {
      if (!OnPath(program)) {
        m_why = std::string(program) + " is not installed (scripts/install-deps --test installs it)";
        return;
      }
    }
    m_dir = m_folder.Path();
    if (m_dir.empty()) {
      m_why = "no temporary folder";
      return;
    }
    chmod(m_dir.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);
    setenv("HOME", m_dir.c_str(), 1);
    setenv("XDG_STATE_HOME", (m_dir + "/state").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_dir + "/config").c_str(), 1);
    unsetenv("PIPEWIRE_REMOTE");
    unsetenv("PIPEWIRE_RUNTIME_DIR");
    const std::string bus = m_dir + "/bus";
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + bus).c_str(), 1);
    if (!Start({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + bus}, "dbus") ||
        !Within(5000, [&] { return access(bus.c_str(), F_OK) == 0; })) {
      m_why = "the private session bus did not start (" + Log("dbus") + ")";
      return;
    }
    const std::string socket = m_dir + "/pipewire-0";
    if (!Start({"pipewire"}, "pipewire") || !Within(5000, [&] { return access(socket.c_str(), F_OK) == 0; })) {
      m_why = "the private PipeWire daemon did not open " + socket + " (" + Log("pipewire") + ")";
      return;
    }
    if (!Start({"wireplumber"}, "wireplumber")) m_why = "wireplumber did not start";
  }

  ~PrivatePipeWire() {
    for (auto it = m_pids.rbegin(); it != m_pids.rend(); ++it) Stop(*it);
  }
  PrivatePipeWire(const PrivatePipeWire&) = delete;
  PrivatePipeWire& operator=(const PrivatePipeWire&) = delete;

  // The process started as `name` ("pipewire", ...); -1 when there is none.
  pid_t Pid(const std::string& name) const {
    for (std::size_t i = 0; i < m_names.size(); ++i) {
      if (m_names[i] == name) return m_pids[i];
    }
    return -1;
  }

  // Why the daemon can not run here; "" when it runs.
  const std::string& WhyNot() const { return m_why; }

  // The last line a process wrote.
  std::string Log(const std::string& name) const {
    std::string text;
    if (FILE* f = std::fopen((m_dir + "/" + name + ".log").c_str(), "r")) {
      char line[512];
      while (std::fgets(line, sizeof line, f)) text = line;
      std::fclose(f);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text.empty() ? "it said nothing" : text;
  }

 private:
  // Starts `args` with its output in NAME.log; it is killed if the test dies first, so that
  // a test ended by its time limit leaves no daemon behind.
  bool Start(const std::vector<std::string>& args, const std::string& name) {
    const std::string log = m_dir + "/" + name + ".log";
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
      }
      execvp(argv[0], argv.data());
      _exit(127);
    }
    m_pids.push_back(pid);
    m_names.push_back(name);
    return true;
  }

  static void Stop(pid_t pid) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }

  test_support::TempDir m_folder{"tavrel-pw-"};
  std::string m_dir;
  std::string m_why;
  std::vector<pid_t> m_pids;
  std::vector<std::string> m_names;
};

// A camera node made by GStreamer: a live blue picture of 320 x 240 at 30 frames a second,
// offered by pipewiresink as a node of media class Video/Source.
class SinkCamera {
 public:
  SinkCamera() {
    gst_init(nullptr, nullptr);
    GError* err = nullptr;
    m_pipeline = gst_parse_launch(
        "videotestsrc is-live=true pattern=solid-color foreground-color=0xff0000ff"
        " ! video/x-raw,format=YUY2,width=320,height=240,framerate=30/1"
        " ! pipewiresink mode=provide client-name=tavrel-test-camera"
        " stream-properties=\"props,media.class=Video/Source,node.description=(string)\\\"TavrelTest PipeWire "
        "camera\\\"\"",
        &err);
    if (err) {
      ADD_FAILURE() << err->message;
      g_error_free(err);
    }
    if (m_pipeline) gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
  }
  ~SinkCamera() { Unplug(); }
  SinkCamera(const SinkCamera&) = delete;
  SinkCamera& operator=(const SinkCamera&) = delete;

  // The node goes away, as a camera pulled out does.
  void Unplug() {
    if (!m_pipeline) return;
    gst_element_set_state(m_pipeline, GST_STATE_NULL);
    gst_object_unref(m_pipeline);
    m_pipeline = nullptr;
  }

 private:
  GstElement* m_pipeline = nullptr;
};

std::vector<PipeWireNode> Ours(const std::vector<PipeWireNode>& nodes) {
  std::vector<PipeWireNode> out;
  for (const PipeWireNode& n : nodes) {
    if (n.description == kDescription) out.push_back(n);
  }
  return out;
}

// The test's camera nodes once the listing has one (asked every 20 ms for at most `ms`).
std::vector<PipeWireNode> OursWithin(int ms) {
  std::vector<PipeWireNode> nodes;
  Within(ms, [&] {
    nodes = Ours(ListPipeWireCameras());
    return !nodes.empty();
  });
  return nodes;
}

// Without a daemon no node is listed, and the watch of the nodes is not started at all: it
// answers at once that none answers, and there is no thread to stop.
TEST(PipeWire, WithoutADaemonNoNodeIsListedAndNothingWaits) {
  const test_support::TempDir dir("tavrel-pw-none-");
  ASSERT_FALSE(dir.Path().empty());
  setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
  unsetenv("PIPEWIRE_REMOTE");
  unsetenv("PIPEWIRE_RUNTIME_DIR");
  const auto start = Clock::now();
  std::string why;
  EXPECT_TRUE(ListPipeWireCameras(&why).empty()) << why;
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kAnswerMs + 500)) << "the listing is given up in time";
  const auto watched = Clock::now();
  EXPECT_EQ(PipeWireNodeWatch::Start(&why), nullptr);
  EXPECT_EQ(why, "no PipeWire daemon answers");
  EXPECT_EQ(devices::OpenPipeWireDeviceEvents(), nullptr);
  // No answer is waited for: a refused connection is known at once.
  EXPECT_LT(Clock::now() - watched, std::chrono::milliseconds(kAnswerMs)) << "the watch waited for a daemon";
}

TEST(PipeWire, ACameraNodeIsListedStreamsAndGoingAwayIsAnUnplug) {
  PrivatePipeWire daemon;
  if (!daemon.WhyNot().empty()) GTEST_SKIP() << "SKIPPED: " << daemon.WhyNot();
  SinkCamera camera;

  // Listed by the enumeration and among the Device menu's sources.
  const std::vector<PipeWireNode> nodes = OursWithin(10'000);
  ASSERT_FALSE(nodes.empty()) << "the node made by pipewiresink was not listed; pipewire said: "
                              << daemon.Log("pipewire");
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_FALSE(nodes[0].serial.empty());
  const std::string device = PipeWireDevice(nodes[0]);
  EXPECT_EQ(device, "pipewire:" + nodes[0].serial);
  v4l2::MemorySettingsStore noCameras;
  bool listed = false;
  for (const drivers::SourceInfo& s : drivers::ListSources(noCameras)) {
    if (s.device == device) {
      listed = true;
      EXPECT_EQ(s.kind, drivers::SourceInfo::Kind::kPipeWire);
      EXPECT_EQ(devices::SourceMenuText(s),
                "PipeWire: " + std::string(kDescription) + " (node " + nodes[0].serial + ")");
    }
  }
  EXPECT_TRUE(listed) << device << " is not among the Device menu's sources";

  // Streams through the driver: frames at the node's size, blue as served.
  std::string error;
  std::optional<MediaSource> source = ParseMediaSource(device, &error);
  ASSERT_TRUE(source) << error;
  GstCaptureDriver driver(*source);
  ASSERT_TRUE(driver.Connect()) << driver.LastError() << "; wireplumber said: " << daemon.Log("wireplumber");
  const std::vector<BYTE> format = driver.Format();
  ASSERT_GE(format.size(), sizeof(BITMAPINFOHEADER));
  BITMAPINFOHEADER h{};
  std::memcpy(&h, format.data(), sizeof h);
  EXPECT_EQ(h.biWidth, 320);
  EXPECT_EQ(h.biHeight, 240);
  EXPECT_EQ(h.biBitCount, 32);
  // The Format dialog's model: pipewiresrc does not say what the node offers (its caps query
  // answers "anything"), and the model says so; the YUY2 320 x 240 at 30 the node was made
  // with is what flows, and the program gets BGRx. The Source dialog's: the node as listed.
  const GstFormatModel formatModel = driver.FormatModel();
  EXPECT_NE(formatModel.Value(kOfferedSection, "Caps").find("not said"), std::string::npos) << formatModel.Text();
  EXPECT_EQ(formatModel.Value(kNegotiatedSection, "Format"), "YUY2") << formatModel.Text();
  EXPECT_EQ(formatModel.Value(kNegotiatedSection, "Size"), "320 x 240") << formatModel.Text();
  EXPECT_EQ(formatModel.Value(kNegotiatedSection, "Frame rate"), "30 fps (30/1)") << formatModel.Text();
  EXPECT_EQ(formatModel.Value(kDeliveredSection, "Format"), "BGRx") << formatModel.Text();
  const GstSourceModel sourceModel = driver.SourceModel();
  EXPECT_FALSE(sourceModel.editable);
  const auto fact = [&](const std::string& label) {
    for (const InfoRow& row : sourceModel.facts) {
      if (row.label == label) return row.value;
    }
    return std::string();
  };
  EXPECT_EQ(fact("Serial"), nodes[0].serial);
  EXPECT_EQ(fact("Description"), kDescription);
  EXPECT_EQ(fact("Media class"), "Video/Source");
  // pipewiresink's node describes no controls, and the dialog says so.
  EXPECT_TRUE(sourceModel.controls.empty());
  EXPECT_EQ(sourceModel.note, "The node exposes no controls (it describes none in a PropInfo parameter).");
  std::vector<BYTE> picture;
  int grabs = 0;
  const auto start = Clock::now();
  while (Clock::now() - start < std::chrono::milliseconds(1000)) {
    if (driver.Grab([&](const BYTE* pixels, DWORD bytes) { picture.assign(pixels, pixels + bytes); })) ++grabs;
  }
  EXPECT_GE(grabs, 15) << "30 frames a second served for 1 s";
  ASSERT_EQ(picture.size(), 320u * 240u * 4u);
  for (const std::size_t at : {std::size_t{0}, std::size_t{120 * 320 + 160}, std::size_t{239 * 320 + 319}}) {
    const BYTE* p = picture.data() + at * 4;
    EXPECT_GT(p[0], 200) << "blue at pixel " << at;
    EXPECT_LT(p[1], 40) << "green at pixel " << at;
    EXPECT_LT(p[2], 40) << "red at pixel " << at;
  }

  // The node goes away: no frames, "gone", one line naming the source, and the driver lets go
  // without hanging.
  testing::internal::CaptureStderr();
  camera.Unplug();
  EXPECT_TRUE(Within(5000, [&] { return Ours(ListPipeWireCameras()).empty(); })) << "the node is no longer listed";
  statistics::DeviceStatistics stats;
  EXPECT_TRUE(Within(GstCaptureDriver::kStallMs + 3000, [&] {
    return driver.Statistics(&stats) && stats.state == statistics::DeviceState::kGone;
  })) << "the statistics do not say gone";
  bool frameAfter = false;
  const auto gone = Clock::now();
  while (Clock::now() - gone < std::chrono::milliseconds(500)) {
    if (driver.Grab([](const BYTE*, DWORD) {})) frameAfter = true;
  }
  EXPECT_FALSE(frameAfter) << "no frame comes from a node that is gone";
  const auto before = Clock::now();
  driver.Disconnect();
  EXPECT_LT(Clock::now() - before, std::chrono::seconds(5)) << "letting go of a lost node does not hang";
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("PipeWire node " + nodes[0].serial + ": lost ("), std::string::npos) << said;
}

// The device events that come from `events` within `ms` (on the clock, by its descriptor)
// until one is `wanted`; true when it came.
bool EventWithin(devices::DeviceEventSource& events, const devices::DeviceEvent& wanted, Clock::time_point since,
                 int ms, std::vector<devices::DeviceEvent>* seen) {
  const auto end = since + std::chrono::milliseconds(ms);
  while (true) {
    for (const devices::DeviceEvent& e : events.ReadEvents()) {
      seen->push_back(e);
      if (e == wanted) return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{events.Fd(), POLLIN, 0};
    poll(&p, 1, static_cast<int>(left));
  }
}

TEST(PipeWire, ACameraNodeMadeAfterTheWatchStartedIsAnnouncedAndSoIsItsGoing) {
  PrivatePipeWire daemon;
  if (!daemon.WhyNot().empty()) GTEST_SKIP() << "SKIPPED: " << daemon.WhyNot();
  std::string why;
  std::unique_ptr<devices::DeviceEventSource> events = devices::OpenPipeWireDeviceEvents(&why);
  ASSERT_NE(events, nullptr) << why;
  std::vector<devices::DeviceEvent> seen;
  // The nodes there at the start are no events: the daemon's own have no camera among them.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(events->ReadEvents(), std::vector<devices::DeviceEvent>{});

  const auto made = Clock::now();
  SinkCamera camera;
  const std::vector<PipeWireNode> nodes = OursWithin(10'000);
  ASSERT_FALSE(nodes.empty()) << "the node made by pipewiresink was not listed; pipewire said: "
                              << daemon.Log("pipewire");
  const std::string device = PipeWireDevice(nodes[0]);
  EXPECT_TRUE(EventWithin(*events, {devices::DeviceEvent::Action::kAdded, device}, made, 2000, &seen))
      << device << " was not announced within 2 s";

  // It streams here while the watch runs on its own connection.
  std::string error;
  std::optional<MediaSource> source = ParseMediaSource(device, &error);
  ASSERT_TRUE(source) << error;
  GstCaptureDriver driver(*source);
  ASSERT_TRUE(driver.Connect()) << driver.LastError();
  EXPECT_TRUE(Within(5000, [&] { return driver.Grab([](const BYTE*, DWORD) {}) != FALSE; }));

  const auto unplugged = Clock::now();
  camera.Unplug();
  EXPECT_TRUE(EventWithin(*events, {devices::DeviceEvent::Action::kRemoved, device}, unplugged, 2000, &seen))
      << "the going of " << device << " was not announced within 2 s";
  for (const devices::DeviceEvent& e : seen) EXPECT_EQ(e.node, device) << "an event of a node that is not ours";
  // The watch stops while the driver still holds the node's stream, and the driver lets go.
  events.reset();
  driver.Disconnect();
}

#if TAVREL_HAVE_PIPEWIRE
// What `command` wrote to its standard output (it runs under a time limit of its own).
std::string Output(const std::string& command) {
  std::string text;
  if (FILE* p = popen(("timeout 5 " + command + " 2>&1").c_str(), "r")) {
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, p)) > 0) text.append(chunk, got);
    pclose(p);
  }
  return text;
}

constexpr const char* kPatternNode = "tavrel-test-pattern";
constexpr const char* kPatternDescription = "TavrelTest PipeWire test pattern";

// PipeWire's own test pattern source (the videotestsrc plugin of SPA in an adapter) as a camera
// node, made with pw-cli and left in the daemon. The plugin describes two controls: whether it
// is live (a boolean, on) and its pattern (an integer labelled 0 "SMPTE snow", 1 "Snow"; 0).
std::string MakePatternNode() {
  return Output(std::string("pw-cli create-node adapter '{ factory.name=videotestsrc "
                            "library.name=videotestsrc/libspa-videotestsrc node.name=") +
                kPatternNode + " node.description=\"" + kPatternDescription +
                "\" media.class=Video/Source object.linger=true }'");
}

// How much two rows in the upper part of the newest picture `driver` delivers differ: the mean
// difference of their bytes. -1 when no picture came within 5 s.
double RowDifference(GstCaptureDriver& driver) {
  std::vector<BYTE> picture;
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < end) {
    driver.Grab([&](const BYTE* pixels, DWORD bytes) { picture.assign(pixels, pixels + bytes); });
    if (!picture.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::vector<BYTE> format = driver.Format();
  BITMAPINFOHEADER h{};
  if (picture.empty() || format.size() < sizeof h) return -1;
  std::memcpy(&h, format.data(), sizeof h);
  const std::size_t stride = static_cast<std::size_t>(h.biWidth) * 4;
  const int rows = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  if (rows < 10 || picture.size() < stride * static_cast<std::size_t>(rows)) return -1;
  // Rows at 2/5 and 3/5 of the height, whichever way up the picture is stored.
  const std::size_t a = static_cast<std::size_t>(rows) * 2 / 5 * stride;
  const std::size_t b = static_cast<std::size_t>(rows) * 3 / 5 * stride;
  double sum = 0;
  for (std::size_t x = 0; x < stride; ++x) sum += std::abs(int{picture[a + x]} - int{picture[b + x]});
  return sum / static_cast<double>(stride);
}

// A presenter that, as a user would, picks `pattern` in the source dialog and presses OK.
class PickPattern final : public GstDialogPresenter {
 public:
  explicit PickPattern(double pattern) : m_pattern(pattern) {}
  void RunFormatDialog(QWidget*, const GstFormatModel&) override {}
  bool RunSourceDialog(QWidget*, const GstSourceModel& model, const SourceAccept&,
                       const ControlsAccept& setControls) override {
    shown = model;
    for (const NodeControl& control : model.controls) {
      if (control.id == SPA_PROP_patternType) answer = setControls({{control, m_pattern}});
    }
    return answer.empty();
  }
  GstSourceModel shown;
  std::string answer = "no pattern control was shown";

 private:
  double m_pattern;
};

TEST(PipeWire, ANodesControlsAreShownAsItDescribesThemAndAChangeReachesIt) {
  PrivatePipeWire daemon;
  if (!daemon.WhyNot().empty()) GTEST_SKIP() << "SKIPPED: " << daemon.WhyNot();
  if (!OnPath("pw-cli")) GTEST_SKIP() << "SKIPPED: pw-cli is not installed";
  const std::string made = MakePatternNode();
  std::vector<PipeWireNode> nodes;
  Within(10'000, [&] {
    nodes.clear();
    for (const PipeWireNode& n : ListPipeWireCameras()) {
      if (n.description == kPatternDescription) nodes.push_back(n);
    }
    return !nodes.empty();
  });
  ASSERT_EQ(nodes.size(), 1u) << "pw-cli said: " << made << "; pipewire said: " << daemon.Log("pipewire");
  const std::string serial = nodes[0].serial;

  NodeControl live;
  live.id = SPA_PROP_live;
  live.name = "Configure live mode of the source";
  live.type = NodeControl::Type::kBool;
  live.defaultValue = 1;
  live.value = 1;
  live.podType = SPA_TYPE_Bool;
  NodeControl pattern;
  pattern.id = SPA_PROP_patternType;
  pattern.name = "The pattern";
  pattern.type = NodeControl::Type::kEnum;
  pattern.choices = {{0, "SMPTE snow"}, {1, "Snow"}};
  pattern.podType = SPA_TYPE_Int;

  std::string why;
  const std::vector<NodeControl> controls = ReadPipeWireControls(serial, &why);
  EXPECT_EQ(why, "");
  ASSERT_EQ(controls.size(), 2u);
  EXPECT_EQ(controls[0], live);
  EXPECT_EQ(controls[1], pattern);
  EXPECT_EQ(ControlRangeText(controls[1]), "2 choices, default SMPTE snow");
  EXPECT_EQ(ControlValueText(controls[1], controls[1].value), "SMPTE snow");

  // Streamed here, it shows colour bars: each column one colour down the upper rows.
  std::string error;
  std::optional<MediaSource> source = ParseMediaSource(PipeWireDevice(nodes[0]), &error);
  ASSERT_TRUE(source) << error;
  auto presenter = std::make_shared<PickPattern>(1);
  GstCaptureDriver driver(*source, GstTiming{}, presenter);
  ASSERT_TRUE(driver.Connect()) << driver.LastError() << "; wireplumber said: " << daemon.Log("wireplumber");
  EXPECT_LT(RowDifference(driver), 2) << "colour bars are the same down a column";

  // The Source dialog shows the controls while the node streams here; picking Snow there and
  // pressing OK sets it on the node, whose picture turns to snow, and the dialog shows Snow
  // when it opens again (reading the node's Props again would not show it: the daemon answers
  // with the Props it read before, as this node does not announce a change).
  EXPECT_EQ(driver.ShowSourceDialog(nullptr), TRUE) << presenter->answer;
  EXPECT_EQ(presenter->shown.controls, controls);
  EXPECT_EQ(presenter->shown.node, serial);
  EXPECT_EQ(presenter->shown.note, "OK with changed values sets them on the node.");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_GT(RowDifference(driver), 30) << "snow differs from row to row";
  const GstSourceModel again = driver.SourceModel();
  ASSERT_EQ(again.controls.size(), controls.size());
  for (std::size_t i = 0; i < controls.size(); ++i) {
    EXPECT_EQ(again.controls[i].value, again.controls[i].id == pattern.id ? 1 : controls[i].value)
        << again.controls[i].name;
  }
  driver.Disconnect();

  // A node that is not there: said at once, for reading and for setting.
  EXPECT_TRUE(ReadPipeWireControls("999999", &why).empty());
  EXPECT_EQ(why, "PipeWire has no node with serial 999999");
  EXPECT_EQ(SetPipeWireControls("999999", {{pattern, 0}}),
            "The node did not take the values: PipeWire has no node with serial 999999.");

  // A daemon that stops answering is given up after kAnswerMs, not waited on.
  const pid_t pipewire = daemon.Pid("pipewire");
  ASSERT_GT(pipewire, 0);
  kill(pipewire, SIGSTOP);
  const auto asked = Clock::now();
  EXPECT_TRUE(ReadPipeWireControls(serial, &why).empty());
  const auto waited = Clock::now() - asked;
  kill(pipewire, SIGCONT);
  EXPECT_EQ(why, "the PipeWire node did not answer within 2 s");
  EXPECT_LT(waited, std::chrono::milliseconds(kAnswerMs + 1000)) << "the reading waited for a stuck daemon";
}
#endif

}  // namespace
}  // namespace cameras::gstreamer
