/*
 * Drives one V4L2 camera through a small state machine. Connect() opens the device and calls
 * StartStream(), which sets the format, configures the converter and hands m_stream to m_thread;
 * Grab() then takes frames from that thread and converts them into m_frame. When a take reports an
 * error, OnStreamError() sets m_state to kGone or kStreamFailed, and later grabs go through
 * TryRecover() until streaming resumes. The dialogs reach the same StartStream() through
 * ApplyFormat() and SourceAccepted(). The statistics live inside m_thread and are touched only
 * through WithStatistics(), which locks them against the streaming thread.
 */
#include "cameras/v4l2/v4l2_capture_driver.h"

#include "cameras/v4l2/device_list.h"
#include "cameras/v4l2/pixel_format.h"
#include "platform/base/diagnostics.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace cameras::v4l2 {

namespace {

// Resolves the colours from what the device reported, including its own pixel format code, even
// when the planes are gathered into another layout.
ColourEncoding EncodingOf(const v4l2_pix_format& pix) {
  return ResolveEncoding(pix.pixelformat, pix.width, pix.height, pix.colorspace, pix.ycbcr_enc, pix.quantization);
}

std::string SizeText(std::uint32_t w, std::uint32_t h) { return std::to_string(w) + " x " + std::to_string(h); }

}  // namespace

// `settings` must not be null, because m_settings is bound to the object it points to.
// m_settingsStore is declared before m_settings, so the pointer is in place when it is
// dereferenced.
V4l2CaptureDriver::V4l2CaptureDriver(std::string path, std::shared_ptr<SettingsStore> settings,
                                     std::shared_ptr<DialogPresenter> presenter, DeviceIo& io)
    : m_path(std::move(path)),
      m_settingsStore(std::move(settings)),
      m_settings(*m_settingsStore),
      m_presenter(std::move(presenter)),
      m_device(io),
      m_stream(io) {}

V4l2CaptureDriver::~V4l2CaptureDriver() { Disconnect(); }

// Gives "Card (/dev/video2)", or the node alone before an identity has been read. An open device
// reports the node really in use, which can differ from m_path after a replug; a closed one falls
// back to m_path.
std::string V4l2CaptureDriver::Name() const {
  const std::string node = m_device.IsOpen() ? m_device.Path() : m_path;
  return m_identity.card.empty() ? node : m_identity.card + " (" + node + ")";
}

bool V4l2CaptureDriver::OpenDevice(const std::string& path) {
  // The stream works on the descriptor of the device open now, so it has to end before another one
  // is opened.
  StopStream();
  return m_device.Open(path);
}

void V4l2CaptureDriver::StopStream() {
  // The thread uses m_stream until it has been joined, and stopping it queues the buffers it kept
  // back into the stream. Stopping the stream first would pull it away under a running thread.
  m_thread.Stop();
  m_stream.Stop();
}

void V4l2CaptureDriver::CloseDevice() {
  StopStream();
  m_device.Close();
}

// While the thread runs, m_stream belongs to it and may not be read from here, so the thread's
// locked copy of the count answers; otherwise the stream is asked directly.
unsigned V4l2CaptureDriver::QueuedBuffers() const {
  return m_thread.Running() ? m_thread.QueuedBuffers() : m_stream.Queued();
}

unsigned V4l2CaptureDriver::RefusedRequeues() const {
  return m_thread.Running() ? m_thread.RefusedRequeues() : m_stream.RefusedRequeues();
}

bool V4l2CaptureDriver::Statistics(statistics::DeviceStatistics* out) {
  if (!m_connected) return false;
  // The name and the time are fetched before the lock is taken, so the streaming thread is not
  // held up while the strings are built.
  const std::string name = Name();
  const std::int64_t now = statistics::MonotonicNowNs();
  *out = m_thread.WithStatistics([&](statistics::FrameStatistics& s) {
    s.SetDevice(name);
    return s.Snapshot(now);
  });
  return true;
}

