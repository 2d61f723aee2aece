// The GStreamer capture driver: video files, network cameras and PipeWire nodes behind the
// capture-window service's driver interface.
//
// The pipeline is SOURCE ! videoconvert ! video/x-raw,format=BGRx ! appsink, where SOURCE is
// uridecodebin for files and URLs and pipewiresrc for PipeWire. The appsink keeps only the
// newest sample and plays at the stream's own rate (sync=true). Its streaming thread copies
// each sample into the hand-over and counts it in the frame statistics: the timestamp is the
// buffer's running time on the pipeline's clock (the monotonic system clock), so intervals
// are the stream's own; a QoS message's dropped count shows as a gap in the sequence.
// Connect() waits for the first picture, since the program reads the frame size right after
// it: at most 10 s, about 0.35 s for an RTSP camera on loopback (its jitter buffer holds
// 200 ms), at once for a refused port, a host name that does not resolve or a missing path.
// ConnectMayWait() is true, so the capture-window service runs it on a thread of its own
// while the windows go on (it touches GStreamer, this driver's state under its lock and the
// diagnostics, nothing of the toolkit); CancelConnect(), from any thread, wakes that wait and
// Connect() fails with the reason "cancelled" (said each time; other failures once).
// Grab() takes the newest frame, never waiting for one, and hands it out as a bottom-up
// 32-bit BI_RGB DIB. The bus is read on a thread of its own, never on the caller's: faults,
// stalls and reconnection are handled there, so that no grab waits on the network.
//
// A video file loops: at its end the pipeline seeks back to the start. A network source that
// fails after it streamed, or sends nothing for 5 s, is treated like an unplugged camera: the
// format stays, grabs deliver nothing, the statistics say "gone", and the bus thread starts
// it again after 1, 2, 4 ... 30 s (ReconnectSchedule), each fault and recovery said once on
// standard error, never once per attempt.
//
// A network source's receiver figures are read where GStreamer keeps them: the bytes of the
// stream as the source element hands them on (the bitrate), the RTP jitter buffers' packet
// counts (received, lost, late, duplicated) for RTSP, the transport rtspsrc settled on (UDP
// when it made UDP receivers, else TCP) and the pipeline's latency.
// The Format dialog shows what the pipeline offers and negotiated (read-only); the Source
// dialog the source's facts and, for an RTSP camera, its transport and latency, which are
// put in effect by connecting again. They are shown through a presenter: a driver made
// without one has no dialogs.
// Failing to open (a host name that does not resolve, refused, not found, unauthorized, no
// video, not a video file, a GStreamer plugin missing, no picture in time) is said once, naming
// the source with its password masked.
#pragma once

#include "cameras/gstreamer/gst_dialog_models.h"
#include "cameras/gstreamer/media_source.h"
#include "platform/capture/capture_driver.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cameras::gstreamer {

// The driver's waits; tests run them shorter.
struct GstTiming {
  // How long Connect() waits for the first frame, and the silence that counts as a fault.
  static constexpr int kConnectTimeoutMs = 10'000;
  static constexpr int kStallMs = 5'000;
  int connectTimeoutMs = kConnectTimeoutMs;
  int stallMs = kStallMs;
  int firstRetryMs = 1'000;  // the first wait before a lost source is tried again
  int longestRetryMs = 30'000;
};

class GstDialogPresenter;

class GstCaptureDriver final : public platform::capture::CaptureDriver {
 public:
  using Timing = GstTiming;
  static constexpr int kConnectTimeoutMs = GstTiming::kConnectTimeoutMs;
  static constexpr int kStallMs = GstTiming::kStallMs;

  explicit GstCaptureDriver(MediaSource source, Timing timing = {},
                            std::shared_ptr<GstDialogPresenter> presenter = nullptr);
  ~GstCaptureDriver() override;

  std::string Name() const override;
  bool Connect() override;
  bool ConnectMayWait() const override;
  // A cancel that comes before Connect() starts on the other thread counts for it.
  void CancelConnect() override;
  void Disconnect() override;
  bool IsConnected() const override;
  std::vector<BYTE> Format() const override;
  bool Grab(const platform::capture::FrameSink& sink) override;
  bool CopyLastFrame(BYTE* out, std::size_t bytes) const override;
  BOOL ShowFormatDialog(QWidget* owner) override;
  BOOL ShowSourceDialog(QWidget* owner) override;
  bool Statistics(statistics::DeviceStatistics* out) override;
  bool FrameLog(std::string* csv) override;

  // What the dialogs show, read from the pipeline now.
  GstFormatModel FormatModel() const;
  GstSourceModel SourceModel() const;
  // An RTSP camera: connects again with this transport and latency. "" when it streams with
  // them; else why not, and it streams again with the ones it had.
  // Keeps them (OnOptionsChanged) when it streams with them.
  std::string ChangeNetworkOptions(Transport transport, int latencyMs);
  // The same without keeping them: what the Source dialog runs on a thread of its own (it
  // touches the driver's GStreamer state and its own mutex, nothing of the toolkit, so grabs
  // and statistics on the user-interface thread go on meanwhile, answering nothing new).
  std::string ReconnectWith(Transport transport, int latencyMs);
  // Called on the user-interface thread with the options a Source dialog put in effect (to
  // keep them for an added camera).
  void OnOptionsChanged(std::function<void(Transport, int latencyMs)> keep);

  // The reason the last Connect() failed ("" when it did not), masked.
  std::string LastError() const;
  // Times a video file started again from its beginning, and times a lost source came back.
  int Loops() const;
  int Reconnects() const;
  // Times a lost source was tried again (since it was last lost).
  int Attempts() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> m_impl;
  std::shared_ptr<GstDialogPresenter> m_presenter;
  std::function<void(Transport, int)> m_keepOptions;
};

// Whether GStreamer and the elements a source needs are there; "" when they are, else what
// is missing (the element and the Debian package that has it).
std::string MissingForSource(const MediaSource& source);

}  // namespace cameras::gstreamer
