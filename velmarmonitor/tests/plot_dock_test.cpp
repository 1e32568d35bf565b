// The plots in the traffic window: opened from the View menu, drawn from the frames the filter
// lets through, a point's value shown on request, zoom and its reset.
#include <gtest/gtest.h>

#include <QAction>
#include <QChart>
#include <QDateTimeAxis>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QValueAxis>
#include <QWheelEvent>

#include <map>
#include <vector>

#include "monitor_session.h"
#include "monitor_window.h"
#include "plot_dock.h"
#include "record_builders.h"

namespace velmar::monitor {
namespace {

using namespace test;

// A second line that keeps the default program and pid and changes only the port, so any split
// between the two lines' series comes from the port, as the names "COM1: 5" and "COM2: 6" below
// show.
const Line kCom2{"tavixuser", 100, "COM2"};

// The points of every line of a chart, by the line's name.
std::map<QString, qsizetype> pointsByLine(PlotChartView* view) {
    // A std::map sorts by name, so the comparisons below do not depend on the order in which the
    // chart holds its series.
    std::map<QString, qsizetype> points;
    for (QAbstractSeries* series : view->chart()->series())
        if (auto* line = qobject_cast<QLineSeries*>(series)) points[line->name()] = line->count();
    return points;
}

QValueAxis* valueAxis(PlotChartView* view) {
    // This takes the first vertical axis of the chart and expects the chart to have one.
    return qobject_cast<QValueAxis*>(view->chart()->axes(Qt::Vertical).at(0));
}

// This builds ten seconds of traffic with four records each: a command to 5 on COM1, its answer
// with a round trip of 1000 + i*100 µs and sixteen values whose point 3 holds i*10, a command to 6
// on COM2, and its answer, whose status is 0 when i is even and -3 when it is odd.
std::vector<traffic::Record> traffic() {
    std::vector<traffic::Record> records;
    for (int i = 0; i < 10; ++i) {
        const int64_t t = kStartUs + i * 1'000'000;
        records.push_back(command(5, t));
        traffic::Record a = answer(5, 0, 1000 + i * 100, t + 1000);
        // The values start as zeros, so only point 3 carries a value that changes over the ten
        // seconds.
        a.values.assign(16, 0);
        a.values[3] = i * 10;
        records.push_back(a);
        records.push_back(command(6, t, kCom2));
        records.push_back(answer(6, i % 2 == 0 ? 0 : -3, 2000, t + 2000, kCom2));
    }
    return records;
}

class PlotDockTest : public testing::Test {
protected:
    void SetUp() override {
        // The window is shown and exposed first, so the visibility checks on the dock below mean
        // something.
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        dock = window.plotDock;
        ASSERT_NE(dock, nullptr);
    }

    void open() {
        QAction* action = window.findChild<QAction*>(QStringLiteral("actionPlots"));
        ASSERT_NE(action, nullptr);
        action->trigger();
        // The dock becomes visible through the event loop rather than inside trigger(), so the
        // test waits for it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return dock->isVisible(); }));
    }

    MonitorWindow window;
    PlotDock* dock = nullptr;
};

TEST_F(PlotDockTest, OpensFromTheViewMenuWithItsCharts) {
    EXPECT_FALSE(dock->isVisible()) << "the plots are opened on request";
    // The series are active only while the dock is open, and the test checks this before open()
    // and again after it.
    EXPECT_FALSE(dock->series()->active()) << "a closed dock keeps no series";
    open();
    EXPECT_TRUE(dock->series()->active());
    for (const char* name : {"roundTripChart", "pointValueChart", "rateChart", "plotPort", "plotAddress", "plotPoint",
                             "plotResetZoom", "plotTabs"})
        EXPECT_NE(dock->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;

    window.session->append(traffic());
    // Appending to the session does not redraw the charts by itself, so each test calls redraw()
    // before it reads the charts.
    dock->redraw();
    // Each line gets one point per answer (ten answers each); commands add no round-trip point.
    EXPECT_EQ(pointsByLine(dock->roundTripChart),
              (std::map<QString, qsizetype>{{"COM1: 5", 10}, {"COM2: 6", 10}}));
    // The ten seconds of traffic give ten per-second points on both lines, and five of those
    // seconds hold an error from address 6.
    EXPECT_EQ(pointsByLine(dock->rateChart), (std::map<QString, qsizetype>{{"Errors", 10}, {"Frames", 10}}));

    window.plotDock->toggleViewAction()->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dock->isVisible(); }));
    EXPECT_TRUE(dock->series()->roundTrips().empty()) << "closing the plots lets their series go";
}