bool V4l2CaptureDriver::Connect() {
  if (m_connected) return true;
  if (!OpenDevice(m_path)) {
    platform::base::Report("cannot use camera " + m_path + ": " + m_device.Error());
    return false;
  }
  // Kept after the device closes: TryRecover() compares whatever it finds with this identity, and
  // the settings key is derived from it.
  m_identity = m_device.Identity();
  m_settingsKey = m_identity.SettingsKey();
  RestoreSavedSettings(/*restoreFormat=*/true);
  const FormatChoice wanted = InitialChoice();
  // A fourcc of 0 means that the model found nothing usable. The device is closed again, so a
  // failed Connect() leaves nothing open and can be repeated.
  if (wanted.fourcc == 0) {
    platform::base::Report("camera " + Name() + " offers no pixel format this program can show");
    CloseDevice();
    return false;
  }
  std::string error;
  if (!StartStream(wanted, &error)) {
    platform::base::Report("cannot stream from camera " + Name() + ": " + error);
    CloseDevice();
    return false;
  }
  // Stays true while the device is away; only Disconnect() clears it. "Connected" therefore means
  // that the driver is in use, and m_state tells whether frames can come.
  m_connected = true;
  m_state = State::kStreaming;
  m_troubleReported = false;
  return true;
}

void V4l2CaptureDriver::Disconnect() {
  m_frameKept = false;
  CloseDevice();
  m_connected = false;
  m_state = State::kClosed;
}

void V4l2CaptureDriver::RestoreSavedSettings(bool restoreFormat) {
  const DeviceSettings saved = LoadDeviceSettings(m_settings, m_settingsKey);
  // The input goes first because in V4L2 the available controls can depend on it. A failure here
  // or below is reported but does not stop the connection.
  if (saved.input && *saved.input != m_device.CurrentInput() && !m_device.SetInput(*saved.input)) {
    platform::base::Report("camera " + Name() + ": cannot select the remembered input: " + m_device.Error());
  }
  if (!saved.controls.empty()) {
    SourceModel controls(m_device);
    const std::string failed = controls.Restore(saved.controls);
    if (!failed.empty()) platform::base::Report("camera " + Name() + ": remembered control values " + failed);
  }
  // Overwrites m_savedFormat even when nothing was saved; InitialChoice() then starts from the
  // device's current format.
  if (restoreFormat) m_savedFormat = saved.format;
}

FormatChoice V4l2CaptureDriver::InitialChoice() {
  // The remembered format, else what the device is set to; the model moves either to the
  // nearest the device offers and this driver can convert.
  FormatChoice wanted;
  if (m_savedFormat) {
    wanted = *m_savedFormat;
  } else {
    v4l2_pix_format pix{};
    if (m_device.GetFormat(&pix)) {
      wanted.fourcc = pix.pixelformat;
      wanted.width = pix.width;
      wanted.height = pix.height;
    }
    m_device.GetInterval(&wanted.interval);
  }
  // The model may move the choice away from the wanted format. Its note says why, and it is kept
  // for the format dialog as well as reported here.
  FormatModel model(m_device, wanted);
  m_switchNote = model.Note();
  if (!m_switchNote.empty()) platform::base::Report("camera " + Name() + ": " + m_switchNote);
  return model.Choice();
}

