// File > Device against two vivid cameras (vivid loaded with n_devs=2), in the real main frame,
// view and document on the offscreen platform with the real V4L2 driver and per-user settings:
// the list and its names, switching streams and windows, the choice remembered, busy and
// no-permission devices, and unplug and replug followed through the kernel's uevents (the VM
// has no udev daemon). Run inside the vivid VM by scripts/test-vivid; elsewhere every test is
// skipped.
#include "app/main_frame.h"
#include "cameras/devices/device_menu.h"
#include "cameras/devices/device_monitor.h"
#include "cameras/drivers/device_choice.h"
#include "cameras/drivers/device_info.h"
#include "cameras/drivers/system_backend.h"
#include "cameras/v4l2/device_settings.h"
#include "cameras/v4l2/qsettings_store.h"
#include "cameras/v4l2/v4l2_device.h"
#include "frame/tavrel_test_doc.h"
#include "platform/capture/driver_source.h"
#include "platform/framework/framework.h"
#include "res/resource.h"
#include "res/resources.h"
#include "tests/cameras/v4l2/vivid/vivid_device.h"
#include "tests/support/device_popup.h"
#include "view/tavrel_test_view.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using cameras::devices::DeviceEvent;
using cameras::drivers::CaptureDeviceInfo;
using capture_test::Texts;
using tavrel_test::VividDevice;

constexpr const char* kFirst = "/dev/video0";   // vivid instance 0's capture node
constexpr const char* kSecond = "/dev/video4";  // instance 1's

bool PumpUntil(const std::function<bool()>& done, int limitMs = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    platform::window::PumpMessages(10);
  }
  return true;
}

// The colour the view paints at (x, y), read back from a memory bitmap.
COLORREF PaintedAt(CTavrelTestView* view, int x, int y) {
  RECT r{};
  view->GetClientRect(&r);
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  CBitmap bitmap;
  bitmap.CreateCompatibleBitmap(nullptr, r.right, r.bottom);
  CBitmap* old = dc.SelectObject(&bitmap);
  view->OnDraw(&dc);
  const COLORREF c = dc.GetPixel(x, y);
  dc.SelectObject(old);
  return c;
}

bool Reddish(COLORREF c) { return GetRValue(c) > 200 && GetGValue(c) < 60 && GetBValue(c) < 60; }
bool Bluish(COLORREF c) { return GetBValue(c) > 200 && GetRValue(c) < 60 && GetGValue(c) < 60; }

class DevicesVivid : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "test_cameras_devices_vivid";
    static char* argv[] = {name, nullptr};
    static std::string config = ::testing::TempDir() + "tavrel-devices-vivid-config";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ASSERT_TRUE(platform::window::InitToolkit(argc, argv));
    platform::framework::RegisterResources(tavrel::res::ProgramResources());
  }

  void SetUp() override {
    const std::vector<CaptureDeviceInfo> devices = cameras::drivers::ListCaptureDeviceInfo();
    if (devices.size() != 2) GTEST_SKIP() << "not two vivid cameras (run through scripts/test-vivid)";
    // Each camera a solid colour of its own at its own size, without on-screen text.
    Prepare(kFirst, "100% Blue", 640, 360);
    Prepare(kSecond, "100% Red", 320, 180);
    platform::capture::SetDriverSource(&m_devices);
  }

  void TearDown() override {
    if (m_frame != nullptr && m_frame->GetSafeHwnd() != nullptr) m_frame->DestroyWindow();
    m_template.reset();
    platform::window::PumpMessages(0);
    platform::capture::SetDriverSource(nullptr);
  }

  static void Prepare(const char* path, const char* pattern, unsigned width, unsigned height) {
    VividDevice vivid(path);
    ASSERT_GE(vivid.Fd(), 0) << path;
    EXPECT_TRUE(vivid.Set("osd_text_mode", vivid.MenuIndex("osd_text_mode", "None")));
    const int index = vivid.MenuIndex("test_pattern", pattern);
    ASSERT_GE(index, 0) << pattern;
    EXPECT_TRUE(vivid.Set("test_pattern", index));
    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    ASSERT_EQ(cameras::v4l2::Ioctl(vivid.Fd(), VIDIOC_G_FMT, &f), 0);
    f.fmt.pix.width = width;
    f.fmt.pix.height = height;
    f.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
    ASSERT_EQ(cameras::v4l2::Ioctl(vivid.Fd(), VIDIOC_S_FMT, &f), 0) << path;
    EXPECT_EQ(f.fmt.pix.width, width);
  }

  void Open(const char* device) {
    m_devices.SetChoice(device);
    m_template = std::make_unique<CSingleDocTemplate>(IDR_MAINFRAME, RUNTIME_CLASS(CTavrelTestDoc),
                                                      RUNTIME_CLASS(CMainFrame), RUNTIME_CLASS(CTavrelTestView));
    m_doc = static_cast<CTavrelTestDoc*>(m_template->OpenDocumentFile(nullptr));
    ASSERT_NE(m_doc, nullptr);
    m_frame = m_template->GetFrame();
    m_view = static_cast<CTavrelTestView*>(m_frame->GetActiveView());
    m_frame->ShowWindow(SW_SHOW);
  }

  // Ticks until the picture is there (real frames take their time to come).
  bool TickUntilPicture() {
    return PumpUntil([&] {
      m_view->SendMessage(WM_TIMER, CTavrelTestView::kTimerId, 0);
      return m_doc->m_image.GetSafeHandle() != nullptr;
    });
  }

  SIZE ViewSize() const {
    RECT r{};
    m_view->GetClientRect(&r);
    return {r.right, r.bottom};
  }

  using Shown = capture_test::ShownItem;
  std::vector<Shown> OpenPopup() { return capture_test::OpenDevicePopup(m_frame); }

  cameras::drivers::DeviceChoice m_devices{cameras::drivers::ProgramBackend()};
  std::unique_ptr<CSingleDocTemplate> m_template;
  CTavrelTestDoc* m_doc = nullptr;
  CFrameWnd* m_frame = nullptr;
  CTavrelTestView* m_view = nullptr;
};

