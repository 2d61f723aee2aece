// The V4L2 driver against the kernel's virtual camera, vivid: streaming, conversion,
// the dialogs' models, settings, every fault vivid can inject and a real unplug.
// Run inside the vivid VM by scripts/test-vivid; elsewhere every test is skipped.
#include "cameras/drivers/device_info.h"
#include "cameras/statistics/statistics_model.h"
#include "cameras/v4l2/device_list.h"
#include "cameras/v4l2/format_model.h"
#include "cameras/v4l2/pixel_format.h"
#include "cameras/v4l2/plane_gather.h"
#include "cameras/v4l2/source_model.h"
#include "cameras/v4l2/v4l2_capture_driver.h"
#include "tests/cameras/v4l2/test_pictures.h"
#include "tests/cameras/v4l2/vivid/vivid_device.h"
#include "tests/support/json_read_back.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>
#include <linux/videodev2.h>
#include <unistd.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <thread>

namespace cameras::v4l2 {
namespace {

// The capture devices' nodes, from the program's one device list.
std::vector<std::string> CaptureNodes() {
  std::vector<std::string> nodes;
  for (const cameras::drivers::CaptureDeviceInfo& d : cameras::drivers::ListCaptureDeviceInfo())
    nodes.push_back(d.path);
  return nodes;
}

using tavrel_test::VividDevice;
using Clock = std::chrono::steady_clock;

// The user's part in the dialogs, scripted: `format` and `source` run while the dialog is
// "open" and return whether the user pressed OK.
class ScriptedPresenter final : public DialogPresenter {
 public:
  std::function<bool(FormatModel&, const FormatAccept&)> format;
  std::function<bool(SourceModel&, const SourceAccept&)> source;
  int unavailable = 0;