// Every start and restart passes through here. The steps build on each other: the device's answer
// sets up the gatherer, that sets up the converter, and the converter gives the thread its minimum
// buffer size. m_choice, m_frame and m_header change only after the thread has started, so a
// failure leaves m_choice as the format to go back to.
bool V4l2CaptureDriver::StartStream(const FormatChoice& wanted, std::string* error) {
  // V4L2 drivers commonly refuse a format change with EBUSY while buffers are allocated, so the
  // old stream ends before the format is set.
  StopStream();
  v4l2_pix_format pix{};
  pix.width = wanted.width;
  pix.height = wanted.height;
  pix.pixelformat = wanted.fourcc;
  pix.field = V4L2_FIELD_ANY;
  // The call writes back what the device accepted, which may differ from the request. Everything
  // below uses `pix`, not `wanted`, for code, size and line length.
  if (!m_device.SetFormat(&pix)) {
    *error = m_device.Error();
    m_lastFailure = m_device.LastFailure();
    return false;
  }
  FormatChoice actual;
  actual.fourcc = pix.pixelformat;
  actual.width = pix.width;
  actual.height = pix.height;
  actual.bitCount = wanted.bitCount;
  // If the device refuses the interval, it stays unset in `actual` and the statistics show 0
  // frames per second; the stream starts all the same.
  if (wanted.interval.IsSet() && m_device.CanSetFrameRate()) {
    FrameInterval interval = wanted.interval;
    if (m_device.SetInterval(&interval)) actual.interval = interval;
  } else {
    m_device.GetInterval(&actual.interval);
  }
  // A multi-planar format is converted as the single-plane format its planes are gathered
  // into.
  std::uint32_t fourcc = pix.pixelformat;
  std::uint32_t line = pix.bytesperline;
  const bool gathers = SinglePlaneEquivalent(pix.pixelformat) != 0;
  if (gathers) {
    std::vector<std::uint32_t> lines;
    // Must come after SetFormat(), since the line lengths wanted here are those of the format just
    // accepted.
    for (const PlaneFormat& p : m_device.Planes()) lines.push_back(p.bytesPerLine);
    if (!m_gather.Configure(pix.pixelformat, pix.width, pix.height, lines)) {
      *error = "cannot gather the planes of " + FourccToString(pix.pixelformat) + " " + SizeText(pix.width, pix.height);
      m_lastFailure = {Call::kSetUp, EINVAL};
      return false;
    }
    fourcc = m_gather.Equivalent();
    line = m_gather.Line();
  }
  const SourceFormat source{fourcc, pix.width, pix.height, line, EncodingOf(pix)};
  if (!m_converter.Configure(source, wanted.bitCount)) {
    *error = "cannot convert " + FourccToString(pix.pixelformat) + " " + SizeText(pix.width, pix.height);
    m_lastFailure = {Call::kSetUp, EINVAL};
    return false;
  }
  if (!m_stream.Start(m_device.Fd(), m_device.BufferType())) {
    *error = m_stream.Error();
    m_lastFailure = m_stream.LastFailure();
    return false;
  }
  // The statistics start counting in the new format before the thread records a frame.
  const bool newFormat = !m_statsChoice || !(*m_statsChoice == actual);
  statistics::FormatInfo info{FourccToString(pix.pixelformat), static_cast<int>(pix.width),
                              static_cast<int>(pix.height),    actual.interval.IsSet() ? actual.interval.Fps() : 0.0,
                              FourccToString(pix.pixelformat), ""};
  // The description is looked up only for a new format, as RestartStream() has no use for it.
  if (newFormat) {
    for (const PixelFormatDesc& desc : m_device.Formats()) {
      if (desc.fourcc == pix.pixelformat) info.description = desc.description;
    }
  }
  m_thread.WithStatistics([&](statistics::FrameStatistics& s) {
    if (newFormat) {
      s.BeginFormat(info);
    } else {
      s.RestartStream();  // the same format again: a new stream counts from 0
    }
  });
  // Set before the thread is started because the statistics have switched already. Should the
  // thread fail to start, the next attempt in this format still counts as the same one.
  m_statsChoice = actual;
  // A gathered frame's planes are checked one by one when it is gathered; its first plane alone
  // is shorter than the converter's input.
  if (!m_thread.Start(m_stream, gathers ? 0 : m_converter.MinimumInputBytes())) {
    // No thread has taken the stream over, so it is stopped here to keep the promise that a failed
    // start leaves nothing streaming.
    m_stream.Stop();
    *error = "cannot start the streaming thread";
    m_lastFailure = {Call::kSetUp, EAGAIN};
    return false;
  }
  m_pix = pix;
  m_gathers = gathers;
  if (gathers) {
    m_gathered.assign(m_gather.GatheredBytes(), 0);
    m_gatheredPix = pix;
    m_gatheredPix.pixelformat = fourcc;
    m_gatheredPix.bytesperline = line;
    m_gatheredPix.sizeimage = static_cast<std::uint32_t>(m_gathered.size());
  }
  // `wanted` can be a reference to m_choice itself, as in TryRecover(), so from here on it may no
  // longer hold what was asked for.
  m_choice = actual;
  m_frame = platform::base::FrameMemory(m_converter.OutputBytes());  // zeroed
  m_frameKept = false;
  const BITMAPINFOHEADER h = m_converter.Header();
  const auto* bytes = reinterpret_cast<const BYTE*>(&h);
  std::vector<BYTE> header(bytes, bytes + sizeof h);
  // Only a changed header raises the generation. The first start goes from an empty header to
  // generation 1; a restart that yields the same bytes stays at 1, and grabs go on without a new
  // Format() call.
  if (header != m_header) {
    m_header = std::move(header);
    ++m_formatGeneration;
  }
  return true;
}

