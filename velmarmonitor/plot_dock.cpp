/*
 * Draws three plots of the traffic the table shows: round trips per port and key, one chosen
 * point's values over time, and frames and errors per second. A PlotSeries built on the session's
 * frame model gathers the points and takes the frame filter proxy's filter again on each session
 * change; its changes start a single-shot timer, and the timer redraws all three charts at once. A
 * redraw replaces each line's data and, unless the user has zoomed that chart, fits its axes to
 * the data. PlotChartView adds wheel zoom, middle-button and arrow-key panning, and reports its
 * zoom state through zoomChanged, so resetting the zoom leads to a redraw that fits the axes
 * again. Changes made while the dock is hidden only set stale_, and closing the dock deactivates
 * the series.
 */
#include "plot_dock.h"

#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QValueAxis>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "frame_filter.h"
#include "frame_table_model.h"
#include "monitor_session.h"

namespace velmar::monitor {
namespace {

// The wheel zooms by this much a notch.
constexpr double kWheelZoom = 1.25;
// The arrow keys pan by this part of the plot area.
constexpr double kKeyPan = 0.1;
// The highest point number offered: a frame carries at most this many values.
constexpr int kMostPoint = 255;

// Every axis's range, to tell whether an interaction changed what is shown.
std::vector<std::pair<double, double>> axisRanges(QChart* chart) {
    // Holds one pair per value or date-time axis, in the chart's own axis order, so two calls on
    // the same chart compare pair by pair.
    std::vector<std::pair<double, double>> ranges;
    for (QAbstractAxis* axis : chart->axes()) {
        if (auto* value = qobject_cast<QValueAxis*>(axis)) ranges.emplace_back(value->min(), value->max());
        else if (auto* time = qobject_cast<QDateTimeAxis*>(axis))
            ranges.emplace_back(time->min().toMSecsSinceEpoch(), time->max().toMSecsSinceEpoch());
    }
    return ranges;
}

// A chart with a time axis at the bottom and a value axis titled `title` at the left.
QChart* makeChart(const QString& title, QDateTimeAxis*& time, QValueAxis*& value) {
    // The axes are created with the chart as their parent and handed back through the reference
    // arguments, so the caller can attach lines to them and fit their ranges later.
    auto* chart = new QChart();
    chart->setObjectName(title);
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->legend()->setShowToolTips(true);
    chart->setMargins(QMargins(4, 4, 4, 4));
    time = new QDateTimeAxis(chart);
    time->setObjectName(QStringLiteral("timeAxis"));
    time->setFormat(QStringLiteral("HH:mm:ss"));
    time->setTitleText(QObject::tr("Time"));
    time->setTickCount(4);
    value = new QValueAxis(chart);
    value->setObjectName(QStringLiteral("valueAxis"));
    value->setTitleText(title);
    value->setLabelFormat(QStringLiteral("%g"));
    chart->addAxis(time, Qt::AlignBottom);
    chart->addAxis(value, Qt::AlignLeft);
    return chart;
}

// The series is added to the chart before the axes are attached, because Qt Charts attaches axes
// only to series that already belong to a chart.
QLineSeries* addLine(QChart* chart, const QString& name, QDateTimeAxis* time, QValueAxis* value) {
    auto* line = new QLineSeries(chart);
    line->setName(name);
    chart->addSeries(line);
    line->attachAxis(time);
    line->attachAxis(value);
    return line;
}

// The range of the points' x and y; a range of one value is widened so that an axis can show it.
struct Extent {
    // The bounds start inverted, so the first add sets all four, and empty() stays true until a
    // point has been added.
    double minX = std::numeric_limits<double>::max();
    double maxX = std::numeric_limits<double>::lowest();
    double minY = std::numeric_limits<double>::max();
    double maxY = std::numeric_limits<double>::lowest();

