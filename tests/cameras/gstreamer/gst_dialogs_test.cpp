// The GStreamer driver's Format and Source dialogs: their models read from real pipelines (an
// RTSP server inside the test process, clips the test makes), compared with what the test
// served or wrote; the Source dialog's transport and latency reaching rtspsrc; and the Qt
// dialogs over the models on the offscreen platform, opened modally and closed.
#include "cameras/gstreamer/gst_dialogs.h"
#include "cameras/drivers/system_backend.h"
#include "cameras/gstreamer/gst_capture_driver.h"
#include "cameras/gstreamer/gst_qt_dialog_presenter.h"
#include "cameras/gstreamer/media_source.h"
#include "cameras/gstreamer/network_cameras.h"
#include "cameras/v4l2/qsettings_store.h"
#include "tests/cameras/gstreamer/network_test_util.h"
#include "tests/cameras/gstreamer/rtsp_test_server.h"
#include "tests/cameras/gstreamer/run_pipeline.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace cameras::gstreamer {
namespace {

using testing::GrabWithin;
using testing::RtspTestServer;
using testing::WaitUntil;

constexpr char kPassword[] = "Hx4rTz9Lm";
// ServedPicture's size.
constexpr int kServedWidth = 320;
constexpr int kServedHeight = 240;

QApplication& App() {
  static int argc = 1;
  static char name[] = "tavrel_gst_dialogs_test";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("TavrelTest"));
  QCoreApplication::setApplicationName(QStringLiteral("TavrelTest"));
  return app;
}

std::unique_ptr<GstCaptureDriver> Connected(const std::string& device) {
  std::string error;
  std::optional<MediaSource> source = ParseMediaSource(device, &error);
  EXPECT_TRUE(source) << error;
  if (!source) return nullptr;
  auto driver = std::make_unique<GstCaptureDriver>(*source);
  EXPECT_TRUE(driver->Connect()) << driver->LastError();
  EXPECT_TRUE(GrabWithin(*driver, 5000));
  return driver;
}

std::string SizeText(int w, int h) { return std::to_string(w) + " x " + std::to_string(h); }

bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

struct RtspCase {
  const char* path;
  const char* encoder;    // after the served picture
  const char* encoding;   // the RTP encoding name its payloader sends
  const char* codecType;  // the media type of the depayloaded stream
  int fps;
};

// What an RTSP camera offers and what was negotiated, as the server was told to serve it.
TEST(GstFormatModel, NamesAnRtspStreamsPayloadCodecSizeAndRateAndWhatTheProgramGets) {
  std::vector<RtspCase> cases = {
      {"/h264",
       "x264enc tune=zerolatency speed-preset=ultrafast key-int-max=15 ! rtph264pay name=pay0 pt=96 config-interval=1",
       "H264", "video/x-h264", 30},
      {"/mjpeg", "jpegenc quality=90 ! rtpjpegpay name=pay0 pt=26", "JPEG", "image/jpeg", 15},
  };
  // H.265 where GStreamer's x265 encoder is there (gstreamer1.0-plugins-bad).
  gst_init(nullptr, nullptr);
  if (GstElementFactory* x265 = gst_element_factory_find("x265enc")) {
    gst_object_unref(x265);
    cases.push_back({"/h265",
                     "x265enc tune=zerolatency speed-preset=ultrafast key-int-max=15 ! rtph265pay name=pay0 pt=96 "
                     "config-interval=1",
                     "H265", "video/x-h265", 25});
  } else {
    std::printf("the H.265 stream is left out: GStreamer has no x265enc\n");
  }
  RtspTestServer server;
  for (const RtspCase& c : cases) server.AddStream(c.path, testing::ServedPicture(c.fps, "blue") + " ! " + c.encoder);
  server.RequireLogin("viewer", kPassword);
  ASSERT_TRUE(server.Start());
  for (const RtspCase& c : cases) {
    SCOPED_TRACE(c.path);
    const std::unique_ptr<GstCaptureDriver> driver = Connected(server.Url(c.path, std::string("viewer:") + kPassword));
    ASSERT_TRUE(driver && driver->IsConnected());
    const GstFormatModel model = driver->FormatModel();
    const std::string text = model.Text();
    EXPECT_EQ(model.Value(kStreamSection, "RTP encoding"), c.encoding) << text;
    // RTP video clocks tick at 90 kHz (RFC 6184 for H.264, RFC 7798 for H.265, RFC 2435 for JPEG).
    EXPECT_EQ(model.Value(kStreamSection, "RTP clock rate"), "90000 Hz") << text;
    EXPECT_NE(model.Value(kStreamSection, "Codec").find(c.codecType), std::string::npos) << text;
    EXPECT_EQ(model.Value(kNegotiatedSection, "Size"), SizeText(kServedWidth, kServedHeight)) << text;
    EXPECT_FALSE(model.Value(kNegotiatedSection, "Format").empty()) << text;
    EXPECT_FALSE(model.Value(kOfferedSection, "1").empty()) << text;
    EXPECT_EQ(model.Value(kDeliveredSection, "Format"), "BGRx") << text;
    EXPECT_EQ(model.Value(kDeliveredSection, "Size"), SizeText(kServedWidth, kServedHeight)) << text;
    // The URL is shown with its password masked, and the password is nowhere.
    EXPECT_NE(model.Value(kSourceSection, "Source").find("viewer:***@"), std::string::npos) << text;
    EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
    const GstSourceModel source = driver->SourceModel();
    for (const InfoRow& row : source.facts) EXPECT_EQ(row.value.find(kPassword), std::string::npos) << row.label;
    driver->Disconnect();
    EXPECT_FALSE(driver->FormatModel().note.empty()) << "a driver let go says there is nothing to read";
  }
}