// Reading the format also acknowledges it: Grab() delivers nothing until the generation noted here
// equals the current one. When not connected, nothing is acknowledged.
std::vector<BYTE> V4l2CaptureDriver::Format() const {
  if (!m_connected) return {};
  // While the device is away the format it will come back with is still the one reported.
  m_reportedGeneration = m_formatGeneration;
  return m_header;
}

// Grab() passes copies of the failure and its text, so both stay valid while the thread they came
// from is stopped below.
void V4l2CaptureDriver::OnStreamError(const Failure& failure, const std::string& what) {
  if (IsDeviceGone(failure.err)) {
    if (!m_troubleReported) {
      // Reported before CloseDevice(), because Name() shows the node in use only while the device
      // is open.
      platform::base::Report("camera " + Name() + " was disconnected (" + what +
                             "); the last picture stays until it comes back");
    }
    CloseDevice();
    m_state = State::kGone;
    // Counts as an attempt, so the first search for the device starts no sooner than
    // kRetryInterval from now.
    m_lastAttempt = std::chrono::steady_clock::now();
    m_thread.WithStatistics([](statistics::FrameStatistics& s) { s.RecordDeviceLost(statistics::MonotonicNowNs()); });
  } else {
    if (!m_troubleReported) {
      platform::base::Report("camera " + Name() + " stopped streaming (" + what + "); restarting it");
    }
    StopStream();
    m_state = State::kStreamFailed;
    m_lastAttempt = {};  // the first restart may happen at once
  }
  m_troubleReported = true;
}

bool V4l2CaptureDriver::TryRecover() {
  const auto now = std::chrono::steady_clock::now();
  // With the last attempt at 10.0 s, a grab at 10.3 s returns at once and one at 10.5 s tries
  // again. This keeps frequent grabs from reopening the device each time.
  if (now - m_lastAttempt < kRetryInterval) return false;
  m_lastAttempt = now;
  if (m_state == State::kGone) {
    // The same node first; after a replug the device may have another one.
    if (!OpenDevice(m_path) || !m_device.Identity().SameDevice(m_identity)) {
      // Also reached when the node opened but belongs to a different camera, which must not be
      // taken for the lost one.
      m_device.Close();
      const std::string node = FindCaptureNode(m_identity);
      if (node.empty() || !OpenDevice(node) || !m_device.Identity().SameDevice(m_identity)) {
        m_device.Close();
        return false;
      }
    }
    // The saved format is not needed, since the stream restarts with m_choice, the format in use
    // before the loss.
    RestoreSavedSettings(/*restoreFormat=*/false);
    // The device is open again and only the stream is missing. If StartStream() fails without the
    // device being gone, the next attempt skips the search.
    m_state = State::kStreamFailed;
  }
  std::string error;
  if (!StartStream(m_choice, &error)) {
    if (IsDeviceGone(m_lastFailure.err)) {
      CloseDevice();
      m_state = State::kGone;
    }
    return false;
  }
  m_state = State::kStreaming;
  m_thread.WithStatistics([](statistics::FrameStatistics& s) { s.RecordDeviceBack(); });
  return true;
}

