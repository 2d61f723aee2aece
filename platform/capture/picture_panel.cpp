/*
 * Shows what the picture of incoming frames is like, as histograms, figures and a sharpness plot,
 * and marks the live view. NotePictureFrame describes a DIB as a frame and hands it to the panel,
 * whose Feed updates the model, then the overlay, then the panel's widgets. The panel holds the
 * PictureModel; the graphs and the overlay keep references to it and read it when they paint. The
 * overlay is a child of the view, so the panel tracks it through a QPointer and deletes it itself.
 * The free functions find the panel through a guarded static pointer.
 */
#include "platform/capture/picture_panel.h"

#include "cameras/statistics/frame_statistics.h"
#include "platform/base/dib_layout.h"
#include "platform/capture/figure_widgets.h"
#include "platform/window/qt_bridge.h"
#include "platform/window/window_service.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace platform::capture {

namespace {

using cameras::statistics::PictureModel;
using cameras::statistics::PictureRegion;

// The luma histogram filled in grey, the R, G and B histograms as lines over it; each scaled
// to its own highest bin, linearly or by the logarithm of the counts.
class HistogramView final : public QWidget {
 public:
  HistogramView(const PictureModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    setObjectName(QStringLiteral("histogram"));
    setMinimumSize(360, 120);
  }
  void SetLogarithmic(bool on) {
    m_log = on;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(255, 255, 255));
    const QRect area = rect().adjusted(4, 4, -4, -4);
    p.setPen(QColor(160, 160, 160));
    p.drawRect(area);
    if (!m_model.HasFigures()) return;
    const auto& f = m_model.Figures();
    // `top` is the highest bin on the same scale. log1p keeps an empty bin at 0 and lifts small
    // ones: against a highest bin of 9999, a count of 99 reaches 1% of the area linearly but half
    // of it by logarithm (4.6 of 9.2). With no counts at all `top` is 0, and the curve stays flat
    // instead of dividing by zero.
    const auto height = [&](std::uint32_t count, double top) {
      const double v = m_log ? std::log1p(static_cast<double>(count)) : static_cast<double>(count);
      return top > 0 ? v / top * area.height() : 0.0;
    };
    const auto topOf = [&](const std::array<std::uint32_t, 256>& h) {
      const std::uint32_t most = *std::max_element(h.begin(), h.end());
      return m_log ? std::log1p(static_cast<double>(most)) : static_cast<double>(most);
    };
    const auto x = [&](int bin) { return area.left() + (bin + 0.5) * area.width() / 256.0; };
    {
      const auto& h = f.histogram[cameras::statistics::kLuma];
      const double top = topOf(h);
      QPainterPath fill;
      // Starts and ends on the base line, so that closing the path fills the area under the curve.
      fill.moveTo(area.left(), area.bottom());
      for (int v = 0; v < 256; ++v) fill.lineTo(x(v), area.bottom() - height(h[v], top));
      fill.lineTo(area.right(), area.bottom());
      fill.closeSubpath();
      p.fillPath(fill, QColor(170, 170, 170));
    }
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colours[3] = {QColor(220, 0, 0), QColor(0, 170, 0), QColor(0, 60, 230)};
    for (int c = 0; c < 3; ++c) {
      const auto& h = f.histogram[c];
      const double top = topOf(h);
      QPainterPath line;
      line.moveTo(x(0), area.bottom() - height(h[0], top));
      for (int v = 1; v < 256; ++v) line.lineTo(x(v), area.bottom() - height(h[v], top));
      p.setPen(QPen(colours[c], 1.2));
      p.drawPath(line);
    }
  }

 private:
  const PictureModel& m_model;
  bool m_log = false;
};

// The last 60 seconds of sharpness, time running left to right up to now; the held peak is a
// dashed line.
class SharpnessPlot final : public QWidget {
 public:
  SharpnessPlot(const PictureModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    setObjectName(QStringLiteral("sharpnessPlot"));
    setMinimumSize(360, 110);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    TimePlot plot;
    plot.seconds = PictureModel::kPlotSeconds;
    // Leaves a tenth of headroom and never falls below 1. Points above the peak raise the scale
    // further in the loop: a peak of 200 gives 220, and a point of 300 makes that 330.
    plot.top = std::max(1.0, m_model.Peak() * 1.1);
    for (const auto& pt : m_model.Plot()) {
      plot.points.emplace_back(pt.secondsAgo, pt.tenengrad);
      plot.top = std::max(plot.top, pt.tenengrad * 1.1);
    }
    if (!plot.points.empty()) plot.level = m_model.Peak();
    plot.levelColour = QColor(200, 100, 0);
    QPainter p(this);
    PaintTimePlot(p, *this, plot);
  }