    void add(QPointF p) {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    bool empty() const { return minX > maxX; }

    // Shows the extent on the axes, from 0 upwards when `fromZero`.
    void apply(QDateTimeAxis* time, QValueAxis* value, bool fromZero) const {
        if (empty()) return;
        // A single time, such as x = 5000 ms, would give a zero-width axis, so the right edge
        // becomes 6000 ms, one second later.
        const double right = maxX > minX ? maxX : minX + 1000.0;
        time->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(minX)),
                       QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(right)));
        // With fromZero, a minimum of 3 gives a low of 0, while a minimum of -2 stays -2; without
        // it, the axis starts at the data.
        double low = fromZero ? std::min(0.0, minY) : minY;
        double high = maxY;
        // Equal values, such as all 4 with fromZero false, become the range 3 to 5 so that the
        // axis is not flat.
        if (high <= low) {
            low -= 1.0;
            high += 1.0;
        }
        // Adds 5% headroom above the data, e.g. 0..8 becomes 0..8.4; applyNiceNumbers may then
        // widen the range further to round tick values.
        value->setRange(low, high + (high - low) * 0.05);
        value->applyNiceNumbers();
    }
};

}  // namespace

PlotChartView::PlotChartView(QChart* chart, QWidget* parent) : QChartView(chart, parent) {
    setRubberBand(QChartView::RectangleRubberBand);
    setRenderHint(QPainter::Antialiasing, false);
    setFocusPolicy(Qt::StrongFocus);
    // Sized from the font, so the plot gets room for about 72 characters across and 18 lines down.
    setMinimumSize(fontMetrics().averageCharWidth() * 72, fontMetrics().height() * 18);
    setToolTip(tr("Drag to zoom into a rectangle, turn the wheel to zoom, drag with the middle button or press "
                  "the arrow keys to move; a right click zooms out"));
}

// Only clears the flag; the axes are fitted again by PlotDock's zoomChanged handler, which redraws
// when the view is no longer zoomed.
void PlotChartView::resetZoom() {
    zoomed_ = false;
    emit zoomChanged();
}

void PlotChartView::markZoomed() {
    zoomed_ = true;
    emit zoomChanged();
}

void PlotChartView::wheelEvent(QWheelEvent* event) {
    // Wheel deltas come in eighths of a degree, 120 for each standard notch; smaller deltas, such
    // as a touchpad's, truncate to 0 and are passed on to the parent.
    const int notches = event->angleDelta().y() / 120;
    if (notches == 0) {
        event->ignore();
        return;
    }
    // Two notches give 1.25² = 1.5625; a negative notch count gives a factor below 1, so the
    // rectangle grows and the view zooms out.
    const double factor = std::pow(kWheelZoom, notches);
    const QRectF area = chart()->plotArea();
    // The mouse position goes from widget to scene to chart coordinates, and is clamped into the
    // plot area so the zoom centre never falls outside it.
    const QPointF at = chart()->mapFromScene(mapToScene(event->position().toPoint()));
    const QPointF centre(std::clamp(at.x(), area.left(), area.right()), std::clamp(at.y(), area.top(), area.bottom()));
    // The point under the mouse stays where it is.
    const QSizeF size(area.width() / factor, area.height() / factor);
    // Example: with the area's left at 0, a width of 400, the centre at x = 100 and a factor of 2,
    // the new width is 200 and the left is 50, so x = 100 stays a quarter of the way across.
    const QPointF topLeft(centre.x() - (centre.x() - area.left()) / factor,
                          centre.y() - (centre.y() - area.top()) / factor);
    chart()->zoomIn(QRectF(topLeft, size));
    markZoomed();
    event->accept();
}

void PlotChartView::mousePressEvent(QMouseEvent* event) {
    // Only the middle button pans; other buttons go to QChartView for its rubber band and
    // right-click zoom-out.
    if (event->button() == Qt::MiddleButton) {
        panning_ = true;
        panFrom_ = event->position();
        event->accept();
        return;
    }
    QChartView::mousePressEvent(event);
}

void PlotChartView::mouseMoveEvent(QMouseEvent* event) {
    if (panning_) {
        const QPointF moved = event->position() - panFrom_;
        // Each move scrolls only by the distance since the previous event, so the start point is
        // moved on every time.
        panFrom_ = event->position();
        chart()->scroll(-moved.x(), moved.y());
        markZoomed();
        event->accept();
        return;
    }
    QChartView::mouseMoveEvent(event);
}