// Both cameras are listed with distinct names (same card: the nodes tell them apart, there are
// no by-id links without udev), the connected one checked; switching to the second streams its
// pattern, fits the windows at once, and is remembered for the next start.
TEST_F(DevicesVivid, ListsBothAndSwitchingStreamsTheSecondAndIsRemembered) {
  const std::vector<CaptureDeviceInfo> devices = cameras::drivers::ListCaptureDeviceInfo();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].path, kFirst);
  EXPECT_EQ(devices[1].path, kSecond);
  EXPECT_EQ(devices[0].card, devices[1].card) << "vivid's instances share one card name";

  Open(kFirst);
  ASSERT_TRUE(m_view->HasCaptureWindow());
  ASSERT_TRUE(TickUntilPicture());
  EXPECT_TRUE(Bluish(PaintedAt(m_view, 20, 20)));

  std::vector<Shown> shown = OpenPopup();
  ASSERT_EQ(Texts(shown),
            (std::vector<std::string>{"vivid (/dev/video0)", "vivid (/dev/video4)", "-", "Test pattern"}));
  EXPECT_TRUE(shown[0].enabled && shown[0].checked) << "the connected camera is not greyed by its own connection";
  EXPECT_TRUE(shown[1].enabled);
  EXPECT_FALSE(shown[1].checked || shown[3].checked);

  ASSERT_TRUE(m_frame->ExecuteCommand(shown[1].id));
  EXPECT_EQ(ViewSize().cx, 320);
  EXPECT_EQ(ViewSize().cy, 180) << "the windows fit the new frame size at once";
  ASSERT_TRUE(TickUntilPicture());
  EXPECT_TRUE(Reddish(PaintedAt(m_view, 20, 20))) << "the frames are the second camera's";
  EXPECT_EQ(m_doc->m_image.GetSize().cx, 320);
  shown = OpenPopup();
  EXPECT_FALSE(shown[0].checked);
  EXPECT_TRUE(shown[1].checked);
  EXPECT_EQ(cameras::v4l2::LastDevice(cameras::v4l2::QSettingsStore()), kSecond);

  // The next start without a choice connects the camera used last time.
  m_frame->DestroyWindow();
  m_frame = nullptr;
  m_template.reset();
  Open("");
  ASSERT_TRUE(m_view->HasCaptureWindow());
  ASSERT_TRUE(TickUntilPicture());
  EXPECT_TRUE(Reddish(PaintedAt(m_view, 20, 20)));
  EXPECT_EQ(OpenPopup()[1].checked, true);
}