  bool RunFormatDialog(QWidget*, FormatModel& model, const FormatAccept& accept) override {
    return format ? format(model, accept) : false;
  }
  bool RunSourceDialog(QWidget*, SourceModel& model, const SourceAccept& accept) override {
    return source ? source(model, accept) : false;
  }
  void ShowUnavailable(QWidget*, const std::string&) override { ++unavailable; }
};

// Keeps the last frame handed over, as the capture window's buffer does.
struct Sink {
  std::vector<BYTE> frame;
  int calls = 0;
  platform::capture::FrameSink Fn() {
    return [this](const BYTE* pixels, DWORD bytes) {
      frame.assign(pixels, pixels + bytes);
      ++calls;
    };
  }
};

// The program itself, for its --measure runs: scripts/test-vivid copies it into the VM and
// names it in TAVRELTEST_PROGRAM.
class Program {
 public:
  static std::string Path() {
    const char* path = std::getenv("TAVRELTEST_PROGRAM");
    return path ? path : "";
  }
  // Starts the program with `args`, its output going to files of its own.
  bool Start(const std::vector<std::string>& args) {
    std::vector<std::string> all{Path()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, kOut, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, kErr, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int r = posix_spawn(&m_pid, all[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return r == 0;
  }
  // Waits for it to end; its exit status, or -1.
  int Wait() {
    int status = 0;
    if (waitpid(m_pid, &status, 0) != m_pid) return -1;
    out = Read(kOut);
    err = Read(kErr);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int Run(const std::vector<std::string>& args) { return Start(args) ? Wait() : -1; }
  void Signal(int signal) const { kill(m_pid, signal); }

  std::string out, err;

 private:
  static constexpr const char* kOut = "/tmp/tavreltest-measure.out";
  static constexpr const char* kErr = "/tmp/tavreltest-measure.err";
  static std::string Read(const char* path) {
    std::string text;
    if (std::FILE* f = std::fopen(path, "rb")) {
      char buffer[4096];
      for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
      std::fclose(f);
    }
    return text;
  }
  pid_t m_pid = -1;
};

using json_test::ReportNumber;

int Occurrences(const std::string& text, const std::string& needle) {
  int n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

int CountLines(const std::string& text, const std::string& needle) {
  int n = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) n += line.find(needle) != std::string::npos;
  return n;
}

class Vivid : public ::testing::Test {
 protected:
  void SetUp() override {
    m_vivid = std::make_unique<VividDevice>();
    if (m_vivid->Path().empty()) GTEST_SKIP() << "no vivid capture device (run through vivid-run)";
    // A still picture without on-screen text: frames of one pattern look alike.
    m_vivid->Set("osd_text_mode", m_vivid->MenuIndex("osd_text_mode", "None"));
    m_vivid->Set("test_pattern", 0);
    m_vivid->Set("percentage_of_dropped_buffers", 0);
  }

  std::unique_ptr<V4l2CaptureDriver> MakeDriver(const std::string& path = {}) {
    return std::make_unique<V4l2CaptureDriver>(path.empty() ? m_vivid->Path() : path, m_store, m_presenter);
  }

  // Connects and streams `choice`, reading the format as the capture window does.
  std::unique_ptr<V4l2CaptureDriver> Streaming(const FormatChoice& choice) {
    auto driver = MakeDriver();
    EXPECT_TRUE(driver->Connect());
    FormatChoice c = choice;
    EXPECT_EQ(driver->ApplyFormat(&c), "") << Describe(choice);
    driver->Format();
    return driver;
  }

  // Grabs until a frame arrives or `seconds` pass (grabs that find no frame are normal
  // at low rates and while recovering).
  static bool GrabWithin(V4l2CaptureDriver& driver, Sink& sink, double seconds = 5) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    do {
      if (driver.Grab(sink.Fn())) return true;
    } while (Clock::now() < end);
    return false;
  }

  static FormatChoice Small(std::uint32_t fourcc = V4L2_PIX_FMT_YUYV, int bits = 24) {
    return {fourcc, 320, 180, {1, 60}, bits};
  }

  std::unique_ptr<VividDevice> m_vivid;
  std::shared_ptr<MemorySettingsStore> m_store = std::make_shared<MemorySettingsStore>();
  std::shared_ptr<ScriptedPresenter> m_presenter = std::make_shared<ScriptedPresenter>();
};

bool IsGrey(std::uint32_t fourcc) {
  switch (fourcc) {
    case V4L2_PIX_FMT_GREY:
    case V4L2_PIX_FMT_Y4:
    case V4L2_PIX_FMT_Y6:
    case V4L2_PIX_FMT_Y10:
    case V4L2_PIX_FMT_Y12:
    case V4L2_PIX_FMT_Y14:
    case V4L2_PIX_FMT_Y16:
    case V4L2_PIX_FMT_Y16_BE:
    case V4L2_PIX_FMT_Y10BPACK:
      return true;
    default:
      return false;
  }
}

bool IsBayer(std::uint32_t fourcc) {
  static const std::uint32_t kBayer[] = {
      V4L2_PIX_FMT_SBGGR8,  V4L2_PIX_FMT_SGBRG8,  V4L2_PIX_FMT_SGRBG8,  V4L2_PIX_FMT_SRGGB8,
      V4L2_PIX_FMT_SBGGR10, V4L2_PIX_FMT_SGBRG10, V4L2_PIX_FMT_SGRBG10, V4L2_PIX_FMT_SRGGB10,
      V4L2_PIX_FMT_SBGGR12, V4L2_PIX_FMT_SGBRG12, V4L2_PIX_FMT_SGRBG12, V4L2_PIX_FMT_SRGGB12,
      V4L2_PIX_FMT_SBGGR16, V4L2_PIX_FMT_SGBRG16, V4L2_PIX_FMT_SGRBG16, V4L2_PIX_FMT_SRGGB16};
  return std::find(std::begin(kBayer), std::end(kBayer), fourcc) != std::end(kBayer);
}

// A pixel of a bottom-up B G R DIB of `width` (already cropped) x `height`, (0,0) top left.
tavrel_test::Rgb DibPixel(const std::vector<BYTE>& dib, std::uint32_t width, std::uint32_t height, std::uint32_t x,
                          std::uint32_t y) {
  const std::size_t pitch = static_cast<std::size_t>(width) * 3;
  const BYTE* px = &dib[(height - 1 - y) * pitch + x * 3];
  return {px[2], px[1], px[0]};
}

std::string Text(tavrel_test::Rgb c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

// The index of the model's fastest frame rate for the chosen size.
int FastestRate(const FormatModel& model) {
  int fastest = 0;
  for (int r = 0; r < static_cast<int>(model.Rates().size()); ++r) {
    if (model.Rates()[static_cast<std::size_t>(r)].interval.Fps() >
        model.Rates()[static_cast<std::size_t>(fastest)].interval.Fps()) {
      fastest = r;
    }
  }
  return fastest;
}

int Distance(tavrel_test::Rgb a, tavrel_test::Rgb b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

TEST_F(Vivid, CaptureNodesAreListedInOrderWithoutOutputAndMetadataNodes) {
  const std::vector<std::string> nodes = CaptureNodes();
  ASSERT_FALSE(nodes.empty());
  EXPECT_EQ(nodes.front(), m_vivid->Path());
  // Two vivid instances (scripts/test-vivid): each has a capture node, an output node and
  // two metadata nodes; the first is single-planar, the second multi-planar only.
  // The node numbers are video0 .. 7 after boot and others once the first instance has been
  // unplugged and replugged (a program run earlier in the same boot does that).
  ASSERT_EQ(nodes.size(), 2u) << nodes.front();
  int others = 0;
  for (int n = 0; n < 24; ++n) {
    const std::string node = "/dev/video" + std::to_string(n);
    if (node == nodes[0] || node == nodes[1] || access(node.c_str(), F_OK) != 0) continue;
    ++others;
    EXPECT_FALSE(Device::Probe(node, nullptr)) << node;
  }
  EXPECT_EQ(others, 6) << "an output and two metadata nodes per instance";
  Device single, multi;
  ASSERT_TRUE(single.Open(nodes[0]));
  ASSERT_TRUE(multi.Open(nodes[1]));
  EXPECT_FALSE(single.IsMultiPlanar());
  EXPECT_TRUE(multi.IsMultiPlanar());
  EXPECT_EQ(VividDevice(/*multiPlanar=*/true).Path(), nodes[1]);
}

// Grabs `count` times while the device is away. A grab made before the streaming thread has
// seen the device go may still hand out a frame that had completed before; once a grab has
// failed, none delivers. Returns the frames delivered.
int GrabWhileAway(V4l2CaptureDriver& driver, Sink& sink, int count) {
  int delivered = 0;
  bool failed = false;
  for (int i = 0; i < count; ++i) {
    const bool got = driver.Grab(sink.Fn());
    if (got) {
      EXPECT_FALSE(failed) << "a frame after the device was found gone (grab " << i << ")";
      ++delivered;
    }
    failed = failed || !got;
  }
  EXPECT_TRUE(failed);
  EXPECT_LE(delivered, 1);
  return delivered;
}

// tavreltest --list-devices: one line per capture node in node order, with the card name its
// driver answers and the by-id path ("-" without udev); a node another program holds gets a
// fourth field, "busy".
TEST_F(Vivid, ListDevicesPrintsEachCameraAndWhyABusyOneCanNotBeUsed) {
  ASSERT_FALSE(Program::Path().empty()) << "TAVRELTEST_PROGRAM is not set (scripts/test-vivid sets it)";
  const std::vector<std::string> nodes = CaptureNodes();
  ASSERT_EQ(nodes.size(), 2u);
  auto lines = [] {
    Program list;
    EXPECT_EQ(list.Run({"--list-devices"}), 0) << list.err;
    std::vector<std::vector<std::string>> out;
    std::istringstream text(list.out);
    for (std::string line; std::getline(text, line);) {
      std::vector<std::string> fields;
      std::istringstream row(line);
      for (std::string field; std::getline(row, field, '\t');) fields.push_back(field);
      out.push_back(fields);
    }
    return out;
  };
  std::vector<std::string> expected[2];
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const int fd = open(nodes[i].c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    v4l2_capability cap{};
    const int queried = Ioctl(fd, VIDIOC_QUERYCAP, &cap);
    close(fd);
    ASSERT_EQ(queried, 0);
    const std::string byId = ByIdNameOf(nodes[i]);
    expected[i] = {nodes[i], reinterpret_cast<const char*>(cap.card), byId.empty() ? "-" : "/dev/v4l/by-id/" + byId};
  }
  EXPECT_EQ(lines(), (std::vector<std::vector<std::string>>{expected[0], expected[1]}));

  // "Another program": a descriptor of the test's own that owns the first camera's buffers.
  const int other = open(nodes[0].c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(other, 0);
  v4l2_requestbuffers req{};
  req.count = 2;
  req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  req.memory = V4L2_MEMORY_MMAP;
  ASSERT_EQ(Ioctl(other, VIDIOC_REQBUFS, &req), 0);
  std::vector<std::string> busy = expected[0];
  busy.push_back("busy");
  EXPECT_EQ(lines(), (std::vector<std::vector<std::string>>{busy, expected[1]}));
  req.count = 0;
  Ioctl(other, VIDIOC_REQBUFS, &req);
  close(other);
}

// --list-devices --json and --measure --json name each camera as its driver does (the kernel's
// VIDIOC_QUERYCAP answer, read here), and spell the measured pixel format as V4L2 does: the
// format's code and the description VIDIOC_ENUM_FMT gives it.
TEST_F(Vivid, JsonNamesEachCameraAndItsFormatAsTheDriverDoes) {
  ASSERT_FALSE(Program::Path().empty()) << "TAVRELTEST_PROGRAM is not set (scripts/test-vivid sets it)";
  const std::vector<std::string> nodes = CaptureNodes();
  ASSERT_EQ(nodes.size(), 2u);
  const auto parse = json_test::ParseObject;
  Program list;
  ASSERT_EQ(list.Run({"--list-devices", "--json"}), 0) << list.err;
  const QJsonObject listed = parse(list.out);
  EXPECT_EQ(listed["schema"].toInt(), 1) << list.out;
  const QJsonArray devices = listed["devices"].toArray();
  ASSERT_EQ(devices.size(), 2) << list.out;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const int fd = open(nodes[i].c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    v4l2_capability cap{};
    ASSERT_EQ(Ioctl(fd, VIDIOC_QUERYCAP, &cap), 0);
    close(fd);
    const QJsonObject d = devices[static_cast<int>(i)].toObject();
    const std::string card = reinterpret_cast<const char*>(cap.card);
    EXPECT_EQ(d["path"].toString().toStdString(), nodes[i]) << list.out;
    EXPECT_EQ(d["card"].toString().toStdString(), card) << list.out;
    EXPECT_EQ(d["driver"].toString().toStdString(), reinterpret_cast<const char*>(cap.driver)) << list.out;
    EXPECT_EQ(d["bus"].toString().toStdString(), reinterpret_cast<const char*>(cap.bus_info)) << list.out;
    EXPECT_EQ(d["name"].toString().toStdString(), card + " (" + nodes[i] + ")") << list.out;
    EXPECT_TRUE(d["serial"].isNull()) << "vivid is no USB device: " << list.out;
    EXPECT_TRUE(d["usable"].toBool()) << list.out;
  }

  // The format the device is set to, and its description, from the device itself.
  const int fd = open(m_vivid->Path().c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  v4l2_format current{};
  current.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (Ioctl(fd, VIDIOC_G_FMT, &current) != 0) {
    current.type = V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE;
    ASSERT_EQ(Ioctl(fd, VIDIOC_G_FMT, &current), 0);
  }
  const std::uint32_t fourcc =
      current.type == V4L2_BUF_TYPE_VIDEO_CAPTURE ? current.fmt.pix.pixelformat : current.fmt.pix_mp.pixelformat;
  std::string description;
  for (__u32 index = 0;; ++index) {
    v4l2_fmtdesc desc{};
    desc.index = index;
    desc.type = current.type;
    if (Ioctl(fd, VIDIOC_ENUM_FMT, &desc) != 0) break;
    if (desc.pixelformat == fourcc) description = reinterpret_cast<const char*>(desc.description);
  }
  close(fd);
  ASSERT_FALSE(description.empty());
  Program run;
  ASSERT_EQ(run.Run({"--measure", "1", "--device", m_vivid->Path(), "--json"}), 0) << run.err;
  const QJsonObject report = parse(run.out);
  EXPECT_EQ(report["schema"].toInt(), 1) << run.out;
  EXPECT_EQ(report["device"]["driver"].toString().toStdString(), "vivid") << run.out;
  const QJsonObject pixel = report["formats"][0]["pixel_format"].toObject();
  const char code[5] = {static_cast<char>(fourcc & 0xFF), static_cast<char>((fourcc >> 8) & 0xFF),
                        static_cast<char>((fourcc >> 16) & 0xFF), static_cast<char>((fourcc >> 24) & 0xFF), 0};
  EXPECT_EQ(pixel["fourcc"].toString().toStdString(), code) << run.out;
  EXPECT_EQ(pixel["description"].toString().toStdString(), description) << run.out;
}

TEST_F(Vivid, MissingAndBusyDevicesFailTheConnectCleanly) {
  auto missing = MakeDriver("/dev/video77");
  EXPECT_FALSE(missing->Connect());
  EXPECT_FALSE(missing->IsConnected());
  EXPECT_TRUE(missing->Format().empty());
  Sink sink;
  EXPECT_FALSE(missing->Grab(sink.Fn()));

  // Another program streams from the camera: the queue is owned by its descriptor.
  v4l2_requestbuffers req{};
  req.count = 2;
  req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  req.memory = V4L2_MEMORY_MMAP;
  ASSERT_EQ(Ioctl(m_vivid->Fd(), VIDIOC_REQBUFS, &req), 0);
  auto busy = MakeDriver();
  EXPECT_FALSE(busy->Connect());
  EXPECT_FALSE(busy->Grab(sink.Fn()));
  EXPECT_EQ(sink.calls, 0);
  m_vivid->Open();  // closing the other descriptor frees the camera
  EXPECT_TRUE(busy->Connect());
}

// The frames delivered are libyuv's own conversion of the very buffer the device filled,
// bottom-up, for YUYV and RGB24 at both depths.
TEST_F(Vivid, StreamedFramesMatchLibyuvConversionOfTheSameBuffer) {
  for (const std::uint32_t fourcc : {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_RGB24}) {
    for (const int bits : {24, 32}) {
      SCOPED_TRACE(FourccToString(fourcc) + " " + std::to_string(bits));
      m_vivid->Set("horizontal_movement", 0);  // a moving picture: each frame differs
      auto driver = Streaming({fourcc, 640, 360, {1, 30}, bits});
      std::vector<std::uint8_t> raw;
      v4l2_pix_format pix{};
      driver->SetRawTap([&](const std::uint8_t* data, std::size_t bytes, const v4l2_pix_format& p) {
        raw.assign(data, data + bytes);
        pix = p;
      });
      Sink sink;
      ASSERT_TRUE(GrabWithin(*driver, sink));

      const std::vector<BYTE> format = driver->Format();
      ASSERT_EQ(format.size(), sizeof(BITMAPINFOHEADER));
      BITMAPINFOHEADER h{};
      std::memcpy(&h, format.data(), sizeof h);
      EXPECT_EQ(h.biWidth, 640);
      EXPECT_EQ(h.biHeight, 360);
      EXPECT_EQ(h.biBitCount, bits);
      EXPECT_EQ(h.biCompression, BI_RGB);
      ASSERT_EQ(sink.frame.size(), static_cast<std::size_t>(640) * 360 * bits / 8);
      ASSERT_EQ(pix.pixelformat, fourcc);

      // Reference: whole-frame libyuv calls to top-down B G R X, then rows flipped.
      const int w = 640, hgt = 360;
      std::vector<std::uint8_t> argb(static_cast<std::size_t>(w) * hgt * 4);
      if (fourcc == V4L2_PIX_FMT_YUYV) {
        libyuv::YUY2ToARGB(raw.data(), static_cast<int>(pix.bytesperline), argb.data(), w * 4, w, hgt);
      } else {
        libyuv::RAWToARGB(raw.data(), static_cast<int>(pix.bytesperline), argb.data(), w * 4, w, hgt);
      }
      const int bpp = bits / 8;
      std::vector<std::uint8_t> topDown(static_cast<std::size_t>(w) * hgt * bpp);
      if (bits == 24) {
        libyuv::ARGBToRGB24(argb.data(), w * 4, topDown.data(), w * 3, w, hgt);
      } else {
        topDown = argb;
      }
      std::vector<std::uint8_t> expected(topDown.size());
      const std::size_t pitch = static_cast<std::size_t>(w) * bpp;
      for (int y = 0; y < hgt; ++y) {
        std::memcpy(&expected[(hgt - 1 - y) * pitch], &topDown[y * pitch], pitch);
      }
      EXPECT_TRUE(sink.frame == expected);
    }
  }
  m_vivid->Set("horizontal_movement", 3);
}

// Every format the dialog's model offers streams, at the first size it lists, and a red
// picture arrives red: each format's byte order is right. Every size of YUYV streams too.
TEST_F(Vivid, EveryFormatAndSizeInTheModelStreams) {
  auto driver = Streaming(Small());
  Device probe;
  ASSERT_TRUE(probe.Open(m_vivid->Path()));
  FormatModel model(probe, driver->CurrentChoice());
  ASSERT_GT(model.Formats().size(), 20u);
  m_vivid->Set("test_pattern", m_vivid->MenuIndex("test_pattern", "100% Red"));
  int tested = 0;
  for (int i = 0; i < static_cast<int>(model.Formats().size()); ++i) {
    const auto& item = model.Formats()[static_cast<std::size_t>(i)];
    std::printf("  %s\n", item.label.c_str());  // the list, for the record
    if (!item.supported) {
      EXPECT_FALSE(model.SelectFormat(i)) << item.label;
      continue;
    }
    ASSERT_TRUE(model.SelectFormat(i));
    ASSERT_TRUE(model.SelectSize(0));
    ASSERT_TRUE(model.SelectRate(0));
    FormatChoice c = model.Choice();
    SCOPED_TRACE(Describe(c));
    ASSERT_EQ(driver->ApplyFormat(&c), "");
    driver->Format();
    Sink sink;
    ASSERT_TRUE(GrabWithin(*driver, sink));
    // The middle pixel of a bottom-up B G R DIB.
    const std::size_t pitch = static_cast<std::size_t>(c.width / 4 * 4) * 3;
    const BYTE* px = &sink.frame[(c.height / 2) * pitch + (c.width / 2) * 3];
    if (IsGrey(c.fourcc)) {
      EXPECT_EQ(px[0], px[1]);
      EXPECT_EQ(px[1], px[2]);
    } else {
      EXPECT_GT(px[2], 180) << "red";
      EXPECT_LT(px[1], 60) << "green";
      EXPECT_LT(px[0], 60) << "blue";
    }
    ++tested;
  }
  EXPECT_GE(tested, 45) << "vivid offers about 80 formats, most of them shown";
  m_vivid->Set("test_pattern", 0);

  model.Select(Small());
  ASSERT_EQ(model.Choice().fourcc, V4L2_PIX_FMT_YUYV);
  ASSERT_GE(model.Sizes().size(), 5u);
  for (int s = 0; s < static_cast<int>(model.Sizes().size()); ++s) {
    ASSERT_TRUE(model.SelectSize(s));
    ASSERT_TRUE(model.SelectRate(0));  // each size lists its rates, fastest last in vivid
    ASSERT_TRUE(model.SelectRate(FastestRate(model)));
    FormatChoice c = model.Choice();
    SCOPED_TRACE(Describe(c));
    ASSERT_EQ(driver->ApplyFormat(&c), "");
    const std::vector<BYTE> format = driver->Format();
    BITMAPINFOHEADER h{};
    std::memcpy(&h, format.data(), sizeof h);
    EXPECT_EQ(h.biWidth, static_cast<LONG>(c.width / 4 * 4));
    EXPECT_EQ(h.biHeight, static_cast<LONG>(c.height));
    Sink sink;
    EXPECT_TRUE(GrabWithin(*driver, sink, 10));
    EXPECT_EQ(sink.frame.size(), static_cast<std::size_t>(h.biWidth) * h.biHeight * 3);
  }
}

// vivid's colorimetry controls set the colorspace, Y'CbCr encoding and quantization its
// frames are made with. For BT.709 limited, BT.709 full and BT.601 full range, each of the
// 75% colour bars in YUYV and NV12 holds the Y'CbCr the standard's equations give for the
// bar's R'G'B' (read from an RGB24 frame of the same colorspace, full range), within vivid's
// rounding, and is shown within 2 levels of the R'G'B' the standard's equations give for
// that Y'CbCr. The format dialog shows the encoding.
TEST_F(Vivid, ColourBarsConvertWithTheEncodingTheFormatSays) {
  struct Case {
    const char* name;
    const char* colorspace;
    const char* encoding;
    const char* quantization;
    tavrel_test::YcbcrEquations equations;
    const char* shown;
  };
  const Case kCases[] = {
      {"BT.709 limited", "Rec. 709", "Rec. 709", "Limited Range", tavrel_test::kBt709Limited, "BT.709, limited range"},
      {"BT.709 full", "Rec. 709", "Rec. 709", "Full Range", tavrel_test::kBt709Full, "BT.709, full range"},
      {"BT.601 full", "SMPTE 170M", "ITU-R 601", "Full Range", tavrel_test::kBt601Full, "BT.601, full range"},
  };
  const std::uint32_t w = 640, h = 360;
  m_vivid->Set("test_pattern", m_vivid->MenuIndex("test_pattern", "75% Colorbar"));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const int colorspace = m_vivid->MenuIndex("colorspace", c.colorspace);
    const int encoding = m_vivid->MenuIndex("y_cbcr_encoding", c.encoding);
    const int quantization = m_vivid->MenuIndex("quantization", c.quantization);
    ASSERT_GE(colorspace, 0);
    ASSERT_GE(encoding, 0);
    ASSERT_GE(quantization, 0);
    ASSERT_TRUE(m_vivid->Set("colorspace", colorspace));
    ASSERT_TRUE(m_vivid->Set("y_cbcr_encoding", encoding));

    // The bars' R'G'B', from an RGB frame (full range, so as it is).
    ASSERT_TRUE(m_vivid->Set("quantization", m_vivid->MenuIndex("quantization", "Full Range")));
    std::vector<tavrel_test::Rgb> bars;
    {
      auto driver = Streaming({V4L2_PIX_FMT_RGB24, w, h, {1, 30}, 24});
      Sink sink;
      ASSERT_TRUE(GrabWithin(*driver, sink));
      for (std::uint32_t i = 0; i < 8; ++i) {
        bars.push_back(DibPixel(sink.frame, w, h, w * (2 * i + 1) / 16, h / 2));
      }
    }
    ASSERT_TRUE(m_vivid->Set("quantization", quantization));
    for (const std::uint32_t fourcc : {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_NV12}) {
      SCOPED_TRACE(FourccToString(fourcc));
      auto driver = Streaming({fourcc, w, h, {1, 30}, 24});
      std::vector<std::uint8_t> raw;
      v4l2_pix_format pix{};
      driver->SetRawTap([&](const std::uint8_t* data, std::size_t bytes, const v4l2_pix_format& p) {
        raw.assign(data, data + bytes);
        pix = p;
      });
      Sink sink;
      ASSERT_TRUE(GrabWithin(*driver, sink));
      Device probe;
      ASSERT_TRUE(probe.Open(m_vivid->Path()));
      EXPECT_EQ(FormatModel(probe, driver->CurrentChoice()).EncodingDescription(), c.shown);
      for (std::uint32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE("bar " + std::to_string(i) + " R'G'B' " + Text(bars[i]));
        const std::uint32_t x = w * (2 * i + 1) / 16 / 2 * 2, y = h / 2;
        tavrel_test::Ycbcr got{};
        if (fourcc == V4L2_PIX_FMT_YUYV) {
          const std::uint8_t* p = &raw[y * pix.bytesperline + x * 2];
          got = {p[0], p[1], p[3]};
        } else {
          const std::uint8_t* uv = &raw[pix.bytesperline * h + y / 2 * pix.bytesperline + x];
          got = {raw[y * pix.bytesperline + x], uv[0], uv[1]};
        }
        const tavrel_test::Ycbcr want = tavrel_test::ToYcbcr(bars[i], c.equations);
        EXPECT_LE(std::abs(got.y - want.y), 2) << "Y' " << int(got.y) << " want " << int(want.y);
        EXPECT_LE(std::abs(got.u - want.u), 2) << "Cb " << int(got.u) << " want " << int(want.u);
        EXPECT_LE(std::abs(got.v - want.v), 2) << "Cr " << int(got.v) << " want " << int(want.v);
        // The picture: the R'G'B' the standard's equations give for the bar's Y'CbCr.
        const tavrel_test::Rgb expected = tavrel_test::FromYcbcr(got, c.equations);
        const tavrel_test::Rgb shown = DibPixel(sink.frame, w, h, x, y);
        EXPECT_LE(Distance(shown, expected), 2) << "shown as " << Text(shown) << ", want " << Text(expected);
      }
    }
  }
  m_vivid->Set("colorspace", m_vivid->MenuIndex("colorspace", "sRGB"));
  m_vivid->Set("y_cbcr_encoding", 0);
  m_vivid->Set("quantization", 0);
  m_vivid->Set("test_pattern", 0);
}

// The bars' R'G'B' at the middle of each of vivid's eight 75% colour bars, from an RGB24
// frame (full range, so as it is), with the colorimetry controls as they are.
std::vector<tavrel_test::Rgb> ReadBars(std::function<std::unique_ptr<V4l2CaptureDriver>(const FormatChoice&)> streaming,
                                       std::uint32_t w, std::uint32_t h) {
  std::vector<tavrel_test::Rgb> bars;
  auto driver = streaming({V4L2_PIX_FMT_RGB24, w, h, {1, 30}, 24});
  Sink sink;
  const auto end = Clock::now() + std::chrono::seconds(5);  // a grab never waits for a frame
  while (sink.calls == 0 && Clock::now() < end) driver->Grab(sink.Fn());
  if (sink.calls == 0) return bars;
  for (std::uint32_t i = 0; i < 8; ++i) bars.push_back(DibPixel(sink.frame, w, h, w * (2 * i + 1) / 16 / 2 * 2, h / 2));
  return bars;
}

// The Y'CbCr a frame holds at (x, y), x even, read from V4L2's byte layout of `fourcc`
// (samples of fewer than 8 bits widened); `bits` gets the narrowest sample's width.
tavrel_test::Ycbcr RawYcbcr(std::uint32_t fourcc, const std::vector<std::uint8_t>& raw, const v4l2_pix_format& pix,
                            std::uint32_t x, std::uint32_t y, int* bits) {
  const std::size_t line = pix.bytesperline;
  const std::size_t luma = line * pix.height;
  const std::uint8_t* p = &raw[y * line];
  auto u8 = [](int v) { return static_cast<std::uint8_t>(v); };
  *bits = 8;
  switch (fourcc) {
    case V4L2_PIX_FMT_YVYU:
      return {p[x * 2], p[x * 2 + 3], p[x * 2 + 1]};
    case V4L2_PIX_FMT_VYUY:
      return {p[x * 2 + 1], p[x * 2 + 2], p[x * 2]};
    case V4L2_PIX_FMT_NV16:
    case V4L2_PIX_FMT_NV61: {
      const std::uint8_t* uv = &raw[luma + y * line + x];
      return fourcc == V4L2_PIX_FMT_NV16 ? tavrel_test::Ycbcr{p[x], uv[0], uv[1]}
                                         : tavrel_test::Ycbcr{p[x], uv[1], uv[0]};
    }
    case V4L2_PIX_FMT_NV24:
    case V4L2_PIX_FMT_NV42: {
      const std::uint8_t* uv = &raw[luma + y * 2 * line + 2 * x];
      return fourcc == V4L2_PIX_FMT_NV24 ? tavrel_test::Ycbcr{p[x], uv[0], uv[1]}
                                         : tavrel_test::Ycbcr{p[x], uv[1], uv[0]};
    }
    case V4L2_PIX_FMT_YUV24:
      return {p[3 * x], p[3 * x + 1], p[3 * x + 2]};
    case V4L2_PIX_FMT_YUV32:
    case V4L2_PIX_FMT_AYUV32:
    case V4L2_PIX_FMT_XYUV32:
      return {p[4 * x + 1], p[4 * x + 2], p[4 * x + 3]};
    case V4L2_PIX_FMT_VUYA32:
    case V4L2_PIX_FMT_VUYX32:
      return {p[4 * x + 2], p[4 * x + 1], p[4 * x]};
    case V4L2_PIX_FMT_YUVA32:
    case V4L2_PIX_FMT_YUVX32:
      return {p[4 * x], p[4 * x + 1], p[4 * x + 2]};
    default:
      break;
  }
  const int word = p[2 * x] | (p[2 * x + 1] << 8);
  using tavrel_test::Widened;
  switch (fourcc) {
    case V4L2_PIX_FMT_YUV444:  // xxxxyyyy uuuuvvvv
      *bits = 4;
      return {u8(Widened((word >> 8) & 15, 4)), u8(Widened((word >> 4) & 15, 4)), u8(Widened(word & 15, 4))};
    case V4L2_PIX_FMT_YUV555:  // a yyyyy uuuuu vvvvv
      *bits = 5;
      return {u8(Widened((word >> 10) & 31, 5)), u8(Widened((word >> 5) & 31, 5)), u8(Widened(word & 31, 5))};
    default:  // YUV565: yyyyy uuuuuu vvvvv
      *bits = 5;
      return {u8(Widened((word >> 11) & 31, 5)), u8(Widened((word >> 5) & 63, 6)), u8(Widened(word & 31, 5))};
  }
}

// Every Y'CbCr layout the general converter used to take or no converter took, in vivid's
// 75% colour bars under BT.601 and BT.709, limited and full range: each bar's Y'CbCr (read
// from the buffer by the test) is the equations' value for the bar's R'G'B' within vivid's
// rounding, and it is shown within 2 levels of the R'G'B' the equations give for it. HSV in
// both hue encodings likewise, with the hexcone equations. Prints each layout's largest
// error.
TEST_F(Vivid, EveryLayoutShowsTheColoursItsOwnEncodingGives) {
  struct Case {
    const char* name;
    const char* colorspace;
    const char* encoding;
    const char* quantization;
    tavrel_test::YcbcrEquations equations;
  };
  const Case kCases[] = {
      {"BT.601 limited", "SMPTE 170M", "ITU-R 601", "Limited Range", tavrel_test::kBt601Limited},
      {"BT.601 full", "SMPTE 170M", "ITU-R 601", "Full Range", tavrel_test::kBt601Full},
      {"BT.709 limited", "Rec. 709", "Rec. 709", "Limited Range", tavrel_test::kBt709Limited},
      {"BT.709 full", "Rec. 709", "Rec. 709", "Full Range", tavrel_test::kBt709Full},
  };
  const std::uint32_t kLayouts[] = {V4L2_PIX_FMT_NV16,   V4L2_PIX_FMT_NV61,   V4L2_PIX_FMT_YVYU,   V4L2_PIX_FMT_VYUY,
                                    V4L2_PIX_FMT_NV24,   V4L2_PIX_FMT_NV42,   V4L2_PIX_FMT_YUV24,  V4L2_PIX_FMT_YUV32,
                                    V4L2_PIX_FMT_AYUV32, V4L2_PIX_FMT_XYUV32, V4L2_PIX_FMT_VUYA32, V4L2_PIX_FMT_VUYX32,
                                    V4L2_PIX_FMT_YUVA32, V4L2_PIX_FMT_YUVX32, V4L2_PIX_FMT_YUV444, V4L2_PIX_FMT_YUV555,
                                    V4L2_PIX_FMT_YUV565};
  const std::uint32_t w = 640, h = 360;
  Device probe;
  ASSERT_TRUE(probe.Open(m_vivid->Path()));
  std::vector<std::uint32_t> offered;
  for (const PixelFormatDesc& f : probe.Formats()) offered.push_back(f.fourcc);
  probe.Close();
  auto streaming = [this](const FormatChoice& c) { return Streaming(c); };
  m_vivid->Set("test_pattern", m_vivid->MenuIndex("test_pattern", "75% Colorbar"));
  std::vector<std::string> summary;
  int tested = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(m_vivid->Set("colorspace", m_vivid->MenuIndex("colorspace", c.colorspace)));
    ASSERT_TRUE(m_vivid->Set("y_cbcr_encoding", m_vivid->MenuIndex("y_cbcr_encoding", c.encoding)));
    ASSERT_TRUE(m_vivid->Set("quantization", m_vivid->MenuIndex("quantization", "Full Range")));
    const std::vector<tavrel_test::Rgb> bars = ReadBars(streaming, w, h);
    ASSERT_EQ(bars.size(), 8u);
    ASSERT_TRUE(m_vivid->Set("quantization", m_vivid->MenuIndex("quantization", c.quantization)));
    for (const std::uint32_t fourcc : kLayouts) {
      if (std::find(offered.begin(), offered.end(), fourcc) == offered.end()) {
        summary.push_back(FourccToString(fourcc) + ": not offered by this vivid");
        continue;
      }
      SCOPED_TRACE(FourccToString(fourcc));
      ASSERT_EQ(ConversionOf(fourcc), Conversion::kFast);
      auto driver = Streaming({fourcc, w, h, {1, 30}, 24});
      std::vector<std::uint8_t> raw;
      v4l2_pix_format pix{};
      driver->SetRawTap([&](const std::uint8_t* data, std::size_t bytes, const v4l2_pix_format& p) {
        raw.assign(data, data + bytes);
        pix = p;
      });
      Sink sink;
      ASSERT_TRUE(GrabWithin(*driver, sink));
      ASSERT_EQ(pix.pixelformat, fourcc);
      int rawError = 0, shownError = 0, bits = 8;
      for (std::uint32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE("bar " + std::to_string(i) + " R'G'B' " + Text(bars[i]));
        const std::uint32_t x = w * (2 * i + 1) / 16 / 2 * 2, y = h / 2;
        const tavrel_test::Ycbcr got = RawYcbcr(fourcc, raw, pix, x, y, &bits);
        const tavrel_test::Ycbcr want = tavrel_test::ToYcbcr(bars[i], c.equations);
        rawError = std::max({rawError, std::abs(got.y - want.y), std::abs(got.u - want.u), std::abs(got.v - want.v)});
        const tavrel_test::Rgb expected = tavrel_test::FromYcbcr(got, c.equations);
        const tavrel_test::Rgb shown = DibPixel(sink.frame, w, h, x, y);
        EXPECT_LE(Distance(shown, expected), 2) << "shown as " << Text(shown) << ", want " << Text(expected);
        shownError = std::max(shownError, Distance(shown, expected));
      }
      // vivid rounds to the narrowest sample's step, and truncates below 8 bits.
      EXPECT_LE(rawError, bits == 8 ? 2 : 2 * (256 >> bits)) << "the buffer's Y'CbCr is not the bars' (byte order)";
      summary.push_back(FourccToString(fourcc) + " " + c.name + ": shown within " + std::to_string(shownError) +
                        " of the equations (buffer within " + std::to_string(rawError) + " of the bars' Y'CbCr)");
      ++tested;
    }
  }
  // HSV: vivid's bars (sRGB) in each hue encoding.
  ASSERT_TRUE(m_vivid->Set("colorspace", m_vivid->MenuIndex("colorspace", "sRGB")));
  ASSERT_TRUE(m_vivid->Set("y_cbcr_encoding", 0));
  ASSERT_TRUE(m_vivid->Set("quantization", 0));
  const std::vector<tavrel_test::Rgb> bars = ReadBars(streaming, w, h);
  ASSERT_EQ(bars.size(), 8u);
  // 0-256 first: vivid's control starts at 0-179 without applying it (its frames then come
  // in the 256 encoding, with the format's hue encoding left at 0).
  for (const char* hueEncoding : {"Hue 0-256", "Hue 0-179"}) {
    const bool hue256 = std::string(hueEncoding) == "Hue 0-256";
    const int menu = m_vivid->MenuIndex("hsv_encoding", hueEncoding);
    ASSERT_GE(menu, 0) << hueEncoding;
    ASSERT_TRUE(m_vivid->Set("hsv_encoding", menu));
    for (const std::uint32_t fourcc : {V4L2_PIX_FMT_HSV24, V4L2_PIX_FMT_HSV32}) {
      SCOPED_TRACE(FourccToString(fourcc) + " " + hueEncoding);
      auto driver = Streaming({fourcc, w, h, {1, 30}, 24});
      std::vector<std::uint8_t> raw;
      v4l2_pix_format pix{};
      driver->SetRawTap([&](const std::uint8_t* data, std::size_t bytes, const v4l2_pix_format& p) {
        raw.assign(data, data + bytes);
        pix = p;
      });
      Sink sink;
      ASSERT_TRUE(GrabWithin(*driver, sink));
      ASSERT_EQ(pix.pixelformat, fourcc);
      // vivid reports the encoding it was set to, or (at times, after a format change) 0,
      // which the driver takes as the 256-step encoding; the bars below say which was used.
      EXPECT_TRUE(pix.hsv_enc == (hue256 ? V4L2_HSV_ENC_256 : V4L2_HSV_ENC_180) || (hue256 && pix.hsv_enc == 0))
          << pix.hsv_enc;
      const std::size_t bytes = fourcc == V4L2_PIX_FMT_HSV32 ? 4 : 3;
      int shownError = 0, barError = 0;
      for (std::uint32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE("bar " + std::to_string(i) + " R'G'B' " + Text(bars[i]));
        const std::uint32_t x = w * (2 * i + 1) / 16 / 2 * 2, y = h / 2;
        const std::uint8_t* p = &raw[y * pix.bytesperline + x * bytes + (bytes == 4 ? 1 : 0)];
        const tavrel_test::Rgb expected = tavrel_test::FromHsv({p[0], p[1], p[2]}, hue256);
        const tavrel_test::Rgb shown = DibPixel(sink.frame, w, h, x, y);
        EXPECT_LE(Distance(shown, expected), 2) << "HSV " << int(p[0]) << "," << int(p[1]) << "," << int(p[2])
                                                << " shown as " << Text(shown) << ", want " << Text(expected);
        shownError = std::max(shownError, Distance(shown, expected));
        barError = std::max(barError, Distance(shown, bars[i]));
      }
      // vivid's own hue rounding leaves up to a few levels between the bars and their HSV.
      EXPECT_LE(barError, 8) << "far from the bars themselves";
      summary.push_back(FourccToString(fourcc) + " " + hueEncoding + ": shown within " + std::to_string(shownError) +
                        " of the equations (within " + std::to_string(barError) + " of the bars)");
      ++tested;
    }
  }
  for (const std::string& line : summary) std::printf("  %s\n", line.c_str());
  EXPECT_GE(tested, 4 * 6 + 4) << "NV16, NV61, YVYU, VYUY, NV24 and NV42 at least, and HSV";
  m_vivid->Set("hsv_encoding", 0);
  m_vivid->Set("test_pattern", 0);
}

// Every Bayer format vivid offers converts; a flat grey picture (white at half contrast)
// stays flat and grey, in every order and depth.
TEST_F(Vivid, EveryBayerFormatConvertsAndFlatGreyStaysGrey) {
  auto driver = Streaming(Small());
  Device probe;
  ASSERT_TRUE(probe.Open(m_vivid->Path()));
  FormatModel model(probe, driver->CurrentChoice());
  m_vivid->Set("test_pattern", m_vivid->MenuIndex("test_pattern", "100% White"));
  ASSERT_TRUE(m_vivid->Set("contrast", 64));
  int tested = 0;
  for (int i = 0; i < static_cast<int>(model.Formats().size()); ++i) {
    const auto& item = model.Formats()[static_cast<std::size_t>(i)];
    if (!IsBayer(item.fourcc)) continue;
    SCOPED_TRACE(item.label);
    EXPECT_TRUE(item.supported);
    EXPECT_EQ(item.conversion, Conversion::kGeneral);
    ASSERT_TRUE(model.SelectFormat(i));
    model.Select({item.fourcc, 320, 180, {1, 30}, 24});
    FormatChoice c = model.Choice();
    ASSERT_EQ(c.fourcc, item.fourcc);
    ASSERT_EQ(driver->ApplyFormat(&c), "");
    driver->Format();
    Sink sink;
    ASSERT_TRUE(GrabWithin(*driver, sink));
    const std::uint32_t width = c.width / 4 * 4;
    const tavrel_test::Rgb centre = DibPixel(sink.frame, width, c.height, width / 2, c.height / 2);
    EXPECT_GT(centre.g, 60);
    EXPECT_LT(centre.g, 200);
    int worst = 0;
    for (std::uint32_t y = 0; y < c.height; y += 7) {
      for (std::uint32_t x = 0; x < width; x += 5) {
        const tavrel_test::Rgb px = DibPixel(sink.frame, width, c.height, x, y);
        worst = std::max({worst, Distance(px, centre), std::abs(px.r - px.g), std::abs(px.b - px.g)});
      }
    }
    EXPECT_LE(worst, 2) << "centre " << Text(centre);
    ++tested;
  }
  EXPECT_GE(tested, 12) << "8-, 10-, 12- and 16-bit Bayer in four orders";
  m_vivid->Set("contrast", 128);
  m_vivid->Set("test_pattern", 0);
}

// The multi-planar-only device: every format and size it lists streams and converts (a red
// picture arrives red), the multi-planar formats with their planes in buffers of their own;
// its controls are listed, and it comes back after a disconnect, as a single-planar one.
TEST_F(Vivid, MultiPlanarDeviceStreamsEveryFormatAndSize) {
  VividDevice mp(/*multiPlanar=*/true);
  ASSERT_FALSE(mp.Path().empty());
  mp.Set("osd_text_mode", mp.MenuIndex("osd_text_mode", "None"));
  mp.Set("percentage_of_dropped_buffers", 0);
  auto driver = MakeDriver(mp.Path());
  ASSERT_TRUE(driver->Connect());
  driver->Format();
  Device probe;
  ASSERT_TRUE(probe.Open(mp.Path()));
  ASSERT_TRUE(probe.IsMultiPlanar());
  EXPECT_FALSE(SourceModel(probe).Controls().empty());
  FormatModel model(probe, driver->CurrentChoice());
  ASSERT_GT(model.Formats().size(), 20u);
  ASSERT_TRUE(mp.Set("test_pattern", mp.MenuIndex("test_pattern", "100% Red")));
  int streams = 0, planar = 0;
  for (int i = 0; i < static_cast<int>(model.Formats().size()); ++i) {
    const auto& item = model.Formats()[static_cast<std::size_t>(i)];
    std::printf("  %s\n", item.label.c_str());
    if (!item.supported) continue;
    ASSERT_TRUE(model.SelectFormat(i));
    const bool multiPlane = SinglePlaneEquivalent(item.fourcc) != 0;
    planar += multiPlane;
    const std::size_t sizes = model.Sizes().size();
    for (std::size_t s = 0; s < sizes; ++s) {
      ASSERT_TRUE(model.SelectFormat(i));
      ASSERT_TRUE(model.SelectSize(static_cast<int>(s)));
      ASSERT_TRUE(model.SelectRate(FastestRate(model)));
      FormatChoice c = model.Choice();
      SCOPED_TRACE(Describe(c));
      ASSERT_EQ(driver->ApplyFormat(&c), "");
      driver->Format();
      Sink sink;
      ASSERT_TRUE(GrabWithin(*driver, sink, 10)) << "convert " << int(driver->LastGrab().convert);
      const std::uint32_t width = c.width / 4 * 4;
      ASSERT_EQ(sink.frame.size(), static_cast<std::size_t>(width) * c.height * 3);
      const tavrel_test::Rgb px = DibPixel(sink.frame, width, c.height, width / 2, c.height / 2);
      if (IsGrey(ConvertedAs(c.fourcc))) {
        EXPECT_EQ(px.r, px.g);
        EXPECT_EQ(px.g, px.b);
      } else {
        EXPECT_GT(px.r, 180) << Text(px);
        EXPECT_LT(px.g, 60) << Text(px);
        EXPECT_LT(px.b, 60) << Text(px);
      }
      ++streams;
    }
  }
  EXPECT_GE(planar, 8) << "NM12, NM21, NM16, NM61, YM12, YM21, YM16, YM61";
  EXPECT_GE(streams, 100);
  mp.Set("test_pattern", 0);

  // A disconnect: the driver notices, waits, and streams again.
  FormatChoice small{V4L2_PIX_FMT_NV12M, 320, 180, {1, 60}, 24};
  ASSERT_EQ(driver->ApplyFormat(&small), "");
  driver->Format();
  Sink sink;
  ASSERT_TRUE(GrabWithin(*driver, sink));
  testing::internal::CaptureStderr();
  ASSERT_TRUE(mp.Press("disconnect"));
  mp.Close();
  probe.Close();
  for (int i = 0; i < 5; ++i) driver->Grab(sink.Fn());
  EXPECT_TRUE(GrabWithin(*driver, sink, 10));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(CountLines(log, "disconnected"), 1) << log;
  EXPECT_EQ(CountLines(log, "streaming again"), 1) << log;
  EXPECT_EQ(driver->CurrentChoice(), small);
}

// The format dialog's OK applies the choice by restarting the stream; no frame of the new
// format is delivered before the capture window has read the new format block.
TEST_F(Vivid, FormatDialogAppliesTheChoiceOnOk) {
  auto driver = MakeDriver();
  ASSERT_TRUE(driver->Connect());
  driver->Format();
  Sink sink;
  ASSERT_TRUE(GrabWithin(*driver, sink));
  std::string shown;
  m_presenter->format = [&](FormatModel& model, const DialogPresenter::FormatAccept& ok) {
    EXPECT_EQ(model.Choice(), driver->CurrentChoice()) << "the current format is preselected";
    FormatChoice wanted = Small(V4L2_PIX_FMT_UYVY, 32);
    wanted.width = 640;
    wanted.height = 360;
    wanted.interval = {1, 25};
    model.Select(wanted);
    EXPECT_EQ(model.Choice(), wanted);
    shown = ok(model.Choice());
    return shown.empty();
  };
  EXPECT_EQ(driver->ShowFormatDialog(nullptr), TRUE);
  EXPECT_EQ(shown, "");
  EXPECT_EQ(driver->CurrentChoice(), (FormatChoice{V4L2_PIX_FMT_UYVY, 640, 360, {1, 25}, 32}));
  Sink after;
  EXPECT_FALSE(driver->Grab(after.Fn())) << "the new format has not been read yet";
  EXPECT_EQ(after.calls, 0);
  const std::vector<BYTE> format = driver->Format();
  BITMAPINFOHEADER h{};
  std::memcpy(&h, format.data(), sizeof h);
  EXPECT_EQ(h.biBitCount, 32);
  EXPECT_EQ(h.biWidth, 640);
  ASSERT_TRUE(GrabWithin(*driver, after));
  EXPECT_EQ(after.frame.size(), 640u * 360 * 4);

  // A size the device adjusts is reported in the dialog, which stays open; a second OK
  // takes what the device offered.
  int rounds = 0;
  m_presenter->format = [&](FormatModel&, const DialogPresenter::FormatAccept& ok) {
    FormatChoice odd{V4L2_PIX_FMT_YUYV, 1000, 700, {}, 24};
    shown = ok(odd);
    ++rounds;
    return false;  // Cancel after reading the message
  };
  EXPECT_EQ(driver->ShowFormatDialog(nullptr), FALSE);
  EXPECT_EQ(rounds, 1);
  EXPECT_NE(shown.find("cannot deliver"), std::string::npos) << shown;
  EXPECT_EQ(driver->CurrentChoice().fourcc, V4L2_PIX_FMT_UYVY) << "nothing applied";
}

TEST_F(Vivid, SourceDialogModelListsTheDeviceControlsAndChangesReachTheDevice) {
  auto driver = Streaming(Small());
  std::int32_t brightnessBefore = 0;
  ASSERT_TRUE(m_vivid->Get("brightness", &brightnessBefore));
  m_presenter->source = [&](SourceModel& model, const DialogPresenter::SourceAccept& ok) {
    std::map<std::string, const SourceModel::Entry*> byName;
    std::map<std::string, int> index;
    for (std::size_t i = 0; i < model.Controls().size(); ++i) {
      const auto& e = model.Controls()[i];
      byName[tavrel_test::ControlKey(e.info.name)] = &e;
      index[tavrel_test::ControlKey(e.info.name)] = static_cast<int>(i);
    }
    struct Kind {
      const char* name;
      ControlKind kind;
    };
    for (const Kind k : {Kind{"user_controls", ControlKind::kHeading}, Kind{"brightness", ControlKind::kInteger},
                         Kind{"horizontal_flip", ControlKind::kBoolean}, Kind{"test_pattern", ControlKind::kMenu},
                         Kind{"integer_menu", ControlKind::kIntegerMenu}, Kind{"button", ControlKind::kButton}}) {
      EXPECT_TRUE(byName.count(k.name)) << k.name;
      if (byName.count(k.name)) {
        EXPECT_EQ(byName[k.name]->info.kind, k.kind) << k.name;
      }
    }
    EXPECT_FALSE(byName.count("string")) << "compound controls are left out";
    EXPECT_FALSE(byName.count("integer_64_bits"));
    EXPECT_TRUE(SourceModel::IsReadOnly(byName.at("read_only_integer_32_bits")->info));
    EXPECT_GE(byName.at("test_pattern")->info.menu.size(), 20u);
    EXPECT_EQ(byName.at("test_pattern")->info.menu[0].label, "75% Colorbar");
    EXPECT_EQ(model.Inputs().size(), 4u);
    EXPECT_EQ(model.Inputs()[0].name, "Webcam 0");

    // An automatic mode governs its manual control: gain is inactive while automatic.
    EXPECT_EQ(model.Set(index.at("gain_automatic"), 1), "");
    EXPECT_TRUE(SourceModel::IsInactive(model.Controls()[index.at("gain")].info));
    EXPECT_EQ(model.Set(index.at("gain_automatic"), 0), "");
    EXPECT_FALSE(SourceModel::IsInactive(model.Controls()[index.at("gain")].info));

    // A change reaches the device at once, while the dialog is still open.
    EXPECT_EQ(model.Set(index.at("brightness"), 200), "");
    std::int32_t v = 0;
    EXPECT_TRUE(m_vivid->Get("brightness", &v));
    EXPECT_EQ(v, 200);
    EXPECT_EQ(model.Controls()[index.at("brightness")].value, 200);
    EXPECT_EQ(model.Set(index.at("horizontal_flip"), 1), "");
    EXPECT_TRUE(m_vivid->Get("horizontal_flip", &v));
    EXPECT_EQ(v, 1);
    const int menuItem = m_vivid->MenuIndex("test_pattern", "100% Blue");
    EXPECT_EQ(model.Set(index.at("test_pattern"), menuItem), "");
    EXPECT_TRUE(m_vivid->Get("test_pattern", &v));
    EXPECT_EQ(v, menuItem);
    EXPECT_NE(model.Set(index.at("read_only_integer_32_bits"), 5), "");

    // Reset to defaults.
    EXPECT_EQ(model.ResetToDefaults(), "");
    EXPECT_TRUE(m_vivid->Get("brightness", &v));
    EXPECT_EQ(v, 128);
    EXPECT_TRUE(m_vivid->Get("horizontal_flip", &v));
    EXPECT_EQ(v, 0);
    EXPECT_EQ(model.Set(index.at("contrast"), 77), "");
    return ok(model.SelectedInput()).empty();
  };
  EXPECT_EQ(driver->ShowSourceDialog(nullptr), TRUE);
  Sink sink;
  EXPECT_TRUE(GrabWithin(*driver, sink)) << "streaming goes on";

  // Cancel takes back what was changed while the dialog was open.
  m_presenter->source = [&](SourceModel& model, const DialogPresenter::SourceAccept&) {
    for (std::size_t i = 0; i < model.Controls().size(); ++i) {
      if (tavrel_test::ControlKey(model.Controls()[i].info.name) == "contrast") {
        EXPECT_EQ(model.Set(static_cast<int>(i), 10), "");
      }
    }
    return false;
  };
  EXPECT_EQ(driver->ShowSourceDialog(nullptr), FALSE);
  std::int32_t contrast = 0;
  EXPECT_TRUE(m_vivid->Get("contrast", &contrast));
  EXPECT_EQ(contrast, 77);
  m_vivid->Set("contrast", 128);
}

TEST_F(Vivid, ChoicesAreRememberedPerDeviceAndAppliedAtTheNextConnect) {
  FormatChoice wanted{V4L2_PIX_FMT_NV12, 640, 480, {1, 15}, 32};
  {
    auto driver = Streaming(wanted);
    EXPECT_EQ(driver->CurrentChoice(), wanted);
    m_presenter->source = [&](SourceModel& model, const DialogPresenter::SourceAccept& ok) {
      for (std::size_t i = 0; i < model.Controls().size(); ++i) {
        if (tavrel_test::ControlKey(model.Controls()[i].info.name) == "saturation") {
          EXPECT_EQ(model.Set(static_cast<int>(i), 42), "");
        }
      }
      model.SelectInput(2);  // S-Video 0
      return ok(model.SelectedInput()).empty();
    };
    EXPECT_EQ(driver->ShowSourceDialog(nullptr), TRUE);
    EXPECT_EQ(driver->Identity().SettingsKey(), "vivid-vivid-platform:vivid-000");
  }
  // Someone else changes the camera in between.
  m_vivid->Set("saturation", 128);
  int input = 0;
  Ioctl(m_vivid->Fd(), VIDIOC_S_INPUT, &input);

  auto again = MakeDriver();
  ASSERT_TRUE(again->Connect());
  std::int32_t saturation = 0;
  EXPECT_TRUE(m_vivid->Get("saturation", &saturation));
  EXPECT_EQ(saturation, 42);
  Ioctl(m_vivid->Fd(), VIDIOC_G_INPUT, &input);
  EXPECT_EQ(input, 2);
  EXPECT_EQ(again->CurrentChoice().fourcc, wanted.fourcc);
  EXPECT_EQ(again->CurrentChoice().bitCount, 32);
  again->Format();
  Sink sink;
  EXPECT_TRUE(GrabWithin(*again, sink));
  again.reset();
  input = 0;
  Ioctl(m_vivid->Fd(), VIDIOC_S_INPUT, &input);
  m_vivid->Set("saturation", 128);
}

// The streaming thread takes every buffer as it completes and keeps only the newest out of
// the queue: after a pause a grab gets the newest frame at once, the frames in between are
// counted (not converted), and the device always owns all buffers but the one kept.
TEST_F(Vivid, GrabUsesTheNewestCompletedBufferAndCountsTheRest) {
  auto driver = Streaming(Small());
  Sink sink;
  ASSERT_TRUE(GrabWithin(*driver, sink));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const auto start = Clock::now();
  ASSERT_TRUE(driver->Grab(sink.Fn()));
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100)) << "no wait for a frame that has come";
  const auto info = driver->LastGrab();
  // 400 ms at 60 fps: about 24 frames completed, far more than there are buffers.
  EXPECT_GT(info.dequeued, 2 * MmapStream::kBufferCount);
  ASSERT_FALSE(info.sequences.empty());
  EXPECT_EQ(info.sequence, *std::max_element(info.sequences.begin(), info.sequences.end()));
  EXPECT_EQ(info.sequences.back(), info.sequence);
  bool queued = false;
  for (int i = 0; i < 100 && !queued; ++i) {
    queued = driver->QueuedBuffers() >= MmapStream::kBufferCount - 1;
    if (!queued) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(queued) << driver->QueuedBuffers();
  ASSERT_TRUE(GrabWithin(*driver, sink));
  EXPECT_GT(driver->LastGrab().sequence, info.sequence);
  statistics::DeviceStatistics stats;
  ASSERT_TRUE(driver->Statistics(&stats));
  ASSERT_FALSE(stats.formats.empty());
  EXPECT_GE(stats.formats.back().delivered, info.dequeued);
  EXPECT_EQ(stats.formats.back().shown, static_cast<std::uint64_t>(sink.calls));
}

TEST_F(Vivid, GrabWaitsBrieflyWhenNoFrameComes) {
  auto driver = Streaming(Small());
  Sink sink;
  ASSERT_TRUE(GrabWithin(*driver, sink));
  const int before = sink.calls;
  ASSERT_TRUE(m_vivid->Set("percentage_of_dropped_buffers", 100));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  driver->Grab(sink.Fn());  // may still find a frame from before
  for (int i = 0; i < 5; ++i) {
    const auto start = Clock::now();
    EXPECT_FALSE(driver->Grab(sink.Fn()));
    // Two frame intervals at 60 fps; a generous bound on an emulated CPU.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
  }
  EXPECT_LE(sink.calls, before + 1);
  ASSERT_TRUE(m_vivid->Set("percentage_of_dropped_buffers", 0));
  EXPECT_TRUE(GrabWithin(*driver, sink));
}

TEST_F(Vivid, BufferFlaggedAsErroneousIsDropped) {
  auto driver = Streaming(Small());
  Sink sink;
  ASSERT_TRUE(GrabWithin(*driver, sink));
  const std::vector<BYTE> last = sink.frame;
  const int calls = sink.calls;
  ASSERT_TRUE(m_vivid->Press("inject_v4l2_buf_flag_error"));
  // The flagged buffer is counted as dropped by the streaming thread and never reaches a
  // grab: every frame delivered is an unflagged one.
  // A grab never waits for a frame, so the loop runs on the clock: the flagged buffer comes
  // with the next frame the device completes.
  bool sawError = false;
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (!sawError && Clock::now() < end) {
    driver->Grab(sink.Fn());
    EXPECT_EQ(driver->LastGrab().bufferFlags & V4L2_BUF_FLAG_ERROR, 0u);
    sawError = driver->LastGrab().unusable > 0;
    if (!sawError) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(sawError);
  statistics::DeviceStatistics stats;
  ASSERT_TRUE(driver->Statistics(&stats));
  EXPECT_EQ(stats.formats.back().droppedByDriver, 1u);
  EXPECT_TRUE(GrabWithin(*driver, sink));
  EXPECT_GT(sink.calls, calls);
}

TEST_F(Vivid, RefusedQbufIsRetriedAndStreamingContinues) {
  auto driver = Streaming(Small());
  Sink sink;
  ASSERT_TRUE(GrabWithin(*driver, sink));
  ASSERT_TRUE(m_vivid->Press("inject_vidioc_qbuf_error"));
  const int calls = sink.calls;
  testing::internal::CaptureStderr();
  for (int i = 0; i < 20; ++i) GrabWithin(*driver, sink, 1);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(driver->RefusedRequeues(), 1u);
  EXPECT_GE(driver->QueuedBuffers(), MmapStream::kBufferCount - 1)
      << "the refused buffer went back to the device later (one is kept for the next grab)";
  EXPECT_TRUE(driver->IsStreaming());
  EXPECT_GE(sink.calls, calls + 15);
  EXPECT_EQ(log, "") << "a refused QBUF is no reason to bother the user";
}

// A single QBUF refused while a new format's buffers are queued is a passing fault: the start
// is tried once more and the new format is in use, without a word to the user.
TEST_F(Vivid, OneRefusedQbufWhileSettingAFormatIsRetried) {
  auto driver = Streaming(Small());
  Sink sink;
  ASSERT_TRUE(GrabWithin(*driver, sink));
  ASSERT_TRUE(m_vivid->Press("inject_vidioc_qbuf_error"));
  FormatChoice other{V4L2_PIX_FMT_YUYV, 640, 360, {1, 30}, 24};
  const FormatChoice wanted = other;
  const std::string message = driver->ApplyFormat(&other);
  EXPECT_EQ(message, "") << "the format was reported as refused";
  EXPECT_EQ(driver->CurrentChoice(), wanted);
  // Every buffer went to the device; the streaming thread may already keep one for the grab.
  EXPECT_GE(driver->QueuedBuffers(), MmapStream::kBufferCount - 1);
  driver->Format();  // frames of the new format come once its format block has been read
  Sink after;
  EXPECT_TRUE(GrabWithin(*driver, after));
  EXPECT_EQ(after.frame.size(), 640u * 360 * 3);
}

// A single STREAMON or REQBUFS refused while a new format is applied is a passing fault too:
// tried once more, the new format is in use and the dialog is told nothing.
TEST_F(Vivid, OneRefusedStreamStartWhileSettingAFormatIsRetried) {
  for (const char* fault : {"inject_vidioc_streamon_error", "inject_vidioc_reqbufs_error"}) {
    SCOPED_TRACE(fault);
    auto driver = Streaming(Small());
    Sink sink;
    ASSERT_TRUE(GrabWithin(*driver, sink));
    ASSERT_TRUE(m_vivid->Press(fault));
    FormatChoice other{V4L2_PIX_FMT_YUYV, 640, 360, {1, 30}, 24};
    const FormatChoice wanted = other;
    EXPECT_EQ(driver->ApplyFormat(&other), "") << "the format was reported as refused";
    EXPECT_EQ(driver->CurrentChoice(), wanted);
    driver->Format();  // frames of the new format come once its format block has been read
    Sink after;
    EXPECT_TRUE(GrabWithin(*driver, after));
    EXPECT_EQ(after.frame.size(), 640u * 360 * 3);
  }
}

// Refused twice in a row (REQBUFS on the first try, STREAMON on the second): the dialog is
// told, the old format comes back, and frames go on.
TEST_F(Vivid, RefusedStreamStartKeepsThePreviousFormat) {
  auto driver = Streaming(Small());
  Sink sink;
  ASSERT_TRUE(GrabWithin(*driver, sink));
  ASSERT_TRUE(m_vivid->Press("inject_vidioc_reqbufs_error"));
  ASSERT_TRUE(m_vivid->Press("inject_vidioc_streamon_error"));
  FormatChoice other{V4L2_PIX_FMT_YUYV, 640, 360, {1, 30}, 24};
  const std::string message = driver->ApplyFormat(&other);
  EXPECT_NE(message.find("refused"), std::string::npos) << message;
  EXPECT_NE(message.find("VIDIOC_STREAMON"), std::string::npos) << message;
  EXPECT_NE(message.find("previous format is still in use"), std::string::npos) << message;
  EXPECT_EQ(driver->CurrentChoice(), Small());
  EXPECT_EQ(other, Small()) << "the dialog shows what is in effect";
  const int calls = sink.calls;
  EXPECT_TRUE(GrabWithin(*driver, sink));
  EXPECT_GT(sink.calls, calls);
  EXPECT_EQ(sink.frame.size(), 320u * 180 * 3);
}

TEST_F(Vivid, FatalStreamingErrorRestartsTheStreamOnItsOwn) {
  auto driver = Streaming(Small());
  Sink sink;
  ASSERT_TRUE(GrabWithin(*driver, sink));
  const std::vector<BYTE> last = sink.frame;
  const int calls = sink.calls;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(m_vivid->Press("inject_fatal_streaming_error"));
  bool failed = false;
  const auto end = Clock::now() + std::chrono::seconds(5);  // a grab never waits for a frame
  while (!failed && Clock::now() < end) failed = !driver->Grab(sink.Fn()) && !driver->IsStreaming();
  EXPECT_TRUE(failed);
  EXPECT_TRUE(GrabWithin(*driver, sink));
  for (int i = 0; i < 10; ++i) driver->Grab(sink.Fn());
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(CountLines(log, "stopped streaming"), 1) << log;
  EXPECT_EQ(CountLines(log, "streaming again"), 1) << log;
  EXPECT_EQ(CountLines(log, "tavreltest:"), 2) << log;
  EXPECT_GT(sink.calls, calls);
}

// `tavreltest --measure` against vivid at 30 frames per second (set with VIDIOC_S_PARM
// through --format): with vivid leaving out 20 % of its frames the report gives that share
// and the rate that remains; with no drops it reports none. 5 s of 30 fps hold 150 frames,
// whose drop count spreads by +-3.3 points (one standard deviation): the share is measured
// over 30 s (+-1.3 points), so that a 5-point bound is not a matter of luck.
TEST_F(Vivid, MeasureReportsTheRateAndTheShareOfDroppedFrames) {
  ASSERT_FALSE(Program::Path().empty()) << "TAVRELTEST_PROGRAM is not set (scripts/test-vivid sets it)";
  const std::string format = "YUYV:320x180@30";
  ASSERT_TRUE(m_vivid->Set("percentage_of_dropped_buffers", 20));
  Program dropping;
  ASSERT_EQ(dropping.Run({"--measure", "30", "--device", m_vivid->Path(), "--format", format, "--json"}), 0)
      << dropping.err;
  const std::string& r = dropping.out;
  EXPECT_EQ(Occurrences(r, "\"pixel_format\""), 1) << "measured in the --format only: " << r;
  EXPECT_EQ(ReportNumber(r, "nominal_fps"), 30) << r;
  const double share = ReportNumber(r, "drop_share");
  EXPECT_NEAR(share, 0.20, 0.05) << r;
  EXPECT_NEAR(ReportNumber(r, "fps"), 30 * (1 - share), 30 * (1 - share) * 0.05) << r;
  EXPECT_GT(ReportNumber(r, "dropped_by_device"), 0) << r;
  EXPECT_EQ(ReportNumber(r, "dropped_by_driver"), 0) << r;
  EXPECT_NE(r.find("\"fourcc\":\"YUYV\""), std::string::npos) << r;
  EXPECT_EQ(ReportNumber(r, "width"), 320) << r;
  EXPECT_EQ(ReportNumber(r, "height"), 180) << r;
  std::printf("measured with 20 %% dropped: %s", r.c_str());

  // Without drops set, none is reported. vivid also skips a frame when its own thread runs
  // late (a busy host can delay the VM): a run may see such a real gap, so up to three runs
  // are made and one of them must see none, and none may see more than a few.
  ASSERT_TRUE(m_vivid->Set("percentage_of_dropped_buffers", 0));
  bool clean = false;
  for (int attempt = 0; attempt < 3 && !clean; ++attempt) {
    Program steady;
    ASSERT_EQ(steady.Run({"--measure", "5", "--device", m_vivid->Path(), "--format", format, "--json"}), 0)
        << steady.err;
    EXPECT_LT(ReportNumber(steady.out, "drop_share"), 0.03) << steady.out;
    EXPECT_NEAR(ReportNumber(steady.out, "fps"), 30, 1.5) << steady.out;
    EXPECT_NEAR(ReportNumber(steady.out, "frames"), 150, 10) << steady.out;
    EXPECT_GT(ReportNumber(steady.out, "shown"), 40) << steady.out;
    clean = ReportNumber(steady.out, "dropped") == 0 && ReportNumber(steady.out, "drop_share") == 0;
    std::printf("measured without drops: %s", steady.out.c_str());
  }
  EXPECT_TRUE(clean) << "every run reported dropped frames";

  Program text;
  ASSERT_EQ(text.Run({"--measure", "1", "--device", m_vivid->Path()}), 0) << text.err;
  EXPECT_NE(text.out.find("Frames delivered:"), std::string::npos) << text.out;
  Program none;
  EXPECT_EQ(none.Run({"--measure", "1", "--device", "/dev/video77", "--json"}), 1);
  EXPECT_NE(none.err.find("cannot open"), std::string::npos) << none.err;
}

// What the device streams when nothing streams from it: its format and rate.
struct SetFormat {
  std::uint32_t fourcc = 0, width = 0, height = 0;
  double fps = 0;
};

SetFormat ReadSetFormat(const std::string& path) {
  cameras::v4l2::Device device;
  SetFormat f;
  v4l2_pix_format pix{};
  if (!device.Open(path) || !device.GetFormat(&pix)) return f;
  FrameInterval interval;
  device.GetInterval(&interval);
  return {pix.pixelformat, pix.width, pix.height, interval.Fps()};
}

bool SetDeviceFormat(const std::string& path, std::uint32_t width, std::uint32_t height, std::uint32_t fps) {
  cameras::v4l2::Device device;
  v4l2_pix_format pix{};
  pix.width = width;
  pix.height = height;
  pix.pixelformat = V4L2_PIX_FMT_YUYV;
  FrameInterval interval{1, fps};
  return device.Open(path) && device.SetFormat(&pix) && device.SetInterval(&interval);
}

// --measure --format without a rate measures at the rate the device has (not its slowest),
// and every run, a failed one and one ended by SIGTERM too, leaves the device in the format
// and rate it was found in (read back here after each run).
TEST_F(Vivid, MeasureKeepsTheRateAndLeavesTheCameraAsFound) {
  ASSERT_FALSE(Program::Path().empty());
  ASSERT_TRUE(SetDeviceFormat(m_vivid->Path(), 640, 360, 30));
  const SetFormat before = ReadSetFormat(m_vivid->Path());
  ASSERT_EQ(before.width, 640u);
  ASSERT_EQ(before.fps, 30);
  auto expectAsFound = [&](const char* after) {
    const SetFormat now = ReadSetFormat(m_vivid->Path());
    EXPECT_EQ(now.fourcc, before.fourcc) << after;
    EXPECT_EQ(now.width, before.width) << after;
    EXPECT_EQ(now.height, before.height) << after;
    EXPECT_EQ(now.fps, before.fps) << after;
  };

  // vivid offers 1 to 60 fps at this size: the rate kept is the device's 30.
  Program sized;
  ASSERT_EQ(sized.Run({"--measure", "2", "--device", m_vivid->Path(), "--format", "YUYV:320x180", "--json"}), 0)
      << sized.err;
  EXPECT_EQ(ReportNumber(sized.out, "nominal_fps"), 30) << sized.out;
  EXPECT_NEAR(ReportNumber(sized.out, "frames"), 60, 12) << sized.out;
  EXPECT_EQ(ReportNumber(sized.out, "width"), 320) << sized.out;
  expectAsFound("after --format YUYV:320x180");

  Program refused;
  EXPECT_EQ(refused.Run({"--measure", "1", "--device", m_vivid->Path(), "--format", "MJPG:640x480"}), 1);
  expectAsFound("after a refused --format MJPG:640x480");

  Program stopped;
  ASSERT_TRUE(stopped.Start({"--measure", "20", "--device", m_vivid->Path(), "--format", "YUYV:320x180@60"}));
  std::this_thread::sleep_for(std::chrono::seconds(3));
  stopped.Signal(SIGTERM);
  EXPECT_EQ(stopped.Wait(), 128 + SIGTERM) << stopped.err;
  EXPECT_NE(stopped.out.find("Frames delivered:"), std::string::npos) << "no report of the stopped run";
  expectAsFound("after SIGTERM");
}

// vivid's "disconnect" in the middle of a run: the report says the device went away, the run
// still ends when its time is up, and the exit status is 3, the one documented for a device
// lost for part of the run.
TEST_F(Vivid, MeasureReportsADisconnectAndStillEnds) {
  ASSERT_FALSE(Program::Path().empty());
  Program run;
  const auto start = Clock::now();
  ASSERT_TRUE(run.Start({"--measure", "6", "--device", m_vivid->Path(), "--json"}));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  ASSERT_TRUE(m_vivid->Press("disconnect"));
  m_vivid->Close();  // the device works again once every descriptor is closed
  const int status = run.Wait();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(12));
  EXPECT_EQ(status, 3) << run.err;
  EXPECT_EQ(ReportNumber(run.out, "disconnects"), 1) << run.out;
  EXPECT_GT(ReportNumber(run.out, "frames"), 0) << run.out;
  EXPECT_EQ(CountLines(run.err, "was disconnected"), 1) << run.err;
  std::printf("measured across a disconnect: %s", run.out.c_str());
  m_vivid->Open();
}

// The Statistics window's model, fed by the driver inside this process while it grabs as
// the view does, shows the same figures as --measure on the same device and format.
TEST_F(Vivid, StatisticsModelMatchesMeasure) {
  ASSERT_FALSE(Program::Path().empty());
  const FormatChoice choice{V4L2_PIX_FMT_YUYV, 320, 180, {1, 30}, 24};
  statistics::FormatStatistics model;
  {
    auto driver = Streaming(choice);
    statistics::StatisticsModel stats([&](statistics::DeviceStatistics* out) { return driver->Statistics(out); });
    Sink sink;
    const auto start = Clock::now();
    for (int tick = 1; tick <= 50; ++tick) {
      driver->Grab(sink.Fn());
      if (tick % 10 == 0) stats.Refresh();
      std::this_thread::sleep_until(start + std::chrono::milliseconds(100 * tick));
    }
    stats.Refresh();
    ASSERT_TRUE(stats.HasDevice());
    // The driver may have streamed briefly in the device's previous format before this one.
    ASSERT_FALSE(stats.Figures().formats.empty());
    model = stats.Figures().formats.back();
    EXPECT_EQ(model.format, (statistics::FormatInfo{"YUYV", 320, 180, 30, "YUYV", "YUYV 4:2:2"}));
    EXPECT_EQ(stats.Rows()[0].value, "YUYV 320 x 180 at 30 fps");
  }
  Program run;
  ASSERT_EQ(run.Run({"--measure", "5", "--device", m_vivid->Path(), "--format", "YUYV:320x180@30", "--json"}), 0)
      << run.err;
  const std::string& r = run.out;
  EXPECT_EQ(Occurrences(r, "\"pixel_format\""), 1) << r;
  EXPECT_EQ(ReportNumber(r, "nominal_fps"), model.format.nominalFps) << r;
  EXPECT_NEAR(ReportNumber(r, "fps"), model.fps, model.fps * 0.05) << r;
  EXPECT_NEAR(ReportNumber(r, "frames"), static_cast<double>(model.delivered), model.delivered * 0.05 + 2) << r;
  // Two runs one after the other, not the same frames: vivid may skip a frame or two when the
  // VM is held up, so the shares are compared, within 3 points.
  EXPECT_NEAR(ReportNumber(r, "drop_share"), model.DropShare(), 0.03) << r;
  EXPECT_LT(model.DropShare(), 0.03);
  EXPECT_NEAR(ReportNumber(r, "shown"), static_cast<double>(model.shown), 5) << r;
  EXPECT_EQ(ReportNumber(r, "min", "bytes"), model.bytes.min) << r;
  EXPECT_NEAR(model.fps, 30, 1.5);
}

// vivid's "disconnect": every descriptor gets ENODEV until all are closed.
TEST_F(Vivid, DisconnectedDeviceComesBackOnItsOwn) {
  auto driver = Streaming(Small());
  Sink sink;
  ASSERT_TRUE(GrabWithin(*driver, sink));
  const std::vector<BYTE> last = sink.frame;
  const int calls = sink.calls;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(m_vivid->Press("disconnect"));
  m_vivid->Close();
  const int before = GrabWhileAway(*driver, sink, 20);
  EXPECT_EQ(sink.calls, calls + before) << "the last picture stays";
  if (before == 0) {
    EXPECT_EQ(sink.frame, last);
  }
  EXPECT_FALSE(driver->Format().empty()) << "the format stays reported while away";
  EXPECT_TRUE(GrabWithin(*driver, sink, 10));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(CountLines(log, "disconnected"), 1) << log;
  EXPECT_EQ(CountLines(log, "streaming again"), 1) << log;
  EXPECT_EQ(CountLines(log, "tavreltest:"), 2) << log;
  EXPECT_EQ(driver->CurrentChoice(), Small());
  m_vivid->Open();
}

// A real unplug through sysfs: the node goes, then comes back, and so do the frames, in
// the format they had. Kept last in this file (tests run in file order): vivid comes back
// with its controls at their defaults.
TEST_F(Vivid, RealUnplugAndReplug) {
  const FormatChoice choice{V4L2_PIX_FMT_RGB24, 640, 360, {1, 30}, 24};
  for (const bool noticeFirst : {true, false}) {
    SCOPED_TRACE(noticeFirst ? "unplug noticed before the replug" : "replugged unnoticed");
    auto driver = Streaming(choice);
    Sink sink;
    ASSERT_TRUE(GrabWithin(*driver, sink));
    const std::vector<BYTE> format = driver->Format();
    const int calls = sink.calls;
    m_vivid->Close();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(VividDevice::Unbind());
    if (noticeFirst) {
      const int before = GrabWhileAway(*driver, sink, 20);
      EXPECT_EQ(sink.calls, calls + before);
    }
    ASSERT_TRUE(VividDevice::Bind());
    const bool back = GrabWithin(*driver, sink, 15);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(back) << log;
    EXPECT_EQ(CountLines(log, "disconnected"), 1) << log;
    EXPECT_EQ(CountLines(log, "streaming again"), 1) << log;
    EXPECT_EQ(driver->CurrentChoice(), choice);
    EXPECT_EQ(driver->Format(), format);
    EXPECT_EQ(sink.frame.size(), 640u * 360 * 3);
    driver.reset();
    // The test's own handle, on whatever node the camera has now.
    m_vivid = std::make_unique<VividDevice>();
    ASSERT_FALSE(m_vivid->Path().empty());
  }
}

}  // namespace
}  // namespace cameras::v4l2