struct ClipCase {
  const char* name;
  const char* encode;     // from raw video to the file's bytes
  const char* container;  // the demuxer's input media type
  const char* codec;      // the decoder's input media type
  int width, height, fps;
};

// A clip's container, codec, size and rate, as the test wrote them.
TEST(GstFormatModel, NamesAClipsContainerCodecSizeAndRate) {
  const std::vector<ClipCase> cases = {
      {"clip.avi", "jpegenc ! avimux", "video/x-msvideo", "image/jpeg", 320, 240, 30},
      {"clip.mp4", "x264enc speed-preset=ultrafast ! h264parse ! mp4mux", "video/quicktime", "video/x-h264", 256, 144,
       25},
  };
  const testing::TempDir dir;
  for (const ClipCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Path() + "/" + c.name;
    ASSERT_TRUE(testing::RunPipeline("videotestsrc num-buffers=" + std::to_string(c.fps) +
                                     " ! video/x-raw,format=I420,width=" + std::to_string(c.width) +
                                     ",height=" + std::to_string(c.height) + ",framerate=" + std::to_string(c.fps) +
                                     "/1 ! " + c.encode + " ! filesink location=\"" + path + "\""));
    const std::unique_ptr<GstCaptureDriver> driver = Connected(path);
    ASSERT_TRUE(driver && driver->IsConnected());
    const GstFormatModel model = driver->FormatModel();
    const std::string text = model.Text();
    EXPECT_NE(model.Value(kStreamSection, "Container").find(c.container), std::string::npos) << text;
    EXPECT_NE(model.Value(kStreamSection, "Codec").find(c.codec), std::string::npos) << text;
    EXPECT_EQ(model.Value(kStreamSection, "Coded size"), SizeText(c.width, c.height)) << text;
    EXPECT_TRUE(StartsWith(model.Value(kNegotiatedSection, "Frame rate"), std::to_string(c.fps) + " fps")) << text;
    EXPECT_EQ(model.Value(kNegotiatedSection, "Size"), SizeText(c.width, c.height)) << text;
    EXPECT_EQ(model.Value(kDeliveredSection, "Format"), "BGRx") << text;
    EXPECT_EQ(model.Value(kDeliveredSection, "Size"), SizeText(c.width, c.height)) << text;
    EXPECT_EQ(model.Value(kSourceSection, "Kind"), "video file (plays in a loop)");

    // The source: its path, looping, nothing to change.
    const GstSourceModel source = driver->SourceModel();
    EXPECT_FALSE(source.editable);
    ASSERT_FALSE(source.facts.empty());
    EXPECT_EQ(source.facts[0].label, "File");
    EXPECT_EQ(source.facts[0].value, path);
  }
}