bool V4l2CaptureDriver::FrameLog(std::string* csv) {
  if (!m_connected) return false;
  *csv = m_thread.WithStatistics([](statistics::FrameStatistics& s) { return statistics::FrameLogCsv(s.FrameLog()); });
  return true;
}

void V4l2CaptureDriver::FramePainted() {
  // Taken before the lock, so waiting for the streaming thread does not shift the time of
  // painting.
  const std::int64_t now = statistics::MonotonicNowNs();
  m_thread.WithStatistics([now](statistics::FrameStatistics& s) { s.RecordPainted(now); });
}

void V4l2CaptureDriver::ResetStatistics() {
  m_thread.WithStatistics([](statistics::FrameStatistics& s) { s.Reset(); });
}

bool V4l2CaptureDriver::CopyLastFrame(BYTE* out, std::size_t bytes) const {
  if (!m_connected || !m_frameKept) return false;
  // A null `out` only asks whether a frame is there. A buffer that is too small fails without
  // being written to.
  if (out == nullptr) return true;
  if (bytes < m_frame.size()) return false;
  std::memcpy(out, m_frame.data(), m_frame.size());
  return true;
}

bool V4l2CaptureDriver::Grab(const platform::capture::FrameSink& sink) {
  // Cleared first, so a grab that returns early does not show the values of the one before.
  m_lastGrab = {};
  if (!m_connected) return false;
  if (m_state != State::kStreaming && !TryRecover()) return false;
  // Checked after the recovery, which may have brought a different header. No buffer is taken in
  // that case.
  if (m_reportedGeneration != m_formatGeneration) return false;

  StreamThread::Taken taken;
  const StreamThread::Take take = m_thread.TakeNewest(0, &taken);  // never waits for a new frame
  // Copied before the result is looked at: buffers may have completed, all of them unusable, even
  // when there is no frame to show.
  m_lastGrab.dequeued = taken.completed;
  m_lastGrab.unusable = taken.unusable;
  m_lastGrab.sequences = std::move(taken.sequences);
  if (take == StreamThread::Take::kTimeout) return false;
  if (take == StreamThread::Take::kError) {
    OnStreamError(m_thread.ErrorFailure(), m_thread.ErrorText());
    return false;
  }
  const MmapStream::Frame& frame = taken.frame;
  m_lastGrab.sequence = frame.sequence;
  m_lastGrab.bufferFlags = frame.flags;
  m_lastGrab.bufferBytes = frame.bytes;
  // Erroneous and short buffers never reach a grab: the streaming thread counts them as dropped.
  // A multi-planar frame is gathered into its single-plane layout before it is converted.
  const std::int64_t convertStart = statistics::MonotonicNowNs();
  bool good = true;
  const std::uint8_t* data = frame.data;
  std::size_t bytes = frame.bytes;
  if (m_gathers) {
    PlaneGather::Plane planes[MmapStream::kMaxPlanes];
    for (unsigned i = 0; i < frame.planeCount; ++i) {
      planes[i] = {frame.planes[i].data, frame.planes[i].bytes};
    }
    // Checks the planes as it copies them. On failure the conversion is skipped, so a partly
    // filled m_gathered is never shown.
    good = m_gather.Gather(planes, frame.planeCount, m_gathered.data());
    if (!good) m_lastGrab.convert = ConvertResult::kShortBuffer;
    data = m_gathered.data();
    bytes = m_gathered.size();
  }
  if (good) {
    if (m_rawTap) m_rawTap(data, bytes, m_gathers ? m_gatheredPix : m_pix);
    // A conversion that fails midway can leave a mixed picture in m_frame, so CopyLastFrame() must
    // refuse it until a frame succeeds.
    m_frameKept = false;  // written over from here on
    m_lastGrab.convert = m_converter.Convert(data, bytes, m_frame.data());
    good = m_lastGrab.convert == ConvertResult::kOk;
  }
  const std::int64_t convertEnd = statistics::MonotonicNowNs();
  // Returned before the sink runs, so a slow sink does not keep the buffer from the device. `data`
  // may point into the mapping and must not be read after this.
  taken.buffer.GiveBack();
  // The lambda runs under a mutex that is not recursive, so it must not call back into m_thread.
  // For a frame stamped at 1000 ms, converted from 1012 to 1015 ms, it records an age of 15 ms and
  // a conversion time of 3 ms.
  m_thread.WithStatistics([&](statistics::FrameStatistics& s) {
    if (good) {
      s.RecordShown(frame.sequence, convertEnd - frame.timestampNs, convertEnd - convertStart);
    } else {
      s.RecordUnusable();
    }
  });
  if (good) {
    // Set before the sink is called, so the sink can already use CopyLastFrame().
    m_frameKept = true;
    sink(m_frame.data(), static_cast<DWORD>(m_frame.size()));
    m_lastGrab.delivered = true;
    // The trouble ends with a delivered frame, not with a restarted stream. A stream that keeps
    // starting and failing without a frame therefore gives one line, not one per attempt.
    if (m_troubleReported) {
      platform::base::Report("camera " + Name() + " is streaming again");
      m_troubleReported = false;
    }
  }
  return good;
}