// A node the device list does not know by name (made by hand, as a loopback or virtual driver
// without udev would leave it) is accepted as the choice, and the popup shows it as the camera
// it is, checked, rather than as a second entry.
TEST_F(DevicesVivid, NodeOfAnotherNameIsAcceptedAndShownAsItsCamera) {
  struct stat second {};
  ASSERT_EQ(stat(kSecond, &second), 0);
  const char* const other = "/dev/tavrel-camera";
  unlink(other);
  ASSERT_EQ(mknod(other, S_IFCHR | 0600, second.st_rdev), 0);
  Open(other);
  ASSERT_TRUE(m_view->HasCaptureWindow());
  ASSERT_TRUE(TickUntilPicture());
  EXPECT_TRUE(Reddish(PaintedAt(m_view, 20, 20)));
  const std::vector<Shown> shown = OpenPopup();
  EXPECT_EQ(Texts(shown),
            (std::vector<std::string>{"vivid (/dev/video0)", "vivid (/dev/video4)", "-", "Test pattern"}));
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_FALSE(shown[0].checked);
  EXPECT_TRUE(shown[1].checked);
  EXPECT_EQ(shown[1].enabled, true);
  unlink(other);
}

// A camera another program streams from is greyed as busy and can not be chosen; one the user
// may not open is listed greyed as "no permission", with the kernel's node name for a card.
TEST_F(DevicesVivid, BusyAndNoPermissionAreGreyedAndCanNotBeChosen) {
  Open(kFirst);
  ASSERT_TRUE(m_view->HasCaptureWindow());
  {
    // "Another program": a descriptor of the test's own that owns the second camera's buffers.
    const int other = open(kSecond, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(other, 0);
    v4l2_requestbuffers req{};
    req.count = 2;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    ASSERT_EQ(cameras::v4l2::Ioctl(other, VIDIOC_REQBUFS, &req), 0);
    const std::vector<Shown> shown = OpenPopup();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[1].text, "vivid (/dev/video4) - busy");
    EXPECT_FALSE(shown[1].enabled);
    EXPECT_FALSE(m_frame->ExecuteCommand(shown[1].id));
    EXPECT_EQ(m_view->ConnectedDevice().path, kFirst);
    close(other);
  }
  EXPECT_TRUE(OpenPopup()[1].enabled) << "free again once the other program let go";

  // No permission: the description as an unprivileged user sees it, from a child process.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    std::string out;
    if (setgid(65534) == 0 && setuid(65534) == 0) {
      for (const CaptureDeviceInfo& d : cameras::drivers::ListCaptureDeviceInfo()) {
        out += d.path + "|" + d.card + "|" + (d.usable ? "usable" : d.whyNot) + "\n";
      }
    } else {
      out = "cannot drop privileges\n";
    }
    const ssize_t written = write(fds[1], out.data(), out.size());
    _exit(written == static_cast<ssize_t>(out.size()) ? 0 : 1);
  }
  close(fds[1]);
  std::string seen;
  char buffer[512];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) seen.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Only the capture nodes (the first node of each instance), not the output and metadata ones.
  EXPECT_EQ(seen,
            "/dev/video0|vivid-000-vid-cap|no permission\n"
            "/dev/video4|vivid-001-vid-cap|no permission\n");
  const std::vector<cameras::devices::DeviceMenuItem> items =
      cameras::devices::BuildDeviceMenu({{"/dev/video0", "vivid-000-vid-cap", "", false, "no permission"}}, {});
  EXPECT_EQ(items[0].text, "vivid-000-vid-cap (/dev/video0) - no permission");
}

