// The GStreamer driver's Qt dialogs.
#include "cameras/gstreamer/gst_dialogs.h"

#include "cameras/gstreamer/gst_qt_dialog_presenter.h"
#include "cameras/gstreamer/network_cameras.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QEventLoop>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>
#include <thread>

namespace cameras::gstreamer {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The widget that edits `control`, showing its value now.
QWidget* ControlEditor(const NodeControl& control, QWidget* parent) {
  switch (control.type) {
    case NodeControl::Type::kBool: {
      auto* box = new QCheckBox(parent);
      box->setChecked(control.value != 0);
      return box;
    }
    case NodeControl::Type::kEnum: {
      auto* box = new QComboBox(parent);
      for (const auto& choice : control.choices) box->addItem(Q(choice.second), choice.first);
      if (box->findData(control.value) < 0) box->addItem(Q(ControlValueText(control, control.value)), control.value);
      box->setCurrentIndex(box->findData(control.value));
      return box;
    }
    case NodeControl::Type::kInt: {
      auto* box = new QSpinBox(parent);
      box->setRange(static_cast<int>(std::max(control.min, double{INT_MIN})),
                    static_cast<int>(std::min(control.max, double{INT_MAX})));
      box->setSingleStep(control.step >= 1 ? static_cast<int>(control.step) : 1);
      box->setValue(static_cast<int>(std::lround(control.value)));
      return box;
    }
    case NodeControl::Type::kFloat:
      break;
  }
  auto* box = new QDoubleSpinBox(parent);
  box->setDecimals(3);
  box->setRange(control.min, control.max);
  box->setSingleStep(control.step > 0 ? control.step : std::max((control.max - control.min) / 100, 0.001));
  box->setValue(control.value);
  return box;
}

// The value `editor` (made by ControlEditor) holds.
double EditorValue(const QWidget* editor) {
  if (const auto* box = qobject_cast<const QCheckBox*>(editor)) return box->isChecked() ? 1 : 0;
  if (const auto* box = qobject_cast<const QComboBox*>(editor)) return box->currentData().toDouble();
  if (const auto* box = qobject_cast<const QSpinBox*>(editor)) return box->value();
  if (const auto* box = qobject_cast<const QDoubleSpinBox*>(editor)) return box->value();
  return 0;
}

}  // namespace

GstFormatDialog::GstFormatDialog(QWidget* owner, const GstFormatModel& model)
    : QDialog(owner), m_text(new QPlainTextEdit(this)) {
  setWindowTitle(QStringLiteral("Video Format"));
  m_text->setReadOnly(true);
  m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
  m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  m_text->setPlainText(Q(model.Text()));
  const QFontMetrics metrics(m_text->font());
  m_text->setMinimumSize(metrics.horizontalAdvance(QLatin1Char('x')) * 90, metrics.lineSpacing() * 24);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_text);
  layout->addWidget(buttons);
}

