#include "line_output.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace velmarbrain {

void LineOutput::add(std::vector<uint8_t> bytes) {
    if (bytes.empty()) return;
    queued_ += bytes.size();
    answers_.push_back(std::move(bytes));
    while (queued_ > kMaxQueuedBytes && answers_.size() > 1) {
        // The first answer is finished once begun: a frame is never cut on the line.
        const auto oldest = sentOfFirst_ > 0 ? answers_.begin() + 1 : answers_.begin();
        queued_ -= oldest->size();
        answers_.erase(oldest);
        ++dropped_;
    }
}

bool LineOutput::flush() {
    while (!answers_.empty()) {
        const std::vector<uint8_t>& first = answers_.front();
        const ssize_t n = ::write(fd_, first.data() + sentOfFirst_, first.size() - sentOfFirst_);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
        if (sent_) sent_(first.data() + sentOfFirst_, static_cast<std::size_t>(n));
        sentOfFirst_ += static_cast<std::size_t>(n);
        if (sentOfFirst_ < first.size()) return true;  // the line takes no more now
        queued_ -= first.size();
        answers_.pop_front();
        sentOfFirst_ = 0;
    }
    return true;
}

}  // namespace velmarbrain
