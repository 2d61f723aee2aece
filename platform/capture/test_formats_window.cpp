#include "platform/capture/test_formats_window.h"

#include "cameras/sweep/driver_sweep_target.h"
#include "cameras/sweep/sweep_engine.h"
#include "cameras/sweep/sweep_report.h"
#include "platform/capture/capture_driver.h"
#include "platform/capture/capture_window.h"
#include "platform/capture/tool_window.h"
#include "platform/framework/atomic_file.h"
#include "platform/framework/file_dialog.h"
#include "platform/framework/file_exception.h"
#include "platform/window/window_service.h"

#include <QCloseEvent>
#include <QDoubleSpinBox>
#include <QFont>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::capture {

namespace {

using cameras::sweep::ModeResult;
using cameras::sweep::SweepMode;

constexpr const char* kTitle = "Test Formats";
// How often a run looks at the mode under test; the main window's loop runs between looks.
constexpr int kPollMs = 10;
// The window's width when it must overlap the main window rather than be narrower.
constexpr int kNarrowest = 480;
// The verdict column's widest; a longer reason is elided there and whole in the cell's tool tip.
constexpr int kVerdictWidth = 300;

// The verdict comes right after the mode, so that it stays in view however narrow the window.
enum Column {
  kMode,
  kVerdict,
  kNegotiated,
  kFirstFrame,
  kNominal,
  kDelivered,
  kDroppedDevice,
  kDroppedDriver,
  kDropShare,
  kJitter,
  kDecodeFailures,
  kMeanBytes,
  kColumns
};

// Two lines each where one would make the table too wide to see whole beside the picture.
const char* const kHeaders[kColumns] = {"Mode",         "Verdict",        "Negotiated",        "First\nframe s",
                                        "Nominal\nfps", "Delivered\nfps", "Dropped\n(device)", "Dropped\n(driver)",
                                        "Drop %",       "Jitter\nms",     "Decode\nfailures",  "Mean\nbytes"};

// Where a row's mode is in the window's list of modes (rows move when the table is sorted).
constexpr int kModeIndexRole = Qt::UserRole;
// A cell's value for sorting, when it is a number.
constexpr int kSortRole = Qt::UserRole + 1;

// A cell that sorts by its number when it has one, else by its text.
class Cell final : public QTableWidgetItem {
 public:
  explicit Cell(const QString& text) : QTableWidgetItem(text) {}
  bool operator<(const QTableWidgetItem& other) const override {
    const QVariant a = data(kSortRole), b = other.data(kSortRole);
    if (a.isValid() && b.isValid()) return a.toDouble() < b.toDouble();
    if (a.isValid() != b.isValid()) return a.isValid();  // numbers before blanks
    return text() < other.text();
  }
};

QString Text(const std::string& s) { return QString::fromStdString(s); }

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// The capture window's driver, lent to the run for as long as it is the connection the run
// began with.
cameras::sweep::LentDriver LendConnectedDriver(std::function<void()> formatChanged) {
  std::uint64_t connection = 0;
  CaptureDriver* driver = ConnectedCaptureDriver(&connection);
  cameras::sweep::LentDriver lent;
  lent.driver = [driver, connection]() -> CaptureDriver* {
    std::uint64_t now = 0;
    CaptureDriver* connected = ConnectedCaptureDriver(&now);
    return connected != nullptr && connected == driver && now == connection ? connected : nullptr;
  };
  lent.grab = [](const FrameSink& sink) { GrabCaptureFrame(sink); };
  lent.formatChanged = [changed = std::move(formatChanged)] {
    if (changed) changed();
  };
  return lent;
}

// The report's form for a file name: by its extension, JSON when it has none other.
cameras::sweep::ReportKind ReportKindOf(const std::string& path) {
  const auto dot = path.find_last_of("./");
  std::string ext = dot != std::string::npos && path[dot] == '.' ? path.substr(dot + 1) : std::string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "csv") return cameras::sweep::ReportKind::kCsv;
  if (ext == "html" || ext == "htm") return cameras::sweep::ReportKind::kHtml;
  return cameras::sweep::ReportKind::kJson;
}

