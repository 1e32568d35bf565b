// The traffic window's plots, in a dock: round trips over time by port and address, a chosen
// point's value over time, and frames and errors per second. They show the frames the window's
// filter lets through. Each chart zooms with a rubber band or the mouse wheel, pans with the
// middle button held or the arrow keys, and "Reset Zoom" shows all again; a chart not zoomed
// follows its data as it comes. The series are built only while the dock is shown.
#pragma once

#include <QChartView>
#include <QDockWidget>
#include <QTimer>

#include <map>

#include "plot_series.h"

class QComboBox;
class QDateTimeAxis;
class QLineSeries;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QValueAxis;

namespace velmar::monitor {

class MonitorSession;

// A chart view that zooms and pans, and says when the user did.
class PlotChartView : public QChartView {
    Q_OBJECT
public:
    explicit PlotChartView(QChart* chart, QWidget* parent = nullptr);

    // Whether the user zoomed or panned since the last reset.
    bool zoomed() const { return zoomed_; }
    void resetZoom();

signals:
    void zoomChanged();

protected:
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void markZoomed();

    bool zoomed_ = false;
    bool panning_ = false;
    QPointF panFrom_;
};

class PlotDock : public QDockWidget {
    Q_OBJECT
public:
    // Charts redrawn at most this often while frames arrive.
    static constexpr int kRedrawMs = 500;

    explicit PlotDock(MonitorSession* session, QWidget* parent = nullptr);

    PlotSeries* series() const { return series_; }

    QTabWidget* tabs = nullptr;
    PlotChartView* roundTripChart = nullptr;
    PlotChartView* pointValueChart = nullptr;
    PlotChartView* rateChart = nullptr;
    QComboBox* pointPort = nullptr;
    QSpinBox* pointAddress = nullptr;
    QSpinBox* pointNumber = nullptr;
    QPushButton* resetZoomButton = nullptr;

public slots:
    // Shows the dock with the value of `point` in the answers from `address` on `port`.
    void showPointPlot(const QString& port, int address, int point);
    // Draws the charts from the series now.
    void redraw();

private:
    void choosePoint();
    void scheduleRedraw();
    void redrawRoundTrips();
    void redrawPointValues();
    void redrawRates();
    void offerPorts(const QStringList& ports);
    PlotChartView* currentChart() const;

    MonitorSession* session_;
    PlotSeries* series_;
    QTimer redrawTimer_;
    bool stale_ = false;
    std::map<PortAddress, QLineSeries*> roundTripLines_;
    QDateTimeAxis* roundTripTime_ = nullptr;
    QValueAxis* roundTripMs_ = nullptr;
    QLineSeries* pointLine_ = nullptr;
    QDateTimeAxis* pointTime_ = nullptr;
    QValueAxis* pointValue_ = nullptr;
    QLineSeries* frameRateLine_ = nullptr;
    QLineSeries* errorRateLine_ = nullptr;
    QDateTimeAxis* rateTime_ = nullptr;
    QValueAxis* rateCount_ = nullptr;
};

}  // namespace velmar::monitor
