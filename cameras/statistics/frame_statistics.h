// Frame statistics of one capture device, kept from the driver's own frames.
//
// A driver records every buffer the device completes (sequence number, monotonic timestamp,
// bytes of each plane, flags, whether it was usable) and every frame it hands to the program
// (its age and the time its conversion took). A snapshot gives, for each format used since the
// driver was made (or since the last Reset()), what was delivered and dropped, and:
//  - the frame intervals of consecutive frames only (sequence step 1): minimum, mean, maximum,
//    standard deviation and the 50th, 95th and 99th percentiles (linear interpolation between
//    the two nearest ranks). The gaps that dropped frames leave are counted on their own:
//    how many, the frames they lost, the longest (in frames and in milliseconds);
//  - the timestamp jitter: the standard deviation of each usable frame's deviation from the
//    nominal clock (timestamp minus sequence times the nominal interval) after a least-squares
//    line through those deviations took out the offset and the drift between the device's
//    clock and the nominal one. Without a nominal rate the first interval stands in for it;
//  - the delivered rate over the time the device streamed, the delivered rate over the whole
//    run (first to last frame, outages included), the device rate from the sequence numbers
//    (frames the device produced per second, delivered or not), and the rate of the frames of
//    the last second: frames minus one over the time they span;
//  - a histogram of the consecutive intervals for the current format.
// For the device: how often it went away, the time it was away (from the last frame before an
// outage to the first one after it, less one frame interval) and the frames the nominal rate
// says were lost meanwhile. Each stream (a restart, a reconnection) is fitted on its own.
//
// A frame log keeps one row per buffer (the last kFrameLogRows of them) for a CSV file.
//
// Plain C++ with no clock of its own: every time is a nanosecond count of the monotonic
// clock (the clock of V4L2 buffer timestamps), passed in by the caller, so that tests can
// feed hand-made sequences. Not thread-safe: a driver that records from a streaming thread
// keeps this object behind its own lock.
#pragma once

#include "cameras/statistics/picture_summary.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace cameras::statistics {

// Planes whose bytes are kept apart (a V4L2 multi-planar format has at most three).
inline constexpr unsigned kMaxStatisticsPlanes = 4;

// The format a driver negotiated with its device.
struct FormatInfo {
  std::string pixelFormat;  // as shown to people: "YUYV", "MJPG", "RGB 24 bits", ...
  int width = 0;
  int height = 0;
  double nominalFps = 0;  // 0 when the device names no rate
  // The same format for scripts, spelt alike by every driver: the V4L2 four-character code of
  // the pixel layout ("YUYV", "BGR3") and its description ("YUYV 4:2:2", "24-bit BGR 8-8-8").
  std::string fourcc = {};
  std::string description = {};
  friend bool operator==(const FormatInfo&, const FormatInfo&) = default;
};

// Minimum, mean, maximum and standard deviation of a series.
struct Summary {
  std::uint64_t count = 0;
  double min = 0;
  double mean = 0;
  double max = 0;
  double stddev = 0;
};

struct Percentiles {
  double p50 = 0;
  double p95 = 0;
  double p99 = 0;
  double max = 0;
};

// Counts of consecutive intervals in bins of `binMs` from 0; the last bin also holds every
// longer interval.
struct Histogram {
  double binMs = 0;
  std::vector<std::uint64_t> counts;
};