 private:
  const PictureModel& m_model;
};

// Over the view's picture (which the view draws at its client area's top-left corner, one
// pixel for each of the frame's): the clipped pixels striped and the region outlined. Input
// passes through it to the view.
class ViewOverlay final : public QWidget {
 public:
  ViewOverlay(const PictureModel& model, QWidget* view) : QWidget(view), m_model(model) {
    setObjectName(QStringLiteral("pictureOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    m_stripes = QImage(16, 16, QImage::Format_ARGB32_Premultiplied);
    // A tile of diagonal stripes: a pixel is opaque where x + y, modulo 16, is below 6, so row 0
    // has pixels 0 to 5 set and row 1 has 0 to 4 and 15. The pattern repeats every 16 pixels both
    // ways, so tiles join without a seam.
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) m_stripes.setPixel(x, y, ((x + y) & 15) < 6 ? 0xFFFFFFFFu : 0u);
  }
  void Set(bool zebra, bool outline) {
    m_zebra = zebra;
    m_outline = outline;
    Follow();
  }
  // Sized to the newest frame, above the view's other children, and repainted.
  void Follow() {
    const auto& f = m_model.Figures();
    // Without valid figures the old size stays, and the overlay is hidden below.
    if (f.valid && geometry() != QRect(0, 0, f.width, f.height)) setGeometry(0, 0, f.width, f.height);
    raise();
    setVisible(f.valid && (m_zebra || m_outline));
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const auto& a = m_model.Analysis();
    const auto& f = a.Figures();
    if (!f.valid) return;
    QPainter p(this);
    if (m_zebra && a.GridWidth() > 0) {
      // The sample grid's flags as one coloured cell each, stretched to the picture's size
      // (nearest neighbour) and cut into stripes.
      if (m_cells.width() != a.GridWidth() || m_cells.height() != a.GridHeight()) {
        m_cells = QImage(a.GridWidth(), a.GridHeight(), QImage::Format_ARGB32_Premultiplied);
      }
      const auto& mask = a.ClipMask();
      for (int j = 0; j < a.GridHeight(); ++j) {
        auto* line = reinterpret_cast<QRgb*>(m_cells.scanLine(j));
        const std::uint8_t* flags = mask.data() + static_cast<std::size_t>(j) * static_cast<std::size_t>(a.GridWidth());
        for (int i = 0; i < a.GridWidth(); ++i) {
          // White is tested first, so a cell with both flags set is painted red.
          line[i] = (flags[i] & cameras::statistics::PictureAnalysis::kClippedWhite)   ? qRgba(255, 0, 0, 255)
                    : (flags[i] & cameras::statistics::PictureAnalysis::kClippedBlack) ? qRgba(0, 110, 255, 255)
                                                                                       : 0u;
        }
      }
      // The stripes are cut on a separate layer, because DestinationIn clears whatever lies under
      // the transparent parts of its source; done straight on the widget, it would cut into what
      // is already painted there.
      if (m_layer.size() != size()) m_layer = QImage(size(), QImage::Format_ARGB32_Premultiplied);
      m_layer.fill(Qt::transparent);
      QPainter layer(&m_layer);
      // A cell covers `step` by `step` pixels, so 320 cells at a step of 2 span 640.
      layer.drawImage(QRect(0, 0, a.GridWidth() * f.step, a.GridHeight() * f.step), m_cells);
      // Keeps the cells' colours only where the stripe tile is opaque; the tile's own white does
      // not show.
      layer.setCompositionMode(QPainter::CompositionMode_DestinationIn);
      layer.fillRect(m_layer.rect(), QBrush(m_stripes));
      layer.end();
      p.drawImage(0, 0, m_layer);
    }
    if (m_outline) {
      const auto& r = f.regionRect;
      p.setPen(QPen(QColor(255, 220, 0), 2));
      // Moved in by half the pen's width to keep the line inside the region: one from 50 to 150
      // gives a rectangle from 51 to 149, whose 2-pixel stroke reaches exactly 50 and 150.
      p.drawRect(QRect(r.left, r.top, r.width, r.height).adjusted(1, 1, -1, -1));
    }
  }

 private:
  const PictureModel& m_model;
  bool m_zebra = false;
  bool m_outline = false;
  QImage m_stripes, m_cells, m_layer;
};

// Holds the model and the widgets that show it. Frames come in through Feed; the controls change
// the model or the overlay and redraw without waiting for the next frame.
class PicturePanel final : public QWidget {
 public:
  explicit PicturePanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pictureTab"));
    auto* layout = new QVBoxLayout(this);
    auto* controls = new QHBoxLayout;
    auto* regionLabel = new QLabel(QStringLiteral("&Region:"), this);
    controls->addWidget(regionLabel);
    m_region = new QComboBox(this);
    regionLabel->setBuddy(m_region);
    m_region->setObjectName(QStringLiteral("pictureRegion"));
    for (const PictureRegion r : {PictureRegion::kWhole, PictureRegion::kCentreHalf, PictureRegion::kCentreTenth}) {
      m_region->addItem(QString::fromUtf8(cameras::statistics::RegionName(r)), static_cast<int>(r));
    }
    // Uses the region's enum value as a position, so the items above have to stay in enum order.
    // Done before the signal is connected, because the handler's Show needs the histogram and the
    // plot, which are made further down.
    m_region->setCurrentIndex(static_cast<int>(m_model.Region()));
    connect(m_region, &QComboBox::currentIndexChanged, this, [this](int index) {
      m_model.SetRegion(static_cast<PictureRegion>(m_region->itemData(index).toInt()));
      Show();
    });
    controls->addWidget(m_region);
    controls->addSpacing(12);
    auto* scaleLabel = new QLabel(QStringLiteral("&Histogram:"), this);
    controls->addWidget(scaleLabel);
    m_scale = new QComboBox(this);
    scaleLabel->setBuddy(m_scale);
    m_scale->setObjectName(QStringLiteral("histogramScale"));
    m_scale->addItems({QStringLiteral("linear"), QStringLiteral("logarithmic")});
    controls->addWidget(m_scale);
    controls->addStretch(1);
    layout->addLayout(controls);