GstSourceDialog::GstSourceDialog(QWidget* owner, const GstSourceModel& model, GstDialogPresenter::SourceAccept accept,
                                 GstDialogPresenter::ControlsAccept setControls)
    : QDialog(owner), m_model(model), m_accept(std::move(accept)), m_setControls(std::move(setControls)) {
  setWindowTitle(QStringLiteral("Video Source"));
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Source:"), new QLabel(Q(model.title), this));
  for (const InfoRow& row : model.facts) {
    auto* value = new QLabel(Q(row.value), this);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    value->setWordWrap(true);
    form->addRow(Q(row.label + ':'), value);
  }
  if (model.editable) {
    m_transport = new QComboBox(this);
    for (const Transport t : {Transport::kAutomatic, Transport::kTcp, Transport::kUdp}) {
      m_transport->addItem(TransportName(t), static_cast<int>(t));
    }
    m_transport->setCurrentIndex(m_transport->findData(static_cast<int>(model.transport)));
    m_latency = new QSpinBox(this);
    m_latency->setRange(0, GstSourceModel::kMaxLatencyMs);
    m_latency->setSingleStep(50);
    m_latency->setSuffix(QStringLiteral(" ms"));
    m_latency->setValue(model.latencyMs);
    form->addRow(QStringLiteral("&Transport:"), m_transport);
    form->addRow(QStringLiteral("&Latency:"), m_latency);
  }
  if (!model.controls.empty()) form->addRow(new QLabel(QStringLiteral("<b>Controls of the node</b>"), this));
  for (const NodeControl& control : model.controls) {
    auto* row = new QWidget(this);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    QWidget* editor = ControlEditor(control, row);
    line->addWidget(editor);
    line->addWidget(new QLabel(QStringLiteral("(%1)").arg(Q(ControlRangeText(control))), row));
    line->addStretch();
    m_controls.push_back(editor);
    form->addRow(Q(control.name + ':'), row);
  }
  const bool changeable = model.editable || !model.controls.empty();
  auto* note = new QLabel(Q(model.note), this);
  note->setWordWrap(true);
  m_status = new QLabel(this);
  m_status->setWordWrap(true);
  m_buttons =
      new QDialogButtonBox(changeable ? QDialogButtonBox::Ok | QDialogButtonBox::Cancel : QDialogButtonBox::Ok, this);
  connect(m_buttons, &QDialogButtonBox::accepted, this, [this] { TryAccept(); });
  connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(note);
  layout->addWidget(m_status);
  layout->addWidget(m_buttons);
}

std::string GstSourceDialog::WhileWaiting(const QString& status, const std::function<std::string()>& work) {
  // Connecting again or a daemon's answer can take seconds: the work runs on a thread of its
  // own while this dialog and the windows behind it go on painting and the program's timers go
  // on ticking. The user's input waits, and the dialog can not be closed meanwhile (reject()).
  m_status->setText(status);
  std::vector<QWidget*> inputs = m_controls;
  for (QWidget* w :
       {static_cast<QWidget*>(m_buttons), static_cast<QWidget*>(m_transport), static_cast<QWidget*>(m_latency)}) {
    if (w) inputs.push_back(w);
  }
  for (QWidget* w : inputs) w->setEnabled(false);
  m_connecting = true;
  std::string why;
  QEventLoop loop;
  std::thread worker([&] {
    why = work();
    // Posted: the loop quits when it next runs, also when it has not started yet.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  worker.join();
  m_connecting = false;
  for (QWidget* w : inputs) w->setEnabled(true);
  m_status->clear();
  return why;
}

void GstSourceDialog::TryAccept() {
  if (!m_model.controls.empty()) {
    std::vector<ControlValue> changed;
    for (std::size_t i = 0; i < m_model.controls.size(); ++i) {
      const double value = EditorValue(m_controls[i]);
      if (value != m_model.controls[i].value) changed.push_back({m_model.controls[i], value});
    }
    if (changed.empty()) {
      reject();
      return;
    }
    const std::string why = m_setControls ? WhileWaiting(QStringLiteral("Setting the values on the node..."),
                                                         [&] { return m_setControls(changed); })
                                          : std::string();
    if (why.empty()) {
      accept();
      return;
    }
    m_status->setText(Q(why));
    return;
  }
  if (!m_model.editable) {
    reject();  // nothing could be changed
    return;
  }
  const auto transport = static_cast<Transport>(m_transport->currentData().toInt());
  const int latency = m_latency->value();
  if (transport == m_model.transport && latency == m_model.latencyMs) {
    reject();
    return;
  }
  const std::string why = m_accept ? WhileWaiting(QStringLiteral("Connecting with these settings..."),
                                                  [&] { return m_accept(transport, latency); })
                                   : std::string();
  if (why.empty()) {
    accept();
    return;
  }
  m_status->setText(Q(why));
}

void GstSourceDialog::reject() {
  if (!m_connecting) QDialog::reject();
}

void QtGstDialogPresenter::RunFormatDialog(QWidget* owner, const GstFormatModel& model) {
  GstFormatDialog dialog(owner, model);
  dialog.exec();
}

bool QtGstDialogPresenter::RunSourceDialog(QWidget* owner, const GstSourceModel& model, const SourceAccept& accept,
                                           const ControlsAccept& setControls) {
  GstSourceDialog dialog(owner, model, accept, setControls);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace cameras::gstreamer
