// The source dialog's model over a hand-made control list.
#include "cameras/v4l2/source_model.h"
#include "tests/cameras/v4l2/fake_device.h"

#include <gtest/gtest.h>

namespace cameras::v4l2 {
namespace {

using tavrel_test::FakeControls;

// This id is the heading of the user class. It holds no value, so SetUp gives it none in
// dev.values, and the first test expects it not to be editable.
constexpr std::uint32_t kClass = V4L2_CTRL_CLASS_USER | 1;
constexpr std::uint32_t kBrightness = V4L2_CID_BRIGHTNESS;
constexpr std::uint32_t kAutoGain = V4L2_CID_AUTOGAIN;
constexpr std::uint32_t kGain = V4L2_CID_GAIN;
constexpr std::uint32_t kPowerLine = V4L2_CID_POWER_LINE_FREQUENCY;
constexpr std::uint32_t kStatus = 0x00980a00;
constexpr std::uint32_t kExposure = V4L2_CID_EXPOSURE;
constexpr std::uint32_t kTrigger = V4L2_CID_DO_WHITE_BALANCE;
constexpr std::uint32_t kTemperature = V4L2_CID_WHITE_BALANCE_TEMPERATURE;

class SourceModelTest : public ::testing::Test {
 protected:
  // Each entry reads id, kind, name, minimum, maximum, step, default, flags, menu items. The list
  // has one control per case the model tells apart: heading, plain, governing, governed, menu,
  // read-only, grabbed, button and volatile.
  void SetUp() override {
    dev.controls = {
        {kClass, ControlKind::kHeading, "User Controls", 0, 0, 0, 0, 0, {}},
        {kBrightness, ControlKind::kInteger, "Brightness", -64, 64, 1, 0, 0, {}},
        {kAutoGain, ControlKind::kBoolean, "Gain, Automatic", 0, 1, 1, 1, V4L2_CTRL_FLAG_UPDATE, {}},
        {kGain, ControlKind::kInteger, "Gain", 0, 100, 1, 50, 0, {}},
        {kPowerLine,
         ControlKind::kMenu,
         "Power Line Frequency",
         0,
         2,
         1,
         1,
         0,
         {{0, "Disabled"}, {1, "50 Hz"}, {2, "60 Hz"}}},
        {kStatus, ControlKind::kInteger, "Sensor Status", 0, 255, 1, 0, V4L2_CTRL_FLAG_READ_ONLY, {}},
        {kExposure, ControlKind::kInteger, "Exposure", 1, 5000, 1, 100, V4L2_CTRL_FLAG_GRABBED, {}},
        {kTrigger, ControlKind::kButton, "White Balance Once", 0, 0, 0, 0, V4L2_CTRL_FLAG_WRITE_ONLY, {}},
        {kTemperature,
         ControlKind::kInteger,
         "White Balance Temperature",
         2800,
         6500,
         10,
         4600,
         V4L2_CTRL_FLAG_VOLATILE,
         {}},
    };
    // Brightness, gain and power line start away from their defaults (10 against 0, 70 against 50,
    // 2 against 1), so a reset has something visible to change. Automatic gain already stands at
    // its default, 1.
    dev.values = {{kBrightness, 10}, {kAutoGain, 1},   {kGain, 70},         {kPowerLine, 2},
                  {kStatus, 9},      {kExposure, 300}, {kTemperature, 5000}};
    // The gain entry carries no inactive flag in the list above. It is expected inactive because
    // of this link, for as long as automatic gain is on.
    dev.governor = kAutoGain;
    dev.governed = kGain;
    dev.inputs = {{0, "Camera 1"}, {1, "Camera 2"}};
    dev.input = 1;
  }
  // Set and Press take a position in the model's list, not a control id, so the tests translate
  // here. The result is used unchecked as a subscript, so the id has to be one that SetUp lists.
  int Index(std::uint32_t id, const SourceModel& m) {
    for (std::size_t i = 0; i < m.Controls().size(); ++i) {
      if (m.Controls()[i].info.id == id) return static_cast<int>(i);
    }
    return -1;
  }
  // The tests change and read this object after building a model on it, and gtest makes a fresh
  // fixture for each test, so refusals and logged writes do not carry over.
  FakeControls dev;
};

TEST_F(SourceModelTest, ReadsValuesAndTellsHowEachControlIsShown) {
  SourceModel m(dev);
  ASSERT_EQ(m.Controls().size(), dev.controls.size());
  EXPECT_EQ(m.Controls()[Index(kBrightness, m)].value, 10);
  EXPECT_EQ(m.InitialInput(), 1);
  EXPECT_EQ(m.SelectedInput(), 1);
  EXPECT_EQ(m.Inputs().size(), 2u);
  struct Case {
    std::uint32_t id;
    bool editable, inactive, readOnly, grabbed;
  };
  // Gain is both editable and inactive, so inactive does not mean locked. Exposure is locked by
  // its grabbed flag alone, and the heading is not editable although it has no flag set.
  for (const Case c :
       {Case{kBrightness, true, false, false, false}, Case{kGain, true, true, false, false},  // automatic gain is on
        Case{kStatus, false, false, true, false}, Case{kExposure, false, false, false, true},
        Case{kClass, false, false, false, false}}) {
    const ControlInfo& info = m.Controls()[Index(c.id, m)].info;
    EXPECT_EQ(SourceModel::IsEditable(info), c.editable) << info.name;
    EXPECT_EQ(SourceModel::IsInactive(info), c.inactive) << info.name;
    EXPECT_EQ(SourceModel::IsReadOnly(info), c.readOnly) << info.name;
    EXPECT_EQ(SourceModel::IsGrabbed(info), c.grabbed) << info.name;
  }
}

TEST_F(SourceModelTest, SetReachesTheDeviceAndAGoverningControlRefreshesTheOthers) {
  SourceModel m(dev);
  EXPECT_EQ(m.Set(Index(kBrightness, m), -20), "");
  EXPECT_EQ(dev.values[kBrightness], -20);
  EXPECT_EQ(m.Controls()[Index(kBrightness, m)].value, -20);

  // Automatic gain carries the UPDATE flag, which in V4L2 means that a change may alter other
  // controls. The model has to fetch the gain's flags again after this write, or it would still
  // show gain as inactive.
  EXPECT_EQ(m.Set(Index(kAutoGain, m), 0), "");
  EXPECT_FALSE(SourceModel::IsInactive(m.Controls()[Index(kGain, m)].info))
      << "gain becomes active when the automatic mode goes off";

  dev.refuse[kGain] = "Device or resource busy";
  EXPECT_EQ(m.Set(Index(kGain, m), 5), "Gain: Device or resource busy");
  EXPECT_EQ(m.Controls()[Index(kGain, m)].value, 70) << "the value shown is the device's";

  // Clearing the log makes the emptiness check cover just the two refused calls below. It also
  // leaves the log empty for the button press, whose single write is then counted.
  dev.writes.clear();
  EXPECT_NE(m.Set(Index(kStatus, m), 1), "");
  EXPECT_NE(m.Set(Index(kExposure, m), 1), "");
  EXPECT_TRUE(dev.writes.empty()) << "read-only and grabbed controls are not written";

  EXPECT_EQ(m.Press(Index(kTrigger, m)), "");
  ASSERT_EQ(dev.writes.size(), 1u);
  EXPECT_EQ(dev.writes[0], (std::pair<std::uint32_t, std::int32_t>{kTrigger, 1}));
  EXPECT_NE(m.Press(Index(kBrightness, m)), "") << "only buttons are pressed";
}

TEST_F(SourceModelTest, ResetSetsDefaultsGoverningControlsFirst) {
  SourceModel m(dev);
  dev.writes.clear();
  // Automatic gain is written although it already holds its default, so a reset does not skip
  // unchanged values as Restore does. It also comes before brightness, which precedes it in the
  // list.
  EXPECT_EQ(m.ResetToDefaults(), "");
  ASSERT_FALSE(dev.writes.empty());
  EXPECT_EQ(dev.writes.front().first, kAutoGain);
  EXPECT_EQ(dev.values[kBrightness], 0);
  EXPECT_EQ(dev.values[kGain], 50);
  EXPECT_EQ(dev.values[kPowerLine], 1);
  for (const auto& [id, value] : dev.writes) {
    EXPECT_NE(id, kStatus);
    EXPECT_NE(id, kExposure);
    EXPECT_NE(id, kTrigger) << "buttons are not pressed by a reset";
  }
  // The first reset left power line at 1, so the device value is moved back to 2 before the
  // refusal is tried. The message names the control that failed, without the device's reason.
  dev.refuse[kPowerLine] = "Invalid argument";
  dev.values[kPowerLine] = 2;
  EXPECT_EQ(m.ResetToDefaults(), "Not reset: Power Line Frequency");
}

TEST_F(SourceModelTest, RememberedValuesSkipWhatTheDeviceDecidesAndRestorePutsThemBack) {
  SourceModel m(dev);
  const auto remembered = m.RememberedValues();
  // Gain is remembered with its 70 even though it is inactive at this moment.
  const std::map<std::uint32_t, std::int32_t> expected = {
      {kBrightness, 10}, {kAutoGain, 1}, {kGain, 70}, {kPowerLine, 2}};
  EXPECT_EQ(remembered, expected) << "no read-only, grabbed, volatile or write-only controls";

  m.Set(Index(kBrightness, m), 33);
  m.Set(Index(kPowerLine, m), 0);
  dev.writes.clear();
  EXPECT_EQ(m.Restore(remembered), "");
  EXPECT_EQ(dev.values[kBrightness], 10);
  EXPECT_EQ(dev.values[kPowerLine], 2);
  // Only brightness (33 back to 10) and power line (0 back to 2) differ from what was remembered.
  EXPECT_EQ(dev.writes.size(), 2u) << "unchanged controls are not written";
}

// Restoring, as resetting, sets the controls that govern others first: a manual gain that was
// remembered is written after its automatic mode is turned off, not while it is still on.
TEST_F(SourceModelTest, RestoreSetsGoverningControlsFirst) {
  // These values must be in place before the model is built, since it reads the device then.
  dev.values[kAutoGain] = 0;
  dev.values[kGain] = 20;
  SourceModel m(dev);
  const auto manual = m.RememberedValues();
  m.Set(Index(kAutoGain, m), 1);
  m.Set(Index(kGain, m), 70);
  m.Set(Index(kBrightness, m), 5);
  dev.writes.clear();
  EXPECT_EQ(m.Restore(manual), "");
  // Power line was not touched, which leaves three differences. Brightness has the lowest id of
  // them and would lead in the map's own order, so the next check can pass only if governing
  // controls are moved ahead.
  ASSERT_EQ(dev.writes.size(), 3u);
  EXPECT_EQ(dev.writes.front(), (std::pair<std::uint32_t, std::int32_t>{kAutoGain, 0})) << "the governing one first";
  EXPECT_EQ(dev.values[kAutoGain], 0);
  EXPECT_EQ(dev.values[kGain], 20);
  EXPECT_EQ(dev.values[kBrightness], 10);
}

}  // namespace
}  // namespace cameras::v4l2
