#include "cameras/sweep/driver_sweep_target.h"

#include "cameras/v4l2/pixel_format.h"
#include "cameras/v4l2/v4l2_capture_driver.h"
#include "cameras/v4l2/v4l2_device.h"

#include <sys/stat.h>
#include <cmath>

namespace cameras::sweep {

namespace {

// `current` (its input, colour settings) set to the mode's format, size and rate.
v4l2::FormatChoice ChoiceFor(v4l2::FormatChoice current, const SweepMode& mode) {
  current.fourcc = mode.fourcc;
  current.width = mode.width;
  current.height = mode.height;
  current.interval = mode.interval;
  return current;
}

bool NodeExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

SweepMode ModeOf(const v4l2::FormatChoice& choice) {
  return {choice.fourcc, choice.width, choice.height, choice.interval, false};
}

}  // namespace

std::string ApplyMode(platform::capture::CaptureDriver& driver, const SweepMode& mode, SweepMode* negotiated) {
  auto* camera = dynamic_cast<v4l2::V4l2CaptureDriver*>(&driver);
  if (camera == nullptr) return "the device has no other mode";
  v4l2::FormatChoice choice = ChoiceFor(camera->CurrentChoice(), mode);
  std::string why = camera->ApplyFormat(&choice);
  if (negotiated) *negotiated = ModeOf(camera->CurrentChoice());
  if (why.empty() && !camera->IsStreaming()) why = "the device does not stream it";
  return why;
}

DriverSweepTarget::DriverSweepTarget(std::string device, std::unique_ptr<platform::capture::CaptureDriver> driver)
    : m_device(std::move(device)), m_driver(std::move(driver)) {
  m_isCamera = Camera() != nullptr;
  if (m_isCamera) m_found.emplace(m_device);
}

DriverSweepTarget::DriverSweepTarget(std::string device, LentDriver lent)
    : m_device(std::move(device)), m_lent(std::move(lent)) {
  if (v4l2::V4l2CaptureDriver* camera = Camera()) {
    m_isCamera = true;
    m_foundChoice = camera->CurrentChoice();
    m_hadNode = NodeExists(m_device);
  }
}

platform::capture::CaptureDriver* DriverSweepTarget::Driver() const {
  return m_lent ? m_lent->driver() : m_driver.get();
}

v4l2::V4l2CaptureDriver* DriverSweepTarget::Camera() const { return dynamic_cast<v4l2::V4l2CaptureDriver*>(Driver()); }

void DriverSweepTarget::FormatChanged() {
  if (m_lent) {
    m_lent->formatChanged();
  } else if (platform::capture::CaptureDriver* driver = Driver()) {
    driver->Format();  // grabs deliver once the new format block has been read
  }
}

DriverSweepTarget::~DriverSweepTarget() { Finish(); }

std::optional<SweepMode> DriverSweepTarget::PatternMode() {
  platform::capture::CaptureDriver* driver = Driver();
  if (driver == nullptr || (!driver->IsConnected() && !driver->Connect())) return std::nullopt;
  statistics::DeviceStatistics stats;
  if (!driver->Statistics(&stats) || !stats.Current()) return std::nullopt;
  const statistics::FormatInfo& f = stats.Current()->format;
  SweepMode mode;
  std::string fourcc = f.fourcc;
  fourcc.resize(4, ' ');
  mode.fourcc = v4l2::FourccFromString(fourcc);
  mode.width = static_cast<std::uint32_t>(f.width);
  mode.height = static_cast<std::uint32_t>(f.height);
  if (f.nominalFps > 0) mode.interval = {1000, static_cast<std::uint32_t>(std::lround(f.nominalFps * 1000))};
  return mode;
}

std::vector<SweepMode> DriverSweepTarget::Modes(std::vector<std::string>* skipped) {
  if (!m_isCamera) {
    const std::optional<SweepMode> mode = PatternMode();
    return mode ? std::vector<SweepMode>{*mode} : std::vector<SweepMode>{};
  }
  v4l2::Device probe;
  if (!probe.Open(m_device)) return {};
  return EnumerateModes(probe, skipped);
}

bool DriverSweepTarget::Start(const SweepMode& mode, SweepMode* negotiated, std::string* error) {
  platform::capture::CaptureDriver* driver = Driver();
  if (driver == nullptr || (!driver->IsConnected() && !driver->Connect())) {
    *error = "cannot open the capture device";
    return false;
  }
  v4l2::V4l2CaptureDriver* camera = Camera();
  if (!m_isCamera || camera == nullptr) {
    // The pattern streams the one mode it has.
    const std::optional<SweepMode> current = m_isCamera ? std::nullopt : PatternMode();
    *negotiated = current.value_or(SweepMode{});
    FormatChanged();
    return current.has_value();
  }
  m_started = true;
  const v4l2::FormatChoice previous = camera->CurrentChoice();
  v4l2::FormatChoice choice = ChoiceFor(previous, mode);
  const v4l2::FormatChoice asked = choice;
  std::string why = camera->ApplyFormat(&choice);
  // A mode the device does not have is adjusted the way its driver adjusts it, as a camera
  // does when a program sets the format: where the driver offers another size or format
  // (the dialog's "it offers ... instead"), that one is streamed, and where it streamed
  // another rate, that one is kept; the engine reports the mode as adjusted. Only a refusal
  // that left the previous format streaming (or nothing) is an error.
  const bool offered = !why.empty() && !(choice == asked) && !(choice == previous);
  if (offered || (!why.empty() && choice == previous && OffersInstead(asked, previous))) {
    why = camera->ApplyFormat(&choice);
  }
  *negotiated = ModeOf(camera->CurrentChoice());
  FormatChanged();  // grabs deliver once the new format block has been read
  const bool refused = !why.empty() && camera->CurrentChoice() == previous && !(previous == asked);
  if (refused || !camera->IsStreaming()) {
    *error = why.empty() ? std::string("the device does not stream it") : why;
    return false;
  }
  return true;
}

bool DriverSweepTarget::OffersInstead(const v4l2::FormatChoice& asked, const v4l2::FormatChoice& offer) {
  v4l2::Device probe;
  v4l2_pix_format trial{};
  trial.width = asked.width;
  trial.height = asked.height;
  trial.pixelformat = asked.fourcc;
  trial.field = V4L2_FIELD_ANY;
  return probe.Open(m_device) && probe.TryFormat(&trial) && trial.pixelformat == offer.fourcc &&
         trial.width == offer.width && trial.height == offer.height;
}

bool DriverSweepTarget::Grab(statistics::PictureAnalysis* picture) {
  platform::capture::CaptureDriver* driver = Driver();
  if (driver == nullptr) return false;
  const std::vector<BYTE> format = picture ? driver->Format() : std::vector<BYTE>{};
  bool analysed = false;
  const platform::capture::FrameSink sink = [&](const BYTE* pixels, DWORD bytes) {
    statistics::PictureFrame frame;
    analysed = picture && statistics::DibPictureFrame(format, pixels, bytes, &frame) && picture->Analyse(frame);
  };
  if (m_lent) {
    m_lent->grab(sink);
  } else {
    driver->Grab(sink);
  }
  const v4l2::V4l2CaptureDriver* camera = Camera();
  if (camera && camera->LastGrab().convert == v4l2::ConvertResult::kUndecodable) ++m_decodeFailures;
  return analysed;
}

bool DriverSweepTarget::Statistics(statistics::DeviceStatistics* out) {
  platform::capture::CaptureDriver* driver = Driver();
  return driver != nullptr && driver->Statistics(out);
}

bool DriverSweepTarget::Gone() const {
  if (Driver() == nullptr) return true;  // the lent driver was disconnected
  // A lent driver's device is gone when its node went away; one that never had a node of its
  // own (a device made by a test) is followed through the driver's statistics alone.
  if (!m_isCamera || (m_lent && !m_hadNode)) return false;
  return !NodeExists(m_device);
}

void DriverSweepTarget::Finish() {
  if (m_finished) return;
  m_finished = true;
  if (m_lent) {
    v4l2::V4l2CaptureDriver* camera = Camera();
    if (!m_foundChoice || !m_started) return;  // nothing was changed
    if (camera == nullptr) {
      m_restoreError = "the device was disconnected";
      return;
    }
    v4l2::FormatChoice choice = *m_foundChoice;
    m_restoreError = camera->ApplyFormat(&choice);
    FormatChanged();
    return;
  }
  if (m_driver) m_driver->Disconnect();  // none was made for a path that is not there
  if (m_found && !m_found->Restore(&m_restoreError) && m_restoreError.empty()) m_restoreError = "not restored";
}

}  // namespace cameras::sweep
