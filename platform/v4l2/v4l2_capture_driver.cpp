/*
 * Runs one V4L2 camera, from opening the node to delivering DIB frames, and shows its format and
 * source dialogs. Connect opens the device, restores remembered settings and calls StartStream,
 * which sets up format, converter, buffers and streaming thread together. Grab takes the newest
 * frame from the thread, gathers its planes if needed, converts it and passes it to the sink.
 * state_ tells whether the stream runs, has failed or lost its device; in the last two cases Grab
 * goes through TryRecover first. connected_ stays true meanwhile, until Disconnect.
 */
#include "platform/v4l2/v4l2_capture_driver.h"

#include "platform/base/diagnostics.h"
#include "platform/v4l2/device_list.h"
#include "platform/v4l2/pixel_format.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform::v4l2 {

namespace {

ColourEncoding EncodingOf(const v4l2_pix_format& pix) {
  return ResolveEncoding(pix.pixelformat, pix.width, pix.height, pix.colorspace, pix.ycbcr_enc, pix.quantization);
}

// These errors mean the device has to be opened again. Others, EIO among them, lead to a restart
// of the stream on the open device.
bool DeviceLost(int err) { return err == ENODEV || err == ENXIO || err == ENOENT; }

std::string SizeText(std::uint32_t w, std::uint32_t h) { return std::to_string(w) + " x " + std::to_string(h); }

}  // namespace

// The settings store must not be null, since it is dereferenced here; the shared pointer keeps the
// object behind settings_ alive. The presenter may be null, and then both dialogs return FALSE.
V4l2CaptureDriver::V4l2CaptureDriver(std::string path, std::shared_ptr<SettingsStore> settings,
                                     std::shared_ptr<DialogPresenter> presenter)
    : path_(std::move(path)),
      settingsStore_(std::move(settings)),
      settings_(*settingsStore_),
      presenter_(std::move(presenter)) {}

V4l2CaptureDriver::~V4l2CaptureDriver() { Disconnect(); }

std::string V4l2CaptureDriver::Name() const {
  // After a replug the camera can be open at another node than path_, so the open device's own
  // path is preferred.
  const std::string node = device_.IsOpen() ? device_.Path() : path_;
  return identity_.card.empty() ? node : identity_.card + " (" + node + ")";
}

bool V4l2CaptureDriver::OpenDevice(const std::string& path) {
  StopStream();
  return device_.Open(path);
}

// The thread works on stream_, so it has to end before the buffers are unmapped under it.
void V4l2CaptureDriver::StopStream() {
  thread_.Stop();
  stream_.Stop();
}

// Leaves connected_ and state_ to the caller, because a lost camera is closed too but still counts
// as connected while it is awaited.
void V4l2CaptureDriver::CloseDevice() {
  StopStream();
  device_.Close();
}

unsigned V4l2CaptureDriver::QueuedBuffers() const {
  // While the thread runs it is using stream_, so the count is asked of the thread.
  return thread_.Running() ? thread_.QueuedBuffers() : stream_.Queued();
}

unsigned V4l2CaptureDriver::RefusedRequeues() const {
  return thread_.Running() ? thread_.RefusedRequeues() : stream_.RefusedRequeues();
}

bool V4l2CaptureDriver::Statistics(measure::DeviceStatistics* out) {
  if (!connected_) return false;
  const std::string name = Name();
  const std::int64_t now = measure::MonotonicNowNs();
  *out = thread_.WithStatistics([&](measure::FrameStatistics& s) {
    s.SetDevice(name);
    return s.Snapshot(now);
  });
  return true;
}