class TestFormatsWindow final : public QWidget {
 public:
  TestFormatsWindow(QWidget* owner, TestFormatsContext context)
      : QWidget(owner, Qt::Window), m_owner(owner), m_context(std::move(context)) {
    setObjectName(QStringLiteral("testFormatsWindow"));
    setWindowTitle(QString::fromLatin1(kTitle));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    m_heading = NewHeading(this);
    layout->addWidget(m_heading);

    // The run's settings and the verdict's thresholds, above the table.
    auto* settings = new QHBoxLayout;
    auto* left = new QFormLayout;
    auto* right = new QFormLayout;
    const auto spin = [this](const char* name, double low, double high, double step, int decimals, double value,
                             const char* suffix) {
      auto* box = new QDoubleSpinBox(this);
      box->setObjectName(QString::fromLatin1(name));
      box->setRange(low, high);
      box->setSingleStep(step);
      box->setDecimals(decimals);
      box->setValue(value);
      box->setSuffix(QString::fromLatin1(suffix));
      return box;
    };
    const cameras::sweep::SweepOptions defaults;
    m_seconds = spin("secondsPerMode", 1, 3600, 1, 1, defaults.seconds, " s");
    m_minRate = spin("minRateShare", 0, 1, 0.01, 3, defaults.thresholds.minRateShare, "");
    m_maxDrop = spin("maxDropShare", 0, 1, 0.005, 3, defaults.thresholds.maxDropShare, "");
    m_firstFrame = spin("maxFirstFrameSeconds", 0.1, 3600, 0.5, 1, defaults.thresholds.maxFirstFrameSeconds, " s");
    left->addRow(QStringLiteral("Seconds per mode:"), m_seconds);
    left->addRow(QStringLiteral("First frame within:"), m_firstFrame);
    right->addRow(QStringLiteral("Delivered rate at least (share of nominal):"), m_minRate);
    right->addRow(QStringLiteral("Dropped frames at most (share):"), m_maxDrop);
    settings->addLayout(left);
    settings->addSpacing(24);
    settings->addLayout(right);
    settings->addStretch(1);
    layout->addLayout(settings);
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("note"));
    m_note->setWordWrap(true);
    layout->addWidget(m_note);

