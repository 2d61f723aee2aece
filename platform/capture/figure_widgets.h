// The pieces the figure windows share: a table of labelled figures and a 60-second time plot.
#pragma once

#include <QColor>
#include <QPointF>
#include <QString>

#include <optional>
#include <string>
#include <utility>
#include <vector>

class QGridLayout;
class QLabel;
class QPainter;
class QWidget;

namespace platform::capture {

// Label and value rows in a grid, grown as rows come and hiding the rows no longer used. Each
// value label is named `prefix` + its row number, so that tests can read a figure.
class FigureTable {
 public:
  FigureTable(QWidget* owner, QString valueNamePrefix);

  QGridLayout* Layout() const { return m_grid; }

  // `rows` holds items with `label` and `value` strings.
  template <typename Rows>
  void Show(const Rows& rows) {
    std::vector<std::pair<std::string, std::string>> shown;
    shown.reserve(rows.size());
    for (const auto& row : rows) shown.emplace_back(row.label, row.value);
    ShowRows(shown);
  }

 private:
  void ShowRows(const std::vector<std::pair<std::string, std::string>>& rows);

  QWidget* m_owner;
  QString m_prefix;
  QGridLayout* m_grid;
  std::vector<std::pair<QLabel*, QLabel*>> m_labels;
};

// A plot of the last `seconds` seconds, time running left to right up to now, values upwards
// from 0 to `top`; an optional level is drawn across as a dashed line.
struct TimePlot {
  std::vector<QPointF> points;  // x: seconds ago, y: the value
  double seconds = 60;
  double top = 1;
  QString unit;                     // after the axis figures, e.g. " ms"
  QString widestFigure = "000000";  // sets the room left of the plot for the axis figures
  std::optional<double> level;      // the dashed line
  QColor levelColour{0, 140, 0};
};

// Paints `plot` over the whole of `widget` (white, a grey frame, axis figures in black, the
// line in blue).
void PaintTimePlot(QPainter& p, const QWidget& widget, const TimePlot& plot);

}  // namespace platform::capture