TEST_F(PlotDockTest, FollowsTheWindowsFilter) {
    open();
    window.session->append(traffic());
    // The text "6" in the window's address filter leaves only the COM2 line in the plots.
    window.addressFilter->setText(QStringLiteral("6"));
    dock->redraw();
    EXPECT_EQ(pointsByLine(dock->roundTripChart), (std::map<QString, qsizetype>{{"COM2: 6", 10}}));
    window.addressFilter->clear();
    dock->redraw();
    EXPECT_EQ(pointsByLine(dock->roundTripChart).size(), 2u);
}

TEST_F(PlotDockTest, ShowsAPointsValueOnRequest) {
    window.session->append(traffic());
    // This asks for point 3 of address 5 on COM1 without calling open(): the request opens the
    // dock by itself, selects the point tab and sets the point spin box.
    dock->showPointPlot(QStringLiteral("COM1"), 5, 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dock->isVisible(); }));
    // The tab page is the chart view's parent, not the view itself.
    EXPECT_EQ(dock->tabs->currentWidget(), dock->pointValueChart->parentWidget());
    EXPECT_EQ(dock->pointNumber->value(), 3);
    dock->redraw();
    const auto* line = qobject_cast<QLineSeries*>(dock->pointValueChart->chart()->series().at(0));
    ASSERT_EQ(line->count(), 10);
    // The tenth answer (i = 9) carries 9 * 10 = 90 at point 3.
    EXPECT_EQ(line->at(9).y(), 90);
    EXPECT_EQ(valueAxis(dock->pointValueChart)->min(), 0);
    EXPECT_GE(valueAxis(dock->pointValueChart)->max(), 90);
}

TEST_F(PlotDockTest, TheWheelZoomsAndTheResetShowsAllAgain) {
    open();
    dock->tabs->setCurrentWidget(dock->rateChart);
    window.session->append(traffic());
    dock->redraw();
    PlotChartView* view = dock->rateChart;
    const auto* time = qobject_cast<QDateTimeAxis*>(view->chart()->axes(Qt::Horizontal).at(0));
    const qint64 fullSpan = time->min().msecsTo(time->max());
    ASSERT_GT(fullSpan, 0);

    const QPointF centre = view->rect().center();
    // The angle delta (0, 240) is two wheel notches of 120 each.
    QWheelEvent wheel(centre, view->mapToGlobal(centre), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // The event goes to the viewport, which receives the view's wheel events.
    QCoreApplication::sendEvent(view->viewport(), &wheel);
    EXPECT_TRUE(view->zoomed());
    EXPECT_LT(time->min().msecsTo(time->max()), fullSpan);

    // New frames leave a zoomed chart where the user put it.
    const qint64 zoomedSpan = time->min().msecsTo(time->max());
    // This adds a frame 30 s after the start, well past the nine seconds the chart spanned before.
    window.session->append({command(5, kStartUs + 30'000'000)});
    dock->redraw();
    EXPECT_EQ(time->min().msecsTo(time->max()), zoomedSpan);

    QTest::mouseClick(dock->resetZoomButton, Qt::LeftButton);
    EXPECT_FALSE(view->zoomed());
    // After the reset the span reaches the frame at +30 s, which makes it wider than the first
    // span of about nine seconds.
    EXPECT_GT(time->min().msecsTo(time->max()), fullSpan) << "all of it again, the new frames too";
}

}  // namespace
}  // namespace velmar::monitor
