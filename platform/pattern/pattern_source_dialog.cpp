/*
 * Lets the user pick a pattern and a brightness, working on a copy of the values until the dialog
 * is accepted. RunPatternSourceDialog fills the widgets from the caller's PatternSource, takes the
 * answer from the hook or the modal loop, and writes back only on acceptance.
 */
#include "platform/pattern/pattern_source_dialog.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSlider>
#include <QString>

#include <utility>

namespace platform::capture {

namespace {

std::function<bool(PatternSourceForm&)>& Hook() {
  static std::function<bool(PatternSourceForm&)> hook;
  return hook;
}

class PatternSourceDialog final : public QDialog, public PatternSourceForm {
 public:
  PatternSourceDialog(QWidget* owner, const PatternSource& source) : QDialog(owner) {
    setWindowTitle(QStringLiteral("Test pattern source"));
    setModal(true);
    m_pattern = new QComboBox(this);
    m_pattern->setObjectName(QStringLiteral("pattern"));
    for (const auto& name : PatternKindNames()) m_pattern->addItem(QString::fromStdString(name));
    // The enum value serves as the row number, which holds because PatternKindNames() is in
    // PatternKind order: Gradient is 1 and selects the second item.
    m_pattern->setCurrentIndex(static_cast<int>(source.kind));
    m_brightness = new QSlider(Qt::Horizontal, this);
    m_brightness->setObjectName(QStringLiteral("brightness"));
    // The range must come before the value: a new slider stops at 99, so a brightness of 100 set
    // first would be cut to 99.
    m_brightness->setRange(0, 100);
    m_brightness->setValue(source.brightness);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QFormLayout(this);
    layout->addRow(QStringLiteral("Pattern:"), m_pattern);
    layout->addRow(QStringLiteral("Brightness:"), m_brightness);
    layout->addRow(buttons);
  }

  // With no row selected (index -1) the kind stays BarsAndSquare; the bound check keeps the cast
  // within the named patterns.
  PatternSource Chosen() const {
    PatternSource s;
    const int index = m_pattern->currentIndex();
    if (index >= 0 && static_cast<std::size_t>(index) < PatternKindNames().size()) s.kind = static_cast<PatternKind>(index);
    s.brightness = m_brightness->value();
    return s;
  }

  std::vector<std::string> PatternItems() const override {
    std::vector<std::string> items;
    for (int i = 0; i < m_pattern->count(); ++i) items.push_back(m_pattern->itemText(i).toStdString());
    return items;
  }
  int PatternIndex() const override { return m_pattern->currentIndex(); }
  void SetPatternIndex(int index) override { m_pattern->setCurrentIndex(index); }
  int Brightness() const override { return m_brightness->value(); }
  // The slider clamps to its range, so 150 reads back as 100 from Brightness() and in Chosen().
  void SetBrightness(int percent) override { m_brightness->setValue(percent); }

 private:
  QComboBox* m_pattern = nullptr;
  QSlider* m_brightness = nullptr;
};

}  // namespace

bool RunPatternSourceDialog(QWidget* owner, PatternSource& source) {
  PatternSourceDialog dialog(owner, source);
  // Both answers leave the widgets alive until Chosen() has read them, because the dialog lives
  // until this function returns.
  const bool accepted = Hook() ? Hook()(dialog) : dialog.exec() == QDialog::Accepted;
  if (!accepted) return false;
  source = dialog.Chosen();
  return true;
}

void SetPatternSourceDialogHookForTesting(std::function<bool(PatternSourceForm&)> hook) { Hook() = std::move(hook); }

}  // namespace platform::capture
