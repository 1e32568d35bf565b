// What the brain sends on its line, queued until the line takes it: the brain never waits for
// the line, so its control socket and its stop signals are served while nobody reads the
// terminal. The queue is bounded: past kMaxQueuedBytes, the oldest answers not yet begun are
// dropped and counted (an answer is sent whole or not at all).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

namespace velmarbrain {

class LineOutput {
public:
    static constexpr std::size_t kMaxQueuedBytes = 1024 * 1024;

    // Told of the bytes as the line takes them (for the tap: what was really sent).
    using Sent = std::function<void(const uint8_t* data, std::size_t size)>;

    explicit LineOutput(int fd, Sent sent = {}) : fd_(fd), sent_(std::move(sent)) {}

    // Queues an answer and sends what the line takes of the queue now.
    void add(std::vector<uint8_t> bytes);
    // Sends what the line takes of the queue now: false when writing failed (the line is gone).
    bool flush();
    bool waiting() const { return !answers_.empty(); }
    // Answers dropped because the line did not take them.
    uint64_t dropped() const { return dropped_; }

private:
    int fd_;
    Sent sent_;
    std::deque<std::vector<uint8_t>> answers_;
    std::size_t sentOfFirst_ = 0;  // bytes of the first answer already sent
    std::size_t queued_ = 0;       // bytes in answers_
    uint64_t dropped_ = 0;
};

}  // namespace velmarbrain