    m_histogram = new HistogramView(m_model, this);
    // Index 1 is the logarithmic entry, by the order in which the items were added.
    connect(m_scale, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_histogram->SetLogarithmic(index == 1); });
    layout->addWidget(m_histogram, 1);

    layout->addLayout(m_figures.Layout());

    auto* plotHeading = new QHBoxLayout;
    plotHeading->addWidget(new QLabel(QStringLiteral("Sharpness, last 60 seconds (dashed: the peak):"), this));
    plotHeading->addStretch(1);
    auto* reset = new QPushButton(QStringLiteral("Reset p&eak"), this);
    reset->setObjectName(QStringLiteral("resetPeak"));
    connect(reset, &QPushButton::clicked, this, [this] {
      m_model.ResetPeak();
      Show();
    });
    plotHeading->addWidget(reset);
    layout->addLayout(plotHeading);
    m_plot = new SharpnessPlot(m_model, this);
    layout->addWidget(m_plot, 1);

    auto* overlays = new QHBoxLayout;
    m_zebra = new QCheckBox(QStringLiteral("&Stripe clipped pixels on the view"), this);
    m_zebra->setObjectName(QStringLiteral("zebra"));
    m_outline = new QCheckBox(QStringLiteral("&Outline the region"), this);
    m_outline->setObjectName(QStringLiteral("outline"));
    connect(m_zebra, &QCheckBox::toggled, this, [this] { UpdateOverlay(); });
    connect(m_outline, &QCheckBox::toggled, this, [this] { UpdateOverlay(); });
    overlays->addWidget(m_zebra);
    overlays->addWidget(m_outline);
    overlays->addStretch(1);
    layout->addLayout(overlays);
    Show();
  }
  // The overlay belongs to the view and would otherwise outlive the panel, with a reference to a
  // model that is gone. The pointer is null when the view was destroyed first, and deleting null
  // does nothing.
  ~PicturePanel() override { delete m_overlay.data(); }

  PictureModel& Model() { return m_model; }
  void SetOverlays(bool zebra, bool outline) {
    if (m_zebra != nullptr) m_zebra->setChecked(zebra);
    if (m_outline != nullptr) m_outline->setChecked(outline);
  }
  bool OverlayShown() const {
    const ViewOverlay* overlay = m_overlay.data();
    return overlay != nullptr && overlay->isVisible();
  }

  // The model takes the frame first, because the overlay sizes itself from the newest figures. The
  // view is looked up for each frame as the capture window's parent, so the overlay follows when
  // that parent changes.
  void Feed(HWND captureWindow, const cameras::statistics::PictureFrame& frame) {
    m_model.Feed(frame, cameras::statistics::MonotonicNowNs());
    m_view = platform::window::WidgetForWindow(GetParent(captureWindow));
    UpdateOverlay();
    Show();
  }

 private:
  // Deletes an overlay that is no longer wanted or sits on another view, and makes a missing one
  // on demand. Ticking a box before the first frame has no visible effect, as m_view is still
  // null; the next Feed then makes the overlay.
  void UpdateOverlay() {
    const bool wanted = m_zebra->isChecked() || m_outline->isChecked();
    QWidget* view = m_view.data();
    ViewOverlay* overlay = m_overlay.data();
    if (overlay != nullptr && (!wanted || overlay->parentWidget() != view)) {
      delete overlay;
      overlay = nullptr;
    }
    if (!wanted || view == nullptr) return;
    if (overlay == nullptr) {
      overlay = new ViewOverlay(m_model, view);
      m_overlay = overlay;
    }
    overlay->Set(m_zebra->isChecked(), m_outline->isChecked());
  }

  // The labels are written now, while update() only schedules a paint, which reads the model when
  // it runs.
  void Show() {
    m_figures.Show(m_model.Rows());
    m_histogram->update();
    m_plot->update();
  }

  PictureModel m_model;
  QComboBox* m_region = nullptr;
  QComboBox* m_scale = nullptr;
  HistogramView* m_histogram = nullptr;
  FigureTable m_figures{this, QStringLiteral("pictureValue")};
  SharpnessPlot* m_plot = nullptr;
  QCheckBox* m_zebra = nullptr;
  QCheckBox* m_outline = nullptr;
  QPointer<QWidget> m_view;
  QPointer<ViewOverlay> m_overlay;
};