    m_table = new QTableWidget(0, kColumns, this);
    m_table->setObjectName(QStringLiteral("modeTable"));
    QStringList headers;
    for (const char* h : kHeaders) headers << QString::fromLatin1(h);
    m_table->setHorizontalHeaderLabels(headers);
    m_table->verticalHeader()->setVisible(false);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setSortingEnabled(true);
    m_table->setMinimumSize(420, 220);
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { SwitchToRow(row); });
    layout->addWidget(m_table, 1);

    // While a run goes on: how far it is, the mode under test and the time left.
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    layout->addWidget(m_progress);
    auto* status = new QHBoxLayout;
    m_underTest = new QLabel(this);
    m_underTest->setObjectName(QStringLiteral("modeUnderTest"));
    m_timeLeft = new QLabel(this);
    m_timeLeft->setObjectName(QStringLiteral("timeLeft"));
    status->addWidget(m_underTest, 1);
    status->addWidget(m_timeLeft);
    layout->addLayout(status);

    auto* buttons = new QHBoxLayout;
    m_start = new QPushButton(QStringLiteral("&Start"), this);
    m_start->setObjectName(QStringLiteral("startButton"));
    connect(m_start, &QPushButton::clicked, this, [this] { Start(); });
    m_cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(m_cancel, &QPushButton::clicked, this, [this] { Cancel(); });
    m_save = new QPushButton(QStringLiteral("Save &Report..."), this);
    m_save->setObjectName(QStringLiteral("saveReportButton"));
    connect(m_save, &QPushButton::clicked, this, [this] { SaveReport(); });
    buttons->addWidget(m_start);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_save);
    layout->addLayout(buttons);

    m_timer = new QTimer(this);
    m_timer->setInterval(kPollMs);
    connect(m_timer, &QTimer::timeout, this, [this] { Poll(); });
    LoadModes();
  }

  ~TestFormatsWindow() override { EndRun(); }

  void Place(bool beside) { PlaceBesideOwner(*this, m_owner.data(), beside); }

  // As wide as the table's columns need, within the wider room beside the main window (so that
  // its live picture stays in view) unless that room is too narrow for a useful table.
  void FitWidth() {
    int columns = 2 * m_table->frameWidth();
    for (int c = 0; c < kColumns; ++c) columns += m_table->columnWidth(c);
    const int wanted = width() - m_table->width() + columns;
    const QScreen* s = m_owner ? m_owner->screen() : screen();
    int most = wanted;
    if (s != nullptr && m_owner) {
      const QRect avail = s->availableGeometry();
      const QRect owner = m_owner->frameGeometry();
      constexpr int kGaps = 40;  // between the windows and at the screen's edge, frames included
      const int room = std::max(avail.right() - owner.right(), owner.left() - avail.left()) - kGaps;
      most = std::max(kNarrowest, room);
    }
    resize(std::max(minimumSizeHint().width(), std::min(wanted, most)), height());
  }

  bool Running() const { return m_engine != nullptr && m_timer->isActive(); }

  // Another device is connected: a run on the last one ends (its driver is gone), and the
  // list is that of the new device.
  void DeviceSwitched(TestFormatsContext context) {
    m_context = std::move(context);
    if (Running()) {
      m_reloadAfterRun = true;
      Poll();  // the run sees its driver gone and ends
      return;
    }
    LoadModes();
  }

 protected:
  void closeEvent(QCloseEvent* event) override {
    EndRun();
    QWidget::closeEvent(event);
  }

  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    if (isVisible()) Place(false);
  }

 private:
  // Reads the connected device's modes into the table, all checked.
  void LoadModes() {
    m_modes.clear();
    m_skipped.clear();
    m_report.reset();
    m_identity = cameras::sweep::ReportIdentity(m_context.device);
    if (ConnectedCaptureDriver() != nullptr) {
      cameras::sweep::DriverSweepTarget probe(m_context.device, LendConnectedDriver(m_context.formatChanged));
      m_modes = probe.Modes(&m_skipped);
    }
    m_heading->setText(Text("Device: " + cameras::drivers::DeviceDisplayName(m_identity)));
    bool sampled = false;
    for (const SweepMode& m : m_modes) sampled = sampled || m.sampled;
    std::string note = std::to_string(m_modes.size()) + (m_modes.size() == 1 ? " mode" : " modes") +
                       ". Each is measured for the seconds given; its first 0.5 s are not counted.";
    if (sampled) note += " Modes marked (sampled) stand for a range of sizes or rates: its ends and a few between.";
    if (!m_skipped.empty()) {
      note += " Not tested (the program cannot convert them):";
      for (const std::string& f : m_skipped) note += " " + f;
      note += ".";
    }
    if (m_modes.empty()) note = "No capture device is connected, or it offers no mode to test.";
    m_note->setText(Text(note));
    m_table->setSortingEnabled(false);
    m_table->clearContents();
    m_table->setRowCount(static_cast<int>(m_modes.size()));
    for (int i = 0; i < static_cast<int>(m_modes.size()); ++i) {
      const SweepMode& m = m_modes[static_cast<std::size_t>(i)];
      auto* item = new Cell(Text(cameras::sweep::ModeLabel(m) + (m.sampled ? " (sampled)" : "")));
      item->setData(kModeIndexRole, i);
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
      item->setCheckState(Qt::Checked);
      m_table->setItem(i, kMode, item);
      for (int c = kMode + 1; c < kColumns; ++c) m_table->setItem(i, c, new Cell(QString()));
    }
    m_table->setSortingEnabled(true);
    FitColumns();
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    m_underTest->clear();
    m_timeLeft->clear();
    UpdateButtons();
  }

  void FitColumns() {
    m_table->resizeColumnsToContents();
    if (m_table->columnWidth(kVerdict) > kVerdictWidth) m_table->setColumnWidth(kVerdict, kVerdictWidth);
  }

  int RowOf(std::size_t modeIndex) const {
    for (int r = 0; r < m_table->rowCount(); ++r) {
      const QTableWidgetItem* item = m_table->item(r, kMode);
      if (item != nullptr && item->data(kModeIndexRole).toInt() == static_cast<int>(modeIndex)) return r;
    }
    return -1;
  }

  void UpdateButtons() {
    const bool running = Running();
    m_start->setEnabled(!running && !m_modes.empty());
    m_cancel->setEnabled(running);
    m_save->setEnabled(!running && m_report.has_value());
    for (QDoubleSpinBox* box : {m_seconds, m_minRate, m_maxDrop, m_firstFrame}) box->setEnabled(!running);
  }

  void Start() {
    if (Running()) return;
    m_tested.clear();
    std::vector<SweepMode> modes;
    for (std::size_t i = 0; i < m_modes.size(); ++i) {
      const QTableWidgetItem* item = m_table->item(RowOf(i), kMode);
      if (item != nullptr && item->checkState() == Qt::Checked) {
        modes.push_back(m_modes[i]);
        m_tested.push_back(i);
      }
    }
    if (modes.empty()) {
      MessageBox(nullptr, "Check at least one mode to test.", kTitle, MB_OK | MB_ICONEXCLAMATION);
      return;
    }
    cameras::sweep::SweepOptions options;
    options.seconds = m_seconds->value();
    options.thresholds.minRateShare = m_minRate->value();
    options.thresholds.maxDropShare = m_maxDrop->value();
    options.thresholds.maxFirstFrameSeconds = m_firstFrame->value();
    if (const std::string why = cameras::sweep::ThresholdsError(options.thresholds); !why.empty()) {
      MessageBox(nullptr, why.c_str(), kTitle, MB_OK | MB_ICONEXCLAMATION);
      return;
    }
    if (ConnectedCaptureDriver() == nullptr) {
      MessageBox(nullptr, "No capture device is connected.", kTitle, MB_OK | MB_ICONEXCLAMATION);
      return;
    }
    // The rows of the last run are emptied.
    m_table->setSortingEnabled(false);
    for (std::size_t i = 0; i < m_modes.size(); ++i) Fill(RowOf(i), nullptr);
    m_table->setSortingEnabled(true);
    m_report.reset();
    m_shown = 0;
    m_started = std::chrono::steady_clock::now();
    m_target = std::make_unique<cameras::sweep::DriverSweepTarget>(m_context.device,
                                                                   LendConnectedDriver(m_context.formatChanged));
    m_engine = std::make_unique<cameras::sweep::SweepEngine>(*m_target, modes, options);
    m_progress->setRange(0, static_cast<int>(modes.size()));
    m_progress->setValue(0);
    m_timer->start();
    UpdateButtons();
    Poll();
  }

  void Cancel() {
    if (!Running()) return;
    m_engine->Cancel();
    Poll();
  }

  // One look at the run: the rows judged since the last look fill in; the run ends when the
  // engine has finished (the camera is then back in the format it had).
  void Poll() {
    if (!m_engine) return;
    const bool more = m_engine->Poll();
    ShowProgress();
    if (!more) Finished();
  }

  void ShowProgress() {
    const auto& results = m_engine->Results();
    const std::size_t judged = m_engine->Current() < m_engine->Count() ? m_engine->Current() : m_engine->Done();
    if (m_shown < judged) {
      m_table->setSortingEnabled(false);
      for (; m_shown < judged; ++m_shown) Fill(RowOf(m_tested[m_shown]), &results[m_shown]);
      m_table->setSortingEnabled(true);
    }
    m_progress->setValue(static_cast<int>(judged));
    const std::size_t current = m_engine->Current();
    if (current < m_engine->Count()) {
      m_underTest->setText(Text("Testing mode " + std::to_string(current + 1) + " of " +
                                std::to_string(m_engine->Count()) + ": " +
                                cameras::sweep::ModeLabel(results[current].asked)));
      m_timeLeft->setText(Text(std::to_string(static_cast<long>(std::ceil(m_engine->SecondsLeft()))) + " s left"));
    }
  }

  void Finished() {
    m_timer->stop();
    const auto& results = m_engine->Results();
    m_table->setSortingEnabled(false);
    for (std::size_t i = m_shown; i < results.size(); ++i) Fill(RowOf(m_tested[i]), &results[i]);
    m_shown = results.size();
    m_table->setSortingEnabled(true);
    FitColumns();

    cameras::sweep::SweepReport report;
    report.secondsPerMode = m_engine->Options().seconds;
    report.warmupSeconds = m_engine->Options().warmupSeconds;
    report.thresholds = m_engine->Options().thresholds;
    cameras::sweep::DeviceSweep sweep;
    sweep.device = m_identity;
    sweep.results = results;
    sweep.skippedFormats = m_skipped;
    for (const ModeResult& r : results) sweep.sampled = sweep.sampled || r.asked.sampled;
    sweep.cancelled = m_engine->Cancelled();
    sweep.gone = m_engine->DeviceGone();
    sweep.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
    report.devices.push_back(std::move(sweep));

    int failed = 0;
    std::size_t tested = 0;
    for (const ModeResult& r : results) {
      failed += r.passed ? 0 : 1;
      tested += r.tested ? 1 : 0;
    }
    m_progress->setValue(static_cast<int>(tested));
    std::string summary = std::to_string(results.size() - static_cast<std::size_t>(failed)) + " of " +
                          std::to_string(results.size()) + " modes passed";
    if (m_engine->Cancelled()) summary += "; cancelled after " + std::to_string(tested);
    if (m_engine->DeviceGone()) summary += "; the device went away";
    m_underTest->setText(Text(summary + "."));
    m_timeLeft->setText(Text(Fixed(report.devices[0].seconds, 1) + " s"));
    if (!m_target->RestoreError().empty()) {
      MessageBox(nullptr,
                 ("The camera could not be put back in the format it had: " + m_target->RestoreError()).c_str(), kTitle,
                 MB_OK | MB_ICONEXCLAMATION);
    }
    m_report = std::move(report);
    m_engine.reset();
    m_target.reset();
    UpdateButtons();
    if (m_reloadAfterRun) {
      m_reloadAfterRun = false;
      LoadModes();
    }
  }

  // Ends a run at once (the window goes away): the mode under test is cut short and the camera
  // put back.
  void EndRun() {
    if (!m_engine) return;
    m_engine->Cancel();
    while (m_engine->Poll()) {
    }
    m_timer->stop();
    m_engine.reset();
    m_target.reset();
  }

  // Writes one row's figures; null empties them.
  void Fill(int row, const ModeResult* r) {
    if (row < 0) return;
    const auto set = [&](int column, const std::string& text, std::optional<double> sortKey = std::nullopt) {
      QTableWidgetItem* item = m_table->item(row, column);
      item->setText(Text(text));
      item->setData(kSortRole, sortKey ? QVariant(*sortKey) : QVariant());
    };
    const bool failed = r != nullptr && !r->passed;
    const bool got = r != nullptr && r->tested && r->error.empty();
    for (int c = 0; c < kColumns; ++c) {
      QTableWidgetItem* item = m_table->item(row, c);
      if (r == nullptr) {
        item->setData(Qt::BackgroundRole, QVariant());
        item->setData(Qt::ForegroundRole, QVariant());
      } else {
        item->setBackground(failed ? QColor(255, 214, 214) : QColor(226, 245, 226));
        if (failed && c == kVerdict) item->setForeground(QColor(170, 0, 0));
      }
      if (c != kMode) item->setToolTip(r && failed ? Text(r->reason) : QString());
    }
    QTableWidgetItem* verdict = m_table->item(row, kVerdict);
    QFont font = verdict->font();
    font.setBold(failed);
    verdict->setFont(font);
    if (r == nullptr) {
      for (int c = kMode + 1; c < kColumns; ++c) set(c, "");
      return;
    }
    set(kNegotiated, got ? cameras::sweep::ModeLabel(r->negotiated) + (r->adjusted ? " (adjusted)" : "") : "-");
    if (r->firstFrameSeconds >= 0) {
      set(kFirstFrame, Fixed(r->firstFrameSeconds, 2), r->firstFrameSeconds);
    } else {
      set(kFirstFrame, "-");
    }
    if (r->nominalFps > 0) {
      set(kNominal, Fixed(r->nominalFps, 2), r->nominalFps);
    } else {
      set(kNominal, "-");
    }
    set(kDelivered, got ? Fixed(r->deliveredFps, 2) : "-", got ? std::optional<double>(r->deliveredFps) : std::nullopt);
    set(kDroppedDevice, std::to_string(r->droppedByDevice), static_cast<double>(r->droppedByDevice));
    set(kDroppedDriver, std::to_string(r->droppedByDriver), static_cast<double>(r->droppedByDriver));
    set(kDropShare, Fixed(100 * r->DropShare(), 1), r->DropShare());
    if (r->intervals.size() >= 2) {
      set(kJitter, Fixed(r->jitterMs, 2), r->jitterMs);
    } else {
      set(kJitter, "-");
    }
    set(kDecodeFailures, std::to_string(r->decodeFailures), static_cast<double>(r->decodeFailures));
    set(kMeanBytes, Fixed(r->meanBytes, 0), r->meanBytes);
    set(kVerdict, r->passed ? "pass" : "FAIL: " + r->reason);
  }

  // Switches the camera to the row's mode, as the format dialog would.
  void SwitchToRow(int row) {
    if (Running() || row < 0) return;
    const QTableWidgetItem* item = m_table->item(row, kMode);
    if (item == nullptr) return;
    const auto index = static_cast<std::size_t>(item->data(kModeIndexRole).toInt());
    if (index >= m_modes.size()) return;
    CaptureDriver* driver = ConnectedCaptureDriver();
    if (driver == nullptr) {
      MessageBox(nullptr, "No capture device is connected.", kTitle, MB_OK | MB_ICONEXCLAMATION);
      return;
    }
    const std::string why = cameras::sweep::ApplyMode(*driver, m_modes[index]);
    if (m_context.formatChanged) m_context.formatChanged();
    if (!why.empty()) {
      const std::string text =
          "The camera could not be switched to " + cameras::sweep::ModeLabel(m_modes[index]) + ": " + why;
      MessageBox(nullptr, text.c_str(), kTitle, MB_OK | MB_ICONEXCLAMATION);
    }
  }

  void SaveReport() {
    if (!m_report) return;
    CFileDialog dialog(FALSE, "json", "formats.json", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                       "JSON report (*.json)|*.json|CSV table (*.csv)|*.csv|HTML page (*.html)|*.html|"
                       "All files (*.*)|*.*||");
    dialog.m_ofn.lpstrTitle = "Save Report";
    if (dialog.DoModal() != IDOK) return;
    const std::string path = static_cast<const char*>(dialog.GetPathName());
    const std::string text = cameras::sweep::RenderReport(*m_report, ReportKindOf(path));
    CAtomicFile file;
    CFileException error;
    std::string why;
    if (!file.Open(path.c_str(), &error)) {
      why = file.OpenErrorText(error);
    } else {
      try {
        file.Write(text.data(), static_cast<UINT>(text.size()));
        if (!file.Commit(&error)) why = platform::framework::FileErrorText(error, path);
      } catch (CFileException* e) {
        why = platform::framework::FileErrorText(*e, path);
        e->Delete();
      }
    }
    if (!why.empty()) {
      const std::string message = "The report could not be written to " + path + ": " + why + ".";
      MessageBox(nullptr, message.c_str(), kTitle, MB_OK | MB_ICONEXCLAMATION);
    }
  }

 private:
  QPointer<QWidget> m_owner;
  TestFormatsContext m_context;
  cameras::drivers::CaptureDeviceInfo m_identity;
  std::vector<SweepMode> m_modes;
  std::vector<std::string> m_skipped;
  std::vector<std::size_t> m_tested;  // the run's modes, as indexes into m_modes
  std::size_t m_shown = 0;            // the run's results shown in the table
  std::unique_ptr<cameras::sweep::DriverSweepTarget> m_target;
  std::unique_ptr<cameras::sweep::SweepEngine> m_engine;
  std::optional<cameras::sweep::SweepReport> m_report;  // the last run's
  std::chrono::steady_clock::time_point m_started;
  bool m_reloadAfterRun = false;

  QLabel* m_heading = nullptr;
  QLabel* m_note = nullptr;
  QDoubleSpinBox* m_seconds = nullptr;
  QDoubleSpinBox* m_minRate = nullptr;
  QDoubleSpinBox* m_maxDrop = nullptr;
  QDoubleSpinBox* m_firstFrame = nullptr;
  QTableWidget* m_table = nullptr;
  QProgressBar* m_progress = nullptr;
  QLabel* m_underTest = nullptr;
  QLabel* m_timeLeft = nullptr;
  QPushButton* m_start = nullptr;
  QPushButton* m_cancel = nullptr;
  QPushButton* m_save = nullptr;
  QTimer* m_timer = nullptr;
};

QPointer<TestFormatsWindow>& Window() {
  static QPointer<TestFormatsWindow> window;
  return window;
}

}  // namespace

void ShowTestFormatsWindow(HWND owner, TestFormatsContext context) {
  if (RaiseIfOpen(Window().data())) return;
  QWidget* ownerWidget = TopLevelWidgetOf(owner);
  auto* window = new TestFormatsWindow(ownerWidget, std::move(context));
  Window() = window;
  window->adjustSize();
  window->FitWidth();
  window->Place(true);
  window->show();
  window->Place(true);  // framed now: placed again
}

void TestFormatsDeviceSwitched(TestFormatsContext context) {
  if (Window()) Window()->DeviceSwitched(std::move(context));
}

void CloseTestFormatsWindow() { delete Window().data(); }

bool IsTestFormatsWindowOpen() { return !Window().isNull(); }

}  // namespace platform::capture