// Order matters here: the identity gives the settings key, the key finds the remembered settings,
// and the input among them is selected before a format is chosen, because formats can differ
// between inputs. The path is remembered as the last device once the stream has started. A second
// call while connected changes nothing.
bool V4l2CaptureDriver::Connect() {
  if (connected_) return true;
  if (!OpenDevice(path_)) {
    platform::base::Report("cannot use camera " + path_ + ": " + device_.Error());
    return false;
  }
  identity_ = device_.Identity();
  settingsKey_ = identity_.SettingsKey();
  RestoreSavedSettings(/*restoreFormat=*/true);
  const FormatChoice wanted = InitialChoice();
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
  connected_ = true;
  state_ = State::kStreaming;
  troubleReported_ = false;
  SaveLastDevice(settings_, path_);
  return true;
}

void V4l2CaptureDriver::Disconnect() {
  CloseDevice();
  connected_ = false;
  state_ = State::kClosed;
}

// The input is selected before the controls are set, since it can decide which controls apply. A
// failure is reported and does not stop the rest. Recovery passes false for restoreFormat, as it
// goes on with choice_, the format last in use.
void V4l2CaptureDriver::RestoreSavedSettings(bool restoreFormat) {
  const DeviceSettings saved = LoadDeviceSettings(settings_, settingsKey_);
  if (saved.input && *saved.input != device_.CurrentInput() && !device_.SetInput(*saved.input)) {
    platform::base::Report("camera " + Name() + ": cannot select the remembered input: " + device_.Error());
  }
  if (!saved.controls.empty()) {
    SourceModel controls(device_);
    const std::string failed = controls.Restore(saved.controls);
    if (!failed.empty()) platform::base::Report("camera " + Name() + ": remembered control values " + failed);
  }
  if (restoreFormat) savedFormat_ = saved.format;
}

FormatChoice V4l2CaptureDriver::InitialChoice() {
  // The remembered format, else what the device is set to; the model moves either to the
  // nearest the device offers and this driver can convert.
  FormatChoice wanted;
  if (savedFormat_) {
    wanted = *savedFormat_;
  } else {
    v4l2_pix_format pix{};
    if (device_.GetFormat(&pix)) {
      wanted.fourcc = pix.pixelformat;
      wanted.width = pix.width;
      wanted.height = pix.height;
    }
    device_.GetInterval(&wanted.interval);
  }
  FormatModel model(device_, wanted);
  return model.Choice();
}