// Everything measured while one format was in use.
struct FormatStatistics {
  FormatInfo format;
  std::uint64_t delivered = 0;         // usable frames the device completed
  std::uint64_t droppedByDevice = 0;   // frames missing from the sequence numbers
  std::uint64_t droppedByDriver = 0;   // buffers flagged as erroneous or too short
  std::uint64_t shown = 0;             // frames handed to the program
  std::uint64_t sequenceRestarts = 0;  // the sequence number went backwards
  std::uint64_t timestampsBackwards = 0;
  std::uint64_t gaps = 0;              // places where the sequence skipped numbers
  std::uint64_t longestGapFrames = 0;  // frames missing at the longest of them
  double longestGapMs = 0;             // the time across it (between the frames either side)
  bool haveSequence = false;
  std::uint32_t lastSequence = 0;  // of the last buffer recorded
  double seconds = 0;              // time streamed: first to last frame of each stream, added up
  double fps = 0;                  // delivered rate over the time streamed
  double fpsWholeRun = 0;          // delivered rate from the first to the last frame, outages included
  double deviceFps = 0;            // frames the device produced per second, from the sequence numbers
  double fpsLastSecond = 0;        // frames of the last second minus one over the time they span
  Summary intervalMs;              // between consecutive usable frames (sequence step 1)
  Percentiles intervalPercentilesMs;
  double jitterMs = 0;              // deviation from the nominal clock, offset and drift removed
  std::uint64_t jitterFrames = 0;   // frames the jitter was computed from
  Summary ageMs;                    // buffer timestamp to the program receiving it
  Summary paintedAgeMs;             // buffer timestamp to the first paint of the view after it came
  Summary bytes;                    // bytes per usable frame as delivered, all planes
  std::vector<Summary> planeBytes;  // the same per plane
  Summary convertMs;                // converting or decoding one shown frame
  // The shown frames' picture figures, where they were taken (by --measure; the driver keeps none).
  std::optional<PictureSummary> picture;

  std::uint64_t Dropped() const { return droppedByDevice + droppedByDriver; }
  // Dropped frames as a share (0..1) of all frames the device was due to deliver.
  double DropShare() const {
    const std::uint64_t all = delivered + Dropped();
    return all == 0 ? 0.0 : static_cast<double>(Dropped()) / static_cast<double>(all);
  }
};

// One point of the interval plot: when the frame came (seconds before the snapshot) and the
// interval that ended with it.
struct IntervalPoint {
  double secondsAgo = 0;
  double intervalMs = 0;
};

enum class DeviceState { kNone, kStreaming, kGone };

// "streaming", "disconnected" or "none", as reports and the JSON say it.
const char* StateName(DeviceState state);

// What the receiver of a network stream says of it (the GStreamer driver's network sources).
struct NetworkStatistics {
  std::string transport;        // "UDP", "TCP" (RTSP), "HTTP"; "" when not known
  std::uint64_t bytes = 0;      // of the stream as received, since the figures started
  double bitrateKbps = 0;       // over the last second, kilobits per second
  double meanBitrateKbps = 0;   // over the time streamed
  bool haveLatency = false;     // the pipeline answered its latency query
  double latencyMs = 0;         // the pipeline's minimum latency
  double bufferLatencyMs = -1;  // the RTP jitter buffer's configured latency; < 0 none
  bool haveRtp = false;         // the RTP counts below come from jitter buffers
  std::uint64_t packetsReceived = 0;
  std::uint64_t packetsLost = 0;
  std::uint64_t packetsLate = 0;
  std::uint64_t packetsDuplicate = 0;
  double packetJitterMs = 0;  // the jitter buffers' mean jitter of packet arrival
};

struct DeviceStatistics {
  std::string device;  // the driver's name for its device
  DeviceState state = DeviceState::kNone;
  std::uint64_t disconnects = 0;             // times the device went away
  double secondsDisconnected = 0;            // time without frames because it was away
  std::uint64_t framesLostDisconnected = 0;  // frames the nominal rate gives that time
  std::vector<FormatStatistics> formats;     // in order of use; the last is the current one
  std::vector<IntervalPoint> recent;         // the current format's last 60 seconds, oldest first
  Histogram histogram;                       // the current format's consecutive intervals
  std::optional<NetworkStatistics> network;  // for a network source

  const FormatStatistics* Current() const { return formats.empty() ? nullptr : &formats.back(); }
  std::uint64_t TotalDelivered() const;
};

