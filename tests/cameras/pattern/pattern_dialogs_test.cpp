// The test pattern's dialogs: their models, the Qt dialogs over them (offscreen, never run
// modally), and the driver applying what the user chose, the frame rate included.
#include "tests/support/pattern_dialogs.h"
#include "cameras/pattern/pattern_dialog_models.h"
#include "cameras/pattern/qt_pattern_dialog_presenter.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace cameras::pattern {
namespace {

// The dialog as shown: each row's field beside its label, one row below the other in this
// order, the OK and Cancel buttons below them all, and clicking those accepts and rejects it.
void ExpectRowsThenOkAndCancel(QDialog& dialog, const std::vector<std::pair<QWidget*, QString>>& rows) {
  // The helper needs a shown dialog: until then isVisible() is false for its children and the
  // layout has not placed them, so the geometry checks below would compare nothing real.
  dialog.show();
  auto* form = qobject_cast<QFormLayout*>(dialog.layout());
  // An ASSERT here returns from this helper only. The test that called it is marked failed but
  // carries on with its next statement.
  ASSERT_NE(form, nullptr);
  // Starts above the first possible pixel row, so that a first field whose top is 0 still passes
  // the strict comparison.
  int bottom = -1;
  for (const auto& [field, label] : rows) {
    auto* shown = qobject_cast<QLabel*>(form->labelForField(field));
    ASSERT_NE(shown, nullptr) << label.toStdString() << " is not a row of the dialog";
    EXPECT_EQ(shown->text(), label);
    EXPECT_TRUE(field->isVisible()) << label.toStdString();
    EXPECT_GT(field->geometry().top(), bottom) << label.toStdString() << " overlaps the row above";
    bottom = field->geometry().bottom();
  }
  auto* buttons = dialog.findChild<QDialogButtonBox*>();
  ASSERT_NE(buttons, nullptr);
  EXPECT_TRUE(buttons->isVisible());
  EXPECT_GT(buttons->geometry().top(), bottom) << "the buttons overlap the rows";
  buttons->button(QDialogButtonBox::Ok)->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // Accepting hid the dialog, so it is shown again for the second click. OK has to come first:
  // Rejected is also the result of a dialog nobody has answered, so Cancel proves something only
  // when it replaces Accepted.
  dialog.show();
  buttons->button(QDialogButtonBox::Cancel)->click();
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST(PatternFormatModel, ListsSizesDepthsAndRatesWithTheCurrentOneSelected) {
  // The indexes checked below follow the order of each list. Depths run 24, 32, 16, so 32 bits is
  // index 1, and 60 fps is index 6 of the eight rates.
  PatternFormatModel model({320, 240, 32, 60});
  EXPECT_EQ(model.SizeItems(),
            (std::vector<std::string>{"160 x 120", "320 x 240", "640 x 480", "1280 x 720", "1920 x 1080"}));
  EXPECT_EQ(model.DepthItems(), (std::vector<std::string>{"24 bits", "32 bits", "16 bits"}));
  EXPECT_EQ(model.RateItems(),
            (std::vector<std::string>{"5 fps", "10 fps", "15 fps", "25 fps", "30 fps", "50 fps", "60 fps", "120 fps"}));
  EXPECT_EQ(model.SizeIndex(), 1);
  EXPECT_EQ(model.DepthIndex(), 1);
  EXPECT_EQ(model.RateIndex(), 6);
  EXPECT_EQ(model.Choice(), (PatternFormat{320, 240, 32, 60}));
  // Size 4, depth 2 and rate 0 pick 1920 x 1080, 16 bits and 5 fps. The two calls out of range
  // must leave rate 0 and size 4 as they were.
  model.SetSizeIndex(4);
  model.SetDepthIndex(2);
  model.SetRateIndex(0);
  model.SetRateIndex(99);  // ignored
  model.SetSizeIndex(-1);  // ignored
  EXPECT_EQ(model.Choice(), (PatternFormat{1920, 1080, 16, 5}));

  // A rate named in a device string but not in the list is listed in its place.
  PatternFormatModel odd({160, 120, 24, 48});
  // 48 falls between 30 fps at index 4 and 50 fps, so it takes index 5 and moves the higher rates
  // down by one.
  EXPECT_EQ(odd.RateItems()[5], "48 fps");
  EXPECT_EQ(odd.RateIndex(), 5);
  EXPECT_EQ(odd.Choice().fps, 48);
}

TEST(PatternSourceModel, PatternAndBrightness) {
  PatternSourceModel model(PatternKind::Gradient, 150);
  EXPECT_EQ(model.PatternItems(), PatternKindNames());
  EXPECT_EQ(model.PatternIndex(), 1);
  EXPECT_EQ(model.Brightness(), 100) << "clamped";
  model.SetPatternIndex(2);
  model.SetPatternIndex(7);  // ignored
  model.SetBrightness(-5);
  EXPECT_EQ(model.Kind(), PatternKind::SolidGrey);
  EXPECT_EQ(model.Brightness(), 0);
}

TEST(PatternDialogs, QtDialogsShowTheModelsAndChangeThem) {
  PatternFormatModel format({640, 480, 24, 30});
  PatternFormatDialog dialog(nullptr, format);
  ASSERT_EQ(dialog.RateBox()->count(), 8);
  EXPECT_EQ(dialog.SizeBox()->currentText(), "640 x 480");
  EXPECT_EQ(dialog.DepthBox()->currentText(), "24 bits");
  EXPECT_EQ(dialog.RateBox()->currentText(), "30 fps");
  // The dialog works directly on the model it was given: changing a box shows in Choice() at once,
  // before OK is clicked. Refusing a cancelled choice is therefore left to whoever opened the
  // dialog.
  dialog.RateBox()->setCurrentIndex(dialog.RateBox()->findText("60 fps"));
  dialog.SizeBox()->setCurrentIndex(0);
  EXPECT_EQ(format.Choice(), (PatternFormat{160, 120, 24, 60}));
  ExpectRowsThenOkAndCancel(
      dialog,
      {{dialog.SizeBox(), "Frame size:"}, {dialog.DepthBox(), "Colour depth:"}, {dialog.RateBox(), "Frame rate:"}});

  PatternSourceModel source(PatternKind::BarsAndSquare, 100);
  PatternSourceDialog sourceDialog(nullptr, source);
  EXPECT_EQ(sourceDialog.PatternBox()->count(), 3);
  sourceDialog.PatternBox()->setCurrentIndex(2);
  sourceDialog.BrightnessSlider()->setValue(40);
  EXPECT_EQ(source.Kind(), PatternKind::SolidGrey);
  EXPECT_EQ(source.Brightness(), 40);
  ExpectRowsThenOkAndCancel(
      sourceDialog, {{sourceDialog.PatternBox(), "Pattern:"}, {sourceDialog.BrightnessSlider(), "Brightness:"}});
}

// The format dialog's OK applies the rate: the driver's clock and statistics follow it.
TEST(PatternDialogs, DriverAppliesTheChosenRateOnOkAndNothingOnCancel) {
  // Shared with the driver, so the test can swap the scripted answers between calls.
  auto presenter = std::make_shared<capture_test::ScriptedPatternPresenter>();
  PatternSettings settings;
  settings.format = {160, 120, 24, 30};
  PatternDriver driver(settings, presenter);
  std::int64_t now = 0;
  driver.SetClock([&] { return now; });
  ASSERT_TRUE(driver.Connect());
  // The model is changed and then cancelled, so the driver must go by the returned value and not
  // by what the model holds.
  presenter->format = [](PatternFormatModel& model) {
    model.SetRateIndex(6);  // 60 fps
    return false;           // Cancel
  };
  EXPECT_EQ(driver.ShowFormatDialog(nullptr), FALSE);
  EXPECT_EQ(driver.Settings().format.fps, 30);
  presenter->format = [](PatternFormatModel& model) {
    // Still 30 fps: the cancelled 60 must not carry over into the next dialog's model.
    EXPECT_EQ(model.RateItems()[static_cast<std::size_t>(model.RateIndex())], "30 fps") << "the current rate";
    model.SetRateIndex(6);
    return true;
  };
  EXPECT_EQ(driver.ShowFormatDialog(nullptr), TRUE);
  EXPECT_EQ(driver.Settings().format, (PatternFormat{160, 120, 24, 60}));
  // One second on at 60 fps, frames 0 to 60 are due, which makes the 61 delivered below.
  now += 1'000'000'000;
  statistics::DeviceStatistics stats;
  ASSERT_TRUE(driver.Statistics(&stats));
  // A change of rate alone counts as a new format: the 30 fps entry from Connect stays first, and
  // the 60 fps one is added at the back.
  ASSERT_EQ(stats.formats.size(), 2u);
  EXPECT_EQ(stats.formats.back().format.nominalFps, 60);
  EXPECT_EQ(stats.formats.back().delivered, 61u);

  presenter->source = [](PatternSourceModel& model) {
    model.SetPatternIndex(1);
    model.SetBrightness(50);
    return true;
  };
  EXPECT_EQ(driver.ShowSourceDialog(nullptr), TRUE);
  EXPECT_EQ(driver.Settings().kind, PatternKind::Gradient);
  EXPECT_EQ(driver.Settings().brightness, 50);

  PatternDriver silent({}, nullptr);
  EXPECT_EQ(silent.ShowFormatDialog(nullptr), FALSE) << "no presenter, no dialog";
  EXPECT_EQ(silent.ShowSourceDialog(nullptr), FALSE);
}

}  // namespace
}  // namespace cameras::pattern
