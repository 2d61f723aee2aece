/*
 * Shows a FormatModel's lists in combo boxes and passes the user's picks back to it. A pick goes
 * to the model first, which reloads the lists that depend on it; Fill then rebuilds the boxes and
 * labels, so the selection lives in the model alone. Fill's own changes raise the same signals as
 * a user's, and m_filling keeps them from the model. OK sends the model's choice to the accept
 * callback, and the text that comes back decides whether the dialog closes.
 */
#include "cameras/v4l2/format_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace cameras::v4l2 {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

FormatDialog::FormatDialog(QWidget* owner, FormatModel& model, DialogPresenter::FormatAccept accept)
    : QDialog(owner),
      m_model(model),
      m_accept(std::move(accept)),
      m_format(new QComboBox(this)),
      m_size(new QComboBox(this)),
      m_rate(new QComboBox(this)),
      m_depth(new QComboBox(this)),
      m_output(new QLabel(this)),
      m_encoding(new QLabel(this)),
      m_status(new QLabel(this)) {
  setWindowTitle(QStringLiteral("Video Format"));
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Pixel &format:"), m_format);
  form->addRow(QStringLiteral("Frame &size:"), m_size);
  form->addRow(QStringLiteral("Frame &rate:"), m_rate);
  form->addRow(QStringLiteral("Output &depth:"), m_depth);
  form->addRow(QStringLiteral("Colours:"), m_encoding);
  form->addRow(QStringLiteral("Output:"), m_output);
  m_status->setWordWrap(true);
  m_output->setWordWrap(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(m_status);
  layout->addWidget(buttons);

  connect(buttons, &QDialogButtonBox::accepted, this, [this] { TryAccept(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Clearing a box and adding its first item both emit currentIndexChanged. Without the m_filling
  // test those passing indices, -1 and 0, would overwrite the selection and start Fill again
  // inside itself.
  connect(m_format, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (!m_filling && m_model.SelectFormat(i)) Fill();
  });
  connect(m_size, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (!m_filling && m_model.SelectSize(i)) Fill();
  });
  // No list depends on the rate, and the output text does not mention it, so no refill is needed.
  connect(m_rate, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (!m_filling) m_model.SelectRate(i);
  });
  connect(m_depth, &QComboBox::currentIndexChanged, this, [this](int i) {
    // An emptied box reports -1, which the cast below would turn into a huge index.
    if (!m_filling && i >= 0) {
      m_model.SetBitCount(FormatModel::BitCounts()[static_cast<std::size_t>(i)]);
      Fill();
    }
  });
  Fill();
  // Fill leaves the status line alone, so a text set here stays until TryAccept replaces it.
  m_status->setText(Q(m_model.Note()));
}

void FormatDialog::Fill() {
  m_filling = true;
  m_format->clear();
  for (const auto& f : m_model.Formats()) m_format->addItem(Q(f.label));
  if (auto* items = qobject_cast<QStandardItemModel*>(m_format->model())) {
    for (int i = 0; i < static_cast<int>(m_model.Formats().size()); ++i) {
      // Formats that cannot be shown are listed, with the reason, but cannot be picked.
      items->item(i)->setEnabled(m_model.Formats()[static_cast<std::size_t>(i)].supported);
    }
  }
  m_format->setCurrentIndex(m_model.FormatIndex());
  m_size->clear();
  for (const auto& s : m_model.Sizes()) m_size->addItem(Q(s.label));
  m_size->setCurrentIndex(m_model.SizeIndex());
  m_rate->clear();
  for (const auto& r : m_model.Rates()) m_rate->addItem(Q(r.label));
  m_rate->setCurrentIndex(m_model.RateIndex());
  m_depth->clear();
  int depthIndex = 0;
  for (std::size_t i = 0; i < FormatModel::BitCounts().size(); ++i) {
    const int bits = FormatModel::BitCounts()[i];
    m_depth->addItem(QStringLiteral("%1 bits").arg(bits));
    if (bits == m_model.BitCount()) depthIndex = static_cast<int>(i);
  }
  m_depth->setCurrentIndex(depthIndex);
  m_output->setText(Q(m_model.OutputDescription()));
  m_encoding->setText(Q(m_model.EncodingDescription()));
  m_filling = false;
}

void FormatDialog::TryAccept() {
  // With no callback the choice counts as accepted.
  const std::string message = m_accept ? m_accept(m_model.Choice()) : std::string();
  if (message.empty()) {
    accept();
    return;
  }
  Fill();  // the model now shows what is in effect
  m_status->setText(Q(message));
}

}  // namespace cameras::v4l2
