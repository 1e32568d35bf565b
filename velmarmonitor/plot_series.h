// What the traffic window's plots show, without widgets: the round trips by port and address,
// one chosen point's value, and the frames and errors of each second, all over time and of
// the frames the window's filter lets through. The series follow the frame table: its new rows
// are added as they come, and a reset of the table, a new filter or a new point choice builds
// them again from the frames it holds. Each series keeps at most `capacity` points (the rates
// as many seconds), dropping the oldest, so a long day of traffic cannot grow them.
//
// Times are milliseconds since 1970 (UTC), as a date-time axis takes them. Qt Core only.
#pragma once

#include <QList>
#include <QObject>
#include <QPointF>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "frame_filter.h"
#include "monitor_frame.h"

namespace velmar::monitor {

class FrameTableModel;

// Points in the order they were added, at most `capacity` of them: the oldest go first.
class BoundedSeries {
public:
    explicit BoundedSeries(std::size_t capacity) : capacity_(capacity > 0 ? capacity : 1) {}

    void add(QPointF point);
    void clear() { points_.clear(); }

    std::size_t capacity() const { return capacity_; }
    const std::deque<QPointF>& points() const { return points_; }
    QList<QPointF> toList() const { return QList<QPointF>(points_.begin(), points_.end()); }

private:
    std::size_t capacity_;
    std::deque<QPointF> points_;
};

// The frames of one second, and of those the ones that tell of a failure.
struct RateBin {
    int64_t second = 0;  // since 1970 (UTC)
    uint64_t frames = 0;
    uint64_t errors = 0;
    bool operator==(const RateBin&) const = default;
};

// A line and a brain address on it.
using PortAddress = std::pair<std::string, int32_t>;

// The value of point `point` (0, 1, ...) in the answers from `address` on `port`.
struct PointChoice {
    std::string port;
    int32_t address = 0;
    int point = 0;
    bool operator==(const PointChoice&) const = default;
};

class PlotSeries : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t kDefaultCapacity = 5'000;
    // Round-trip series at most; frames of further ports and addresses are left out.
    static constexpr std::size_t kMostRoundTripSeries = 64;

    explicit PlotSeries(const FrameTableModel* frames, std::size_t capacity = kDefaultCapacity,
                        QObject* parent = nullptr);

    // While inactive the series hold nothing and the table is not followed; becoming active
    // builds them from the frames the table holds.
    void setActive(bool active);
    bool active() const { return active_; }
    // Builds the series again when the filter differs from the one they were built with.
    void setFilter(const FrameFilter& filter);
    const FrameFilter& filter() const { return filter_; }
    // The point whose value is plotted; none plots no value.
    void setPointChoice(const std::optional<PointChoice>& choice);
    const std::optional<PointChoice>& pointChoice() const { return choice_; }

    std::size_t capacity() const { return capacity_; }
    // Round trips in milliseconds: one series by port and address.
    const std::map<PortAddress, BoundedSeries>& roundTrips() const { return roundTrips_; }
    const BoundedSeries& pointValues() const { return pointValues_; }
    // One bin for every second from the first to the last, seconds without frames too.
    const std::deque<RateBin>& rates() const { return rates_; }

    // Builds every series from the frames the table holds.
    void rebuild();

    // A round trip to plot: an answer read whole, with its round trip and an address.
    static bool isRoundTrip(const Frame& frame);

signals:
    // The series changed: new frames, or built again.
    void changed();

private:
    void clearSeries();
    void add(const Frame& frame);
    void addRate(const Frame& frame);
    void takeRows(int first, int last);

    const FrameTableModel* frames_;
    std::size_t capacity_;
    bool active_ = false;
    FrameFilter filter_;
    std::optional<PointChoice> choice_;

    std::map<PortAddress, BoundedSeries> roundTrips_;
    BoundedSeries pointValues_;
    std::deque<RateBin> rates_;
};

}  // namespace velmar::monitor
