// The contents of the GStreamer driver's dialogs, as text.
#include "cameras/gstreamer/gst_dialog_models.h"

#include <algorithm>
#include <cstdio>

namespace cameras::gstreamer {

std::string SectionsText(const std::vector<InfoSection>& sections) {
  std::string text;
  for (const InfoSection& section : sections) {
    if (!text.empty()) text += '\n';
    text += section.title + '\n';
    std::size_t width = 0;
    for (const InfoRow& row : section.rows) width = std::max(width, row.label.size());
    for (const InfoRow& row : section.rows) {
      text += "  " + row.label + ':' + std::string(width - row.label.size() + 1, ' ') + row.value + '\n';
    }
  }
  return text;
}

std::string FindValue(const std::vector<InfoSection>& sections, const std::string& title, const std::string& label) {
  for (const InfoSection& section : sections) {
    if (section.title != title) continue;
    for (const InfoRow& row : section.rows) {
      if (row.label == label) return row.value;
    }
  }
  return {};
}

std::string GstFormatModel::Text() const {
  std::string text = SectionsText(sections);
  if (!note.empty()) text += (text.empty() ? "" : "\n") + note + '\n';
  return text;
}

namespace {

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

std::string ControlValueText(const NodeControl& control, double value) {
  switch (control.type) {
    case NodeControl::Type::kBool:
      return value != 0 ? "on" : "off";
    case NodeControl::Type::kEnum:
      for (const auto& choice : control.choices) {
        if (choice.first == value) return choice.second;
      }
      return Number(value);
    case NodeControl::Type::kInt:
    case NodeControl::Type::kFloat:
      break;
  }
  return Number(value);
}

std::string ControlRangeText(const NodeControl& control) {
  const std::string byDefault = "default " + ControlValueText(control, control.defaultValue);
  switch (control.type) {
    case NodeControl::Type::kBool:
      return byDefault;
    case NodeControl::Type::kEnum:
      return std::to_string(control.choices.size()) + " choices, " + byDefault;
    case NodeControl::Type::kInt:
    case NodeControl::Type::kFloat:
      break;
  }
  std::string text = Number(control.min) + " to " + Number(control.max);
  if (control.step > 0) text += ", step " + Number(control.step);
  return text + ", " + byDefault;
}

}  // namespace cameras::gstreamer