// What a run amounted to, for --measure's exit status and the reports' "state".
enum class RunOutcome {
  kStreamedThroughout,  // frames arrived and the device never went away
  kInterrupted,         // the device went away for part of the run and came back
  kGoneAtEnd,           // the device was away when the figures were taken
  kNoFrames,            // no usable frame arrived at all
};
RunOutcome OutcomeOf(const DeviceStatistics& stats);
// "streaming", "interrupted", "disconnected", "no frames".
const char* OutcomeName(RunOutcome outcome);

// One row of the frame log.
struct FrameLogRow {
  std::uint32_t sequence = 0;
  std::int64_t timestampNs = 0;
  double intervalMs = -1;     // since the previous usable frame; < 0: none (first, restart)
  std::uint32_t skipped = 0;  // sequence numbers missing just before this buffer
  std::uint32_t planeBytes[kMaxStatisticsPlanes] = {};
  unsigned planes = 0;
  std::uint32_t flags = 0;  // the device's buffer flags
  char kind = 'g';          // 'g' usable, 'e' erroneous, 's' short, 'u' unusable when converted
  double convertMs = -1;    // < 0: not shown
  bool shown = false;
};

// The frame log as CSV text, with a header line.
std::string FrameLogCsv(const std::deque<FrameLogRow>& rows);

// Welford's running mean and variance, with minimum and maximum.
class RunningSummary {
 public:
  void Add(double value);
  Summary Get() const;

 private:
  std::uint64_t m_count = 0;
  double m_mean = 0;
  double m_m2 = 0;
  double m_min = 0;
  double m_max = 0;
};

// A running least-squares line through (x, y) points (Welford's co-moments), and the
// spread of the points about it.
class RunningLine {
 public:
  void Add(double x, double y);
  std::uint64_t Count() const { return m_count; }
  // Sum of squared residuals about the fitted line (about the mean when x does not vary).
  double ResidualSquares() const;

 private:
  std::uint64_t m_count = 0;
  double m_meanX = 0, m_meanY = 0;
  double m_cxx = 0, m_cyy = 0, m_cxy = 0;
};

class FrameStatistics {
 public:
  // How long the interval plot reaches back, and the window of the last-second rate.
  static constexpr std::int64_t kPlotWindowNs = 60'000'000'000;
  static constexpr std::int64_t kRateWindowNs = 1'000'000'000;
  // Consecutive intervals kept for the percentiles and the histogram (the newest ones).
  static constexpr std::size_t kMaxKeptIntervals = 1u << 18;
  // Rows of the frame log kept (the newest ones).
  static constexpr std::size_t kFrameLogRows = 1u << 18;
  static constexpr int kHistogramBins = 48;

  enum class Buffer { kGood, kError, kShort };

  struct BufferInfo {
    std::uint32_t sequence = 0;
    std::int64_t timestampNs = 0;
    std::size_t planeBytes[kMaxStatisticsPlanes] = {};
    unsigned planes = 1;
    std::uint32_t flags = 0;
    Buffer kind = Buffer::kGood;
  };

  explicit FrameStatistics(std::string device = {});

  void SetDevice(std::string device) { m_device = std::move(device); }
  // Starts counting afresh for `format`; the previous format's figures are kept as they were.
  void BeginFormat(const FormatInfo& format);
  // The stream was restarted in the same format: the next sequence number and timestamp
  // are not compared with the last ones (no gap, no interval across the restart).
  void RestartStream();
  // A buffer the device completed.
  void RecordBuffer(const BufferInfo& buffer);
  // The same for a single-plane buffer.
  void RecordBuffer(std::uint32_t sequence, std::int64_t timestampNs, std::size_t bytes, Buffer kind);
  // A frame handed to the program: its age when it got there, and its conversion time.
  // With its sequence number the frame log marks its row as shown.
  void RecordShown(std::int64_t ageNs, std::int64_t convertNs);
  void RecordShown(std::uint32_t sequence, std::int64_t ageNs, std::int64_t convertNs);
  // The view was painted at `nowNs`: the first paint after a shown frame gives its display
  // latency (its age then). Later paints of the same frame count no more.
  void RecordPainted(std::int64_t nowNs);
  // A frame taken for the program that turned out unusable (a JPEG frame that could not be
  // decoded): it moves from delivered to dropped by the driver.
  void RecordUnusable();
  // The device went away at `nowNs` / came back (its frames will follow).
  void RecordDeviceLost(std::int64_t nowNs);
  void RecordDeviceBack();
  // Starts every figure again in the current format (the Statistics window's Reset). The
  // device's state stays; the next buffer opens a new stream.
  void Reset();