// Sets up the whole chain for a format and starts it. The old stream is stopped first, because a
// device can refuse a new format while buffers are allocated. pix_, choice_ and header_ change
// after the last step that can fail, so after a failure choice_ still names the previous format,
// though no stream is running.
bool V4l2CaptureDriver::StartStream(const FormatChoice& wanted, std::string* error) {
  StopStream();
  v4l2_pix_format pix{};
  pix.width = wanted.width;
  pix.height = wanted.height;
  pix.pixelformat = wanted.fourcc;
  pix.field = V4L2_FIELD_ANY;
  if (!device_.SetFormat(&pix)) {
    *error = device_.Error();
    lastErrno_ = device_.LastErrno();
    return false;
  }
  // SetFormat writes back what the device really set, which may differ from the request, so the
  // steps from here on use pix rather than wanted.
  FormatChoice actual;
  actual.fourcc = pix.pixelformat;
  actual.width = pix.width;
  actual.height = pix.height;
  actual.bitCount = wanted.bitCount;
  if (wanted.interval.IsSet() && device_.CanSetFrameRate()) {
    FrameInterval interval = wanted.interval;
    // If the device refuses the interval, the stream still starts and actual.interval keeps its
    // default.
    if (device_.SetInterval(&interval)) actual.interval = interval;
  } else {
    device_.GetInterval(&actual.interval);
  }
  // A multi-planar format is converted as the single-plane format its planes are gathered
  // into.
  std::uint32_t fourcc = pix.pixelformat;
  std::uint32_t line = pix.bytesperline;
  const bool gathers = SinglePlaneEquivalent(pix.pixelformat) != 0;
  if (gathers) {
    std::vector<std::uint32_t> lines;
    for (const PlaneFormat& p : device_.Planes()) lines.push_back(p.bytesPerLine);
    if (!gather_.Configure(pix.pixelformat, pix.width, pix.height, lines)) {
      *error = "cannot gather the planes of " + FourccToString(pix.pixelformat) + " " + SizeText(pix.width, pix.height);
      lastErrno_ = EINVAL;
      return false;
    }
    fourcc = gather_.Equivalent();
    line = gather_.Line();
  }
  const SourceFormat source{fourcc, pix.width, pix.height, line, EncodingOf(pix)};
  if (!converter_.Configure(source, wanted.bitCount)) {
    *error = "cannot convert " + FourccToString(pix.pixelformat) + " " + SizeText(pix.width, pix.height);
    lastErrno_ = EINVAL;
    return false;
  }
  if (!stream_.Start(device_.Fd(), device_.BufferType())) {
    *error = stream_.Error();
    lastErrno_ = stream_.LastErrno();
    return false;
  }
  // The statistics start counting in the new format before the thread records a frame.
  const bool newFormat = !statsChoice_ || !(*statsChoice_ == actual);
  const measure::FormatInfo info{FourccToString(pix.pixelformat), static_cast<int>(pix.width),
                                 static_cast<int>(pix.height), actual.interval.IsSet() ? actual.interval.Fps() : 0.0};
  thread_.WithStatistics([&](measure::FrameStatistics& s) {
    if (newFormat) {
      s.BeginFormat(info);
    } else {
      s.RestartStream();  // the same format again: a new stream counts from 0
    }
  });
  statsChoice_ = actual;
  // A gathered frame's planes are checked one by one when it is gathered; its first plane alone
  // is shorter than the converter's input.
  if (!thread_.Start(stream_, gathers ? 0 : converter_.MinimumInputBytes())) {
    stream_.Stop();
    *error = "cannot start the streaming thread";
    lastErrno_ = EAGAIN;
    return false;
  }
  pix_ = pix;
  gathers_ = gathers;
  if (gathers) {
    // The gathered copy is one contiguous image, and gatheredPix_ describes it for rawTap_ with
    // the equivalent format, line and size.
    gathered_.assign(gather_.GatheredBytes(), 0);
    gatheredPix_ = pix;
    gatheredPix_.pixelformat = fourcc;
    gatheredPix_.bytesperline = line;
    gatheredPix_.sizeimage = static_cast<std::uint32_t>(gathered_.size());
  }
  choice_ = actual;
  frame_.assign(converter_.OutputBytes(), 0);
  const BITMAPINFOHEADER h = converter_.Header();
  const auto* bytes = reinterpret_cast<const BYTE*>(&h);
  std::vector<BYTE> header(bytes, bytes + sizeof h);
  // The generation counts changes of the DIB header, not of the camera format. Going from YUYV to
  // MJPEG at the same size and depth gives the same header, so callers need not ask for the format
  // again.
  if (header != header_) {
    header_ = std::move(header);
    ++formatGeneration_;
  }
  return true;
}

// Also notes which generation the caller has now seen. Grab delivers nothing while that lags
// behind formatGeneration_, so pixels do not reach a caller who still holds an older header.
std::vector<BYTE> V4l2CaptureDriver::Format() const {
  if (!connected_) return {};
  // While the device is away the format it will come back with is still the one reported.
  reportedGeneration_ = formatGeneration_;
  return header_;
}

// Waits two frame periods, rounded to milliseconds. At 1/30 s that is 66.7, so 67 ms; at 1/240 s
// it is 8 ms, raised to 10. Without a known interval the longest wait is used.
int V4l2CaptureDriver::WaitMs() const {
  if (!choice_.interval.IsSet()) return kMaxWaitMs;
  const double twoFrames = 2000.0 * choice_.interval.numerator / choice_.interval.denominator;
  return std::clamp(static_cast<int>(twoFrames + 0.5), 10, kMaxWaitMs);
}

