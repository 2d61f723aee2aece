// The contents of the GStreamer driver's dialogs, as text.
#include "cameras/gstreamer/gst_dialog_models.h"

#include <algorithm>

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

}  // namespace cameras::gstreamer
