/*
 * Lets the user pick a frame size and colour depth from two combo boxes filled by PatternSizes()
 * and PatternDepths(). RunPatternFormatDialog builds the dialog on the stack, gets an answer from
 * the hook or the modal loop, and only then reads the boxes back through Chosen(). List positions
 * are the link between widgets and values, so box items must stay in the order of those two
 * vectors.
 */
#include "platform/pattern/pattern_format_dialog.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QString>

#include <utility>

namespace platform::capture {

namespace {

// Holds the one hook shared by the setter and the run function. As a function-local static it is
// built on first use, and it stays in force until replaced.
std::function<bool(PatternFormatForm&)>& Hook() {
  static std::function<bool(PatternFormatForm&)> hook;
  return hook;
}

class PatternFormatDialog final : public QDialog, public PatternFormatForm {
 public:
  PatternFormatDialog(QWidget* owner, const PatternFormat& format) : QDialog(owner) {
    setWindowTitle(QStringLiteral("Test pattern format"));
    setModal(true);
    m_size = new QComboBox(this);
    m_size->setObjectName(QStringLiteral("size"));
    const auto& sizes = PatternSizes();
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      m_size->addItem(QStringLiteral("%1 x %2").arg(sizes[i].width).arg(sizes[i].height));
      // Qt selects item 0 when the first item is added, so a size that is not in the list leaves
      // the first entry chosen.
      if (sizes[i].width == format.width && sizes[i].height == format.height) m_size->setCurrentIndex(static_cast<int>(i));
    }
    m_depth = new QComboBox(this);
    m_depth->setObjectName(QStringLiteral("depth"));
    const auto& depths = PatternDepths();
    for (std::size_t i = 0; i < depths.size(); ++i) {
      m_depth->addItem(QStringLiteral("%1 bits").arg(depths[i]));
      if (depths[i] == format.bits) m_depth->setCurrentIndex(static_cast<int>(i));
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QFormLayout(this);
    layout->addRow(QStringLiteral("Frame size:"), m_size);
    layout->addRow(QStringLiteral("Colour depth:"), m_depth);
    layout->addRow(buttons);
  }

  // Maps the selected rows back to values by position. An empty selection has index -1, which the
  // range checks skip, so that part keeps the PatternFormat default: with no size selected the
  // result is 640 x 480.
  PatternFormat Chosen() const {
    const auto& sizes = PatternSizes();
    const auto& depths = PatternDepths();
    const int s = m_size->currentIndex();
    const int d = m_depth->currentIndex();
    PatternFormat f;
    if (s >= 0 && static_cast<std::size_t>(s) < sizes.size()) {
      f.width = sizes[static_cast<std::size_t>(s)].width;
      f.height = sizes[static_cast<std::size_t>(s)].height;
    }
    if (d >= 0 && static_cast<std::size_t>(d) < depths.size()) f.bits = depths[static_cast<std::size_t>(d)];
    return f;
  }

  std::vector<std::string> SizeItems() const override { return Items(m_size); }
  std::vector<std::string> DepthItems() const override { return Items(m_depth); }
  int SizeIndex() const override { return m_size->currentIndex(); }
  void SetSizeIndex(int index) override { m_size->setCurrentIndex(index); }
  int DepthIndex() const override { return m_depth->currentIndex(); }
  void SetDepthIndex(int index) override { m_depth->setCurrentIndex(index); }

 private:
  static std::vector<std::string> Items(const QComboBox* box) {
    std::vector<std::string> items;
    for (int i = 0; i < box->count(); ++i) items.push_back(box->itemText(i).toStdString());
    return items;
  }
  QComboBox* m_size = nullptr;
  QComboBox* m_depth = nullptr;
};

}  // namespace

bool RunPatternFormatDialog(QWidget* owner, PatternFormat& format) {
  PatternFormatDialog dialog(owner, format);
  // An empty hook tests false and leads to exec(); otherwise the hook changes the real boxes
  // through the form interface, so Chosen() works alike on both paths.
  const bool accepted = Hook() ? Hook()(dialog) : dialog.exec() == QDialog::Accepted;
  if (!accepted) return false;
  const PatternFormat chosen = dialog.Chosen();
  // Size and depth are picked separately, so the pair is checked before the caller's format is
  // touched; a refused pair returns false just as Cancel does.
  if (!IsSupportedPatternFormat(chosen)) return false;
  format = chosen;
  return true;
}

void SetPatternFormatDialogHookForTesting(std::function<bool(PatternFormatForm&)> hook) { Hook() = std::move(hook); }

}  // namespace platform::capture
