/*
 * Keeps the plot series in step with the frame table. While active, each inserted top-level row
 * and each reset feed frames through add. add counts every frame the filter passes into per-second
 * bins, and for answers read whole it also appends round trips by port and address and the chosen
 * point's value. A new filter or point choice rebuilds everything from the table's frames, and
 * each change ends with changed().
 */
#include "plot_series.h"

#include "frame_table_model.h"

namespace velmar::monitor {
namespace {

double milliseconds(int64_t timeUs) { return static_cast<double>(timeUs) / 1000.0; }

int64_t secondOf(int64_t timeUs) {
    // Floors to whole seconds, also before 1970: 1,500,000 gives 1 and -1 gives -1 rather than 0,
    // so each bin spans one full second.
    return timeUs >= 0 ? timeUs / 1'000'000 : -((-timeUs + 999'999) / 1'000'000);
}

}  // namespace

void BoundedSeries::add(QPointF point) {
    // The oldest point goes first, so the series never holds more than capacity_ points.
    if (points_.size() >= capacity_) points_.pop_front();
    points_.push_back(point);
}

PlotSeries::PlotSeries(const FrameTableModel* frames, std::size_t capacity, QObject* parent)
    : QObject(parent), frames_(frames), capacity_(capacity > 0 ? capacity : 1), pointValues_(capacity_) {
    connect(frames_, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex& under, int first, int last) {
                // Only top-level rows are frames, and nothing is taken while inactive.
                if (active_ && !under.isValid()) takeRows(first, last);
            });
    connect(frames_, &QAbstractItemModel::modelReset, this, [this] {
        if (active_) rebuild();
    });
}

void PlotSeries::setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    if (active_) {
        rebuild();
    } else {
        // Deactivating drops the points and still signals, so listeners see the series emptied.
        clearSeries();
        emit changed();
    }
}

void PlotSeries::setFilter(const FrameFilter& filter) {
    if (filter == filter_) return;
    filter_ = filter;
    if (active_) rebuild();
}

void PlotSeries::setPointChoice(const std::optional<PointChoice>& choice) {
    if (choice == choice_) return;
    choice_ = choice;
    if (active_) rebuild();
}

void PlotSeries::rebuild() {
    clearSeries();
    if (active_) {
        for (const Frame& frame : frames_->frames()) add(frame);
    }
    emit changed();
}

bool PlotSeries::isRoundTrip(const Frame& frame) {
    const traffic::Record& r = frame.record;
    return r.direction == traffic::Direction::Rx && r.verification == traffic::Verification::Ok && r.rttUs &&
           frame.address;
}

void PlotSeries::clearSeries() {
    roundTrips_.clear();
    pointValues_.clear();
    rates_.clear();
}

void PlotSeries::takeRows(int first, int last) {
    const std::deque<Frame>& frames = frames_->frames();
    // The size check keeps a signalled range past the table's end from reading outside it.
    for (int row = first; row <= last && static_cast<std::size_t>(row) < frames.size(); ++row)
        add(frames[static_cast<std::size_t>(row)]);
    emit changed();
}

void PlotSeries::add(const Frame& frame) {
    // An empty filter lets every frame through. Rates count each passing frame, and round trips
    // only those that isRoundTrip accepts.
    if (!filter_.empty() && !filter_.matches(frame)) return;
    addRate(frame);
    const traffic::Record& r = frame.record;
    if (!isRoundTrip(frame)) return;
    const double x = milliseconds(r.timeUs);
    PortAddress key{r.port, *frame.address};
    auto series = roundTrips_.find(key);
    // A new port and address gets a series only while fewer than 64 exist. Frames with further
    // keys are dropped, but existing series keep growing.
    if (series == roundTrips_.end() && roundTrips_.size() < kMostRoundTripSeries)
        series = roundTrips_.emplace(std::move(key), BoundedSeries(capacity_)).first;
    if (series != roundTrips_.end()) series->second.add(QPointF(x, static_cast<double>(*r.rttUs) / 1000.0));

    // The value is read by index from a status-0 answer of the chosen port and address. An index
    // outside its values adds nothing.
    if (choice_ && r.status == 0 && r.address == choice_->address && r.port == choice_->port && choice_->point >= 0 &&
        static_cast<std::size_t>(choice_->point) < r.values.size())
        pointValues_.add(QPointF(x, r.values[static_cast<std::size_t>(choice_->point)]));
}

void PlotSeries::addRate(const Frame& frame) {
    const int64_t second = secondOf(frame.record.timeUs);
    const auto span = static_cast<int64_t>(capacity_);
    // A jump of capacity seconds or more would push every kept bin out, so the bins restart at
    // this second.
    if (rates_.empty() || second - rates_.back().second >= span) {
        // The first frame, or one so much later that every second kept would go.
        rates_.clear();
        rates_.push_back({second, 0, 0});
    } else if (second < rates_.front().second) {
        // An earlier frame (programs' clocks and deliveries interleave): earlier seconds are
        // added while they fit beside the latest.
        if (rates_.back().second - second >= span) return;
        while (rates_.front().second > second) rates_.push_front({rates_.front().second - 1, 0, 0});
    } else {
        while (rates_.back().second < second) rates_.push_back({rates_.back().second + 1, 0, 0});
        while (static_cast<int64_t>(rates_.size()) > span) rates_.pop_front();
    }
    // With capacity 5000 and bins for seconds 100 to 102, a frame at 105 adds bins 103 to 105 and
    // lands at index 5. A frame at 98 prepends 99 and 98 and lands at index 0.
    RateBin& bin = rates_[static_cast<std::size_t>(second - rates_.front().second)];
    ++bin.frames;
    if (isError(frame.record)) ++bin.errors;
}

}  // namespace velmar::monitor
