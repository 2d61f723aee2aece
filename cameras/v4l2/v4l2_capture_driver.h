// The V4L2 capture driver: one camera behind the capture-window service's driver interface.
//
// Connect() opens the device, restores what the per-user settings remember for it (which
// camera was used last is the device choice's business, cameras/drivers), and
// starts mmap streaming on a thread of its own (stream_thread.h), which takes every buffer
// as it completes, counts it in the frame statistics and keeps only the newest one out of
// the device's queue. Grab() takes that newest frame and converts it straight from the mapped
// buffer to the reported format. It never waits for the device: when no frame has come since
// the last grab it delivers nothing at once (the capture window keeps the picture it has, and
// no frame is counted as shown); it only gives the streaming thread up to
// StreamThread::kCatchUpMs to dequeue a buffer the device has already completed. Buffers the device flags as
// erroneous and short buffers never reach a grab; an undecodable JPEG frame makes that grab
// deliver nothing. All of them count as dropped by the driver.
//
// When the device goes away (ENODEV, or its node disappears) grabs fail and the driver keeps
// the format it reports; every half second a grab looks for the same device again (by its
// by-id name or driver, card and bus), reopens it, restores its input, controls and format
// and streams on. A failed stream (EIO, a refused STREAMON) is restarted the same way.
// Each such event writes one line to standard error when it starts and one when it ends.
//
// A format change (the format dialog, a new input) happens between grabs. Until the new
// format block has been read with Format(), Grab() delivers nothing, so that no frame can
// reach a buffer laid out for the old format.
#pragma once

#include "cameras/v4l2/device_settings.h"
#include "cameras/v4l2/dialog_presenter.h"
#include "cameras/v4l2/frame_convert.h"
#include "cameras/v4l2/mmap_stream.h"
#include "cameras/v4l2/plane_gather.h"
#include "cameras/v4l2/stream_thread.h"
#include "cameras/v4l2/v4l2_device.h"
#include "platform/base/frame_memory.h"
#include "platform/capture/capture_driver.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cameras::v4l2 {

class V4l2CaptureDriver final : public platform::capture::CaptureDriver {
 public:
  // The pause between attempts to bring a lost device back.
  static constexpr std::chrono::milliseconds kRetryInterval{500};

  // `presenter` may be null: the dialogs then return FALSE. Every call on the device goes
  // through `io`: the kernel's devices, or a device a test makes.
  V4l2CaptureDriver(std::string path, std::shared_ptr<SettingsStore> settings,
                    std::shared_ptr<DialogPresenter> presenter, DeviceIo& io = SystemDeviceIo());
  ~V4l2CaptureDriver() override;

  std::string Name() const override;
  bool Connect() override;
  void Disconnect() override;
  bool IsConnected() const override { return m_connected; }
  std::vector<BYTE> Format() const override;
  bool Grab(const platform::capture::FrameSink& sink) override;
  bool CopyLastFrame(BYTE* out, std::size_t bytes) const override;
  BOOL ShowFormatDialog(QWidget* owner) override;
  BOOL ShowSourceDialog(QWidget* owner) override;
  bool FrameLog(std::string* csv) override;
  void ResetStatistics() override;
  void FramePainted() override;
  bool Statistics(statistics::DeviceStatistics* out) override;

  // The format being streamed (what the format dialog preselects).
  const FormatChoice& CurrentChoice() const { return m_choice; }
  const DeviceIdentity& Identity() const { return m_identity; }

  // What the last grab saw, for tests and diagnostics.
  struct GrabInfo {
    unsigned dequeued = 0;                 // buffers the device completed since the last grab
    unsigned unusable = 0;                 // of those, flagged erroneous or short
    bool delivered = false;                // the sink was called
    std::uint32_t sequence = 0;            // of the buffer used
    std::vector<std::uint32_t> sequences;  // of every buffer dequeued
    std::uint32_t bufferFlags = 0;
    std::size_t bufferBytes = 0;
    ConvertResult convert = ConvertResult::kOk;
  };
  const GrabInfo& LastGrab() const { return m_lastGrab; }
  // Buffers owned by the device, and QBUFs it refused, as the streaming thread last saw.
  unsigned QueuedBuffers() const;
  unsigned RefusedRequeues() const;
  bool IsStreaming() const { return m_state == State::kStreaming; }
  // CPU time of the streaming thread since the stream started, for benchmarks.
  std::int64_t StreamingCpuNs() const { return m_thread.CpuTimeNs(); }

  // Sees every raw frame before conversion (tests compare conversions with it). A frame of
  // a multi-planar format is seen gathered, with `format` its single-plane equivalent.
  using RawTap = std::function<void(const std::uint8_t* data, std::size_t bytes, const v4l2_pix_format& format)>;
  void SetRawTap(RawTap tap) { m_rawTap = std::move(tap); }

  // Applies `choice` the way an accepted format dialog does: empty on success, else the
  // text the dialog would show (`choice` then holds what is in effect).
  std::string ApplyFormat(FormatChoice* choice);

 private:
  enum class State { kClosed, kStreaming, kStreamFailed, kGone };

  bool OpenDevice(const std::string& path);
  // Selects the remembered input and sets the remembered control values; with
  // `restoreFormat` also reads the remembered format for InitialChoice().
  void RestoreSavedSettings(bool restoreFormat);
  FormatChoice InitialChoice();
  // Sets `wanted` on the device and starts streaming; `m_choice` becomes what the device
  // accepted. On failure the stream is stopped and `error` says why.
  bool StartStream(const FormatChoice& wanted, std::string* error);
  void CloseDevice();
  // Ends the streaming thread, then the stream.
  void StopStream();
  void OnStreamError(const Failure& failure, const std::string& what);
  bool TryRecover();
  std::string SourceAccepted(int input);

  std::string m_path;
  std::shared_ptr<SettingsStore> m_settingsStore;
  SettingsStore& m_settings;
  std::shared_ptr<DialogPresenter> m_presenter;
  Device m_device;
  MmapStream m_stream;
  StreamThread m_thread;                      // owns m_stream while it runs; the statistics live in its hand-over
  std::optional<FormatChoice> m_statsChoice;  // the format the statistics are counting
  FrameConverter m_converter;
  DeviceIdentity m_identity;
  std::string m_settingsKey;
  FormatChoice m_choice;
  v4l2_pix_format m_pix{};
  // Multi-planar formats: the planes are gathered into `m_gathered` before conversion.
  bool m_gathers = false;
  PlaneGather m_gather;
  std::vector<std::uint8_t> m_gathered;
  v4l2_pix_format m_gatheredPix{};
  platform::base::FrameMemory m_frame;  // the converted frame handed out
  bool m_frameKept = false;             // m_frame holds the last delivered frame (CopyLastFrame)
  std::vector<BYTE> m_header;
  std::optional<FormatChoice> m_savedFormat;
  Failure m_lastFailure;  // of the last failed StartStream
  // Why the camera was moved out of the format it was in (FormatModel::Note), until the user
  // applies a format; the format dialog shows it.
  std::string m_switchNote;
  bool m_troubleReported = false;  // a "went away" line is out, the "back" line is due
  bool m_connected = false;
  State m_state = State::kClosed;
  std::uint64_t m_formatGeneration = 0;
  mutable std::uint64_t m_reportedGeneration = ~0ULL;
  std::chrono::steady_clock::time_point m_lastAttempt{};
  GrabInfo m_lastGrab;
  RawTap m_rawTap;
};

}  // namespace cameras::v4l2