// The Source dialog's transport and latency, put in effect by connecting again: rtspsrc gets
// them (the receiver's figures say which transport it made and its jitter buffer's latency),
// and the driver hands them on to be kept.
TEST(GstSourceModel, ChangedTransportAndLatencyReachRtspsrc) {
  RtspTestServer server;
  server.AddStream("/cam", testing::ServedPicture(15, "green") + " ! jpegenc quality=90 ! rtpjpegpay name=pay0 pt=26");
  ASSERT_TRUE(server.Start());
  const std::unique_ptr<GstCaptureDriver> driver = Connected(server.Url("/cam"));
  ASSERT_TRUE(driver && driver->IsConnected());
  const GstSourceModel first = driver->SourceModel();
  EXPECT_TRUE(first.editable);
  EXPECT_EQ(first.transport, Transport::kAutomatic);
  EXPECT_EQ(first.latencyMs, kDefaultLatencyMs);
  std::vector<std::pair<Transport, int>> kept;
  driver->OnOptionsChanged([&](Transport t, int ms) { kept.emplace_back(t, ms); });
  struct Case {
    Transport transport;
    int latencyMs;
    const char* shown;
  };
  for (const Case c : {Case{Transport::kTcp, 350, "TCP"}, Case{Transport::kUdp, 120, "UDP"}}) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(driver->ChangeNetworkOptions(c.transport, c.latencyMs), "");
    ASSERT_TRUE(driver->IsConnected());
    ASSERT_TRUE(GrabWithin(*driver, 5000));
    statistics::DeviceStatistics stats;
    WaitUntil(
        [&] {
          driver->Grab([](const BYTE*, DWORD) {});
          return driver->Statistics(&stats) && stats.network && !stats.network->transport.empty() &&
                 stats.network->bufferLatencyMs == c.latencyMs;
        },
        5000);
    ASSERT_TRUE(stats.network);
    EXPECT_EQ(stats.network->transport, c.shown);
    EXPECT_EQ(stats.network->bufferLatencyMs, c.latencyMs);
    const GstSourceModel now = driver->SourceModel();
    EXPECT_EQ(now.transport, c.transport);
    EXPECT_EQ(now.latencyMs, c.latencyMs);
  }
  const std::vector<std::pair<Transport, int>> expected = {{Transport::kTcp, 350}, {Transport::kUdp, 120}};
  EXPECT_EQ(kept, expected);

  // A server that is gone: the change is refused with the reason, nothing is kept, and the
  // driver goes on with what it had once the server is back.
  server.Stop();
  ::testing::internal::CaptureStderr();
  EXPECT_NE(driver->ChangeNetworkOptions(Transport::kTcp, 500), "");
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(kept.size(), 2u);
  EXPECT_EQ(driver->SourceModel().latencyMs, 120);
}

// The program's driver for a camera added in the Device menu keeps the options its Source
// dialog put in effect in the per-user settings, where the Add Network Camera dialog put
// them; a camera that was not added gets no settings of its own.
TEST(GstSourceModel, AnAddedCamerasNewOptionsAreKeptInItsSettings) {
  const testing::TempDir home;
  setenv("XDG_CONFIG_HOME", home.Path().c_str(), 1);
  App();
  RtspTestServer server;
  server.AddStream("/cam", testing::ServedPicture(15, "red") + " ! jpegenc quality=90 ! rtpjpegpay name=pay0 pt=26");
  server.AddStream("/other", testing::ServedPicture(15, "red") + " ! jpegenc quality=90 ! rtpjpegpay name=pay0 pt=26");
  ASSERT_TRUE(server.Start());
  const std::string url = server.Url("/cam");
  {
    v4l2::QSettingsStore settings;
    SaveNetworkCamera(settings, {url, Transport::kAutomatic, 200});
  }
  const drivers::DeviceBackend backend = drivers::ProgramBackend();
  for (const std::string& device : {url, server.Url("/other")}) {
    SCOPED_TRACE(device);
    const std::unique_ptr<platform::capture::CaptureDriver> driver = backend.makeDriver(device);
    auto* gst = dynamic_cast<GstCaptureDriver*>(driver.get());
    ASSERT_NE(gst, nullptr);
    ASSERT_TRUE(gst->Connect()) << gst->LastError();
    EXPECT_EQ(gst->ChangeNetworkOptions(Transport::kTcp, 350), "");
    gst->Disconnect();
  }
  const v4l2::QSettingsStore settings;
  const std::vector<NetworkCamera> cameras = LoadNetworkCameras(settings);
  ASSERT_EQ(cameras.size(), 1u);
  EXPECT_EQ(cameras[0].url, url);
  EXPECT_EQ(cameras[0].transport, Transport::kTcp);
  EXPECT_EQ(cameras[0].latencyMs, 350);
}