void PlotChartView::mouseReleaseEvent(QMouseEvent* event) {
    if (panning_ && event->button() == Qt::MiddleButton) {
        panning_ = false;
        event->accept();
        return;
    }
    // The rubber band and the right-click zoom-out act inside the base handler, so the ranges are
    // compared around it; a plain click changes nothing and keeps the chart following new data.
    const auto before = axisRanges(chart());
    QChartView::mouseReleaseEvent(event);
    if (axisRanges(chart()) != before) markZoomed();
}

void PlotChartView::keyPressEvent(QKeyEvent* event) {
    const QRectF area = chart()->plotArea();
    // Each key press moves a tenth of the plot area, e.g. 50 px on a plot 500 px wide.
    const double dx = area.width() * kKeyPan;
    const double dy = area.height() * kKeyPan;
    switch (event->key()) {
    case Qt::Key_Left: chart()->scroll(-dx, 0); break;
    case Qt::Key_Right: chart()->scroll(dx, 0); break;
    case Qt::Key_Up: chart()->scroll(0, dy); break;
    case Qt::Key_Down: chart()->scroll(0, -dy); break;
    // Other keys go to the base class and return early, so they never mark the chart zoomed.
    default: QChartView::keyPressEvent(event); return;
    }
    markZoomed();
    event->accept();
}

