/*
 * Holds the choices of the pattern's two dialogs as indices into the lists of sizes, depths, rates
 * and pattern names. The format model looks up the current format's indices, turns list entries
 * into item texts, and turns the indices back into a format in Choice(). The index setters drop a
 * value outside its list, so that the later lookups stay within bounds.
 */
#include "cameras/pattern/pattern_dialog_models.h"

#include <algorithm>

namespace cameras::pattern {

namespace {

bool InRange(int index, std::size_t size) { return index >= 0 && static_cast<std::size_t>(index) < size; }

}  // namespace

PatternFormatModel::PatternFormatModel(const PatternFormat& current) : m_rates(PatternRates()) {
  // A rate the list lacks is inserted in sorted place, so that the dialog can show it as selected:
  // 20 goes between 15 and 25.
  if (std::find(m_rates.begin(), m_rates.end(), current.fps) == m_rates.end()) {
    m_rates.insert(std::upper_bound(m_rates.begin(), m_rates.end(), current.fps), current.fps);
  }
  const auto& sizes = PatternSizes();
  // Without a match the index keeps its initial 0, the first entry.
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (sizes[i].width == current.width && sizes[i].height == current.height) m_size = static_cast<int>(i);
  }
  const auto& depths = PatternDepths();
  for (std::size_t i = 0; i < depths.size(); ++i) {
    if (depths[i] == current.bits) m_depth = static_cast<int>(i);
  }
  for (std::size_t i = 0; i < m_rates.size(); ++i) {
    if (m_rates[i] == current.fps) m_rate = static_cast<int>(i);
  }
}

std::vector<std::string> PatternFormatModel::SizeItems() const {
  std::vector<std::string> items;
  for (const PatternFormat& s : PatternSizes())
    items.push_back(std::to_string(s.width) + " x " + std::to_string(s.height));
  return items;
}

std::vector<std::string> PatternFormatModel::DepthItems() const {
  std::vector<std::string> items;
  for (const int bits : PatternDepths()) items.push_back(std::to_string(bits) + " bits");
  return items;
}

std::vector<std::string> PatternFormatModel::RateItems() const {
  std::vector<std::string> items;
  for (const int fps : m_rates) items.push_back(std::to_string(fps) + " fps");
  return items;
}

void PatternFormatModel::SetSizeIndex(int index) {
  if (InRange(index, PatternSizes().size())) m_size = index;
}

void PatternFormatModel::SetDepthIndex(int index) {
  if (InRange(index, PatternDepths().size())) m_depth = index;
}

void PatternFormatModel::SetRateIndex(int index) {
  if (InRange(index, m_rates.size())) m_rate = index;
}

PatternFormat PatternFormatModel::Choice() const {
  // The entries of PatternSizes() have a depth of 0, so only width and height are taken from them.
  const PatternFormat& size = PatternSizes()[static_cast<std::size_t>(m_size)];
  return {size.width, size.height, PatternDepths()[static_cast<std::size_t>(m_depth)],
          m_rates[static_cast<std::size_t>(m_rate)]};
}

// The list index is the PatternKind value itself, which Kind() casts back.
PatternSourceModel::PatternSourceModel(PatternKind kind, int brightness)
    : m_kind(static_cast<int>(kind)), m_brightness(std::clamp(brightness, 0, 100)) {}

std::vector<std::string> PatternSourceModel::PatternItems() const { return PatternKindNames(); }

void PatternSourceModel::SetPatternIndex(int index) {
  if (InRange(index, PatternKindNames().size())) m_kind = index;
}

void PatternSourceModel::SetBrightness(int percent) { m_brightness = std::clamp(percent, 0, 100); }

}  // namespace cameras::pattern
