// The backends of the program and of --measure over the real device list and drivers.
#include "cameras/drivers/system_backend.h"

#include "cameras/gstreamer/media_source.h"
#include "cameras/gstreamer/network_cameras.h"
#include "cameras/gstreamer/secret_store.h"
#include "cameras/pattern/pattern_driver.h"
#include "cameras/v4l2/device_settings.h"
#include "cameras/v4l2/qsettings_store.h"
#include "cameras/v4l2/v4l2_capture_driver.h"
#include "cameras/v4l2/v4l2_driver.h"
#include "platform/base/diagnostics.h"
#ifdef TAVREL_HAVE_GSTREAMER
#include "cameras/gstreamer/gst_capture_driver.h"
#include "cameras/gstreamer/gst_qt_dialog_presenter.h"
#include "cameras/gstreamer/pipewire_nodes.h"
#endif

#include <sys/stat.h>

#include <filesystem>
#include <system_error>
#include <utility>

namespace cameras::drivers {

using cameras::pattern::IsPatternDevice;
using cameras::pattern::ParsePatternDevice;
using cameras::pattern::PatternDriver;
using cameras::pattern::PatternFormat;
using cameras::pattern::PatternSettings;
using platform::capture::CaptureDriver;

namespace {

// Two paths reach the same device: the same file (a link to it), or two device nodes of the
// same device number (a node made by hand beside the kernel's).
bool SameNode(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat sa {};
  struct stat sb {};
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  if (S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode)) return sa.st_rdev == sb.st_rdev;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The pattern a device string names; a format it does not offer is said once and replaced by
// the default.
std::unique_ptr<CaptureDriver> MakePattern(const std::string& device) {
  std::string why;
  PatternSettings settings;
  std::optional<PatternFormat> format = ParsePatternDevice(device, &why, &settings.faults);
  if (!format) {
    // Once per distinct text, so retries do not flood standard error.
    const std::string line = "test pattern \"" + device + "\": " + why + "; using 640x480x24";
    platform::base::ReportOnce(line, line);
    format = PatternFormat{};
    settings.faults = {};
  }
  settings.format = *format;
  return std::make_unique<PatternDriver>(settings);
}

// The GStreamer driver for a video file, network camera or PipeWire node; a string it cannot
// take is said once, with any password masked. A network camera added in the Device menu
// (found in `cameras`, when given) gets its transport and latency, and the password given for
// it this run when the string has none. The program's drivers (`dialogs`) have the Qt dialogs,
// and an added camera's options changed in its Source dialog are kept in the per-user settings.
std::unique_ptr<CaptureDriver> MakeMedia(const std::string& device, const v4l2::SettingsStore* cameras = nullptr,
                                         bool dialogs = false) {
  std::string why;
  std::string password = gstreamer::HasCredentials(device) ? "" : gstreamer::PasswordForRun(device);
  // A password the user asked to remember, from the desktop's secret store, for an added camera.
  if (password.empty() && cameras != nullptr && !gstreamer::HasCredentials(device) &&
      gstreamer::FindNetworkCamera(*cameras, device)) {
    password = gstreamer::RememberedPassword(device);
  }
  std::optional<gstreamer::MediaSource> source =
      gstreamer::ParseMediaSource(gstreamer::WithPassword(device, password), &why);
  if (!source) {
    platform::base::ReportOnce(why, why);
    return nullptr;
  }
  std::optional<gstreamer::NetworkCamera> added;
  if (cameras != nullptr && source->kind == gstreamer::SourceKind::kNetwork) {
    added = gstreamer::FindNetworkCamera(*cameras, device);
    if (added) {
      source->transport = added->transport;
      source->latencyMs = added->latencyMs;
    }
  }
#ifdef TAVREL_HAVE_GSTREAMER
  if (!dialogs) return std::make_unique<gstreamer::GstCaptureDriver>(std::move(*source));
  auto driver = std::make_unique<gstreamer::GstCaptureDriver>(std::move(*source), gstreamer::GstTiming{},
                                                              std::make_shared<gstreamer::QtGstDialogPresenter>());
  if (added) {
    driver->OnOptionsChanged([camera = *added](gstreamer::Transport transport, int latencyMs) mutable {
      camera.transport = transport;
      camera.latencyMs = latencyMs;
      v4l2::QSettingsStore store;
      gstreamer::SaveNetworkCamera(store, camera);
    });
  }
  return driver;
#else
  (void)dialogs;
  const std::string line =
      "\"" + source->shown + "\" needs GStreamer, which this build of the program was made without";
  platform::base::ReportOnce(line, line);
  return nullptr;
#endif
}

bool Exists(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) return true;
  const std::string line = "capture device \"" + path + "\" does not exist";
  platform::base::ReportOnce(line, line);
  return false;
}

DeviceBackend CommonBackend() {
  DeviceBackend backend;
  backend.listDevices = &ListCaptureDeviceInfo;
  backend.describeDevice = &DescribeCaptureDevice;
  backend.sameDevice = &SameNode;
  return backend;
}

}  // namespace

std::vector<SourceInfo> ListSources(const v4l2::SettingsStore& settings) {
  std::vector<SourceInfo> sources;
#ifdef TAVREL_HAVE_GSTREAMER
  for (const gstreamer::PipeWireNode& node : gstreamer::ListPipeWireCameras()) {
    sources.push_back({SourceInfo::Kind::kPipeWire, gstreamer::PipeWireDevice(node), node.description});
  }
#endif
  for (const gstreamer::NetworkCamera& camera : gstreamer::LoadNetworkCameras(settings)) {
    sources.push_back({SourceInfo::Kind::kNetwork, camera.url, gstreamer::MaskCredentials(camera.url)});
  }
  return sources;
}

DeviceBackend ProgramBackend() {
  DeviceBackend backend = CommonBackend();
  backend.listSources = [] { return ListSources(v4l2::QSettingsStore()); };
  backend.makeDriver = [](const std::string& device) -> std::unique_ptr<CaptureDriver> {
    if (IsPatternDevice(device)) return MakePattern(device);
    if (gstreamer::IsMediaDevice(device)) {
      const v4l2::QSettingsStore settings;
      return MakeMedia(device, &settings, true);
    }
    if (device.empty() || !Exists(device)) return nullptr;
    return v4l2::CreateDriver(device);
  };
  backend.rememberedCamera = [] { return v4l2::LastDevice(v4l2::QSettingsStore()); };
  backend.rememberCamera = [](const std::string& path) {
    v4l2::QSettingsStore store;
    v4l2::SaveLastDevice(store, path);
  };
  return backend;
}

DeviceBackend MeasureBackend(std::shared_ptr<v4l2::SettingsStore> settings) {
  DeviceBackend backend = CommonBackend();
  backend.makeDriver = [settings = std::move(settings)](const std::string& device) -> std::unique_ptr<CaptureDriver> {
    if (IsPatternDevice(device)) return MakePattern(device);
    if (gstreamer::IsMediaDevice(device)) return MakeMedia(device, settings.get());
    if (device.empty() || !Exists(device)) return nullptr;
    return std::make_unique<v4l2::V4l2CaptureDriver>(device, settings, nullptr);
  };
  return backend;
}

}  // namespace cameras::drivers
