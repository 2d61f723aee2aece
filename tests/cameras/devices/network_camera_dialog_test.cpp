// The Add Network Camera dialog on the offscreen platform: malformed URLs and URLs that are no
// network camera are refused without a connection; a refused port is refused after a real
// connection attempt that leaves the dialog live; a camera that gives a picture (an MJPEG
// stream over HTTP served by the test on loopback) is added, listed among the Device menu's
// sources, and its password is in no file: the settings file is read back and searched.
#include "cameras/devices/network_camera_dialog.h"

#include "cameras/devices/add_network_camera.h"
#include "cameras/drivers/system_backend.h"
#include "cameras/gstreamer/network_cameras.h"
#include "cameras/gstreamer/secret_store.h"
#include "cameras/v4l2/qsettings_store.h"
#include "tests/support/temp_dir.h"
#ifdef TAVREL_HAVE_RTSP_SERVER
#include "cameras/gstreamer/gst_capture_driver.h"
#include "tests/cameras/gstreamer/network_test_util.h"
#include "tests/cameras/gstreamer/rtsp_test_server.h"
#endif

#include <arpa/inet.h>
#include <fcntl.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace cameras::devices {
namespace {

constexpr const char* kPassword = "Sesame-8812";

using test_support::TempDir;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A loopback port nothing listens on: bound, read, closed.
int RefusedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// One JPEG picture of 160 x 120, made by GStreamer.
std::string MakeJpeg() {
  gst_init(nullptr, nullptr);
  const TempDir dir("tavrel-netcam-");
  const std::string path = dir.Path() + "/frame.jpg";
  GError* err = nullptr;
  GstElement* p = gst_parse_launch(
      ("videotestsrc num-buffers=1 ! video/x-raw,width=160,height=120 ! jpegenc ! filesink location=" + path).c_str(),
      &err);
  if (err) {
    ADD_FAILURE() << err->message;
    g_error_free(err);
    return {};
  }
  gst_element_set_state(p, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(p);
  GstMessage* msg = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND,
                                               static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  if (msg) gst_message_unref(msg);
  gst_object_unref(bus);
  gst_element_set_state(p, GST_STATE_NULL);
  gst_object_unref(p);
  return ReadFile(path);
}

// An MJPEG camera over HTTP on loopback: multipart/x-mixed-replace, 20 pictures a second, to
// each client that connects, until the server goes.
class MjpegServer {
 public:
  MjpegServer() : m_jpeg(MakeJpeg()) {
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(m_fd, 8);
    socklen_t len = sizeof addr;
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { Serve(); });
  }
  ~MjpegServer() {
    m_stop = true;
    shutdown(m_fd, SHUT_RDWR);
    close(m_fd);
    m_thread.join();
    for (std::thread& t : m_clients) t.join();
  }
  MjpegServer(const MjpegServer&) = delete;
  MjpegServer& operator=(const MjpegServer&) = delete;

  int Port() const { return m_port; }
  bool HasPicture() const { return !m_jpeg.empty(); }

 private:
  void Serve() {
    while (!m_stop) {
      const int client = accept(m_fd, nullptr, nullptr);
      if (client < 0) return;
      m_clients.emplace_back([this, client] { Stream(client); });
    }
  }

  void Stream(int client) {
    char request[2048];
    if (recv(client, request, sizeof request, 0) <= 0) {
      close(client);
      return;
    }
    const std::string head =
        "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\nCache-Control: no-cache\r\n\r\n";
    bool ok = send(client, head.data(), head.size(), MSG_NOSIGNAL) > 0;
    while (ok && !m_stop) {
      const std::string part =
          "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(m_jpeg.size()) + "\r\n\r\n" +
          m_jpeg + "\r\n";
      ok = send(client, part.data(), part.size(), MSG_NOSIGNAL) > 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    close(client);
  }

  std::string m_jpeg;
  int m_fd = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
  std::vector<std::thread> m_clients;
};

// Every file under `dir` as one text, to search for a password.
std::string EveryFile(const std::string& dir) {
  std::string all;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) all += ReadFile(entry.path().string());
  }
  return all;
}

