/*
 * Shows the device's frame statistics in a tabbed window and keeps them current. The timer, the
 * Reset button and RefreshStatisticsWindow lead to Refresh, which has the model read its source
 * and then calls Show to fill the labels and schedule the graphs' repaint. The graphs hold a
 * reference to the window's model and read it when they paint. The free functions work on one
 * guarded pointer, which goes null when the window is deleted, so that the next request to show it
 * builds a new one.
 */
#include "platform/capture/statistics_window.h"
#include "platform/capture/capture_window.h"

#include "platform/capture/figure_widgets.h"
#include "platform/capture/picture_panel.h"
#include "platform/capture/tool_window.h"
#include "platform/framework/file_dialog.h"
#include "platform/window/window_service.h"

#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace platform::capture {

namespace {

// How many "Earlier formats" lines show at once; the rest scroll.
constexpr int kEarlierLinesShown = 4;

// Empty unless a test sets it. A window copies it while it is constructed, so a later change does
// not reach a window already open.
cameras::statistics::StatisticsModel::Source& SourceForTesting() {
  static cameras::statistics::StatisticsModel::Source source;
  return source;
}

// The last 60 seconds of frame intervals: time runs left to right up to now, the interval
// upwards from 0; a dashed line marks the nominal interval.
class IntervalPlot final : public QWidget {
 public:
  explicit IntervalPlot(const cameras::statistics::StatisticsModel& model, QWidget* parent)
      : QWidget(parent), m_model(model) {
    setObjectName(QStringLiteral("intervalPlot"));
    setMinimumSize(360, 140);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    TimePlot plot;
    const double nominal = m_model.NominalIntervalMs();
    plot.seconds = cameras::statistics::StatisticsModel::kPlotSeconds;
    // Twice the nominal interval puts the dashed line halfway up. A long interval stretches the
    // scale: with 40 ms nominal the top is 80, and an interval of 120 makes it 132. With no
    // nominal interval the top starts at 1 and no line is drawn.
    plot.top = nominal > 0 ? 2 * nominal : 1;
    for (const auto& pt : m_model.Plot()) {
      plot.points.emplace_back(pt.secondsAgo, pt.intervalMs);
      plot.top = std::max(plot.top, pt.intervalMs * 1.1);
    }
    plot.unit = QStringLiteral(" ms");
    plot.widestFigure = QStringLiteral("0000 ms");
    if (nominal > 0) plot.level = nominal;
    QPainter p(this);
    PaintTimePlot(p, *this, plot);
  }

 private:
  const cameras::statistics::StatisticsModel& m_model;
};

// The consecutive intervals of the current format in bins from 0 to twice the nominal interval
// (the last bin holds every longer one); a dashed line marks the nominal interval.
class IntervalHistogram final : public QWidget {
 public:
  explicit IntervalHistogram(const cameras::statistics::StatisticsModel& model, QWidget* parent)
      : QWidget(parent), m_model(model) {
    setObjectName(QStringLiteral("intervalHistogram"));
    setMinimumSize(360, 140);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(255, 255, 255));
    const cameras::statistics::Histogram& h = m_model.IntervalHistogram();
    const QFontMetrics fm(font());
    const QRect area(8, 6, width() - 16, height() - fm.height() - 14);
    p.setPen(QColor(160, 160, 160));
    p.drawRect(area);
    // Without bins only the empty frame is drawn; the bin width below would divide by zero.
    if (h.counts.empty() || h.binMs <= 0) return;
    const std::uint64_t most = *std::max_element(h.counts.begin(), h.counts.end());
    const double binWidth = static_cast<double>(area.width()) / static_cast<double>(h.counts.size());
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 70, 200));
    for (std::size_t i = 0; i < h.counts.size(); ++i) {
      if (h.counts[i] == 0 || most == 0) continue;
      // The fullest bin gets the area's height less 2 pixels and the others their share of it: a
      // count of 50 beside a highest count of 200 gives a bar a quarter as tall.
      const double tall = static_cast<double>(h.counts[i]) / static_cast<double>(most) * (area.height() - 2);
      p.drawRect(QRectF(area.left() + static_cast<double>(i) * binWidth, area.bottom() - tall, binWidth - 1, tall));
    }
    const double span = h.binMs * static_cast<double>(h.counts.size());
    p.setPen(QColor(0, 0, 0));
    p.drawText(QRect(area.left(), area.bottom() + 4, area.width(), fm.height()), Qt::AlignLeft, QStringLiteral("0 ms"));
    p.drawText(QRect(area.left(), area.bottom() + 4, area.width(), fm.height()), Qt::AlignRight,
               QString::number(span, 'f', 1) + QStringLiteral(" ms or more"));
    const double nominal = m_model.NominalIntervalMs();
    // The line is left out when the nominal interval is unknown (0) or beyond the bins. Otherwise
    // it stands at its share of the span: 20 bins of 4 ms span 80 ms, so 40 ms lies in the middle.
    if (nominal > 0 && nominal < span) {
      const double x = area.left() + nominal / span * area.width();
      p.setPen(QPen(QColor(0, 140, 0), 1, Qt::DashLine));
      p.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
      p.drawText(QRect(static_cast<int>(x) + 4, area.top() + 2, 200, fm.height()), Qt::AlignLeft,
                 QStringLiteral("nominal ") + QString::number(nominal, 'f', 2) + QStringLiteral(" ms"));
    }
  }

 private:
  const cameras::statistics::StatisticsModel& m_model;
};

