// The source dialog's model: the device's inputs and its own control list, with the current
// values. Plain C++, so that it can be tested against a real device without any window.
// Control changes reach the device at once; the input is changed by the driver when the
// dialog is accepted, because a new input can mean a new format.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace cameras::v4l2 {

enum class ControlKind { kInteger, kBoolean, kMenu, kIntegerMenu, kButton, kHeading };

struct MenuEntry {
  std::int64_t index = 0;
  std::string label;  // the item's name, or the integer of an integer menu
};

struct ControlInfo {
  std::uint32_t id = 0;
  ControlKind kind = ControlKind::kInteger;
  std::string name;
  std::int64_t minimum = 0, maximum = 0, step = 1, defaultValue = 0;
  std::uint32_t flags = 0;  // V4L2_CTRL_FLAG_*
  std::vector<MenuEntry> menu;
};

struct InputInfo {
  int index = 0;
  std::string name;
};

// Where the lists come from: the device (VIDIOC_QUERY_EXT_CTRL, VIDIOC_QUERYMENU,
// VIDIOC_G_CTRL, VIDIOC_S_CTRL, VIDIOC_ENUMINPUT, VIDIOC_G_INPUT), or a fake in tests.
class ControlSource {
 public:
  virtual ~ControlSource() = default;
  // Controls of the kinds above (compound and 64-bit controls are left out), in device
  // order, each class starting with a heading.
  virtual std::vector<ControlInfo> Controls() = 0;
  virtual bool GetControl(std::uint32_t id, std::int32_t* value) = 0;
  // Empty on success, else why the device refused.
  virtual std::string SetControl(std::uint32_t id, std::int32_t value) = 0;
  virtual std::vector<InputInfo> Inputs() = 0;
  virtual int CurrentInput() = 0;  // -1 when unknown
};

class SourceModel {
 public:
  struct Entry {
    ControlInfo info;
    std::int32_t value = 0;
  };

  explicit SourceModel(ControlSource& source);

  const std::vector<Entry>& Controls() const { return m_entries; }
  const std::vector<InputInfo>& Inputs() const { return m_inputs; }
  int SelectedInput() const { return m_selectedInput; }
  int InitialInput() const { return m_initialInput; }
  void SelectInput(int index) { m_selectedInput = index; }

  // How a control is shown.
  static bool IsReadOnly(const ControlInfo& info);  // read-only: value shown, not editable
  static bool IsInactive(const ControlInfo& info);  // inactive: greyed, still editable
  static bool IsGrabbed(const ControlInfo& info);   // grabbed: greyed until released
  static bool IsEditable(const ControlInfo& info);  // neither read-only nor grabbed

  // Sets control `index` (of Controls()) and reads back what the device made of it. When
  // the control can change others, every entry is read again. Empty on success, else the
  // device's reason.
  std::string Set(int index, std::int32_t value);
  std::string Press(int index);  // a button control
  // Sets every editable control to its default. Empty, or which controls refused.
  std::string ResetToDefaults();
  // Reads every control's flags and value again.
  void Refresh();

  // Values of the controls worth remembering: editable, readable, not volatile.
  std::map<std::uint32_t, std::int32_t> RememberedValues() const;
  // Puts remembered values back (for Cancel). Empty, or which controls refused.
  std::string Restore(const std::map<std::uint32_t, std::int32_t>& values);

 private:
  ControlSource& m_source;
  std::vector<Entry> m_entries;
  std::vector<InputInfo> m_inputs;
  int m_initialInput = -1;
  int m_selectedInput = -1;
};

}  // namespace cameras::v4l2
