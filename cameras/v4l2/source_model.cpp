/*
 * Holds a snapshot of a device's controls and inputs, and changes the controls through a
 * ControlSource. Refresh() fetches the control list and values anew; the constructor,
 * ResetToDefaults() and Restore() end with it, so that the entries follow what the device reports
 * rather than what was asked of it. Set() is the path for a single edit, and Press() goes through
 * it too. Selecting an input only records its number, without a call to the source.
 */
#include "cameras/v4l2/source_model.h"

#include <linux/videodev2.h>

namespace cameras::v4l2 {

SourceModel::SourceModel(ControlSource& source) : m_source(source) {
  m_inputs = m_source.Inputs();
  m_initialInput = m_source.CurrentInput();
  m_selectedInput = m_initialInput;
  for (ControlInfo& info : m_source.Controls()) m_entries.push_back({std::move(info), 0});
  Refresh();
}

bool SourceModel::IsReadOnly(const ControlInfo& info) { return (info.flags & V4L2_CTRL_FLAG_READ_ONLY) != 0; }
bool SourceModel::IsInactive(const ControlInfo& info) { return (info.flags & V4L2_CTRL_FLAG_INACTIVE) != 0; }
bool SourceModel::IsGrabbed(const ControlInfo& info) { return (info.flags & V4L2_CTRL_FLAG_GRABBED) != 0; }
bool SourceModel::IsEditable(const ControlInfo& info) {
  return info.kind != ControlKind::kHeading && !IsReadOnly(info) && !IsGrabbed(info);
}

void SourceModel::Refresh() {
  // Flags change too (an automatic mode makes its manual control inactive), so take the
  // whole list again and keep the entries that are still there.
  std::vector<ControlInfo> fresh = m_source.Controls();
  std::vector<Entry> entries;
  for (ControlInfo& info : fresh) {
    Entry entry{std::move(info), 0};
    const bool readable = entry.info.kind != ControlKind::kHeading && entry.info.kind != ControlKind::kButton &&
                          (entry.info.flags & V4L2_CTRL_FLAG_WRITE_ONLY) == 0;
    if (!readable || !m_source.GetControl(entry.info.id, &entry.value)) {
      // Headings, buttons and write-only controls have no value to read, and a read can fail; the
      // entry then carries the default.
      entry.value = static_cast<std::int32_t>(entry.info.defaultValue);
    }
    entries.push_back(std::move(entry));
  }
  m_entries = std::move(entries);
}

std::string SourceModel::Set(int index, std::int32_t value) {
  if (index < 0 || index >= static_cast<int>(m_entries.size())) return "no such control";
  Entry& entry = m_entries[index];
  if (!IsEditable(entry.info)) return entry.info.name + " cannot be changed now";
  const std::string error = m_source.SetControl(entry.info.id, value);
  if ((entry.info.flags & V4L2_CTRL_FLAG_UPDATE) != 0) {
    Refresh();
  } else if ((entry.info.flags & V4L2_CTRL_FLAG_WRITE_ONLY) == 0) {
    std::int32_t actual = 0;
    // Read back after a refusal as well, so the entry follows the device: if 37 was asked for and
    // it took 36, the entry says 36. If the read fails, the earlier value stays.
    if (m_source.GetControl(entry.info.id, &actual)) entry.value = actual;
  }
  return error.empty() ? std::string() : entry.info.name + ": " + error;
}

std::string SourceModel::Press(int index) {
  if (index < 0 || index >= static_cast<int>(m_entries.size()) || m_entries[index].info.kind != ControlKind::kButton) {
    return "no such button";
  }
  // V4L2 ignores the value written to a button; the write itself triggers the action.
  return Set(index, 1);
}

std::string SourceModel::ResetToDefaults() {
  // Controls that change others (automatic modes) go first, so that the ones they govern
  // take their defaults afterwards.
  std::map<std::uint32_t, std::int32_t> defaults;
  std::vector<std::uint32_t> order;
  for (int pass = 0; pass < 2; ++pass) {
    for (const Entry& e : m_entries) {
      const bool governs = (e.info.flags & V4L2_CTRL_FLAG_UPDATE) != 0;
      // Pass 0 takes the controls with the UPDATE flag and pass 1 the others, each in list order:
      // a list of exposure, auto exposure (UPDATE) and gain is set as auto exposure, exposure,
      // gain.
      if ((pass == 0) != governs) continue;
      // Buttons are left out because setting one would trigger its action.
      if (!IsEditable(e.info) || e.info.kind == ControlKind::kButton) continue;
      if ((e.info.flags & V4L2_CTRL_FLAG_WRITE_ONLY) != 0) continue;
      order.push_back(e.info.id);
      defaults[e.info.id] = static_cast<std::int32_t>(e.info.defaultValue);
    }
  }
  std::string failed;
  for (const std::uint32_t id : order) {
    // A refusal does not stop the rest; the names are gathered into one message such as "Not
    // reset: Gain, Focus".
    if (!m_source.SetControl(id, defaults[id]).empty()) {
      for (const Entry& e : m_entries) {
        if (e.info.id == id) failed += (failed.empty() ? "" : ", ") + e.info.name;
      }
    }
  }
  // The loop wrote to the source directly, so the entries hold the old values until this call.
  Refresh();
  return failed.empty() ? std::string() : "Not reset: " + failed;
}

std::map<std::uint32_t, std::int32_t> SourceModel::RememberedValues() const {
  std::map<std::uint32_t, std::int32_t> values;
  for (const Entry& e : m_entries) {
    if (!IsEditable(e.info) || e.info.kind == ControlKind::kButton) continue;
    // A write-only entry holds just the default, not a value read from the device, and a volatile
    // one can be changed by the device itself, so neither is worth putting back.
    if ((e.info.flags & (V4L2_CTRL_FLAG_WRITE_ONLY | V4L2_CTRL_FLAG_VOLATILE)) != 0) continue;
    values[e.info.id] = e.value;
  }
  return values;
}

std::string SourceModel::Restore(const std::map<std::uint32_t, std::int32_t>& values) {
  std::string failed;
  // Same order as a reset: the governing controls first.
  for (int pass = 0; pass < 2; ++pass) {
    for (const Entry& e : m_entries) {
      const bool governs = (e.info.flags & V4L2_CTRL_FLAG_UPDATE) != 0;
      if ((pass == 0) != governs) continue;
      const auto it = values.find(e.info.id);
      // Controls with no remembered value, already at it, or not editable now are passed over and
      // do not count as failures.
      if (it == values.end() || it->second == e.value || !IsEditable(e.info)) continue;
      if (!m_source.SetControl(e.info.id, it->second).empty()) {
        failed += (failed.empty() ? "" : ", ") + e.info.name;
      }
    }
  }
  Refresh();
  return failed.empty() ? std::string() : "Not restored: " + failed;
}

}  // namespace cameras::v4l2