// The source dialog over a model: OK with changed values hands them on and ends accepted; OK
// with none changed ends without asking; a refusal is said and the dialog stays.
TEST(GstSourceDialog, HandsOnChangedValuesAndSaysARefusal) {
  App();
  GstSourceModel model;
  model.kind = SourceKind::kNetwork;
  model.title = "rtsp://viewer:***@camera/stream";
  model.facts = {{"URL", model.title}};
  model.editable = true;
  model.transport = Transport::kAutomatic;
  model.latencyMs = 200;
  std::vector<std::pair<Transport, int>> offered;
  std::string answer;
  const auto accept = [&](Transport t, int ms) {
    offered.emplace_back(t, ms);
    return answer;
  };
  {
    GstSourceDialog dialog(nullptr, model, accept);
    ASSERT_NE(dialog.TransportBox(), nullptr);
    EXPECT_EQ(dialog.TransportBox()->currentText(), "automatic");
    EXPECT_EQ(dialog.LatencyBox()->value(), 200);
    dialog.TryAccept();
    EXPECT_TRUE(offered.empty()) << "nothing changed, nothing to connect again for";
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
  }
  {
    GstSourceDialog dialog(nullptr, model, accept);
    dialog.TransportBox()->setCurrentIndex(dialog.TransportBox()->findText("TCP"));
    dialog.LatencyBox()->setValue(350);
    answer = "Cannot connect with these settings: refused.";
    dialog.TryAccept();
    EXPECT_EQ(dialog.StatusLabel()->text().toStdString(), answer);
    answer.clear();
    dialog.TryAccept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const std::vector<std::pair<Transport, int>> expected = {{Transport::kTcp, 350}, {Transport::kTcp, 350}};
    EXPECT_EQ(offered, expected);
  }
  // Nothing to change: no boxes, OK only.
  GstSourceModel file;
  file.facts = {{"File", "/tmp/clip.avi"}};
  GstSourceDialog dialog(nullptr, file, accept);
  EXPECT_EQ(dialog.TransportBox(), nullptr);
  EXPECT_EQ(dialog.LatencyBox(), nullptr);
  EXPECT_NE(dialog.Buttons()->button(QDialogButtonBox::Ok), nullptr);
  EXPECT_EQ(dialog.Buttons()->button(QDialogButtonBox::Cancel), nullptr);
}

