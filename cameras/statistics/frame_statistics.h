// Frame statistics of one capture device, kept from the driver's own frames.
//
// A driver records every buffer the device completes (sequence number, monotonic timestamp,
// bytes, whether it was usable) and every frame it hands to the program (its age and the
// time its conversion took). A snapshot gives, for each format used since the driver was
// made, what was delivered and dropped, the delivered rate, the frame intervals and their
// jitter, the ages, sizes and conversion times; counters restart with each format.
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

// Everything measured while one format was in use.
struct FormatStatistics {
  FormatInfo format;
  std::uint64_t delivered = 0;         // usable frames the device completed
  std::uint64_t droppedByDevice = 0;   // frames missing from the sequence numbers
  std::uint64_t droppedByDriver = 0;   // buffers flagged as erroneous or too short
  std::uint64_t shown = 0;             // frames handed to the program
  std::uint64_t sequenceRestarts = 0;  // the sequence number went backwards
  std::uint64_t timestampsBackwards = 0;
  double seconds = 0;        // from the first to the last usable frame
  double fps = 0;            // delivered rate since the format started
  double fpsLastSecond = 0;  // delivered rate over the last second
  Summary intervalMs;        // between consecutive usable frames
  Summary ageMs;             // buffer timestamp to the program receiving it
  Summary bytes;             // bytes per usable frame as delivered
  Summary convertMs;         // converting or decoding one shown frame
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

struct DeviceStatistics {
  std::string device;  // the driver's name for its device
  DeviceState state = DeviceState::kNone;
  std::uint64_t disconnects = 0;          // times the device went away
  std::vector<FormatStatistics> formats;  // in order of use; the last is the current one
  std::vector<IntervalPoint> recent;      // the current format's last 60 seconds, oldest first

  const FormatStatistics* Current() const { return formats.empty() ? nullptr : &formats.back(); }
  std::uint64_t TotalDelivered() const;
};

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

class FrameStatistics {
 public:
  // How long the interval plot reaches back, and the window of the last-second rate.
  static constexpr std::int64_t kPlotWindowNs = 60'000'000'000;
  static constexpr std::int64_t kRateWindowNs = 1'000'000'000;

  enum class Buffer { kGood, kError, kShort };

  explicit FrameStatistics(std::string device = {});

  void SetDevice(std::string device) { m_device = std::move(device); }
  // Starts counting afresh for `format`; the previous format's figures are kept as they were.
  void BeginFormat(const FormatInfo& format);
  // The stream was restarted in the same format: the next sequence number and timestamp
  // are not compared with the last ones (no gap, no interval across the restart).
  void RestartStream();
  // A buffer the device completed.
  void RecordBuffer(std::uint32_t sequence, std::int64_t timestampNs, std::size_t bytes, Buffer kind);
  // A frame handed to the program: its age when it got there, and its conversion time.
  void RecordShown(std::int64_t ageNs, std::int64_t convertNs);
  // A frame taken for the program that turned out unusable (a JPEG frame that could not be
  // decoded): it moves from delivered to dropped by the driver.
  void RecordUnusable();
  void RecordDeviceLost();
  void RecordDeviceBack();

  // The figures as of `nowNs` (which only the last-second rate and the plot depend on).
  DeviceStatistics Snapshot(std::int64_t nowNs) const;

 private:
  struct Section {
    FormatStatistics figures;
    RunningSummary interval, age, bytes, convert;
    bool haveSequence = false;
    std::uint32_t lastSequence = 0;
    bool haveTimestamp = false;
    std::int64_t firstNs = 0;
    std::int64_t lastNs = 0;
    std::uint64_t framesSinceFirst = 0;  // usable frames after the first, for the rate
    std::int64_t spanNs = 0;             // sum of the intervals those frames closed
  };
  struct Recent {
    std::int64_t timestampNs;
    double intervalMs;  // < 0: no interval (the first frame, or after a restart)
  };
  Section& Current();
  FormatStatistics Figures(const Section& s, std::int64_t nowNs, bool current) const;

  std::string m_device;
  DeviceState m_state = DeviceState::kStreaming;
  std::uint64_t m_disconnects = 0;
  std::vector<Section> m_sections;
  std::deque<Recent> m_recent;  // usable frames of the current format, last 60 s
};

// The monotonic clock in nanoseconds (the clock V4L2 stamps its buffers with).
std::int64_t MonotonicNowNs();

}  // namespace cameras::statistics
