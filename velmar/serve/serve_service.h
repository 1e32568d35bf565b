// `velmar serve`'s service: a LinePoller for each line of the configuration, the sinks that
// hear of every exchange, and the writes the sinks ask for. start() and reload() and stop()
// come from one thread (the program's main thread); requestWrite from any.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "line_poller.h"
#include "serve_config.h"
#include "serve_events.h"
#include "serve_statistics.h"

namespace velmar::serve {

class ServeService : public PointWriter {
public:
    ServeService() = default;
    ~ServeService() override;
    ServeService(const ServeService&) = delete;
    ServeService& operator=(const ServeService&) = delete;

    // Sinks are added before start(); the service keeps the ones it is given, and uses the
    // ones it is lent until it is gone.
    void addSink(std::unique_ptr<ServeSink> sink);
    void addSink(ServeSink& sink);

    // Tells the sinks the configuration, then starts its lines.
    void start(const cli::ServeConfig& config);
    // Stops every line (each ends its exchange), tells the sinks the new configuration and
    // starts its lines. The statistics of the lines and addresses that stay are kept.
    void reload(const cli::ServeConfig& config);
    // Stops every line, then tells the sinks (once, however often it is called). Writes
    // asked for afterwards are refused. When the service goes unstopped, it stops its lines
    // and the sinks it keeps (not those it was lent) before they go.
    void stop();

    void requestWrite(const WriteRequest& request) override;
    void refuseWrite(const WriteRequest& request, const std::string& why) override;

    const ServeStatistics& statistics() const { return statistics_; }

private:
    void stopLines();
    void startLines(const cli::ServeConfig& config);

    std::vector<std::unique_ptr<ServeSink>> ownSinks_;
    std::vector<ServeSink*> sinks_;
    ServeStatistics statistics_;
    std::mutex linesMutex_;  // guards lines_ and stopped_ against requestWrite
    std::vector<std::unique_ptr<LinePoller>> lines_;
    bool stopped_ = true;
    bool sinksStopped_ = false;
};

}  // namespace velmar::serve