// OK on the program's Source dialog connects again on a thread of its own: the windows' timers
// go on ticking (grabbing meanwhile) through a connect that takes the 2 s of its jitter
// buffer, the dialog can not be closed while it connects, and what it put in effect is kept in
// the added camera's settings.
TEST(GstSourceDialog, ConnectsAgainOnAThreadOfItsOwnAndKeepsWhatItPutInEffect) {
  const testing::TempDir home;
  setenv("XDG_CONFIG_HOME", home.Path().c_str(), 1);
  App();
  RtspTestServer server;
  server.AddStream("/cam", testing::ServedPicture(15, "red") + " ! jpegenc quality=90 ! rtpjpegpay name=pay0 pt=26");
  ASSERT_TRUE(server.Start());
  const std::string url = server.Url("/cam");
  {
    v4l2::QSettingsStore settings;
    SaveNetworkCamera(settings, {url, Transport::kAutomatic, 200});
  }
  constexpr int kSlowLatencyMs = 2000;  // the first frame comes no sooner after connecting
  const drivers::DeviceBackend backend = drivers::ProgramBackend();
  const std::unique_ptr<platform::capture::CaptureDriver> driver = backend.makeDriver(url);
  auto* gst = dynamic_cast<GstCaptureDriver*>(driver.get());
  ASSERT_NE(gst, nullptr);
  ASSERT_TRUE(gst->Connect()) << gst->LastError();

  QElapsedTimer clock;
  clock.start();
  qint64 lastTick = clock.elapsed();
  qint64 longestGap = 0;
  QTimer ticks;
  QObject::connect(&ticks, &QTimer::timeout, [&] {
    longestGap = std::max(longestGap, clock.elapsed() - lastTick);
    lastTick = clock.elapsed();
    gst->Grab([](const BYTE*, DWORD) {});
  });
  bool connectingWhenClosed = false;
  bool stayedOpen = false;
  qint64 connectMs = 0;
  QTimer::singleShot(50, [&] {
    auto* dialog = dynamic_cast<GstSourceDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->TransportBox()->setCurrentIndex(dialog->TransportBox()->findText("TCP"));
    dialog->LatencyBox()->setValue(kSlowLatencyMs);
    QTimer::singleShot(300, [&, dialog] {
      connectingWhenClosed = dialog->Connecting();
      dialog->reject();
      stayedOpen = dialog->isVisible();
    });
    lastTick = clock.elapsed();
    longestGap = 0;
    ticks.start(20);
    const qint64 start = clock.elapsed();
    dialog->TryAccept();
    connectMs = clock.elapsed() - start;
    ticks.stop();
  });
  EXPECT_EQ(gst->ShowSourceDialog(nullptr), TRUE);
  EXPECT_GE(connectMs, kSlowLatencyMs / 2) << "the connect came too soon to show the wait";
  EXPECT_LT(longestGap, kSlowLatencyMs / 2) << "the timers stopped while it connected (" << connectMs << " ms)";
  EXPECT_TRUE(connectingWhenClosed);
  EXPECT_TRUE(stayedOpen) << "closed while connecting";
  EXPECT_EQ(gst->SourceModel().latencyMs, kSlowLatencyMs);
  gst->Disconnect();
  const v4l2::QSettingsStore settings;
  const std::vector<NetworkCamera> cameras = LoadNetworkCameras(settings);
  ASSERT_EQ(cameras.size(), 1u);
  EXPECT_EQ(cameras[0].transport, Transport::kTcp);
  EXPECT_EQ(cameras[0].latencyMs, kSlowLatencyMs);
}

// A PipeWire node's controls in the source dialog: one widget each, holding the value now
// within the control's range; OK hands on only the controls changed, with their new values,
// and a refusal is said with the dialog staying open.
TEST(GstSourceDialog, ShowsANodesControlsAndHandsOnTheChangedOnes) {
  App();
  GstSourceModel model;
  model.kind = SourceKind::kPipeWire;
  model.title = "PipeWire node 42";
  const auto make = [](uint32_t id, const char* name, NodeControl::Type type, double byDefault, double now) {
    NodeControl control;
    control.id = id;
    control.name = name;
    control.type = type;
    control.defaultValue = byDefault;
    control.value = now;
    return control;
  };
  const NodeControl live = make(1, "Live", NodeControl::Type::kBool, 1, 1);
  NodeControl pattern = make(2, "Pattern", NodeControl::Type::kEnum, 0, 1);
  pattern.choices = {{0, "Bars"}, {1, "Snow"}, {7, "Ball"}};
  NodeControl gain = make(3, "Gain", NodeControl::Type::kInt, 10, 20);
  gain.min = -4;
  gain.max = 60;
  gain.step = 2;
  NodeControl gamma = make(4, "Gamma", NodeControl::Type::kFloat, 1, 1.25);
  gamma.min = 0.5;
  gamma.max = 2.5;
  model.controls = {live, pattern, gain, gamma};
  EXPECT_EQ(ControlRangeText(gain), "-4 to 60, step 2, default 10");
  EXPECT_EQ(ControlRangeText(gamma), "0.5 to 2.5, default 1");
  EXPECT_EQ(ControlRangeText(live), "default on");
  EXPECT_EQ(ControlRangeText(pattern), "3 choices, default Bars");
  std::vector<std::vector<std::pair<uint32_t, double>>> offered;
  std::string answer;
  // Setting waits for the daemon's answer: it runs off this (the user-interface) thread, whose
  // timers go on ticking meanwhile.
  std::vector<std::thread::id> setOn;
  std::atomic<int> ticks{0};
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(20);
  const auto setControls = [&](const std::vector<ControlValue>& values) {
    setOn.push_back(std::this_thread::get_id());
    offered.emplace_back();
    for (const ControlValue& v : values) offered.back().emplace_back(v.control.id, v.value);
    const int before = ticks;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (ticks == before) return std::string("the timers stopped while the values were set");
    return answer;
  };
  GstSourceDialog dialog(nullptr, model, {}, setControls);
  EXPECT_EQ(dialog.TransportBox(), nullptr);
  ASSERT_NE(dialog.Buttons()->button(QDialogButtonBox::Cancel), nullptr);
  auto* liveBox = qobject_cast<QCheckBox*>(dialog.ControlWidget(0));
  auto* patternBox = qobject_cast<QComboBox*>(dialog.ControlWidget(1));
  auto* gainBox = qobject_cast<QSpinBox*>(dialog.ControlWidget(2));
  auto* gammaBox = qobject_cast<QDoubleSpinBox*>(dialog.ControlWidget(3));
  ASSERT_TRUE(liveBox && patternBox && gainBox && gammaBox);
  EXPECT_TRUE(liveBox->isChecked());
  EXPECT_EQ(patternBox->currentText(), "Snow");
  EXPECT_EQ(patternBox->count(), 3);
  EXPECT_EQ(gainBox->value(), 20);
  EXPECT_EQ(gainBox->minimum(), -4);
  EXPECT_EQ(gainBox->maximum(), 60);
  EXPECT_EQ(gainBox->singleStep(), 2);
  EXPECT_DOUBLE_EQ(gammaBox->value(), 1.25);
  EXPECT_DOUBLE_EQ(gammaBox->minimum(), 0.5);
  EXPECT_DOUBLE_EQ(gammaBox->maximum(), 2.5);
  dialog.TryAccept();
  EXPECT_TRUE(offered.empty()) << "nothing changed, nothing to set";
  patternBox->setCurrentIndex(patternBox->findText("Ball"));
  gainBox->setValue(100);  // beyond the range: the box keeps it in
  answer = "The node did not take the values: refused.";
  dialog.TryAccept();
  EXPECT_EQ(dialog.StatusLabel()->text().toStdString(), answer);
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  answer.clear();
  dialog.TryAccept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  const std::vector<std::pair<uint32_t, double>> changed = {{2, 7}, {3, 60}};
  EXPECT_EQ(offered, (std::vector<std::vector<std::pair<uint32_t, double>>>{changed, changed}));
  for (const std::thread::id on : setOn) EXPECT_NE(on, std::this_thread::get_id());
}

