// The driver interface behind the capture-window service.
//
// A capture window (capture_window.h) talks to exactly one driver at a time. Drivers deliver
// frames already converted to the format they report: a BITMAPINFOHEADER (plus a colour table
// when the depth needs one) describing a bottom-up BI_RGB DIB whose rows are padded to 4 bytes.
// The drivers are the built-in test pattern, V4L2 cameras and GStreamer sources.
//
// All calls happen on the user-interface thread (a driver may stream on a thread of its
// own behind them), except Connect() of a driver whose ConnectMayWait() is true: the service
// may run that one on a thread of its own, and then calls Name() and CancelConnect() from the
// user-interface thread while it runs; no other call comes until Connect() has returned.
#pragma once

#include "cameras/statistics/frame_statistics.h"
#include "platform/base/win_types.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace platform::capture {

// Receives one whole frame laid out as the driver's current format describes.
using FrameSink = std::function<void(const BYTE* pixels, DWORD bytes)>;

class CaptureDriver {
 public:
  virtual ~CaptureDriver() = default;
  CaptureDriver() = default;
  CaptureDriver(const CaptureDriver&) = delete;
  CaptureDriver& operator=(const CaptureDriver&) = delete;

  // A short human-readable name, for example "Test pattern" or "vivid (/dev/video0)".
  virtual std::string Name() const = 0;

  // Opens the device and gets it ready to deliver frames. FALSE leaves the driver closed.
  virtual bool Connect() = 0;
  // True when Connect() can take long enough to be noticed (a network camera waits for its
  // server): the service then connects on a thread of its own and keeps the windows alive.
  virtual bool ConnectMayWait() const { return false; }
  // Thread-safe: makes a Connect() under way on another thread give up soon and return false
  // (its reason "cancelled"). Does nothing when none is under way.
  virtual void CancelConnect() {}
  virtual void Disconnect() = 0;
  virtual bool IsConnected() const = 0;

  // The current format block: a BITMAPINFOHEADER followed by its colour table, if any.
  // Empty when no format could ever be read. A driver whose device has gone away keeps
  // answering the format it last had, so that grabs go on being asked for and can notice the
  // device coming back.
  virtual std::vector<BYTE> Format() const = 0;

  // Hands the newest frame the driver already has to `sink` before returning, without waiting
  // for the device. Returns false, without calling `sink`, when no new good frame has come
  // since the last grab.
  virtual bool Grab(const FrameSink& sink) = 0;

  // Writes the frame the last delivering Grab handed to its sink into `out` (`bytes` long)
  // again, as it was, and returns true. False when the driver can no longer give that frame (a
  // newer one was delivered or converted into its memory, the format or settings changed, it was
  // disconnected), when it never keeps frames, and when `bytes` is too small. With `out` null it
  // only answers whether it could. May be called from inside the sink. Lets the frame be read
  // after its grab without a copy of it made at the grab.
  virtual bool CopyLastFrame(BYTE* /*out*/, std::size_t /*bytes*/) const { return false; }

  // The driver's own dialogs. They return TRUE when the user accepted them; an accepted format
  // dialog may have changed the format, which takes effect between frames.
  virtual BOOL ShowFormatDialog(QWidget* owner) = 0;
  virtual BOOL ShowSourceDialog(QWidget* owner) = 0;

  // The frame statistics of this driver's device, as of now. False when the driver keeps
  // none or is not connected.
  virtual bool Statistics(cameras::statistics::DeviceStatistics* /*out*/) { return false; }
  // The frame log (one CSV row per buffer the device completed); false when there is none.
  virtual bool FrameLog(std::string* /*csv*/) { return false; }
  // Starts the statistics again from now.
  virtual void ResetStatistics() {}
  // The view that shows this driver's frames was painted (for the display latency).
  virtual void FramePainted() {}
};

}  // namespace platform::capture
