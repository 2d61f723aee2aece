// The streaming format and frame rate a camera had, kept so that it can be put back.
//
// A run that changes what a camera streams (--measure --format, a sweep over every mode) takes
// one before it starts and restores it when it ends, however it ends: the camera is left as it
// was found, for the next program and for the next run. The device must not be streaming when
// Restore() sets the format (the run's driver has disconnected).
#pragma once

#include "cameras/v4l2/device_io.h"
#include "cameras/v4l2/format_model.h"

#include <linux/videodev2.h>

#include <string>

namespace cameras::v4l2 {

class SavedStreamingFormat {
 public:
  // Reads what the device at `path` is set to stream now: its format and frame interval.
  // Nothing is kept (Saved() is false) when the device cannot be opened or read.
  explicit SavedStreamingFormat(std::string path, DeviceIo& io = SystemDeviceIo());
  // Restores when that has not been done yet; a failure here is silent (the caller that
  // wants to report one calls Restore() itself).
  ~SavedStreamingFormat();
  SavedStreamingFormat(const SavedStreamingFormat&) = delete;
  SavedStreamingFormat& operator=(const SavedStreamingFormat&) = delete;

  bool Saved() const { return m_saved; }
  const v4l2_pix_format& Format() const { return m_format; }
  // Unset when the device does not say its frame interval.
  const FrameInterval& Interval() const { return m_interval; }

  // Sets the kept format and rate on the device again. True when there was nothing to restore
  // or the device took it; false with `error` saying why otherwise. Done at most once.
  bool Restore(std::string* error = nullptr);

 private:
  std::string m_path;
  DeviceIo& m_io;
  bool m_saved = false;
  bool m_restored = false;
  v4l2_pix_format m_format{};
  FrameInterval m_interval;
};

}  // namespace cameras::v4l2
