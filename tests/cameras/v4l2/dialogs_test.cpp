// The Qt format and source dialogs over their models: what they show, and that their
// widgets reach the models (offscreen, never shown modally).
#include "cameras/v4l2/format_dialog.h"
#include "cameras/v4l2/source_dialog.h"
#include "tests/cameras/v4l2/fake_device.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStandardItemModel>

namespace cameras::v4l2 {
namespace {

// Returns the one QApplication that these tests share, built on the first call. Qt needs it before
// any widget is constructed, so each test calls this first. QApplication keeps references to argc
// and argv for its whole life, which is why they are static and declared ahead of it.
QApplication& App() {
  static int argc = 1;
  static char name[] = "tavrel_v4l2_dialogs_test";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

// The callback stands in for the device. Its first answer is a message, which must keep the dialog
// open, and its second is empty, which lets it close.
TEST(FormatDialog, ShowsTheDeviceListsAndReportsAnAdjustedChoice) {
  App();
  tavrel_test::FakeFormats dev;
  dev.formats = {{V4L2_PIX_FMT_YUYV, "YUYV 4:2:2", false, false}, {V4L2_PIX_FMT_H264, "H.264", true, false}};
  // 1278 is deliberately not a multiple of 4: as 24-bit RGB a row would take 3834 bytes, while
  // 1276 pixels take 3828, which divides by 4. At 32 bits a row of any width divides by 4.
  dev.sizes[V4L2_PIX_FMT_YUYV].discrete = {{640, 480}, {1278, 720}};
  dev.intervals[V4L2_PIX_FMT_YUYV].discrete = {{1, 30}, {1, 15}};
  // Starts at 15 fps, the second rate in the list, so a box that merely showed its first entry
  // would fail.
  FormatModel model(dev, {V4L2_PIX_FMT_YUYV, 640, 480, {1, 15}, 24});
  std::vector<FormatChoice> offered;
  FormatDialog dialog(nullptr, model, [&](const FormatChoice& c) {
    offered.push_back(c);
    return offered.size() == 1 ? std::string("The device set 20 fps instead.") : std::string();
  });
  ASSERT_EQ(dialog.FormatBox()->count(), 2);
  // Whether an entry can be picked is held by the combo box's item model, not by the box, so the
  // test has to reach through to it.
  auto* items = qobject_cast<QStandardItemModel*>(dialog.FormatBox()->model());
  ASSERT_NE(items, nullptr);
  EXPECT_TRUE(items->item(0)->isEnabled());
  EXPECT_FALSE(items->item(1)->isEnabled()) << "H.264 is listed but cannot be picked";
  EXPECT_NE(dialog.FormatBox()->itemText(1).indexOf("not shown: a compressed video stream"), -1);
  EXPECT_EQ(dialog.EncodingLabel()->text(), "BT.601, limited range");
  EXPECT_EQ(dialog.SizeBox()->currentText(), "640 x 480");
  EXPECT_EQ(dialog.RateBox()->currentText(), "15 fps");
  EXPECT_EQ(dialog.DepthBox()->currentText(), "24 bits");

  // Changing the index emits Qt's signal synchronously, so the other boxes can be checked on the
  // next line without running an event loop.
  dialog.SizeBox()->setCurrentIndex(1);
  // The lists follow the size; the depths stay the two there are, once each.
  ASSERT_EQ(dialog.DepthBox()->count(), 2);
  EXPECT_EQ(dialog.DepthBox()->itemText(0), "24 bits");
  EXPECT_EQ(dialog.DepthBox()->itemText(1), "32 bits");
  dialog.DepthBox()->setCurrentIndex(0);
  EXPECT_NE(dialog.OutputLabel()->text().indexOf("2 pixels cropped"), -1);
  // Leaves the depth at 32, different from the 24 the model began with, so the choice offered
  // below proves that the edit got through.
  dialog.DepthBox()->setCurrentIndex(1);
  EXPECT_EQ(dialog.OutputLabel()->text(), "1278 x 720, 32-bit RGB, bottom up");

  dialog.TryAccept();
  // A QDialog's result is Rejected from the start, so this shows only that it was not accepted;
  // the status text below shows that the answer arrived.
  EXPECT_EQ(dialog.result(), QDialog::Rejected) << "still open";
  EXPECT_EQ(dialog.StatusLabel()->text(), "The device set 20 fps instead.");
  dialog.TryAccept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  ASSERT_EQ(offered.size(), 2u);
  EXPECT_EQ(offered[0], (FormatChoice{V4L2_PIX_FMT_YUYV, 1278, 720, {1, 15}, 32}));
}

// A camera that had to be moved out of a format the program cannot show: the dialog opens
// with the reason on its status line.
TEST(FormatDialog, SaysWhyTheCameraWasMovedToAnotherFormat) {
  App();
  tavrel_test::FakeFormats dev;
  dev.formats = {{V4L2_PIX_FMT_YUYV, "YUYV 4:2:2", false, false}, {V4L2_PIX_FMT_H264, "H.264", true, false}};
  dev.sizes[V4L2_PIX_FMT_YUYV].discrete = {{640, 480}};
  // The fake has no sizes for H264, so YUYV 640 x 480 is the only place the model can move to.
  FormatModel model(dev, {V4L2_PIX_FMT_H264, 640, 480, {}, 24});
  FormatDialog dialog(nullptr, model, [](const FormatChoice&) { return std::string(); });
  EXPECT_NE(dialog.StatusLabel()->text().indexOf("The camera was set to H264"), -1)
      << dialog.StatusLabel()->text().toStdString();
  EXPECT_NE(dialog.StatusLabel()->text().indexOf("switched to YUYV 640 x 480"), -1);
}

TEST(SourceDialog, BuildsAWidgetPerControlKindAndAppliesChangesAtOnce) {
  App();
  tavrel_test::FakeControls dev;
  // Widgets(i) below follows this order, with the heading counted as 0, so Brightness is 1 and
  // Colour Effects is 7. The numbers in an entry are minimum, maximum, step, default and flags.
  dev.controls = {
      {V4L2_CTRL_CLASS_USER | 1, ControlKind::kHeading, "User Controls", 0, 0, 0, 0, 0, {}},
      {V4L2_CID_BRIGHTNESS, ControlKind::kInteger, "Brightness", 0, 255, 1, 128, 0, {}},
      {V4L2_CID_HFLIP, ControlKind::kBoolean, "Horizontal Flip", 0, 1, 1, 0, 0, {}},
      {V4L2_CID_POWER_LINE_FREQUENCY,
       ControlKind::kMenu,
       "Power Line Frequency",
       0,
       2,
       1,
       1,
       0,
       {{0, "Disabled"}, {1, "50 Hz"}, {2, "60 Hz"}}},
      {V4L2_CID_DO_WHITE_BALANCE,
       ControlKind::kButton,
       "White Balance Once",
       0,
       0,
       0,
       0,
       V4L2_CTRL_FLAG_WRITE_ONLY,
       {}},
      {V4L2_CID_GAIN, ControlKind::kInteger, "Gain", 0, 10, 1, 5, V4L2_CTRL_FLAG_INACTIVE, {}},
      {V4L2_CID_EXPOSURE, ControlKind::kInteger, "Exposure", 0, 10, 1, 5, V4L2_CTRL_FLAG_READ_ONLY, {}},
      {V4L2_CID_COLORFX,
       ControlKind::kMenu,
       "Colour Effects",
       0,
       1,
       1,
       0,
       V4L2_CTRL_FLAG_INACTIVE,
       {{0, "None"}, {1, "Black & White"}}},
  };
  // Brightness, the power line menu and the colour effect hold values other than their defaults
  // (100 against 128, 2 against 1, 1 against 0), so widgets filled from the defaults would fail.
  dev.values = {{V4L2_CID_BRIGHTNESS, 100}, {V4L2_CID_HFLIP, 0},    {V4L2_CID_POWER_LINE_FREQUENCY, 2},
                {V4L2_CID_GAIN, 3},         {V4L2_CID_EXPOSURE, 7}, {V4L2_CID_COLORFX, 1}};
  dev.inputs = {{0, "Camera"}, {1, "HDMI"}};
  SourceModel model(dev);
  // Starts at a number that is no input's index, so a callback that never ran cannot pass for
  // input 0 or 1.
  int acceptedInput = -2;
  SourceDialog dialog(nullptr, model, [&](int input) {
    acceptedInput = input;
    return std::string();
  });

  const auto& brightness = dialog.Widgets(1);
  ASSERT_NE(brightness.slider, nullptr);
  ASSERT_NE(brightness.spin, nullptr);
  EXPECT_EQ(brightness.slider->value(), 100);
  EXPECT_EQ(brightness.spin->maximum(), 255);
  // Moving the slider has to write to the device and carry the spin box along, as both show the
  // same control.
  brightness.slider->setValue(140);
  EXPECT_EQ(dev.values[V4L2_CID_BRIGHTNESS], 140) << "applied at once";
  EXPECT_EQ(brightness.spin->value(), 140);

  ASSERT_NE(dialog.Widgets(2).check, nullptr);
  dialog.Widgets(2).check->setChecked(true);
  EXPECT_EQ(dev.values[V4L2_CID_HFLIP], 1);

  ASSERT_NE(dialog.Widgets(3).combo, nullptr);
  EXPECT_EQ(dialog.Widgets(3).combo->currentText(), "60 Hz");
  dialog.Widgets(3).combo->setCurrentIndex(0);
  EXPECT_EQ(dev.values[V4L2_CID_POWER_LINE_FREQUENCY], 0);

  ASSERT_NE(dialog.Widgets(4).button, nullptr);
  dialog.Widgets(4).button->click();
  // A button has no state to read back, so the fake's log of writes is checked: the click must be
  // the latest entry, with the value 1.
  EXPECT_EQ(dev.writes.back(), (std::pair<std::uint32_t, std::int32_t>{V4L2_CID_DO_WHITE_BALANCE, 1}));

  EXPECT_FALSE(dialog.Widgets(5).slider->isEnabled());
  EXPECT_NE(dialog.Widgets(5).label->text().indexOf("inactive"), -1);
  EXPECT_FALSE(dialog.Widgets(6).spin->isEnabled());
  EXPECT_NE(dialog.Widgets(6).label->text().indexOf("read-only"), -1);
  ASSERT_NE(dialog.Widgets(7).combo, nullptr);
  EXPECT_EQ(dialog.Widgets(7).combo->currentText(), "Black & White");
  EXPECT_FALSE(dialog.Widgets(7).combo->isEnabled()) << "an inactive menu cannot be changed";
  EXPECT_TRUE(dialog.Widgets(3).combo->isEnabled());

  // Each row: the name, then the slider, then the number beside it.
  auto* grid = qobject_cast<QGridLayout*>(brightness.slider->parentWidget()->layout());
  ASSERT_NE(grid, nullptr);
  // Gives row and column. They start at -1, so a widget that is not in the grid matches none of
  // the expected columns.
  const auto column = [&](QWidget* w) {
    int row = -1, col = -1, rowSpan = 0, colSpan = 0;
    grid->getItemPosition(grid->indexOf(w), &row, &col, &rowSpan, &colSpan);
    return std::pair{row, col};
  };
  EXPECT_EQ(column(brightness.label).second, 0);
  EXPECT_EQ(column(brightness.slider).second, 1);
  EXPECT_EQ(column(brightness.spin), (std::pair{column(brightness.slider).first, 2}));

  // Brightness stands at 140 by now. The reset must bring both the device and the slider to the
  // default of 128, not back to the 100 it opened with.
  dialog.ResetButton()->click();
  EXPECT_EQ(dev.values[V4L2_CID_BRIGHTNESS], 128);
  EXPECT_EQ(brightness.slider->value(), 128);

  ASSERT_NE(dialog.InputBox(), nullptr);
  dialog.InputBox()->setCurrentIndex(1);
  dialog.TryAccept();
  EXPECT_EQ(acceptedInput, 1);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace cameras::v4l2
