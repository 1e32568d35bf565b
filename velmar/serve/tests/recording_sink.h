// A sink that keeps every event the service gives, for tests to wait on and read.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "serve_events.h"

namespace velmar::serve::test {

class RecordingSink : public ServeSink {
public:
    struct Events {
        std::vector<cli::ServeConfig> configured;
        std::vector<LineEvent> lines;
        std::vector<ExchangeEvent> exchanges;
        std::vector<WriteEvent> writes;
        bool stopping = false;
    };

    void configured(const cli::ServeConfig& config) override { keep([&](Events& e) { e.configured.push_back(config); }); }
    void lineChanged(const LineEvent& event) override { keep([&](Events& e) { e.lines.push_back(event); }); }
    void exchanged(const ExchangeEvent& event) override { keep([&](Events& e) { e.exchanges.push_back(event); }); }
    void wrote(const WriteEvent& event) override { keep([&](Events& e) { e.writes.push_back(event); }); }
    void stopping() override { keep([](Events& e) { e.stopping = true; }); }

    // Waits (at most a minute, for a loaded machine) until `done` holds of the events.
    bool waitFor(const std::function<bool(const Events&)>& done) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return done(events_); });
    }
    Events events() {
        const std::lock_guard lock(mutex_);
        return events_;
    }

    // How many exchanges of `line` with `address` the events hold (with status 0 when `ok`).
    static std::size_t count(const Events& e, const std::string& line, int32_t address, bool ok = false) {
        std::size_t n = 0;
        for (const ExchangeEvent& x : e.exchanges)
            if (x.line == line && x.address == address && (!ok || x.status == 0)) ++n;
        return n;
    }

private:
    void keep(const std::function<void(Events&)>& add) {
        {
            const std::lock_guard lock(mutex_);
            add(events_);
        }
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    Events events_;
};

}  // namespace velmar::serve::test