// Works in three stages: a trial that leaves the stream running, the real start, and a return to
// the previous format if that fails. A non-empty result does not always mean failure, as the
// device may be streaming in a format close to the one asked for.
std::string V4l2CaptureDriver::ApplyFormat(FormatChoice* choice) {
  const FormatChoice wanted = *choice;
  if (!m_device.IsOpen()) return "The camera is not connected.";
  if (wanted == m_choice && m_state == State::kStreaming) return {};

  // Ask first, without touching the stream.
  v4l2_pix_format trial{};
  trial.width = wanted.width;
  trial.height = wanted.height;
  trial.pixelformat = wanted.fourcc;
  trial.field = V4L2_FIELD_ANY;
  // If 1920 x 1080 is asked for and the trial answers 1280 x 720, `choice` becomes 1280 x 720 and
  // the old stream runs on; accepting again then applies it. When the trial call itself fails, the
  // real start decides.
  if (m_device.TryFormat(&trial) &&
      (trial.pixelformat != wanted.fourcc || trial.width != wanted.width || trial.height != wanted.height)) {
    FormatChoice offered = wanted;
    if (ConversionOf(trial.pixelformat) != Conversion::kNone) offered.fourcc = trial.pixelformat;
    offered.width = trial.width;
    offered.height = trial.height;
    *choice = offered;
    return "The device cannot deliver " + FourccToString(wanted.fourcc) + " " + SizeText(wanted.width, wanted.height) +
           "; it offers " + FourccToString(trial.pixelformat) + " " + SizeText(trial.width, trial.height) +
           " instead. Press OK to use that.";
  }

  // A copy, because a successful StartStream() overwrites m_choice.
  const FormatChoice previous = m_choice;
  std::string error;
  bool started = StartStream(wanted, &error);
  if (!started && MayPassOnRetry(m_lastFailure)) {
    // Requesting or queueing buffers and starting the stream can fail once without the format
    // being at fault (a driver still busy with the last stream); only a second refusal counts
    // as the device refusing the format.
    error.clear();
    started = StartStream(wanted, &error);
  }
  if (!started) {
    std::string restoreError;
    if (StartStream(previous, &restoreError)) {
      m_state = State::kStreaming;
      *choice = m_choice;
      return "The device refused " + Describe(wanted) + ": " + error + ". The previous format is still in use.";
    }
    // m_lastFailure now belongs to the attempt to restore the previous format, so it tells the
    // device's present condition.
    m_state = IsDeviceGone(m_lastFailure.err) ? State::kGone : State::kStreamFailed;
    if (m_state == State::kGone) CloseDevice();
    m_lastAttempt = {};
    *choice = previous;
    return "The device refused " + Describe(wanted) + ": " + error +
           ", and the previous format could not be restarted (" + restoreError + "). The driver keeps trying.";
  }
  m_state = State::kStreaming;
  m_switchNote.clear();
  // Saves what the device accepted rather than what was asked for, so the next connection starts
  // from a format known to have streamed.
  SaveFormat(m_settings, m_settingsKey, m_choice);
  if (!(m_choice == wanted)) {
    *choice = m_choice;
    return "The device set " + Describe(m_choice) + " instead of " + Describe(wanted) + ". Press OK to keep it.";
  }
  return {};
}