// The panel created last, or null once that one is destroyed: QPointer clears itself, so closing
// the window needs no call to unregister.
QPointer<PicturePanel>& Panel() {
  static QPointer<PicturePanel> panel;
  return panel;
}

}  // namespace

QWidget* CreatePicturePanel(QWidget* parent) {
  auto* panel = new PicturePanel(parent);
  Panel() = panel;
  return panel;
}

void NotePictureFrame(HWND captureWindow, const BITMAPINFOHEADER& header, const BYTE* pixels, std::size_t bytes) {
  PicturePanel* panel = Panel().data();
  if (panel == nullptr || pixels == nullptr) return;
  cameras::statistics::PictureFrame frame;
  frame.pixels = pixels;
  frame.width = header.biWidth;
  // The sign of a DIB's height gives the row order: -480 means 480 rows stored from the top, 480
  // means they are stored from the bottom.
  frame.height = std::abs(header.biHeight);
  frame.bottomUp = header.biHeight > 0;
  // A 16-bit frame with bit fields may be 5-6-5: not a layout the analysis reads.
  frame.bits = header.biCompression == BI_RGB ? header.biBitCount : 0;
  // DIB rows are padded to a multiple of 4 bytes, so a row can be longer than its pixels: 101
  // pixels of 24 bits take 303 bytes in a row of 304.
  frame.stride = static_cast<std::ptrdiff_t>(platform::base::DibRowBytes(header.biWidth, header.biBitCount));
  // A buffer shorter than the header calls for is dropped before the model sees it.
  if (platform::base::DibImageBytes(header) > bytes) return;
  panel->Feed(captureWindow, frame);
}

PictureModel* PictureModelForTesting() {
  PicturePanel* panel = Panel().data();
  return panel != nullptr ? &panel->Model() : nullptr;
}

// Goes through the check boxes, so it takes the same path as a click; an overlay can appear at
// once only if an earlier frame has already led to the view.
void SetPictureOverlaysForTesting(bool zebra, bool outline) {
  if (PicturePanel* panel = Panel().data()) panel->SetOverlays(zebra, outline);
}

bool PictureOverlayShownForTesting() {
  const PicturePanel* panel = Panel().data();
  return panel != nullptr && panel->OverlayShown();
}

}  // namespace platform::capture