// A lost device is closed and searched for later; after another error the device stays open and
// just the stream is stopped. troubleReported_ limits this to one report until Grab delivers a
// picture again.
void V4l2CaptureDriver::OnStreamError(int err, const std::string& what) {
  if (DeviceLost(err)) {
    if (!troubleReported_) {
      platform::base::Report("camera " + Name() + " was disconnected (" + what +
                             "); the last picture stays until it comes back");
    }
    CloseDevice();
    state_ = State::kGone;
    lastAttempt_ = std::chrono::steady_clock::now();
    thread_.WithStatistics([](measure::FrameStatistics& s) { s.RecordDeviceLost(); });
  } else {
    if (!troubleReported_) {
      platform::base::Report("camera " + Name() + " stopped streaming (" + what + "); restarting it");
    }
    StopStream();
    state_ = State::kStreamFailed;
    lastAttempt_ = {};  // the first restart may happen at once
  }
  troubleReported_ = true;
}

// Makes at most one attempt per kRetryInterval and returns at once in between. A gone device is
// reopened first, and the state then becomes kStreamFailed, so that if the stream fails to start
// without the device being lost, the next attempt skips the reopening.
bool V4l2CaptureDriver::TryRecover() {
  const auto now = std::chrono::steady_clock::now();
  if (now - lastAttempt_ < kRetryInterval) return false;
  lastAttempt_ = now;
  if (state_ == State::kGone) {
    // The same node first; after a replug the device may have another one.
    if (!OpenDevice(path_) || !device_.Identity().SameDevice(identity_)) {
      device_.Close();
      const std::string node = FindCaptureNode(identity_);
      if (node.empty() || !OpenDevice(node) || !device_.Identity().SameDevice(identity_)) {
        device_.Close();
        return false;
      }
    }
    // A replugged camera may have fallen back to its defaults, so the remembered input and
    // controls are set again before streaming.
    RestoreSavedSettings(/*restoreFormat=*/false);
    state_ = State::kStreamFailed;
  }
  std::string error;
  if (!StartStream(choice_, &error)) {
    if (DeviceLost(lastErrno_)) {
      CloseDevice();
      state_ = State::kGone;
    }
    return false;
  }
  state_ = State::kStreaming;
  thread_.WithStatistics([](measure::FrameStatistics& s) { s.RecordDeviceBack(); });
  return true;
}

// Returns true exactly when a picture went to the sink. lastGrab_ is reset first and filled along
// the way, so it also describes a grab that timed out or failed.
bool V4l2CaptureDriver::Grab(const capture::FrameSink& sink) {
  lastGrab_ = {};
  if (!connected_) return false;
  if (state_ != State::kStreaming && !TryRecover()) return false;
  // Tested after recovery, because TryRecover can start a stream with a new header. The caller has
  // to call Format before frames flow again.
  if (reportedGeneration_ != formatGeneration_) return false;

  StreamThread::Taken taken;
  const StreamThread::Take take = thread_.TakeNewest(WaitMs(), &taken);
  lastGrab_.dequeued = taken.completed;
  lastGrab_.unusable = taken.unusable;
  lastGrab_.sequences = std::move(taken.sequences);
  if (take == StreamThread::Take::kTimeout) return false;
  if (take == StreamThread::Take::kError) {
    OnStreamError(thread_.ErrorErrno(), thread_.ErrorText());
    return false;
  }
  const MmapStream::Frame& frame = taken.frame;
  lastGrab_.sequence = frame.sequence;
  lastGrab_.bufferFlags = frame.flags;
  lastGrab_.bufferBytes = frame.bytes;
  // Erroneous and short buffers never reach a grab: the streaming thread counts them as dropped.
  // A multi-planar frame is gathered into its single-plane layout before it is converted.
  const std::int64_t convertStart = measure::MonotonicNowNs();
  bool good = true;
  const std::uint8_t* data = frame.data;
  std::size_t bytes = frame.bytes;
  if (gathers_) {
    PlaneGather::Plane planes[MmapStream::kMaxPlanes];
    for (unsigned i = 0; i < frame.planeCount; ++i) {
      planes[i] = {frame.planes[i].data, frame.planes[i].bytes};
    }
    good = gather_.Gather(planes, frame.planeCount, gathered_.data());
    if (!good) lastGrab_.convert = ConvertResult::kShortBuffer;
    data = gathered_.data();
    bytes = gathered_.size();
  }
  if (good) {
    // The tap gets the bytes before conversion, so it also sees frames the converter then rejects.
    if (rawTap_) rawTap_(data, bytes, gathers_ ? gatheredPix_ : pix_);
    lastGrab_.convert = converter_.Convert(data, bytes, frame_.data());
    good = lastGrab_.convert == ConvertResult::kOk;
  }
  const std::int64_t convertEnd = measure::MonotonicNowNs();
  // The buffer goes back after conversion, since data may point into it, and before the sink runs,
  // since frame_ is a separate copy. A slow sink therefore does not keep a buffer from the device.
  thread_.GiveBack(frame.index);
  thread_.WithStatistics([&](measure::FrameStatistics& s) {
    if (good) {
      // The first value is the age of the picture, the second the time spent converting. A frame
      // stamped at 100 ms, with conversion from 104 to 109 ms, records 9 and 5 ms.
      s.RecordShown(convertEnd - frame.timestampNs, convertEnd - convertStart);
    } else {
      s.RecordUnusable();
    }
  });
  if (good) {
    sink(frame_.data(), static_cast<DWORD>(frame_.size()));
    lastGrab_.delivered = true;
    if (troubleReported_) {
      platform::base::Report("camera " + Name() + " is streaming again");
      troubleReported_ = false;
    }
  }
  return good;
}

