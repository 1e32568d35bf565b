// One line of `velmar serve`: a thread that holds the line's port, polls its devices on the
// line's schedule, one exchange at a time, and sends the writes asked for between polls.
// Each exchange, write and change of the port's state goes to every sink.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "line_schedule.h"
#include "line_settings.h"
#include "serve_config.h"
#include "serve_events.h"
#include "serve_statistics.h"

namespace velmar::serve {

// Writes a line keeps waiting at most; more are refused.
inline constexpr std::size_t kMaxQueuedWrites = 64;
// How long a port that could not be opened waits before the next try.
inline constexpr int kReopenSeconds = 3;

class LinePoller {
public:
    LinePoller(cli::ServeLine line, std::vector<ServeSink*> sinks, ServeStatistics& statistics);
    ~LinePoller();
    LinePoller(const LinePoller&) = delete;
    LinePoller& operator=(const LinePoller&) = delete;

    const cli::ServeLine& line() const { return line_; }

    void start();
    // Asks the thread to end after its current exchange; join() waits for it. The writes
    // still waiting are refused.
    void requestStop();
    void join();

    // Queues a write to one of the line's devices; empty when queued, else why it is not.
    std::string queueWrite(const WriteRequest& request);

private:
    void run();
    bool open();
    void poll(std::size_t entry);
    void write(const WriteRequest& request);
    void refuseWaiting(std::unique_lock<std::mutex>& lock, const std::string& why);
    const cli::ServeDevice* device(int32_t address) const;
    void tell(const LineEvent& event);
    void tell(const WriteEvent& event);

    const cli::ServeLine line_;
    const LineSettings settings_;
    const std::vector<ServeSink*> sinks_;
    ServeStatistics& statistics_;
    LineSchedule schedule_;  // the thread's own
    int32_t handle_ = 0;     // the thread's own; 0 while the port is not open
    std::optional<int16_t> lastOpenStatus_;

    std::mutex mutex_;  // guards what follows
    std::condition_variable wake_;
    bool stopping_ = false;
    bool open_ = false;
    std::deque<WriteRequest> writes_;

    std::thread thread_;
};

}  // namespace velmar::serve