BOOL V4l2CaptureDriver::ShowFormatDialog(QWidget* owner) {
  if (!m_connected || m_presenter == nullptr) return FALSE;
  if (!m_device.IsOpen()) {
    m_presenter->ShowUnavailable(owner, "The camera " + Name() +
                                            " is disconnected. Its format can be chosen once "
                                            "it is back.");
    return FALSE;
  }
  FormatModel model(m_device, m_choice);
  model.SetNote(m_switchNote);
  const bool accepted = m_presenter->RunFormatDialog(owner, model, [&](const FormatChoice& wanted) {
    // ApplyFormat() changes its argument to the format offered or in effect. Selecting that in the
    // model makes the dialog show it beside the message, and a second OK applies it.
    FormatChoice c = wanted;
    std::string message = ApplyFormat(&c);
    if (!message.empty()) model.Select(c);
    return message;
  });
  return accepted ? TRUE : FALSE;
}

std::string V4l2CaptureDriver::SourceAccepted(int input) {
  if (input < 0 || input == m_device.CurrentInput()) return {};
  // A new input can bring a new format: restart the stream around it.
  StopStream();
  std::string message;
  // A refusal does not return here: the stream has been stopped and must be started again on the
  // old input. The message also keeps the refused input from being saved below.
  if (!m_device.SetInput(input)) message = "The device refused the input: " + m_device.Error();
  std::string error;
  if (!StartStream(m_choice, &error)) {
    // The new input may not support the current format, so the choice is worked out afresh before
    // giving up.
    const FormatChoice fallback = InitialChoice();
    if (fallback.fourcc == 0 || !StartStream(fallback, &error)) {
      // The device stays open, and the cleared attempt time lets the next grab try at once.
      m_state = State::kStreamFailed;
      m_lastAttempt = {};
      return "The camera could not stream from this input: " + error;
    }
  }
  m_state = State::kStreaming;
  if (message.empty()) {
    SaveInput(m_settings, m_settingsKey, input);
    SaveFormat(m_settings, m_settingsKey, m_choice);
  }
  return message;
}

BOOL V4l2CaptureDriver::ShowSourceDialog(QWidget* owner) {
  if (!m_connected || m_presenter == nullptr) return FALSE;
  if (!m_device.IsOpen()) {
    m_presenter->ShowUnavailable(owner, "The camera " + Name() +
                                            " is disconnected. Its settings can be changed "
                                            "once it is back.");
    return FALSE;
  }
  SourceModel model(m_device);
  // Read before the dialog opens, since changes reach the device while it is open and these values
  // are needed to undo them.
  const auto before = model.RememberedValues();
  const bool accepted = m_presenter->RunSourceDialog(owner, model, [&](int input) { return SourceAccepted(input); });
  if (accepted) {
    SaveControls(m_settings, m_settingsKey, model.RememberedValues());
  } else if (m_device.IsOpen()) {
    model.Restore(before);  // Cancel takes back the changes made while it was open
  }
  return accepted ? TRUE : FALSE;
}

}  // namespace cameras::v4l2