// Returns an empty text when the wanted format is in use, else a message for the dialog, with
// choice changed to the format the dialog should show next. If the device would adjust the pixel
// format or size, that is offered before the running stream is disturbed. If the new format fails
// to start, the previous one is restarted.
std::string V4l2CaptureDriver::ApplyFormat(FormatChoice* choice) {
  const FormatChoice wanted = *choice;
  if (!device_.IsOpen()) return "The camera is not connected.";
  if (wanted == choice_ && state_ == State::kStreaming) return {};

  // Ask first, without touching the stream.
  v4l2_pix_format trial{};
  trial.width = wanted.width;
  trial.height = wanted.height;
  trial.pixelformat = wanted.fourcc;
  trial.field = V4L2_FIELD_ANY;
  if (device_.TryFormat(&trial) &&
      (trial.pixelformat != wanted.fourcc || trial.width != wanted.width || trial.height != wanted.height)) {
    FormatChoice offered = wanted;
    // A pixel format this driver cannot convert is not put into the offer; the wanted one stays
    // there with the offered size.
    if (ConversionOf(trial.pixelformat) != Conversion::kNone) offered.fourcc = trial.pixelformat;
    offered.width = trial.width;
    offered.height = trial.height;
    *choice = offered;
    return "The device cannot deliver " + FourccToString(wanted.fourcc) + " " + SizeText(wanted.width, wanted.height) +
           "; it offers " + FourccToString(trial.pixelformat) + " " + SizeText(trial.width, trial.height) +
           " instead. Press OK to use that.";
  }

  const FormatChoice previous = choice_;
  std::string error;
  bool started = StartStream(wanted, &error);
  // Matches the start of the text that MmapStream::Fail builds from the name of the ioctl, so a
  // change to that text would switch off this retry.
  if (!started && error.rfind("VIDIOC_QBUF", 0) == 0 && !DeviceLost(lastErrno_)) {
    // Queueing a buffer can fail once without the format being at fault (a driver still busy
    // with it); only a second refusal counts as the device refusing the format.
    error.clear();
    started = StartStream(wanted, &error);
  }
  if (!started) {
    std::string restoreError;
    if (StartStream(previous, &restoreError)) {
      state_ = State::kStreaming;
      *choice = choice_;
      return "The device refused " + Describe(wanted) + ": " + error + ". The previous format is still in use.";
    }
    // lastErrno_ now comes from the failed restart of the previous format. It decides whether
    // recovery has to reopen the device or can begin with the stream.
    state_ = DeviceLost(lastErrno_) ? State::kGone : State::kStreamFailed;
    if (state_ == State::kGone) CloseDevice();
    lastAttempt_ = {};
    *choice = previous;
    return "The device refused " + Describe(wanted) + ": " + error +
           ", and the previous format could not be restarted (" + restoreError + "). The driver keeps trying.";
  }
  state_ = State::kStreaming;
  // Saves what the device set, even where it differs from the request. In that case the new format
  // is already running, and when the same choice comes back with the next OK, the comparison at
  // the top ends the call with an empty text.
  SaveFormat(settings_, settingsKey_, choice_);
  if (!(choice_ == wanted)) {
    *choice = choice_;
    return "The device set " + Describe(choice_) + " instead of " + Describe(wanted) + ". Press OK to keep it.";
  }
  return {};
}