// Closing by hand deletes the window, and with it the timer and the Picture tab, so that
// statistics and frames are no longer processed for it.
class StatisticsWindow final : public QWidget {
 public:
  explicit StatisticsWindow(QWidget* owner)
      : QWidget(owner, Qt::Window),
        m_owner(owner),
        m_model(SourceForTesting() ? SourceForTesting() : [](cameras::statistics::DeviceStatistics* out) {
          return CaptureStatistics(out);
        }) {
    setObjectName(QStringLiteral("statisticsWindow"));
    setWindowTitle(QStringLiteral("Statistics"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Two tabs: how frames arrive, and what their picture is like.
    auto* tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("statisticsTabs"));
    (new QVBoxLayout(this))->addWidget(tabs);
    auto* frames = new QWidget(tabs);
    frames->setObjectName(QStringLiteral("framesTab"));
    tabs->addTab(frames, QStringLiteral("&Frames"));
    tabs->addTab(CreatePicturePanel(tabs), QStringLiteral("&Picture"));
    auto* layout = new QVBoxLayout(frames);
    m_heading = NewHeading(this);
    layout->addWidget(m_heading);
    layout->addLayout(m_figures.Layout());
    // Earlier formats: a few lines on show, the rest scrolled, so that the window keeps its
    // height however often the format changes.
    m_earlierTitle = new QLabel(QStringLiteral("Earlier formats:"), this);
    layout->addWidget(m_earlierTitle);
    m_earlierArea = new QScrollArea(this);
    m_earlierArea->setObjectName(QStringLiteral("earlierFormatsArea"));
    // Long lines cannot be scrolled sideways, so Show sets a minimum width that fits them.
    m_earlierArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_earlierArea->setWidgetResizable(true);
    m_earlier = new QLabel(m_earlierArea);
    m_earlier->setObjectName(QStringLiteral("earlierFormats"));
    m_earlier->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_earlier->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_earlierArea->setWidget(m_earlier);
    layout->addWidget(m_earlierArea);
    // The interval plot and histogram on a tab of their own, so that the window stays low
    // enough for a small screen.
    auto* intervals = new QWidget(tabs);
    intervals->setObjectName(QStringLiteral("intervalsTab"));
    // Position 1 puts this tab between Frames and Picture, which were added earlier.
    tabs->insertTab(1, intervals, QStringLiteral("&Intervals"));
    auto* graphs = new QVBoxLayout(intervals);
    graphs->addWidget(new QLabel(QStringLiteral("Frame intervals, last 60 seconds:"), intervals));
    m_plot = new IntervalPlot(m_model, intervals);
    graphs->addWidget(m_plot, 1);
    graphs->addWidget(
        new QLabel(QStringLiteral("Intervals of consecutive frames (the dashed line is the nominal one):"), intervals));
    m_histogram = new IntervalHistogram(m_model, intervals);
    graphs->addWidget(m_histogram, 1);
    auto* buttons = new QHBoxLayout;
    auto* reset = new QPushButton(QStringLiteral("Reset"), this);
    reset->setObjectName(QStringLiteral("resetButton"));
    // Refreshes at once, so that the effect shows without waiting for the timer.
    connect(reset, &QPushButton::clicked, this, [this] {
      ResetCaptureStatistics();
      Refresh();
    });
    auto* save = new QPushButton(QStringLiteral("Save Frame Log..."), this);
    save->setObjectName(QStringLiteral("saveFrameLogButton"));
    connect(save, &QPushButton::clicked, this, [this] { SaveFrameLog(); });
    buttons->addWidget(reset);
    buttons->addStretch(1);
    buttons->addWidget(save);
    layout->addLayout(buttons);
    m_timer = new QTimer(this);
    m_timer->setInterval(cameras::statistics::StatisticsModel::kRefreshMs);
    connect(m_timer, &QTimer::timeout, this, [this] { Refresh(); });
    m_timer->start();
    // Fills the labels before the first timer tick, so that adjustSize in ShowStatisticsWindow
    // measures them with their text.
    Show();
  }

  cameras::statistics::StatisticsModel& Model() { return m_model; }

  // Puts the window on the main window's screen (tool_window.h).
  void Place(bool beside) { PlaceBesideOwner(*this, m_owner.data(), beside); }

  // Asks for a file with the program's file dialog and writes the frame log there as CSV.
  void SaveFrameLog() {
    // The log is taken before the dialog opens, so the file holds it as it stood at the click,
    // without the frames that arrive while a name is chosen.
    std::string csv;
    if (!CaptureFrameLog(&csv)) {
      MessageBox(nullptr, "There is no frame log: no capture device is connected.", "Statistics",
                 MB_OK | MB_ICONEXCLAMATION);
      return;
    }
    CFileDialog dialog(FALSE, "csv", "frames.csv", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                       "Frame log (*.csv)|*.csv|All files (*.*)|*.*||");
    dialog.m_ofn.lpstrTitle = "Save Frame Log";
    if (dialog.DoModal() != IDOK) return;
    const std::string path = static_cast<const char*>(dialog.GetPathName());
    std::FILE* file = std::fopen(path.c_str(), "wb");
    bool written = file && std::fwrite(csv.data(), 1, csv.size(), file) == csv.size();
    // Buffered data may reach the disk only on closing, so a failed fclose counts as a failed
    // write, as do a short fwrite and a file that did not open.
    if (file && std::fclose(file) != 0) written = false;
    if (!written) {
      MessageBox(nullptr, ("The frame log could not be written to " + path + ".").c_str(), "Statistics",
                 MB_OK | MB_ICONEXCLAMATION);
    }
  }

  // The order matters: Show works only on what the model already holds and does not read the
  // source itself.
  void Refresh() {
    m_model.Refresh();
    Show();
  }

 private:
  void Show() {
    setWindowTitle(QString::fromStdString(m_model.Title()));
    m_heading->setText(QString::fromStdString(m_model.Heading()));
    m_figures.Show(m_model.Rows());
    QStringList earlier;
    for (const std::string& line : m_model.EarlierFormats()) earlier << QString::fromStdString(line);
    const int lines = static_cast<int>(earlier.size());
    m_earlier->setText(earlier.join('\n'));
    // The area is as tall as its lines, up to four: with a line spacing of 16 and a frame 1 pixel
    // wide, two lines give 2 * 16 + 2 + 2 = 36 pixels and seven give 68. With no lines the size is
    // left alone, as title and area are hidden below.
    if (lines > 0) {
      const int frame = 2 * m_earlierArea->frameWidth();
      const int shown = std::min(lines, kEarlierLinesShown);
      m_earlierArea->setFixedHeight(shown * m_earlier->fontMetrics().lineSpacing() + frame + 2);
      // A vertical scroll bar takes its room from the width, so its own width is added once there
      // are more than four lines.
      const int bar = lines > kEarlierLinesShown ? m_earlierArea->verticalScrollBar()->sizeHint().width() : 0;
      m_earlierArea->setMinimumWidth(m_earlier->sizeHint().width() + bar + frame);
    }
    m_earlierTitle->setVisible(lines > 0);
    m_earlierArea->setVisible(lines > 0);
    m_plot->update();
    // The layouts grow the window on the loop's next passes (resizeEvent places it then);
    // a new height limit or a shrink needs placing now.
    if (isVisible()) Place(false);
    m_histogram->update();
  }

 protected:
  // Catches growth that the layouts bring about after Show has returned. Before the window is
  // visible, ShowStatisticsWindow does the placing.
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    if (isVisible()) Place(false);
  }