// Runs the toolkit's events until `done` holds (at most `ms`); counts the ticks of a 20 ms
// timer meanwhile, which show that the user interface stayed live.
bool RunUntil(int ms, const std::function<bool()>& done, int* ticks = nullptr) {
  QTimer timer;
  int count = 0;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++count; });
  timer.start(20);
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
  if (ticks) *ticks = count;
  return done();
}

TEST(NetworkCameraDialog, RefusesMalformedURLsAndOtherSourcesWithoutConnecting) {
  const TempDir dir("tavrel-netcam-");
  v4l2::QSettingsStore settings(dir.Path() + "/settings.ini");
  int checks = 0;
  NetworkCameraDialog dialog(nullptr, settings, [&](const gstreamer::MediaSource&) {
    ++checks;
    return std::string();
  });
  struct Case {
    const char* url;
    const char* said;           // in the status line
    const char* password = "";  // in the password field
  };
  const Case cases[] = {
      {"", "Type the camera's URL"},
      {"rtsp://", "Not added"},
      {"rtsp:///stream", "Not added"},
      {"camera.local/stream", "is no network camera URL"},
      {"ftp://camera.local/stream", "Not added"},
      {"pipewire:42", "is no network camera URL"},
      {"file:///tmp/clip.avi", "is no network camera URL"},
      {"rtsp://admin:Sesame-8812@", "Not added"},
      {"rtsp://camera.invalid/stream", "Type the user name the password is for", kPassword},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    dialog.UserEdit()->clear();
    dialog.PasswordEdit()->setText(c.password);
    dialog.UrlEdit()->setText(c.url);
    dialog.TryAdd();
    EXPECT_FALSE(dialog.Checking());
    const std::string status = dialog.StatusLabel()->text().toStdString();
    EXPECT_NE(status.find(c.said), std::string::npos) << status;
    EXPECT_EQ(status.find(kPassword), std::string::npos) << status;
  }
  EXPECT_EQ(checks, 0) << "nothing malformed is connected to";
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_TRUE(dialog.Added().empty());
  EXPECT_TRUE(gstreamer::LoadNetworkCameras(settings).empty());
}

