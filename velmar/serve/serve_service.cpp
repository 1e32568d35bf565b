/*
 * Runs one LinePoller per configured line, and gives every poller the same list of sinks and the
 * same statistics object; write requests are routed to the poller whose line has the requested
 * name. The sinks_ list holds raw pointers to both the sinks the service owns and the ones it was
 * lent, while ownSinks_ keeps the owned ones alive. linesMutex_ guards lines_ and stopped_, so
 * requestWrite on another thread finds either the old set of lines or the new one. A reload stops
 * every line before it trims the statistics and starts the new lines.
 */
#include "serve_service.h"

#include <algorithm>
#include <utility>

#include "traffic_record.h"

namespace velmar::serve {

ServeService::~ServeService() {
    // The sinks it keeps are stopped before they go (their threads may ask for writes until
    // then); the ones it was lent are their lender's to stop.
    stopLines();
    if (sinksStopped_) return;
    sinksStopped_ = true;
    for (const auto& sink : ownSinks_) sink->stopping();
}

void ServeService::addSink(std::unique_ptr<ServeSink> sink) {
    // The raw pointer is taken before the move, because the move leaves `sink` empty.
    sinks_.push_back(sink.get());
    ownSinks_.push_back(std::move(sink));
}

void ServeService::addSink(ServeSink& sink) { sinks_.push_back(&sink); }

void ServeService::start(const cli::ServeConfig& config) {
    for (ServeSink* sink : sinks_) sink->configured(config);
    startLines(config);
}

void ServeService::reload(const cli::ServeConfig& config) {
    stopLines();
    // Trimmed while no line runs, so no poller adds to a line or address that is being dropped.
    statistics_.keepOnly(config);
    start(config);
}

void ServeService::stop() {
    stopLines();
    if (sinksStopped_) return;
    sinksStopped_ = true;
    for (ServeSink* sink : sinks_) sink->stopping();
}

void ServeService::stopLines() {
    std::vector<std::unique_ptr<LinePoller>> lines;
    {
        const std::lock_guard lock(linesMutex_);
        // stopped_ is set under the lock, so a write that races with stop is refused rather than
        // queued on a line that is about to end; the joins happen outside the lock, so
        // requestWrite never waits on them.
        stopped_ = true;
        lines.swap(lines_);
    }
    // All asked first, so that the lines end their exchanges side by side.
    for (const auto& line : lines) line->requestStop();
    for (const auto& line : lines) line->join();
}

void ServeService::startLines(const cli::ServeConfig& config) {
    std::vector<std::unique_ptr<LinePoller>> lines;
    for (const cli::ServeLine& line : config.lines)
        lines.push_back(std::make_unique<LinePoller>(line, sinks_, statistics_));
    // The lines are started before they are published, and stopped_ stays true until then, so
    // writes asked for in the meantime are refused.
    for (const auto& line : lines) line->start();
    const std::lock_guard lock(linesMutex_);
    lines_ = std::move(lines);
    stopped_ = false;
}

void ServeService::requestWrite(const WriteRequest& request) {
    std::string refused;
    {
        const std::lock_guard lock(linesMutex_);
        const auto line = std::find_if(lines_.begin(), lines_.end(),
                                       [&](const auto& l) { return l->line().name == request.line; });
        if (stopped_)
            refused = "the service is stopping";
        else if (line == lines_.end())
            refused = "there is no line \"" + request.line + "\"";
        else
            refused = (*line)->queueWrite(request);
    }
    // Sinks hear of the refusal only after linesMutex_ is released, so a sink that calls
    // requestWrite from wrote() does not lock the same mutex twice.
    if (!refused.empty()) refuseWrite(request, refused);
}

void ServeService::refuseWrite(const WriteRequest& request, const std::string& why) {
    WriteEvent event;
    event.request = request;
    event.refused = why;
    event.wallUs = traffic::wallClockUs();
    for (ServeSink* sink : sinks_) sink->wrote(event);
}

}  // namespace velmar::serve