  QPointer<QWidget> m_owner;
  cameras::statistics::StatisticsModel m_model;
  QLabel* m_heading = nullptr;
  FigureTable m_figures{this, QStringLiteral("value")};
  QLabel* m_earlierTitle = nullptr;
  QScrollArea* m_earlierArea = nullptr;
  QLabel* m_earlier = nullptr;
  IntervalPlot* m_plot = nullptr;
  IntervalHistogram* m_histogram = nullptr;
  QTimer* m_timer = nullptr;
};

// The one window the free functions act on. The pointer clears itself however the window is
// deleted: by the user, with its owner or by CloseStatisticsWindow.
QPointer<StatisticsWindow>& Window() {
  static QPointer<StatisticsWindow> window;
  return window;
}

}  // namespace

void RefreshStatisticsWindow() {
  if (Window()) Window()->Refresh();
}

// A window that is already open is raised and nothing is built. Otherwise the new one is
// registered, sized to its contents and placed before it is shown, so that it does not first
// appear elsewhere.
void ShowStatisticsWindow(HWND owner) {
  if (RaiseIfOpen(Window().data())) return;
  QWidget* ownerWidget = TopLevelWidgetOf(owner);
  auto* window = new StatisticsWindow(ownerWidget);
  Window() = window;
  window->adjustSize();
  window->Place(true);
  window->show();
  // The window system may frame it differently than guessed: place it again, framed.
  window->Place(true);
}

void CloseStatisticsWindow() {
  // Deleted at once (not later, as closing it by hand does), so that it is gone on return.
  delete Window().data();
}

// Tells whether the window object exists, not whether it is on screen.
bool IsStatisticsWindowOpen() { return !Window().isNull(); }

void SetStatisticsSourceForTesting(cameras::statistics::StatisticsModel::Source source) {
  SourceForTesting() = std::move(source);
}

// The pointer leads into the window, so it must not be kept beyond the window's life.
cameras::statistics::StatisticsModel* StatisticsWindowModelForTesting() {
  return Window() ? &Window()->Model() : nullptr;
}

}  // namespace platform::capture