BOOL V4l2CaptureDriver::ShowFormatDialog(QWidget* owner) {
  if (!connected_ || presenter_ == nullptr) return FALSE;
  if (!device_.IsOpen()) {
    presenter_->ShowUnavailable(owner, "The camera " + Name() +
                                           " is disconnected. Its format can be chosen once "
                                           "it is back.");
    return FALSE;
  }
  FormatModel model(device_, choice_);
  const bool accepted = presenter_->RunFormatDialog(owner, model, [&](const FormatChoice& wanted) {
    FormatChoice c = wanted;
    std::string message = ApplyFormat(&c);
    // The dialog refills itself from the model once this callback returns, so the model has to
    // hold the new choice before that.
    if (!message.empty()) model.Select(c);
    return message;
  });
  return accepted ? TRUE : FALSE;
}

// Returns an empty text on success or when the input stays the same. If the device refuses the
// input, the stream is started again all the same, and the refusal is returned as the message.
std::string V4l2CaptureDriver::SourceAccepted(int input) {
  if (input < 0 || input == device_.CurrentInput()) return {};
  // A new input can bring a new format: restart the stream around it.
  StopStream();
  std::string message;
  if (!device_.SetInput(input)) message = "The device refused the input: " + device_.Error();
  std::string error;
  if (!StartStream(choice_, &error)) {
    // The current format may not exist on the new input, so the second try uses the remembered or
    // current device format, moved to the nearest one on offer.
    const FormatChoice fallback = InitialChoice();
    if (fallback.fourcc == 0 || !StartStream(fallback, &error)) {
      state_ = State::kStreamFailed;
      lastAttempt_ = {};
      return "The camera could not stream from this input: " + error;
    }
  }
  state_ = State::kStreaming;
  // After a refused input nothing is saved, so the remembered input stays as it was.
  if (message.empty()) {
    SaveInput(settings_, settingsKey_, input);
    SaveFormat(settings_, settingsKey_, choice_);
  }
  return message;
}

BOOL V4l2CaptureDriver::ShowSourceDialog(QWidget* owner) {
  if (!connected_ || presenter_ == nullptr) return FALSE;
  if (!device_.IsOpen()) {
    presenter_->ShowUnavailable(owner, "The camera " + Name() +
                                           " is disconnected. Its settings can be changed "
                                           "once it is back.");
    return FALSE;
  }
  SourceModel model(device_);
  // Taken before the dialog opens, because the controls change on the device while the user moves
  // them.
  const auto before = model.RememberedValues();
  const bool accepted = presenter_->RunSourceDialog(owner, model, [&](int input) { return SourceAccepted(input); });
  if (accepted) {
    SaveControls(settings_, settingsKey_, model.RememberedValues());
  } else if (device_.IsOpen()) {
    model.Restore(before);  // Cancel takes back the changes made while it was open
  }
  return accepted ? TRUE : FALSE;
}

}  // namespace platform::v4l2
