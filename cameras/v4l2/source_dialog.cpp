/*
 * Builds a panel of widgets from the control list of a SourceModel and keeps the two in step.
 * Build() makes one grid row and one ControlWidgets per control, matched to the model by position.
 * A user's edit goes through Change() to the model, and Show() then rewrites the widgets from what
 * the model holds afterwards, with m_showing stopping those writes from coming back as edits. The
 * chosen input is only noted in the model until TryAccept() passes it to the accept callback.
 */
#include "cameras/v4l2/source_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace cameras::v4l2 {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Control limits are 64-bit while Qt's ranges are int: a maximum of 4294967295 becomes 2147483647
// instead of wrapping to -1.
int ToInt(std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX)); }

// A control that is both read-only and inactive gives " (read-only, inactive)"; one with no such
// state gives an empty string.
QString StateText(const ControlInfo& info) {
  QStringList states;
  if (SourceModel::IsReadOnly(info)) states << QStringLiteral("read-only");
  if (SourceModel::IsInactive(info)) states << QStringLiteral("inactive");
  if (SourceModel::IsGrabbed(info)) states << QStringLiteral("in use");
  return states.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(states.join(QStringLiteral(", ")));
}

}  // namespace

SourceDialog::SourceDialog(QWidget* owner, SourceModel& model, DialogPresenter::SourceAccept accept)
    : QDialog(owner), m_model(model), m_accept(std::move(accept)) {
  setWindowTitle(QStringLiteral("Video Source"));
  auto* layout = new QVBoxLayout(this);
  if (!m_model.Inputs().empty()) {
    auto* row = new QHBoxLayout;
    m_input = new QComboBox(this);
    for (const InputInfo& in : m_model.Inputs()) m_input->addItem(Q(in.name), in.index);
    // findData() gives -1 when the selected input is not listed, and max() turns that into the
    // first item. The signal is connected only afterwards, so filling the box leaves the model's
    // selection alone.
    m_input->setCurrentIndex(std::max(0, m_input->findData(m_model.SelectedInput())));
    connect(m_input, &QComboBox::currentIndexChanged, this,
            [this](int i) { m_model.SelectInput(m_input->itemData(i).toInt()); });
    auto* label = new QLabel(QStringLiteral("&Input:"), this);
    label->setBuddy(m_input);
    row->addWidget(label);
    row->addWidget(m_input, 1);
    layout->addLayout(row);
  }
  auto* scroll = new QScrollArea(this);
  // Needs no parent here, since setWidget() below hands it to the scroll area, which then owns it.
  auto* panel = new QWidget;
  Build(panel);
  scroll->setWidget(panel);
  scroll->setWidgetResizable(true);
  layout->addWidget(scroll, 1);

  m_status = new QLabel(this);
  m_status->setWordWrap(true);
  layout->addWidget(m_status);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  m_reset = buttons->addButton(QStringLiteral("Reset to defaults"), QDialogButtonBox::ResetRole);
  connect(m_reset, &QPushButton::clicked, this, [this] {
    m_status->setText(Q(m_model.ResetToDefaults()));
    Show();
  });
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { TryAccept(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  Show();
  resize(520, 560);
}

void SourceDialog::Build(QWidget* panel) {
  auto* grid = new QGridLayout(panel);
  const auto& controls = m_model.Controls();
  m_widgets.resize(controls.size());
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const ControlInfo& info = controls[i].info;
    const int row = static_cast<int>(i);
    // The handlers capture this position rather than a reference to the entry, because a Refresh()
    // replaces the model's whole list.
    const int index = static_cast<int>(i);
    ControlWidgets& w = m_widgets[i];
    w.label = new QLabel(Q(info.name), panel);
    switch (info.kind) {
      case ControlKind::kHeading: {
        QFont bold = w.label->font();
        bold.setBold(true);
        w.label->setFont(bold);
        grid->addWidget(w.label, row, 0, 1, 3);
        // Skips the addWidget() after the switch, which would place the label a second time, in
        // column 0 only.
        continue;
      }
      case ControlKind::kInteger: {
        w.slider = new QSlider(Qt::Horizontal, panel);
        w.spin = new QSpinBox(panel);
        for (QAbstractSlider* s : {static_cast<QAbstractSlider*>(w.slider)}) {
          s->setRange(ToInt(info.minimum), ToInt(info.maximum));
          s->setSingleStep(std::max(1, ToInt(info.step)));
        }
        w.spin->setRange(ToInt(info.minimum), ToInt(info.maximum));
        w.spin->setSingleStep(std::max(1, ToInt(info.step)));
        // Connected after the ranges are set: setRange() can move the value, and that would
        // otherwise be sent to the device as an edit.
        connect(w.slider, &QSlider::valueChanged, this, [this, index](int v) { Change(index, v); });
        connect(w.spin, &QSpinBox::valueChanged, this, [this, index](int v) { Change(index, v); });
        grid->addWidget(w.slider, row, 1);
        grid->addWidget(w.spin, row, 2);
        break;
      }
      case ControlKind::kBoolean:
        w.check = new QCheckBox(panel);
        connect(w.check, &QCheckBox::toggled, this, [this, index](bool on) { Change(index, on ? 1 : 0); });
        grid->addWidget(w.check, row, 1, 1, 2);
        break;
      case ControlKind::kMenu:
      case ControlKind::kIntegerMenu:
        w.combo = new QComboBox(panel);
        for (const MenuEntry& m : info.menu) {
          // The entry's own index is kept as item data because it can differ from the position:
          // with entries 0, 2 and 3, picking the second item sets the value 2.
          w.combo->addItem(Q(m.label), QVariant::fromValue(static_cast<qlonglong>(m.index)));
        }
        // Connected after the items are added, since adding the first one selects it and would
        // otherwise set the control.
        connect(w.combo, &QComboBox::currentIndexChanged, this, [this, index](int item) {
          const ControlWidgets& cw = m_widgets[static_cast<std::size_t>(index)];
          if (item >= 0) Change(index, static_cast<int>(cw.combo->itemData(item).toLongLong()));
        });
        grid->addWidget(w.combo, row, 1, 1, 2);
        break;
      case ControlKind::kButton:
        w.button = new QPushButton(Q(info.name), panel);
        connect(w.button, &QPushButton::clicked, this, [this, index] {
          m_status->setText(Q(m_model.Press(index)));
          Show();
        });
        grid->addWidget(w.button, row, 1, 1, 2);
        break;
    }
    grid->addWidget(w.label, row, 0);
  }
  // The empty row after the last control takes the spare height, so the controls stay together at
  // the top.
  grid->setRowStretch(static_cast<int>(controls.size()), 1);
}

// Applies an edit at once and shows its outcome. If the slider is dragged to 40 and the device
// settles on 32, the model reads back 32 and Show() puts 32 in both the slider and the spin box. A
// successful change clears the status text, as the error is then empty.
void SourceDialog::Change(int index, int value) {
  if (m_showing) return;
  const std::string error = m_model.Set(index, value);
  m_status->setText(Q(error));
  Show();
}

void SourceDialog::Show() {
  m_showing = true;
  const auto& controls = m_model.Controls();
  // The widgets are built once while a refresh can return a list of another length, so the shorter
  // of the two ends the loop.
  for (std::size_t i = 0; i < controls.size() && i < m_widgets.size(); ++i) {
    const SourceModel::Entry& e = controls[i];
    ControlWidgets& w = m_widgets[i];
    if (e.info.kind == ControlKind::kHeading) continue;
    // IsEditable() lets inactive controls through, so greying them takes a test of its own.
    const bool enabled = SourceModel::IsEditable(e.info) && !SourceModel::IsInactive(e.info);
    w.label->setText(Q(e.info.name) + StateText(e.info));
    w.label->setEnabled(enabled);
    if (w.slider) {
      w.slider->setValue(e.value);
      w.spin->setValue(e.value);
      w.slider->setEnabled(enabled);
      w.spin->setEnabled(enabled);
    }
    if (w.check) {
      w.check->setChecked(e.value != 0);
      w.check->setEnabled(enabled);
    }
    if (w.combo) {
      // A value that no menu entry has gives -1, which leaves the box with nothing selected.
      w.combo->setCurrentIndex(w.combo->findData(QVariant::fromValue(static_cast<qlonglong>(e.value))));
      w.combo->setEnabled(enabled);
    }
    if (w.button) w.button->setEnabled(enabled);
  }
  m_showing = false;
}

// An empty message, or no callback at all, closes the dialog as accepted. Otherwise it stays open
// with the message in the status label, so that the user can choose another input or cancel.
void SourceDialog::TryAccept() {
  const std::string message = m_accept ? m_accept(m_model.SelectedInput()) : std::string();
  if (message.empty()) {
    accept();
    return;
  }
  m_status->setText(Q(message));
}

}  // namespace cameras::v4l2
