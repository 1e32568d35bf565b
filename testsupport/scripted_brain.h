// A brain played by the test itself, to answer in ways (and at moments) the simulated brain
// never does: a pseudo-terminal whose far end a thread reads, answering each command frame of
// `format` with the bytes `reply` makes of it (`index` counts the commands from 0). The reply
// runs on that thread while the driver waits for the answer.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <velmar/proto/frame.h>

#include "pseudo_terminal.h"
#include "write_all.h"

namespace velmarnrd::test {

class ScriptedBrain {
public:
    using Reply = std::function<std::vector<uint8_t>(const Frame& command, int index)>;

    ScriptedBrain(Format format, Reply reply) : format_(format), reply_(std::move(reply)) {
        thread_ = std::thread([this] { run(); });
    }
    ~ScriptedBrain() {
        stop_ = true;
        thread_.join();
    }
    ScriptedBrain(const ScriptedBrain&) = delete;
    ScriptedBrain& operator=(const ScriptedBrain&) = delete;

    const std::string& path() const { return line_.path(); }
    std::vector<Frame> commands() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return commands_;
    }
    // Sends `bytes` on the line outside any answer, and returns once the driver's side
    // holds them (or after a minute).
    void sendBetweenExchanges(const std::vector<uint8_t>& bytes) const {
        line_.write(bytes);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (line_.unread() < bytes.size() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

private:
    void run() {
        const int leader = line_.leader();
        std::vector<uint8_t> received;
        while (!stop_) {
            pollfd p{leader, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            uint8_t chunk[512];
            const ssize_t n = ::read(leader, chunk, sizeof chunk);
            if (n <= 0) continue;
            received.insert(received.end(), chunk, chunk + n);
            for (;;) {
                const ParseResult r = parseFrame(received.data(), received.size(), format_);
                received.erase(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(r.consumed));
                if (r.outcome == Outcome::NeedMore) break;
                if (r.outcome != Outcome::Complete || isAnswer(r.frame.kind)) continue;
                int index = 0;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    commands_.push_back(r.frame);
                    index = static_cast<int>(commands_.size()) - 1;
                }
                if (!velmar::test::writeAll(leader, reply_(r.frame, index))) return;
            }
        }
    }

    Format format_;
    Reply reply_;
    velmar::test::PseudoTerminal line_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<Frame> commands_;
    std::thread thread_;
};

}  // namespace velmarnrd::test
