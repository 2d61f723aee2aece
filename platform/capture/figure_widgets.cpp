// The figure windows' table of labelled figures and their time plot.
#include "platform/capture/figure_widgets.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <cmath>

namespace platform::capture {

FigureTable::FigureTable(QWidget* owner, QString valueNamePrefix)
    : m_owner(owner), m_prefix(std::move(valueNamePrefix)), m_grid(new QGridLayout) {
  m_grid->setHorizontalSpacing(16);
}

// Labels are made only when a call brings more rows than any before, and are never removed. After
// 5 rows, a call with 3 hides rows 3 and 4, which keep their old text until a longer call reuses
// them.
void FigureTable::ShowRows(const std::vector<std::pair<std::string, std::string>>& rows) {
  while (m_labels.size() < rows.size()) {
    const int r = static_cast<int>(m_labels.size());
    auto* label = new QLabel(m_owner);
    auto* value = new QLabel(m_owner);
    // The name follows the row's position, counted from 0, not the figure shown there, so a
    // changed row order gives a name another figure.
    value->setObjectName(m_prefix + QString::number(r));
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
      m_labels[i].first->setText(QString::fromStdString(rows[i].first) + ":");
      m_labels[i].second->setText(QString::fromStdString(rows[i].second));
    }
  }
}

void PaintTimePlot(QPainter& p, const QWidget& widget, const TimePlot& plot) {
  const int width = widget.width();
  const int height = widget.height();
  p.fillRect(widget.rect(), QColor(255, 255, 255));
  const QFontMetrics fm(widget.font());
  // The left margin is measured from widestFigure, so that text must be at least as wide as the
  // top label with its unit.
  const int left = fm.horizontalAdvance(plot.widestFigure) + 6;
  const QRect area(left, 6, width - left - 8, height - fm.height() - 14);
  p.setPen(QColor(160, 160, 160));
  p.drawRect(area);
  // A point's x is its age: with seconds = 60, an age of 15 lies a quarter of the width in from
  // the right edge. Both seconds and top are divisors and must not be 0.
  const auto x = [&](double secondsAgo) { return area.right() - secondsAgo / plot.seconds * area.width(); };
  // Values above top land above the frame, as nothing here clips them.
  const auto y = [&](double v) { return area.bottom() - v / plot.top * area.height(); };
  p.setPen(QColor(0, 0, 0));
  p.drawText(QRect(0, area.top() - 2, left - 4, fm.height()), Qt::AlignRight,
             QString::number(std::lround(plot.top)) + plot.unit);
  p.drawText(QRect(0, area.bottom() - fm.height() + 2, left - 4, fm.height()), Qt::AlignRight,
             QStringLiteral("0") + plot.unit);
  const QRect under(area.left(), area.bottom() + 4, area.width(), fm.height());
  p.drawText(under, Qt::AlignLeft, QStringLiteral("-%1 s").arg(std::lround(plot.seconds)));
  p.drawText(under, Qt::AlignRight, QStringLiteral("now"));
  if (plot.level) {
    p.setPen(QPen(plot.levelColour, 1, Qt::DashLine));
    p.drawLine(QPointF(area.left(), y(*plot.level)), QPointF(area.right(), y(*plot.level)));
  }
  // front() below needs at least one point; the frame, labels and level line are already drawn by
  // now.
  if (plot.points.empty()) return;
  QPainterPath path;
  path.moveTo(x(plot.points.front().x()), y(plot.points.front().y()));
  for (const QPointF& pt : plot.points) path.lineTo(x(pt.x()), y(pt.y()));
  // Turned on only for the curve; the painter keeps this hint and the pen after the return.
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0, 70, 200), 1.2));
  p.drawPath(path);
}

}  // namespace platform::capture