TEST(NetworkCameraDialog, ARefusedPortIsRefusedWhileTheDialogStaysLive) {
  const TempDir dir("tavrel-netcam-");
  const std::string file = dir.Path() + "/settings.ini";
  v4l2::QSettingsStore settings(file);
  NetworkCameraDialog dialog(nullptr, settings);  // the real check: the GStreamer driver connects
  const std::string url =
      "rtsp://admin:" + std::string(kPassword) + "@127.0.0.1:" + std::to_string(RefusedPort()) + "/cam";
  dialog.UrlEdit()->setText(QString::fromStdString(url));
  dialog.TransportBox()->setCurrentIndex(1);  // TCP
  testing::internal::CaptureStderr();
  dialog.TryAdd();
  EXPECT_TRUE(dialog.Checking());
  EXPECT_FALSE(dialog.UrlEdit()->isEnabled()) << "the fields wait while the check runs";
  int ticks = 0;
  ASSERT_TRUE(RunUntil(
      30'000, [&] { return !dialog.Checking(); }, &ticks))
      << "the check never ended";
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_GE(ticks, 1) << "the user interface kept running during the check";
  const std::string status = dialog.StatusLabel()->text().toStdString();
  EXPECT_NE(status.find("Not added: cannot connect to rtsp://admin:***@127.0.0.1:"), std::string::npos) << status;
  EXPECT_EQ(status.find(kPassword), std::string::npos) << status;
  EXPECT_EQ(said.find(kPassword), std::string::npos) << said;
  EXPECT_TRUE(dialog.UrlEdit()->isEnabled());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_TRUE(gstreamer::LoadNetworkCameras(settings).empty());
  EXPECT_EQ(ReadFile(file).find(kPassword), std::string::npos);
}

TEST(NetworkCameraDialog, ACameraThatGivesAPictureIsAddedListedAndItsPasswordKeptInNoFile) {
  MjpegServer server;
  ASSERT_TRUE(server.HasPicture());
  const TempDir dir("tavrel-netcam-");
  const std::string file = dir.Path() + "/settings.ini";
  const std::string port = std::to_string(server.Port());
  const std::string withPassword = "http://viewer:" + std::string(kPassword) + "@127.0.0.1:" + port + "/video.mjpg";
  const std::string kept = "http://viewer@127.0.0.1:" + port + "/video.mjpg";
  {
    v4l2::QSettingsStore settings(file);
    NetworkCameraDialog dialog(nullptr, settings);
    dialog.UrlEdit()->setText(QString::fromStdString(withPassword));
    dialog.LatencyBox()->setValue(350);
    testing::internal::CaptureStderr();
    dialog.TryAdd();
    ASSERT_TRUE(RunUntil(30'000, [&] { return !dialog.Checking(); })) << "the check never ended";
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find(kPassword), std::string::npos) << said;
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << dialog.StatusLabel()->text().toStdString();
    EXPECT_EQ(dialog.Added(), kept);
    EXPECT_EQ(dialog.StatusLabel()->text().toStdString().find(kPassword), std::string::npos);
  }
  v4l2::QSettingsStore settings(file);
  const std::vector<gstreamer::NetworkCamera> cameras = gstreamer::LoadNetworkCameras(settings);
  ASSERT_EQ(cameras.size(), 1u);
  EXPECT_EQ(cameras[0].url, kept);
  EXPECT_EQ(cameras[0].transport, gstreamer::Transport::kAutomatic);
  EXPECT_EQ(cameras[0].latencyMs, 350);
  // Listed among the Device menu's sources, by the URL without its password.
  bool listed = false;
  for (const drivers::SourceInfo& s : drivers::ListSources(settings)) {
    if (s.kind == drivers::SourceInfo::Kind::kNetwork && s.device == kept) listed = true;
  }
  EXPECT_TRUE(listed);
  // The password is this run's only: in memory, in no file.
  EXPECT_EQ(gstreamer::PasswordForRun(kept), kPassword);
  const std::string text = ReadFile(file);
  EXPECT_NE(text.find("viewer@127.0.0.1"), std::string::npos) << text;
  EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
  EXPECT_EQ(text.find("viewer:"), std::string::npos) << text;
}

// Every line edit and label of `dialog` (its title too) whose text holds `text`, by its object
// or class name; `except` is left out.
std::vector<std::string> WidgetsShowing(const QDialog& dialog, const std::string& text, const QWidget* except) {
  std::vector<std::string> found;
  const QString needle = QString::fromStdString(text);
  if (dialog.windowTitle().contains(needle)) found.emplace_back("the title");
  for (const QLineEdit* edit : dialog.findChildren<QLineEdit*>()) {
    if (edit != except && (edit->text().contains(needle) || edit->displayText().contains(needle)))
      found.push_back("line edit " + edit->objectName().toStdString());
  }
  for (const QLabel* label : dialog.findChildren<QLabel*>()) {
    if (label->text().contains(needle)) found.push_back("label " + label->text().toStdString());
  }
  return found;
}

#ifdef TAVREL_HAVE_RTSP_SERVER
// The password has a field of its own, shown as dots; a URL typed with "user:password@" in it
// gives them up to their fields at once, so that no other widget shows the password; either way
// the camera added logs in with it (an RTSP camera with basic authentication), and the password
// is in no file under the test's folder.
TEST(NetworkCameraDialog, CredentialsGoToTheirOwnFieldsAndLogIn) {
  constexpr char kSecret[] = "secret";
  gstreamer::testing::RtspTestServer server;
  server.AddStream("/x", gstreamer::testing::ServedPicture(15, "green") + " ! jpegenc ! rtpjpegpay name=pay0 pt=26");
  server.RequireLogin("u", kSecret);
  ASSERT_TRUE(server.Start());
  struct Case {
    const char* what;
    bool inUrl;  // typed into the URL field; else into the user name and password fields
  };
  for (const Case c : {Case{"typed in the URL", true}, Case{"typed in the fields", false}}) {
    SCOPED_TRACE(c.what);
    const TempDir dir("tavrel-netcam-");
    const std::string file = dir.Path() + "/settings.ini";
    v4l2::QSettingsStore settings(file);
    NetworkCameraDialog dialog(nullptr, settings);
    EXPECT_EQ(dialog.PasswordEdit()->echoMode(), QLineEdit::Password);
    if (c.inUrl) {
      QTest::keyClicks(dialog.UrlEdit(), QString::fromStdString(server.Url("/x", "u:" + std::string(kSecret))));
    } else {
      QTest::keyClicks(dialog.UrlEdit(), QString::fromStdString(server.Url("/x")));
      QTest::keyClicks(dialog.UserEdit(), "u");
      QTest::keyClicks(dialog.PasswordEdit(), kSecret);
    }
    EXPECT_EQ(dialog.UrlEdit()->text().toStdString(), server.Url("/x"));
    EXPECT_EQ(dialog.UserEdit()->text().toStdString(), "u");
    EXPECT_EQ(dialog.PasswordEdit()->text().toStdString(), kSecret);
    EXPECT_EQ(WidgetsShowing(dialog, kSecret, dialog.PasswordEdit()), std::vector<std::string>{});
    EXPECT_EQ(dialog.PasswordEdit()->displayText().toStdString().find(kSecret), std::string::npos);
    // Undoing all there is to undo in the URL field brings back no password.
    for (int i = 0; i < 100 && dialog.UrlEdit()->isUndoAvailable(); ++i) {
      dialog.UrlEdit()->undo();
      EXPECT_EQ(dialog.UrlEdit()->text().toStdString().find(kSecret), std::string::npos);
    }
    dialog.UrlEdit()->setText(QString::fromStdString(server.Url("/x")));
    testing::internal::CaptureStderr();
    dialog.TryAdd();
    EXPECT_EQ(WidgetsShowing(dialog, kSecret, dialog.PasswordEdit()), std::vector<std::string>{});
    ASSERT_TRUE(RunUntil(30'000, [&] { return !dialog.Checking(); })) << "the check never ended";
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find(kSecret), std::string::npos) << said;
    EXPECT_EQ(WidgetsShowing(dialog, kSecret, dialog.PasswordEdit()), std::vector<std::string>{});
    ASSERT_EQ(dialog.result(), QDialog::Accepted) << dialog.StatusLabel()->text().toStdString();
    EXPECT_EQ(dialog.Added(), server.Url("/x", "u"));
    // The camera added connects as the program connects it: by its URL without the password.
    const drivers::DeviceBackend backend = drivers::MeasureBackend(std::make_shared<v4l2::QSettingsStore>(file));
    const std::unique_ptr<platform::capture::CaptureDriver> driver = backend.makeDriver(dialog.Added());
    auto* gst = dynamic_cast<gstreamer::GstCaptureDriver*>(driver.get());
    ASSERT_NE(gst, nullptr);
    ASSERT_TRUE(gst->Connect()) << gst->LastError();
    EXPECT_TRUE(gstreamer::testing::GrabWithin(*gst, 5000)) << "no picture from the camera logged in to";
    gst->Disconnect();
    settings.Sync();
    EXPECT_NE(ReadFile(file).find(server.Url("/x", "u")), std::string::npos) << ReadFile(file);
    EXPECT_EQ(EveryFile(dir.Path()).find(kSecret), std::string::npos) << "a file holds the password";
    gstreamer::KeepPasswordForRun(dialog.Added(), "");
  }
}
#endif

// A slow camera: while the check waits, the dialog's events keep coming, a second Add starts
// nothing, and a dialog closed meanwhile goes at once; the check that ends after it adds
// nothing.
TEST(NetworkCameraDialog, ASlowCheckNeverHoldsTheUserInterface) {
  const TempDir dir("tavrel-netcam-");
  v4l2::QSettingsStore settings(dir.Path() + "/settings.ini");
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto checks = std::make_shared<std::atomic<int>>(0);
  auto finished = std::make_shared<std::atomic<bool>>(false);
  auto dialog = std::make_unique<NetworkCameraDialog>(nullptr, settings, [=](const gstreamer::MediaSource&) {
    ++*checks;
    while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    *finished = true;
    return std::string();
  });
  dialog->UrlEdit()->setText("rtsp://camera.invalid/stream");
  dialog->TryAdd();
  ASSERT_TRUE(dialog->Checking());
  int ticks = 0;
  EXPECT_FALSE(RunUntil(
      300, [] { return false; }, &ticks));
  EXPECT_GE(ticks, 5) << "a 20 ms timer kept firing for 300 ms while the check waited";
  EXPECT_FALSE(dialog->AddButton()->isEnabled());
  dialog->TryAdd();
  EXPECT_EQ(*checks, 1) << "one check at a time";
  const auto before = std::chrono::steady_clock::now();
  dialog.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500)) << "closing waits for no check";
  *release = true;
  ASSERT_TRUE(RunUntil(5000, [&] { return finished->load(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(gstreamer::LoadNetworkCameras(settings).empty()) << "a camera whose dialog was closed is not added";
}

// A daemon of the test's own: `input` on its standard input, ended by its id (and killed if the
// test dies first).
class Daemon {
 public:
  Daemon(const std::vector<std::string>& args, const std::string& input) {
    int in[2];
    if (pipe(in) != 0) return;
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    m_pid = fork();
    if (m_pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      dup2(in[0], 0);
      close(in[0]);
      close(in[1]);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    if (!input.empty() && write(in[1], input.data(), input.size()) < 0) ADD_FAILURE() << "no input";
    close(in[1]);
  }
  ~Daemon() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
  }
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;

 private:
  pid_t m_pid = -1;
};

bool OnPath(const char* program) {
  return std::system(("command -v " + std::string(program) + " > /dev/null 2>&1").c_str()) == 0;  // NOLINT
}

// Adds the loopback MJPEG camera with `url` and Remember ticked; answers what standard error said.
std::string AddRemembering(const std::string& url, v4l2::SettingsStore& settings) {
  NetworkCameraDialog dialog(nullptr, settings);
  dialog.UrlEdit()->setText(QString::fromStdString(url));
  dialog.RememberBox()->setChecked(true);
  testing::internal::CaptureStderr();
  dialog.TryAdd();
  EXPECT_TRUE(RunUntil(30'000, [&] { return !dialog.Checking(); }));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(dialog.result(), QDialog::Accepted) << dialog.StatusLabel()->text().toStdString();
  return said;
}

// Without a secret service the camera is added all the same, its password for this run only,
// and one line says so. (Before the keyring test: the process keeps the first bus it reaches.)
TEST(NetworkCameraDialog, RememberWithoutASecretServiceKeepsThePasswordForTheRunAndSaysSo) {
  MjpegServer server;
  const TempDir dir("tavrel-netcam-");
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir.Path() + "/no-bus").c_str(), 1);
  v4l2::QSettingsStore settings(dir.Path() + "/settings.ini");
  const std::string kept = "http://keeper@127.0.0.1:" + std::to_string(server.Port()) + "/v.mjpg";
  const std::string said = AddRemembering(
      "http://keeper:" + std::string(kPassword) + "@127.0.0.1:" + std::to_string(server.Port()) + "/v.mjpg", settings);
  EXPECT_NE(said.find("is kept for this run only: the keyring did not take it"), std::string::npos) << said;
  EXPECT_EQ(said.find(kPassword), std::string::npos) << said;
  EXPECT_EQ(gstreamer::PasswordForRun(kept), kPassword);
  EXPECT_EQ(gstreamer::RememberedPassword(kept), "");
  EXPECT_EQ(EveryFile(dir.Path()).find(kPassword), std::string::npos);
}

// With a secret service (a GNOME keyring of the test's own, on a session bus of its own) the
// password is remembered there, and in no file in the clear. Of two cameras remembered so,
// the one removed is gone from the settings and the keyring, the other stays in both.
TEST(NetworkCameraDialog, ARememberedPasswordGoesToTheKeyringAndNoFile) {
  if (!OnPath("dbus-daemon") || !OnPath("gnome-keyring-daemon")) {
    GTEST_SKIP() << "SKIPPED: dbus-daemon or gnome-keyring-daemon is not installed (scripts/install-deps --test)";
  }
  MjpegServer server;
  const TempDir dir("tavrel-keyring-");
  const std::string bus = dir.Path() + "/bus";
  setenv("HOME", dir.Path().c_str(), 1);
  setenv("XDG_DATA_HOME", (dir.Path() + "/data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + bus).c_str(), 1);
  const Daemon dbus({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + bus}, "");
  ASSERT_TRUE(RunUntil(5000, [&] { return access(bus.c_str(), F_OK) == 0; })) << "no session bus";
  const Daemon keyring({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, "unlock");
  ASSERT_TRUE(RunUntil(5000, [&] { return access((dir.Path() + "/keyring/control").c_str(), F_OK) == 0; }))
      << "the keyring did not start";
  const std::string kept = "http://keeper@127.0.0.1:" + std::to_string(server.Port()) + "/v.mjpg";
  const std::string file = dir.Path() + "/settings.ini";
  const std::string said = AddRemembering(
      "http://keeper:" + std::string(kPassword) + "@127.0.0.1:" + std::to_string(server.Port()) + "/v.mjpg",
      *std::make_unique<v4l2::QSettingsStore>(file));
  EXPECT_EQ(said.find("for this run only"), std::string::npos) << said;
  EXPECT_EQ(gstreamer::RememberedPassword(kept), kPassword);
  EXPECT_EQ(EveryFile(dir.Path()).find(kPassword), std::string::npos) << "a file holds the password in the clear";

  const std::string other = "http://other@127.0.0.1:" + std::to_string(server.Port()) + "/w.mjpg";
  constexpr char kOtherPassword[] = "Other-5531";
  {
    v4l2::QSettingsStore settings(file);
    AddRemembering(gstreamer::WithPassword(other, kOtherPassword), settings);
  }
  ASSERT_EQ(gstreamer::RememberedPassword(other), kOtherPassword);
  v4l2::QSettingsStore settings(file);
  EXPECT_TRUE(RemoveNetworkCamera(settings, kept));
  EXPECT_FALSE(RemoveNetworkCamera(settings, kept)) << "removed once";
  const std::vector<gstreamer::NetworkCamera> left = gstreamer::LoadNetworkCameras(settings);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].url, other);
  const std::string text = ReadFile(file);
  EXPECT_EQ(text.find("keeper"), std::string::npos) << text;
  EXPECT_NE(text.find(other), std::string::npos) << text;
  EXPECT_EQ(gstreamer::RememberedPassword(kept), "") << "the keyring entry is deleted";
  EXPECT_EQ(gstreamer::PasswordForRun(kept), "");
  EXPECT_EQ(gstreamer::RememberedPassword(other), kOtherPassword) << "the other camera's stays";
  EXPECT_EQ(gstreamer::PasswordForRun(other), kOtherPassword);
}

}  // namespace
}  // namespace cameras::devices