// An unplug removes both cameras (vivid's instances share one platform device) and a replug
// adds them back, as the monitor reports from the kernel's uevents; the connected camera's last
// picture stays meanwhile, and the popup re-reads /dev each time it opens.
TEST_F(DevicesVivid, UnplugAndReplugAreFollowed) {
  std::string error;
  auto monitor = cameras::devices::DeviceMonitor::Open(cameras::devices::DeviceMonitor::Source::kAuto, &error);
  ASSERT_NE(monitor, nullptr) << error;
  EXPECT_EQ(monitor->ActualSource(), cameras::devices::DeviceMonitor::Source::kKernel) << "no udev daemon here";

  Open(kFirst);
  ASSERT_TRUE(TickUntilPicture());
  ASSERT_TRUE(VividDevice::Unbind());
  std::vector<DeviceEvent> events;
  auto has = [&](DeviceEvent::Action action, const char* node) {
    for (const DeviceEvent& e : events) {
      if (e.action == action && e.node == node) return true;
    }
    return false;
  };
  auto collect = [&](DeviceEvent::Action action) {
    return PumpUntil([&] {
      for (DeviceEvent& e : monitor->ReadEvents()) events.push_back(std::move(e));
      return has(action, kFirst) && has(action, kSecond);
    });
  };
  EXPECT_TRUE(collect(DeviceEvent::Action::kRemoved));
  for (int i = 0; i < 5; ++i) m_view->SendMessage(WM_TIMER, CTavrelTestView::kTimerId, 0);
  EXPECT_TRUE(m_view->HasCaptureWindow()) << "the unplugged camera's window stays, waiting";
  EXPECT_NE(m_doc->m_image.GetSafeHandle(), nullptr) << "the last picture stays";
  EXPECT_EQ(Texts(OpenPopup()), (std::vector<std::string>{"-", "Test pattern"}));

  events.clear();
  ASSERT_TRUE(VividDevice::Bind());
  EXPECT_TRUE(collect(DeviceEvent::Action::kAdded));
  PumpUntil([] { return cameras::drivers::ListCaptureDeviceInfo().size() == 2; });
  const std::vector<Shown> shown = OpenPopup();
  EXPECT_EQ(Texts(shown),
            (std::vector<std::string>{"vivid (/dev/video0)", "vivid (/dev/video4)", "-", "Test pattern"}));
}

// With nothing connected (the chosen camera is not there), a camera that appears is connected
// at once, through the view's own monitor.
TEST_F(DevicesVivid, CameraThatAppearsIsConnectedWhenNoneWas) {
  ASSERT_TRUE(VividDevice::Unbind());
  PumpUntil([] { return cameras::drivers::ListCaptureDeviceInfo().empty(); });
  Open(kSecond);
  ASSERT_FALSE(m_view->HasCaptureWindow());
  ASSERT_TRUE(VividDevice::Bind());
  EXPECT_TRUE(PumpUntil([&] { return m_view->HasCaptureWindow() != FALSE; }, 5000));
  EXPECT_EQ(m_view->ConnectedDevice().kind, cameras::devices::ConnectedDevice::Kind::kCamera);
  EXPECT_TRUE(TickUntilPicture());
}

// The remembered camera (the second, as /dev/video8 of four would be) survives a replug with
// nothing chosen: with every camera unbound at start, the bind connects the remembered one,
// not the first, and what is remembered stays as it was.
TEST_F(DevicesVivid, ArrivalConnectsTheRememberedCameraAndKeepsItRemembered) {
  {
    cameras::v4l2::QSettingsStore store;
    cameras::v4l2::SaveLastDevice(store, kSecond);
  }
  ASSERT_TRUE(VividDevice::Unbind());
  PumpUntil([] { return cameras::drivers::ListCaptureDeviceInfo().empty(); });
  Open("");
  ASSERT_FALSE(m_view->HasCaptureWindow());
  ASSERT_TRUE(VividDevice::Bind());
  ASSERT_TRUE(PumpUntil([&] { return m_view->HasCaptureWindow() != FALSE; }, 5000));
  EXPECT_EQ(m_view->ConnectedDevice().path, kSecond);
  EXPECT_TRUE(TickUntilPicture());  // (the rebound instances stream their default pattern)
  EXPECT_EQ(cameras::v4l2::LastDevice(cameras::v4l2::QSettingsStore()), kSecond);
  const std::vector<Shown> shown = OpenPopup();
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_TRUE(shown[1].checked);
}

// A stream start or buffer request refused once at start (vivid's one-shot faults) is tried
// once more: the camera is connected and streams, no notice.
TEST_F(DevicesVivid, OneRefusedStreamStartAtStartIsTriedAgain) {
  for (const char* fault : {"inject_vidioc_streamon_error", "inject_vidioc_reqbufs_error"}) {
    SCOPED_TRACE(fault);
    {
      VividDevice vivid(kFirst);
      ASSERT_TRUE(vivid.Press(fault));
    }
    Open(kFirst);
    EXPECT_TRUE(m_view->HasCaptureWindow());
    EXPECT_TRUE(TickUntilPicture());
    EXPECT_TRUE(Bluish(PaintedAt(m_view, 20, 20)));
    m_frame->DestroyWindow();
    m_frame = nullptr;
    m_template.reset();
  }
}

}  // namespace