  // The figures as of `nowNs` (which the last-second rate, the plot and an outage still
  // going on depend on).
  DeviceStatistics Snapshot(std::int64_t nowNs) const;
  const std::deque<FrameLogRow>& FrameLog() const { return m_log; }

 private:
  struct Section {
    FormatStatistics figures;
    RunningSummary interval, age, bytes, convert, painted;
    std::vector<RunningSummary> planes;
    bool haveSequence = false;       // within the current stream
    std::uint32_t lastSequence = 0;  // the last buffer's, usable or not
    bool haveGood = false;           // a usable frame in the current stream
    std::uint64_t goodSequence = 0;  // the last usable frame's, unwrapped
    std::uint64_t sequence64 = 0;    // the last buffer's, unwrapped
    std::int64_t lastNs = 0;         // the last usable frame's timestamp
    std::int64_t streamFirstNs = 0;
    std::uint64_t streamFirstSequence = 0;
    std::uint64_t streamFrames = 0;  // usable frames in the current stream
    std::int64_t streamT0 = 0;       // timestamp of the stream's first usable frame, the fit's origin
    double nominalMs = 0;            // interval the deviations are taken against
    RunningLine line;                // deviation from the nominal clock against sequence
    // Closed streams, added up.
    double closedSquares = 0;
    std::uint64_t closedFitted = 0;  // frames of closed streams with at least three frames
    std::uint64_t closedFits = 0;
    std::int64_t closedSpanNs = 0;
    std::uint64_t closedFrames = 0;   // usable frames of closed streams
    std::uint64_t closedStreams = 0;  // closed streams with a frame
    std::uint64_t closedSequenceSpan = 0;
    bool haveFirst = false;
    std::int64_t firstNs = 0;  // the format's first usable frame
    std::deque<float> kept;    // the newest consecutive intervals, ms
  };
  struct Recent {
    std::int64_t timestampNs;
    double intervalMs;  // < 0: no interval (the first frame, or after a restart or gap)
  };
  Section& Current();
  void CloseStream(Section& s);
  FormatStatistics Figures(const Section& s, std::int64_t nowNs, bool current) const;

  std::string m_device;
  DeviceState m_state = DeviceState::kStreaming;
  std::uint64_t m_disconnects = 0;
  bool m_outageOpen = false;  // gone, or back without a frame yet
  std::int64_t m_outageFromNs = 0;
  double m_outageIntervalMs = 0;  // the nominal interval when the outage began
  double m_downNs = 0;            // closed outages, added up
  double m_lostFrames = 0;
  bool m_haveAnyFrame = false;
  bool m_unpainted = false;             // a frame was shown and not painted yet
  std::int64_t m_shownTimestampNs = 0;  // its timestamp
  std::int64_t m_lastFrameNs = 0;       // the last usable frame of any format
  std::vector<Section> m_sections;
  std::deque<Recent> m_recent;  // usable frames of the current format, last 60 s
  std::deque<FrameLogRow> m_log;
};

// The monotonic clock in nanoseconds (the clock V4L2 stamps its buffers with).
std::int64_t MonotonicNowNs();

}  // namespace cameras::statistics