PlotDock::PlotDock(MonitorSession* session, QWidget* parent)
    : QDockWidget(tr("Plots"), parent), session_(session), series_(new PlotSeries(session->frameModel(), PlotSeries::kDefaultCapacity, this)) {
    setObjectName(QStringLiteral("plotDock"));
    series_->setObjectName(QStringLiteral("plotSeries"));

    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("plotBody"));
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    tabs = new QTabWidget(body);
    tabs->setObjectName(QStringLiteral("plotTabs"));

    roundTripChart = new PlotChartView(makeChart(tr("Round trip (ms)"), roundTripTime_, roundTripMs_), tabs);
    roundTripChart->setObjectName(QStringLiteral("roundTripChart"));
    roundTripChart->chart()->legend()->setAlignment(Qt::AlignRight);
    tabs->addTab(roundTripChart, tr("&Round Trips"));

    auto* pointPage = new QWidget(tabs);
    pointPage->setObjectName(QStringLiteral("pointValuePage"));
    auto* pointLayout = new QVBoxLayout(pointPage);
    pointLayout->setContentsMargins(0, 0, 0, 0);
    auto* choice = new QHBoxLayout();
    const auto label = [pointPage](const char* name, const QString& text) {
        auto* l = new QLabel(text, pointPage);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    pointPort = new QComboBox(pointPage);
    pointPort->setObjectName(QStringLiteral("plotPort"));
    pointPort->setEditable(true);
    pointPort->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    pointAddress = new QSpinBox(pointPage);
    pointAddress->setObjectName(QStringLiteral("plotAddress"));
    pointAddress->setRange(0, std::numeric_limits<int>::max());
    pointNumber = new QSpinBox(pointPage);
    pointNumber->setObjectName(QStringLiteral("plotPoint"));
    pointNumber->setRange(0, kMostPoint);
    QLabel* portLabel = label("plotPortLabel", tr("&Port:"));
    portLabel->setBuddy(pointPort);
    QLabel* addressLabel = label("plotAddressLabel", tr("&Address:"));
    addressLabel->setBuddy(pointAddress);
    QLabel* pointLabel = label("plotPointLabel", tr("P&oint:"));
    pointLabel->setBuddy(pointNumber);
    choice->addWidget(portLabel);
    choice->addWidget(pointPort);
    choice->addWidget(addressLabel);
    choice->addWidget(pointAddress);
    choice->addWidget(pointLabel);
    choice->addWidget(pointNumber);
    choice->addStretch();
    pointLayout->addLayout(choice);
    QChart* pointChart = makeChart(tr("Value"), pointTime_, pointValue_);
    pointChart->legend()->hide();
    pointLine_ = addLine(pointChart, tr("Value"), pointTime_, pointValue_);
    pointValueChart = new PlotChartView(pointChart, pointPage);
    pointValueChart->setObjectName(QStringLiteral("pointValueChart"));
    pointLayout->addWidget(pointValueChart);
    tabs->addTab(pointPage, tr("Point &Value"));

    QChart* rates = makeChart(tr("Per second"), rateTime_, rateCount_);
    frameRateLine_ = addLine(rates, tr("Frames"), rateTime_, rateCount_);
    errorRateLine_ = addLine(rates, tr("Errors"), rateTime_, rateCount_);
    rateChart = new PlotChartView(rates, tabs);
    rateChart->setObjectName(QStringLiteral("rateChart"));
    tabs->addTab(rateChart, tr("&Frames per Second"));

    resetZoomButton = new QPushButton(tr("Reset &Zoom"), body);
    resetZoomButton->setObjectName(QStringLiteral("plotResetZoom"));
    resetZoomButton->setToolTip(tr("Show all of the plot again, following new frames"));
    tabs->setCornerWidget(resetZoomButton, Qt::TopRightCorner);
    layout->addWidget(tabs);
    setWidget(body);

    // A single-shot timer merges every change that arrives within kRedrawMs into one redraw.
    redrawTimer_.setSingleShot(true);
    redrawTimer_.setInterval(kRedrawMs);
    connect(&redrawTimer_, &QTimer::timeout, this, &PlotDock::redraw);
    connect(series_, &PlotSeries::changed, this, &PlotDock::scheduleRedraw);
    // The plots show what the table shows.
    connect(session_, &MonitorSession::changed, this,
            [this] { series_->setFilter(session_->frameFilterProxy()->filter()); });
    // The connection above acts only on later changes, so the current filter is applied here once.
    series_->setFilter(session_->frameFilterProxy()->filter());
    connect(this, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        // Becoming visible activates the series and catches up on changes that came while hidden,
        // since scheduleRedraw does not start the timer then.
        if (!visible) return;
        series_->setActive(true);
        if (stale_) redraw();
    });
    // A closed dock keeps nothing; one tabbed behind another keeps its series.
    connect(toggleViewAction(), &QAction::toggled, this, [this](bool shown) {
        if (!shown) series_->setActive(false);
    });
    for (PlotChartView* chart : {roundTripChart, pointValueChart, rateChart})
        connect(chart, &PlotChartView::zoomChanged, this, [this, chart] {
            if (!chart->zoomed()) redraw();
        });
    // Only the chart on the current tab is reset; the others keep their zoom.
    connect(resetZoomButton, &QPushButton::clicked, this, [this] { currentChart()->resetZoom(); });
    connect(pointPort, &QComboBox::currentTextChanged, this, &PlotDock::choosePoint);
    connect(pointAddress, &QSpinBox::valueChanged, this, &PlotDock::choosePoint);
    connect(pointNumber, &QSpinBox::valueChanged, this, &PlotDock::choosePoint);
}

void PlotDock::showPointPlot(const QString& port, int address, int point) {
    {
        // Without the blockers, each of the three setters would call choosePoint with a mix of old
        // and new values; one explicit call follows instead.
        const QSignalBlocker blockPort(pointPort);
        const QSignalBlocker blockAddress(pointAddress);
        const QSignalBlocker blockPoint(pointNumber);
        pointPort->setCurrentText(port);
        pointAddress->setValue(address);
        pointNumber->setValue(point);
    }
    // The point chart's parent is the tab page, so this switches to the Point Value tab.
    tabs->setCurrentWidget(pointValueChart->parentWidget());
    show();
    raise();
    series_->setActive(true);
    choosePoint();
    // The newly chosen point's values are fitted rather than kept in an earlier zoom.
    pointValueChart->resetZoom();
}

void PlotDock::choosePoint() {
    const QString port = pointPort->currentText().trimmed();
    // A blank port clears the choice, leaving the point plot empty.
    if (port.isEmpty()) series_->setPointChoice(std::nullopt);
    else series_->setPointChoice(PointChoice{port.toStdString(), pointAddress->value(), pointNumber->value()});
}

