// A sweep over one of the program's capture drivers: the V4L2 driver, set to each mode the
// way an accepted format dialog sets it, or the test pattern, whose one mode is the format
// its device string names.
//
// A V4L2 camera's streaming format and rate are kept when the target is made and put back by
// Finish() or the destructor, however the sweep ended (done, cancelled, failed, interrupted);
// a device that went away is put back if it is there again.
//
// The target owns its driver (--test-formats), or borrows the one the program's capture
// window is connected to (the Test Formats window), so that the live picture shows the mode
// under test. A borrowed driver keeps streaming: Finish() sets the format it had again, the
// way an accepted format dialog would, and tells the program to read it.
#pragma once

#include "cameras/sweep/sweep_target.h"
#include "cameras/v4l2/saved_streaming_format.h"
#include "platform/capture/capture_driver.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace cameras::v4l2 {
class V4l2CaptureDriver;
}

namespace cameras::sweep {

// Sets a V4L2 driver to `mode` the way an accepted format dialog does: empty when the device
// streams it now, else why not (the dialog's message). `negotiated`, when given, is what it
// streams afterwards. A driver that is not a V4L2 camera has no modes to switch to.
std::string ApplyMode(platform::capture::CaptureDriver& driver, const SweepMode& mode, SweepMode* negotiated = nullptr);

// The capture window's driver, lent to a sweep.
struct LentDriver {
  // The connected driver; null once it is no longer the one the sweep began with (another
  // device was connected, or none is).
  std::function<platform::capture::CaptureDriver*()> driver;
  // Grabs the newest frame as the live view does, into its picture; `sink` sees it too.
  std::function<void(const platform::capture::FrameSink& sink)> grab;
  // The driver's format changed: the program reads it again.
  std::function<void()> formatChanged;
};

class DriverSweepTarget final : public SweepTarget {
 public:
  // `device` is the driver's device string (a V4L2 path, or "pattern..."); `driver` the
  // driver made for it, not connected yet.
  DriverSweepTarget(std::string device, std::unique_ptr<platform::capture::CaptureDriver> driver);
  // A sweep over a connected driver that is not the target's own.
  DriverSweepTarget(std::string device, LentDriver lent);
  ~DriverSweepTarget() override;

  std::vector<SweepMode> Modes(std::vector<std::string>* skipped) override;
  bool Start(const SweepMode& mode, SweepMode* negotiated, std::string* error) override;
  bool Grab(statistics::PictureAnalysis* picture) override;
  std::uint64_t DecodeFailures() const override { return m_decodeFailures; }
  bool Statistics(statistics::DeviceStatistics* out) override;
  bool Gone() const override;
  void Finish() override;

  // Why putting the camera back failed, after Finish(); empty when it did not.
  const std::string& RestoreError() const { return m_restoreError; }

 private:
  std::optional<SweepMode> PatternMode();
  // Whether the device, asked for `asked`'s format and size, would take `offer`'s instead
  // (a try on a descriptor of its own, which changes nothing).
  bool OffersInstead(const v4l2::FormatChoice& asked, const v4l2::FormatChoice& offer);
  platform::capture::CaptureDriver* Driver() const;
  v4l2::V4l2CaptureDriver* Camera() const;
  void FormatChanged();

  std::string m_device;
  // Declared before the driver: on destruction the driver stops streaming first.
  std::optional<v4l2::SavedStreamingFormat> m_found;
  std::unique_ptr<platform::capture::CaptureDriver> m_driver;
  std::optional<LentDriver> m_lent;
  std::optional<v4l2::FormatChoice> m_foundChoice;  // a lent camera's format when the sweep began
  bool m_isCamera = false;
  bool m_started = false;  // a mode was set
  bool m_hadNode = false;  // a lent camera's device node was there when the sweep began
  std::uint64_t m_decodeFailures = 0;
  std::string m_restoreError;
  bool m_finished = false;
};

}  // namespace cameras::sweep
