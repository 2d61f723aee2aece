#include "cameras/sweep/driver_sweep_target.h"

#include "cameras/v4l2/pixel_format.h"
#include "cameras/v4l2/v4l2_capture_driver.h"
#include "cameras/v4l2/v4l2_device.h"

#include <sys/stat.h>
#include <cmath>

namespace cameras::sweep {

namespace {

SweepMode ModeOf(const v4l2::FormatChoice& choice) {
  return {choice.fourcc, choice.width, choice.height, choice.interval, false};
}

}  // namespace

DriverSweepTarget::DriverSweepTarget(std::string device, std::unique_ptr<platform::capture::CaptureDriver> driver)
    : m_device(std::move(device)), m_driver(std::move(driver)) {
  m_camera = dynamic_cast<v4l2::V4l2CaptureDriver*>(m_driver.get());
  if (m_camera) m_found.emplace(m_device);
}

DriverSweepTarget::~DriverSweepTarget() { Finish(); }

std::optional<SweepMode> DriverSweepTarget::PatternMode() {
  if (!m_driver->IsConnected() && !m_driver->Connect()) return std::nullopt;
  statistics::DeviceStatistics stats;
  if (!m_driver->Statistics(&stats) || !stats.Current()) return std::nullopt;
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
  if (!m_camera) {
    const std::optional<SweepMode> mode = PatternMode();
    return mode ? std::vector<SweepMode>{*mode} : std::vector<SweepMode>{};
  }
  v4l2::Device probe;
  if (!probe.Open(m_device)) return {};
  return EnumerateModes(probe, skipped);
}

bool DriverSweepTarget::Start(const SweepMode& mode, SweepMode* negotiated, std::string* error) {
  if (!m_driver->IsConnected() && !m_driver->Connect()) {
    *error = "cannot open the capture device";
    return false;
  }
  if (!m_camera) {
    // The pattern streams the one mode it has.
    const std::optional<SweepMode> current = PatternMode();
    *negotiated = current.value_or(SweepMode{});
    m_driver->Format();
    return current.has_value();
  }
  const v4l2::FormatChoice previous = m_camera->CurrentChoice();
  v4l2::FormatChoice choice = previous;
  choice.fourcc = mode.fourcc;
  choice.width = mode.width;
  choice.height = mode.height;
  choice.interval = mode.interval;
  const v4l2::FormatChoice asked = choice;
  std::string why = m_camera->ApplyFormat(&choice);
  // A mode the device does not have is adjusted the way its driver adjusts it, as a camera
  // does when a program sets the format: where the driver offers another size or format
  // (the dialog's "it offers ... instead"), that one is streamed, and where it streamed
  // another rate, that one is kept; the engine reports the mode as adjusted. Only a refusal
  // that left the previous format streaming (or nothing) is an error.
  const bool offered = !why.empty() && !(choice == asked) && !(choice == previous);
  if (offered || (!why.empty() && choice == previous && OffersInstead(asked, previous))) {
    why = m_camera->ApplyFormat(&choice);
  }
  *negotiated = ModeOf(m_camera->CurrentChoice());
  m_driver->Format();  // grabs deliver once the new format block has been read
  const bool refused = !why.empty() && m_camera->CurrentChoice() == previous && !(previous == asked);
  if (refused || !m_camera->IsStreaming()) {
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
  const std::vector<BYTE> format = picture ? m_driver->Format() : std::vector<BYTE>{};
  bool analysed = false;
  m_driver->Grab([&](const BYTE* pixels, DWORD bytes) {
    statistics::PictureFrame frame;
    analysed = picture && statistics::DibPictureFrame(format, pixels, bytes, &frame) && picture->Analyse(frame);
  });
  if (m_camera && m_camera->LastGrab().convert == v4l2::ConvertResult::kUndecodable) ++m_decodeFailures;
  return analysed;
}

bool DriverSweepTarget::Statistics(statistics::DeviceStatistics* out) { return m_driver->Statistics(out); }

bool DriverSweepTarget::Gone() const {
  if (!m_camera) return false;
  struct stat st {};
  return ::stat(m_device.c_str(), &st) != 0;
}

void DriverSweepTarget::Finish() {
  if (m_finished) return;
  m_finished = true;
  m_driver->Disconnect();
  if (m_found && !m_found->Restore(&m_restoreError) && m_restoreError.empty()) m_restoreError = "not restored";
}

}  // namespace cameras::sweep
