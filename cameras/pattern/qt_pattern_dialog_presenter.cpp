/*
 * Shows the test pattern's two modal Qt dialogs, one for the format and one for the source, and
 * chooses who answers when a dialog is due. Each dialog fills its controls from a model and writes
 * every change straight back to it; the presenter then runs the dialog and reports only whether it
 * was accepted. The default presenter forwards to a test's presenter if one is set, otherwise to
 * the Qt dialogs.
 */
#include "cameras/pattern/qt_pattern_dialog_presenter.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSlider>
#include <QString>

#include <string>
#include <utility>
#include <vector>

namespace cameras::pattern {

namespace {

// The parent owns the returned box and deletes it. The object name lets a test find the control
// with findChild.
QComboBox* List(QWidget* parent, const char* name, const std::vector<std::string>& items, int current) {
  auto* box = new QComboBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  for (const std::string& item : items) box->addItem(QString::fromStdString(item));
  box->setCurrentIndex(current);
  return box;
}

QDialogButtonBox* Buttons(QDialog* dialog) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

// The one slot for a test's presenter, returned by reference so that the setter below can assign
// through it; it starts out null.
std::shared_ptr<PatternDialogPresenter>& TestPresenter() {
  static std::shared_ptr<PatternDialogPresenter> presenter;
  return presenter;
}

}  // namespace

PatternFormatDialog::PatternFormatDialog(QWidget* owner, PatternFormatModel& model) : QDialog(owner) {
  setWindowTitle(QStringLiteral("Test pattern format"));
  setModal(true);
  m_size = List(this, "size", model.SizeItems(), model.SizeIndex());
  m_depth = List(this, "depth", model.DepthItems(), model.DepthIndex());
  m_rate = List(this, "rate", model.RateItems(), model.RateIndex());
  // Connected only after List has set the starting index, so filling the box writes nothing to the
  // model. The lambdas hold the model by reference, so it must outlive the dialog.
  connect(m_size, &QComboBox::currentIndexChanged, this, [&model](int i) { model.SetSizeIndex(i); });
  connect(m_depth, &QComboBox::currentIndexChanged, this, [&model](int i) { model.SetDepthIndex(i); });
  connect(m_rate, &QComboBox::currentIndexChanged, this, [&model](int i) { model.SetRateIndex(i); });
  auto* layout = new QFormLayout(this);
  layout->addRow(QStringLiteral("Frame size:"), m_size);
  layout->addRow(QStringLiteral("Colour depth:"), m_depth);
  layout->addRow(QStringLiteral("Frame rate:"), m_rate);
  layout->addRow(Buttons(this));
}

PatternSourceDialog::PatternSourceDialog(QWidget* owner, PatternSourceModel& model) : QDialog(owner) {
  setWindowTitle(QStringLiteral("Test pattern source"));
  setModal(true);
  m_pattern = List(this, "pattern", model.PatternItems(), model.PatternIndex());
  m_brightness = new QSlider(Qt::Horizontal, this);
  m_brightness->setObjectName(QStringLiteral("brightness"));
  // The range must come before the value: a new slider ends at 99, so a brightness of 100 set
  // first would be clamped to 99.
  m_brightness->setRange(0, 100);
  m_brightness->setValue(model.Brightness());
  connect(m_pattern, &QComboBox::currentIndexChanged, this, [&model](int i) { model.SetPatternIndex(i); });
  connect(m_brightness, &QSlider::valueChanged, this, [&model](int v) { model.SetBrightness(v); });
  auto* layout = new QFormLayout(this);
  layout->addRow(QStringLiteral("Pattern:"), m_pattern);
  layout->addRow(QStringLiteral("Brightness:"), m_brightness);
  layout->addRow(Buttons(this));
}

bool QtPatternDialogPresenter::RunFormatDialog(QWidget* owner, PatternFormatModel& model) {
  PatternFormatDialog dialog(owner, model);
  // Cancelling or closing gives false, but the model keeps the choices made until then, so the
  // caller must go by this result before using them.
  return dialog.exec() == QDialog::Accepted;
}

bool QtPatternDialogPresenter::RunSourceDialog(QWidget* owner, PatternSourceModel& model) {
  PatternSourceDialog dialog(owner, model);
  return dialog.exec() == QDialog::Accepted;
}

namespace {

// Looks for a test's presenter each time a dialog is due, so that a test can script the
// dialogs of a driver that was made before.
class DefaultPresenter final : public PatternDialogPresenter {
 public:
  bool RunFormatDialog(QWidget* owner, PatternFormatModel& model) override {
    return TestPresenter() ? TestPresenter()->RunFormatDialog(owner, model) : m_qt.RunFormatDialog(owner, model);
  }
  bool RunSourceDialog(QWidget* owner, PatternSourceModel& model) override {
    return TestPresenter() ? TestPresenter()->RunSourceDialog(owner, model) : m_qt.RunSourceDialog(owner, model);
  }

 private:
  QtPatternDialogPresenter m_qt;
};

}  // namespace

std::shared_ptr<PatternDialogPresenter> DefaultPatternPresenter() {
  static const auto presenter = std::make_shared<DefaultPresenter>();
  return presenter;
}

// Takes effect from the next dialog, also for drivers that already hold the default presenter;
// null brings the Qt dialogs back.
void SetPatternPresenterForTesting(std::shared_ptr<PatternDialogPresenter> presenter) {
  TestPresenter() = std::move(presenter);
}

}  // namespace cameras::pattern