// Closes the modal dialog that is up, once it is.
void CloseWhenUp(bool* seen, QString* text) {
  QTimer::singleShot(50, [seen, text] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) {
      CloseWhenUp(seen, text);
      return;
    }
    *seen = true;
    if (auto* view = modal->findChild<QPlainTextEdit*>()) *text = view->toPlainText();
    modal->close();
  });
}

// The program's presenter opens each dialog modally over a driver on a clip and returns when
// it is closed; the format dialog changes nothing, so it says so.
TEST(GstDialogs, OpenModallyAndCloseOnTheOffscreenPlatform) {
  App();
  const testing::TempDir dir;
  const std::string path = dir.Path() + "/clip.avi";
  ASSERT_TRUE(testing::RunPipeline(
      "videotestsrc num-buffers=10 ! video/x-raw,width=160,height=120,framerate=10/1 ! jpegenc ! avimux ! "
      "filesink location=\"" +
      path + "\""));
  std::string error;
  std::optional<MediaSource> source = ParseMediaSource(path, &error);
  ASSERT_TRUE(source) << error;
  GstCaptureDriver driver(*source, GstTiming{}, std::make_shared<QtGstDialogPresenter>());
  ASSERT_TRUE(driver.Connect()) << driver.LastError();
  bool seen = false;
  QString text;
  CloseWhenUp(&seen, &text);
  EXPECT_EQ(driver.ShowFormatDialog(nullptr), FALSE);
  EXPECT_TRUE(seen);
  EXPECT_NE(text.indexOf(QStringLiteral("BGRx")), -1) << text.toStdString();
  EXPECT_NE(text.indexOf(QStringLiteral("160 x 120")), -1) << text.toStdString();
  seen = false;
  CloseWhenUp(&seen, &text);
  EXPECT_EQ(driver.ShowSourceDialog(nullptr), FALSE);
  EXPECT_TRUE(seen);
  // Without a presenter there are no dialogs.
  GstCaptureDriver plain(*source);
  EXPECT_EQ(plain.ShowFormatDialog(nullptr), FALSE);
  driver.Disconnect();
}

}  // namespace
}  // namespace cameras::gstreamer
