// What a sweep runs on: a device that lists its modes, can be set to one, streams it and
// counts its frames. DriverSweepTarget is the one over the program's capture drivers; tests
// can give their own.
#pragma once

#include "cameras/statistics/frame_statistics.h"
#include "cameras/statistics/picture_analysis.h"
#include "cameras/sweep/sweep_mode.h"

#include <string>
#include <vector>

namespace cameras::sweep {

class SweepTarget {
 public:
  virtual ~SweepTarget() = default;
  // Every mode the device offers (see EnumerateModes); `skipped` names formats left out.
  virtual std::vector<SweepMode> Modes(std::vector<std::string>* skipped) = 0;
  // Sets `mode` and starts streaming it; `negotiated` is what the device took. False with
  // `error` when it cannot stream.
  virtual bool Start(const SweepMode& mode, SweepMode* negotiated, std::string* error) = 0;
  // Takes the newest frame as the live view does; counts one that cannot be decoded. With
  // `picture`, analyses the frame taken: true when there was one and it could be analysed.
  virtual bool Grab(statistics::PictureAnalysis* picture) = 0;
  virtual std::uint64_t DecodeFailures() const = 0;
  // The driver's figures; false when it has none.
  virtual bool Statistics(statistics::DeviceStatistics* out) = 0;
  // The device went away.
  virtual bool Gone() const = 0;
  // Stops streaming and puts the device back as it was found.
  virtual void Finish() = 0;
};

}  // namespace cameras::sweep
