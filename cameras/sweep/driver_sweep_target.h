// A sweep over one of the program's capture drivers: the V4L2 driver, set to each mode the
// way an accepted format dialog sets it, or the test pattern, whose one mode is the format
// its device string names.
//
// A V4L2 camera's streaming format and rate are kept when the target is made and put back by
// Finish() or the destructor, however the sweep ended (done, cancelled, failed, interrupted);
// a device that went away is put back if it is there again.
#pragma once

#include "cameras/sweep/sweep_target.h"
#include "cameras/v4l2/saved_streaming_format.h"
#include "platform/capture/capture_driver.h"

#include <memory>
#include <optional>
#include <string>

namespace cameras::v4l2 {
class V4l2CaptureDriver;
}

namespace cameras::sweep {

class DriverSweepTarget final : public SweepTarget {
 public:
  // `device` is the driver's device string (a V4L2 path, or "pattern..."); `driver` the
  // driver made for it, not connected yet.
  DriverSweepTarget(std::string device, std::unique_ptr<platform::capture::CaptureDriver> driver);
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

  std::string m_device;
  // Declared before the driver: on destruction the driver stops streaming first.
  std::optional<v4l2::SavedStreamingFormat> m_found;
  std::unique_ptr<platform::capture::CaptureDriver> m_driver;
  v4l2::V4l2CaptureDriver* m_camera = nullptr;
  std::uint64_t m_decodeFailures = 0;
  std::string m_restoreError;
  bool m_finished = false;
};

}  // namespace cameras::sweep
