// A network camera added in the Device menu, connected as the program connects a device
// string: its transport and jitter-buffer latency reach the RTSP source, and the password
// given for it this run (and kept in no file) logs it in; without that password the server
// refuses it. Against an RTSP server with basic authentication inside the test process.
#include "cameras/drivers/system_backend.h"
#include "cameras/gstreamer/gst_capture_driver.h"
#include "cameras/gstreamer/network_cameras.h"
#include "cameras/statistics/frame_statistics.h"
#include "cameras/v4l2/device_settings.h"
#include "tests/cameras/gstreamer/network_test_util.h"
#include "tests/cameras/gstreamer/rtsp_test_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <ranges>
#include <string>

namespace cameras::gstreamer {
namespace {

using testing::GrabWithin;
using testing::RtspTestServer;
using testing::WaitUntil;

constexpr char kPassword[] = "Tr7kWm2xQ";

TEST(AddedNetworkCamera, ConnectsWithItsTransportLatencyAndThisRunsPassword) {
  RtspTestServer server;
  server.AddStream("/cam", testing::ServedPicture(15, "green") + " ! jpegenc quality=90 ! rtpjpegpay name=pay0 pt=26");
  server.RequireLogin("viewer", kPassword);
  ASSERT_TRUE(server.Start());
  const std::string url = server.Url("/cam", "viewer");  // no password: as the settings keep it
  auto settings = std::make_shared<v4l2::MemorySettingsStore>();
  struct Case {
    Transport transport;
    int latencyMs;
    const char* shown;
  };
  for (const Case c : {Case{Transport::kTcp, 350, "TCP"}, Case{Transport::kUdp, 120, "UDP"}}) {
    SCOPED_TRACE(c.shown);
    SaveNetworkCamera(*settings, {url, c.transport, c.latencyMs});
    KeepPasswordForRun(url, kPassword);
    const drivers::DeviceBackend backend = drivers::MeasureBackend(settings);
    const std::unique_ptr<platform::capture::CaptureDriver> driver = backend.makeDriver(url);
    auto* gst = dynamic_cast<GstCaptureDriver*>(driver.get());
    ASSERT_NE(gst, nullptr) << "a network camera goes through the GStreamer driver";
    ASSERT_TRUE(gst->Connect()) << gst->LastError();
    ASSERT_TRUE(GrabWithin(*gst, 5000));
    // The receiver's figures are read once a second.
    statistics::DeviceStatistics stats;
    WaitUntil(
        [&] {
          gst->Grab([](const BYTE*, DWORD) {});
          return gst->Statistics(&stats) && stats.network && !stats.network->transport.empty();
        },
        5000);
    ASSERT_TRUE(stats.network);
    EXPECT_EQ(stats.network->transport, c.shown);
    EXPECT_EQ(stats.network->bufferLatencyMs, c.latencyMs);
    driver->Disconnect();
  }
  for (const std::string& value : settings->Values() | std::views::values) {
    EXPECT_EQ(value.find(kPassword), std::string::npos) << value;
  }

  // Without this run's password the server's refusal is the driver's.
  KeepPasswordForRun(url, "");
  ::testing::internal::CaptureStderr();
  const std::unique_ptr<platform::capture::CaptureDriver> refused = drivers::MeasureBackend(settings).makeDriver(url);
  ASSERT_NE(refused, nullptr);
  EXPECT_FALSE(refused->Connect());
  ::testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace cameras::gstreamer
