/*
 * Shows a FormatModel as four combo boxes and a few labels, and lets the user change the model
 * through the boxes. A pick travels from the box's signal into the model, and for format, size and
 * depth Fill then reads the whole model back, so that lists which depend on the pick follow it. OK
 * runs TryAccept, which hands the model's choice to the accept callback and closes the dialog when
 * the callback answers with an empty message.
 */
#include "platform/v4l2/format_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace platform::v4l2 {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

FormatDialog::FormatDialog(QWidget* owner, FormatModel& model, DialogPresenter::FormatAccept accept)
    : QDialog(owner),
      model_(model),
      accept_(std::move(accept)),
      format_(new QComboBox(this)),
      size_(new QComboBox(this)),
      rate_(new QComboBox(this)),
      depth_(new QComboBox(this)),
      output_(new QLabel(this)),
      encoding_(new QLabel(this)),
      status_(new QLabel(this)) {
  setWindowTitle(QStringLiteral("Video Format"));
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Pixel &format:"), format_);
  form->addRow(QStringLiteral("Frame &size:"), size_);
  form->addRow(QStringLiteral("Frame &rate:"), rate_);
  form->addRow(QStringLiteral("Output &depth:"), depth_);
  form->addRow(QStringLiteral("Colours:"), encoding_);
  form->addRow(QStringLiteral("Output:"), output_);
  status_->setWordWrap(true);
  output_->setWordWrap(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(status_);
  layout->addWidget(buttons);

  connect(buttons, &QDialogButtonBox::accepted, this, [this] { TryAccept(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // The box emits this signal for changes made by code as well as by the user, so filling_ is
  // tested before the model is touched.
  connect(format_, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (!filling_ && model_.SelectFormat(i)) Fill();
  });
  connect(size_, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (!filling_ && model_.SelectSize(i)) Fill();
  });
  connect(rate_, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (!filling_) model_.SelectRate(i);
  });
  connect(depth_, &QComboBox::currentIndexChanged, this, [this](int i) {
    // An emptied combo box reports index -1, which the cast to size_t would turn into a huge
    // subscript.
    if (!filling_ && i >= 0) {
      model_.SetBitCount(FormatModel::BitCounts()[static_cast<std::size_t>(i)]);
      Fill();
    }
  });
  Fill();
}

// Rebuilds the boxes and two of the labels from the model. Clearing, adding and selecting can emit
// index changes; filling_ keeps those from being written back as picks and from calling Fill
// again. status_ keeps its text.
void FormatDialog::Fill() {
  filling_ = true;
  format_->clear();
  for (const auto& f : model_.Formats()) format_->addItem(Q(f.label));
  if (auto* items = qobject_cast<QStandardItemModel*>(format_->model())) {
    for (int i = 0; i < static_cast<int>(model_.Formats().size()); ++i) {
      // Formats that cannot be shown are listed, with the reason, but cannot be picked.
      items->item(i)->setEnabled(model_.Formats()[static_cast<std::size_t>(i)].supported);
    }
  }
  format_->setCurrentIndex(model_.FormatIndex());
  size_->clear();
  for (const auto& s : model_.Sizes()) size_->addItem(Q(s.label));
  size_->setCurrentIndex(model_.SizeIndex());
  rate_->clear();
  for (const auto& r : model_.Rates()) rate_->addItem(Q(r.label));
  rate_->setCurrentIndex(model_.RateIndex());
  depth_->clear();
  // The first depth stays selected when the model's bit count matches none of the listed ones.
  int depthIndex = 0;
  for (std::size_t i = 0; i < FormatModel::BitCounts().size(); ++i) {
    const int bits = FormatModel::BitCounts()[i];
    depth_->addItem(QStringLiteral("%1 bits").arg(bits));
    if (bits == model_.BitCount()) depthIndex = static_cast<int>(i);
  }
  depth_->setCurrentIndex(depthIndex);
  output_->setText(Q(model_.OutputDescription()));
  encoding_->setText(Q(model_.EncodingDescription()));
  filling_ = false;
}

void FormatDialog::TryAccept() {
  // Without a callback the message is empty, so the dialog closes as if the choice had been
  // accepted.
  const std::string message = accept_ ? accept_(model_.Choice()) : std::string();
  if (message.empty()) {
    accept();
    return;
  }
  Fill();  // the model now shows what is in effect
  status_->setText(Q(message));
}

}  // namespace platform::v4l2
