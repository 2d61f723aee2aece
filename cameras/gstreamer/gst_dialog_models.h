// What the GStreamer driver's Format and Source dialogs show, without any toolkit: the driver
// fills these from its pipeline (gst_capture_driver.h), the dialogs (gst_dialogs.h) only lay
// them out, and tests read them directly.
//
// The format model is read-only: what the source offers (the caps the element in front of our
// videoconvert can give, the RTP payload of an RTSP stream, a file's container and codec) and
// what was negotiated (the decoded video flowing into videoconvert, and the 32-bit BGRx the
// program is handed). The source model holds the facts of the source and, for an RTSP camera,
// the two options that can be changed: the transport and the jitter buffer's latency.
// A PipeWire camera's source model also holds the node's controls, as the node describes them
// (its PropInfo parameters) with the values it has now (its Props).
// Nothing in either ever holds a password: URLs are shown as "rtsp://user:***@host/...".
#pragma once

#include "cameras/gstreamer/media_source.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace cameras::gstreamer {

struct InfoRow {
  std::string label;
  std::string value;
};

struct InfoSection {
  std::string title;
  std::vector<InfoRow> rows;
};

// The rows of `sections` as text: each section's title, then "  label: value" lines with the
// values lined up, a blank line between sections.
std::string SectionsText(const std::vector<InfoSection>& sections);
// The value of row `label` of section `title`; "" when there is none.
std::string FindValue(const std::vector<InfoSection>& sections, const std::string& title, const std::string& label);

// Section titles of the format model.
inline constexpr const char* kSourceSection = "Source";
inline constexpr const char* kStreamSection = "Stream as received";
inline constexpr const char* kOfferedSection = "Offered by the source (before conversion)";
inline constexpr const char* kNegotiatedSection = "Negotiated (decoded video)";
inline constexpr const char* kDeliveredSection = "Handed to the program";

struct GstFormatModel {
  std::vector<InfoSection> sections;
  // Said when the pipeline is not streaming, so that there is nothing to read.
  std::string note;

  std::string Text() const;
  std::string Value(const std::string& title, const std::string& label) const {
    return FindValue(sections, title, label);
  }
};

// One control of a PipeWire node. Numbers of every kind are held as doubles: the node's own
// kinds (32- and 64-bit integers, floats, doubles, ids) all fit one exactly.
struct NodeControl {
  enum class Type { kBool, kInt, kFloat, kEnum };
  uint32_t id = 0;   // the key of the value in the node's Props
  std::string name;  // the node's description of it, else its name
  Type type = Type::kInt;
  // kInt and kFloat: the range the node allows, and its step (0: any); kEnum: none.
  double min = 0;
  double max = 0;
  double step = 0;
  double defaultValue = 0;
  double value = 0;                                     // now
  std::vector<std::pair<double, std::string>> choices;  // kEnum: each value and its label
  uint32_t podType = 0;                                 // the kind of value the node takes back (an SPA type)

  bool operator==(const NodeControl&) const = default;
};

// A control and the value the user gave it.
struct ControlValue {
  NodeControl control;
  double value = 0;
};

// The control's value as shown: "on"/"off", the choice's label, or the number.
std::string ControlValueText(const NodeControl& control, double value);
// Its range as shown: "0 to 255, step 1, default 128"; "default on"; "3 choices, default SMPTE".
std::string ControlRangeText(const NodeControl& control);

struct GstSourceModel {
  SourceKind kind = SourceKind::kFile;
  std::string title;           // the source as the window title names it
  std::vector<InfoRow> facts;  // read-only
  std::string note;            // what cannot be changed here, and why
  // An RTSP camera: the transport and latency can be changed; accepting changed values
  // connects again with them.
  bool editable = false;
  Transport transport = Transport::kAutomatic;
  int latencyMs = kDefaultLatencyMs;
  static constexpr int kMaxLatencyMs = 10'000;  // as the Add Network Camera dialog allows
  // A PipeWire camera: the node's controls (none when it exposes none); accepting changed
  // values sets them on the node.
  std::vector<NodeControl> controls;
  std::string node;  // the serial of the node they belong to
};

}  // namespace cameras::gstreamer