PlotChartView* PlotDock::currentChart() const {
    // The indexes follow the order the tabs were added in the constructor; any other index yields
    // the rate chart.
    switch (tabs->currentIndex()) {
    case 0: return roundTripChart;
    case 1: return pointValueChart;
    default: return rateChart;
    }
}

void PlotDock::scheduleRedraw() {
    // stale_ is set even when the dock is hidden, so the visibility handler knows a redraw is
    // owed.
    stale_ = true;
    if (isVisible() && !redrawTimer_.isActive()) redrawTimer_.start();
}

void PlotDock::redraw() {
    stale_ = false;
    redrawRoundTrips();
    redrawPointValues();
    redrawRates();
}

void PlotDock::redrawRoundTrips() {
    QChart* chart = roundTripChart->chart();
    const auto& trips = series_->roundTrips();
    // Lines of series gone (a filter, a clear) go too.
    for (auto line = roundTripLines_.begin(); line != roundTripLines_.end();) {
        // A key no longer among the round trips loses its line; removeSeries gives ownership back
        // to the caller, so the series is deleted here.
        if (trips.count(line->first) == 0) {
            chart->removeSeries(line->second);
            delete line->second;
            line = roundTripLines_.erase(line);
        } else {
            ++line;
        }
    }
    Extent extent;
    QStringList ports;
    for (const auto& [key, points] : trips) {
        // operator[] inserts a null entry for a new key, which the next step fills with a new line
        // named from the key's two parts.
        QLineSeries*& line = roundTripLines_[key];
        const QString port = QString::fromStdString(key.first);
        if (line == nullptr) {
            line = addLine(chart, tr("%1: %2").arg(port).arg(key.second), roundTripTime_, roundTripMs_);
            // Only ports of lines created in this redraw are offered, so an unchanged set of keys
            // leaves the port box alone.
            ports << port;
        }
        // The whole data of each line is replaced, not appended to, so a line's points always
        // match the series.
        line->replace(points.toList());
        for (const QPointF& p : points.points()) extent.add(p);
    }
    // A zoomed chart keeps its axes; its lines still get the new points.
    if (!roundTripChart->zoomed()) extent.apply(roundTripTime_, roundTripMs_, true);
    if (!ports.isEmpty()) {
        // The time axis lays its labels out again for the new lines.
        roundTripTime_->hide();
        roundTripTime_->show();
    }
    offerPorts(ports);
}

void PlotDock::offerPorts(const QStringList& ports) {
    // The ports seen are offered; the port chosen stays as it is.
    const QSignalBlocker block(pointPort);
    // Adding the first item to an empty combo box would make that item current, so the user's text
    // is saved and put back; the blocker keeps choosePoint from running meanwhile.
    const QString chosen = pointPort->currentText();
    for (const QString& port : ports)
        if (pointPort->findText(port) < 0) pointPort->addItem(port);
    pointPort->setCurrentText(chosen);
}

void PlotDock::redrawPointValues() {
    const BoundedSeries& values = series_->pointValues();
    pointLine_->replace(values.toList());
    Extent extent;
    for (const QPointF& p : values.points()) extent.add(p);
    // Point values are fitted to their own range rather than from zero, since they need not be
    // counts.
    if (!pointValueChart->zoomed()) extent.apply(pointTime_, pointValue_, false);
}

void PlotDock::redrawRates() {
    QList<QPointF> frames;
    QList<QPointF> errors;
    const auto& bins = series_->rates();
    frames.reserve(static_cast<qsizetype>(bins.size()));
    errors.reserve(static_cast<qsizetype>(bins.size()));
    Extent extent;
    for (const RateBin& bin : bins) {
        // The bin's second is multiplied by 1000 to give the milliseconds since the epoch that the
        // time axis takes.
        const double x = static_cast<double>(bin.second) * 1000.0;
        frames.append(QPointF(x, static_cast<double>(bin.frames)));
        errors.append(QPointF(x, static_cast<double>(bin.errors)));
        extent.add(frames.back());
    }
    frameRateLine_->replace(frames);
    errorRateLine_->replace(errors);
    if (!rateChart->zoomed()) extent.apply(rateTime_, rateCount_, true);
}

}  // namespace velmar::monitor
