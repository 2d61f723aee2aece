#include "platform/capture/statistics_window.h"
#include "platform/capture/capture_window.h"

#include "platform/window/qt_bridge.h"

#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <memory>

namespace platform::capture {

namespace {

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
    QPainter p(this);
    p.fillRect(rect(), QColor(255, 255, 255));
    const auto& points = m_model.Plot();
    const double nominal = m_model.NominalIntervalMs();
    double top = nominal > 0 ? 2 * nominal : 1;
    for (const auto& pt : points) top = std::max(top, pt.intervalMs * 1.1);
    const QFontMetrics fm(font());
    const int left = fm.horizontalAdvance(QStringLiteral("0000 ms")) + 6;
    const QRect area(left, 6, width() - left - 8, height() - fm.height() - 14);
    p.setPen(QColor(160, 160, 160));
    p.drawRect(area);
    const auto x = [&](double secondsAgo) {
      return area.right() - secondsAgo / cameras::statistics::StatisticsModel::kPlotSeconds * area.width();
    };
    const auto y = [&](double ms) { return area.bottom() - ms / top * area.height(); };
    p.setPen(QColor(0, 0, 0));
    p.drawText(QRect(0, area.top() - 2, left - 4, fm.height()), Qt::AlignRight,
               QString::number(std::lround(top)) + " ms");
    p.drawText(QRect(0, area.bottom() - fm.height() + 2, left - 4, fm.height()), Qt::AlignRight,
               QStringLiteral("0 ms"));
    p.drawText(QRect(area.left(), area.bottom() + 4, area.width(), fm.height()), Qt::AlignLeft,
               QStringLiteral("-60 s"));
    p.drawText(QRect(area.left(), area.bottom() + 4, area.width(), fm.height()), Qt::AlignRight, QStringLiteral("now"));
    if (nominal > 0) {
      p.setPen(QPen(QColor(0, 140, 0), 1, Qt::DashLine));
      p.drawLine(QPointF(area.left(), y(nominal)), QPointF(area.right(), y(nominal)));
    }
    if (points.empty()) return;
    QPainterPath path;
    path.moveTo(x(points.front().secondsAgo), y(points.front().intervalMs));
    for (const auto& pt : points) path.lineTo(x(pt.secondsAgo), y(pt.intervalMs));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 70, 200), 1.2));
    p.drawPath(path);
  }

 private:
  const cameras::statistics::StatisticsModel& m_model;
};

class StatisticsWindow final : public QWidget {
 public:
  explicit StatisticsWindow(QWidget* owner)
      : QWidget(owner, Qt::Window),
        m_model([](cameras::statistics::DeviceStatistics* out) { return CaptureStatistics(out); }) {
    setObjectName(QStringLiteral("statisticsWindow"));
    setWindowTitle(QStringLiteral("Statistics"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    m_heading = new QLabel(this);
    m_heading->setObjectName(QStringLiteral("heading"));
    QFont bold = m_heading->font();
    bold.setBold(true);
    m_heading->setFont(bold);
    layout->addWidget(m_heading);
    m_grid = new QGridLayout;
    m_grid->setHorizontalSpacing(16);
    layout->addLayout(m_grid);
    m_earlier = new QLabel(this);
    m_earlier->setObjectName(QStringLiteral("earlierFormats"));
    layout->addWidget(m_earlier);
    layout->addWidget(new QLabel(QStringLiteral("Frame intervals, last 60 seconds:"), this));
    m_plot = new IntervalPlot(m_model, this);
    layout->addWidget(m_plot, 1);
    m_timer = new QTimer(this);
    m_timer->setInterval(cameras::statistics::StatisticsModel::kRefreshMs);
    connect(m_timer, &QTimer::timeout, this, [this] { Refresh(); });
    m_timer->start();
    Show();
  }

  cameras::statistics::StatisticsModel& Model() { return m_model; }

  void Refresh() {
    m_model.Refresh();
    Show();
  }

 private:
  void Show() {
    setWindowTitle(QString::fromStdString(m_model.Title()));
    m_heading->setText(QString::fromStdString(m_model.Heading()));
    const auto& rows = m_model.Rows();
    while (static_cast<int>(m_labels.size()) < static_cast<int>(rows.size())) {
      const int r = static_cast<int>(m_labels.size());
      auto* label = new QLabel(this);
      auto* value = new QLabel(this);
      value->setObjectName(QStringLiteral("value%1").arg(r));
      value->setTextInteractionFlags(Qt::TextSelectableByMouse);
      m_grid->addWidget(label, r, 0);
      m_grid->addWidget(value, r, 1);
      m_labels.push_back({label, value});
    }
    for (std::size_t i = 0; i < m_labels.size(); ++i) {
      const bool used = i < rows.size();
      m_labels[i].first->setVisible(used);
      m_labels[i].second->setVisible(used);
      if (used) {
        m_labels[i].first->setText(QString::fromStdString(rows[i].label) + ":");
        m_labels[i].second->setText(QString::fromStdString(rows[i].value));
      }
    }
    QString earlier;
    for (const std::string& line : m_model.EarlierFormats()) {
      earlier += (earlier.isEmpty() ? QStringLiteral("Earlier formats:\n") : QStringLiteral("\n")) +
                 QString::fromStdString(line);
    }
    m_earlier->setText(earlier);
    m_earlier->setVisible(!earlier.isEmpty());
    m_plot->update();
  }

  cameras::statistics::StatisticsModel m_model;
  QLabel* m_heading = nullptr;
  QGridLayout* m_grid = nullptr;
  QLabel* m_earlier = nullptr;
  IntervalPlot* m_plot = nullptr;
  QTimer* m_timer = nullptr;
  std::vector<std::pair<QLabel*, QLabel*>> m_labels;
};

QPointer<StatisticsWindow>& Window() {
  static QPointer<StatisticsWindow> window;
  return window;
}

}  // namespace

void RefreshStatisticsWindow() {
  if (Window()) Window()->Refresh();
}

void ShowStatisticsWindow(HWND owner) {
  HWND top = owner;
  while (HWND parent = GetParent(top)) top = parent;
  QWidget* ownerWidget = platform::window::WidgetForWindow(top);
  if (ownerWidget) ownerWidget = ownerWidget->window();
  if (Window()) {
    Window()->raise();
    Window()->activateWindow();
    return;
  }
  auto* window = new StatisticsWindow(ownerWidget);
  Window() = window;
  window->adjustSize();
  if (ownerWidget) {
    // Beside the main window, its top edge level with the main window's.
    const QRect frame = ownerWidget->frameGeometry();
    window->move(frame.right() + 12, frame.top());
  }
  window->show();
}

void CloseStatisticsWindow() {
  // Deleted at once (not later, as closing it by hand does), so that it is gone on return.
  delete Window().data();
}

bool IsStatisticsWindowOpen() { return !Window().isNull(); }

cameras::statistics::StatisticsModel* StatisticsWindowModelForTesting() {
  return Window() ? &Window()->Model() : nullptr;
}

}  // namespace platform::capture
