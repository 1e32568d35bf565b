/*
 * Gathers the traffic records of one exchange attempt and posts them to the publisher as one batch
 * when the object is destroyed. Whether anything is recorded is fixed at construction by asking
 * the publisher if it is listening. When it is not, every method returns early, except that sent
 * still keeps the write time. Each record starts from base, which also counts it in a process-wide
 * total. Noise dropped between frames accumulates in noise_ and is charged to the next Rx record.
 */
#include "attempt_traffic.h"

#include <errno.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "traffic_publisher.h"

namespace velmarnrd {
namespace {

using velmar::traffic::Direction;
using velmar::traffic::Record;
using velmar::traffic::TrafficPublisher;
using velmar::traffic::Verification;

// A plain counter read for diagnostics, so relaxed ordering is enough.
std::atomic<uint64_t> recordsMadeInAll{0};

void putFrame(Record& record, const Frame& frame) {
    record.kind = frame.kind;
    record.sequence = frame.sequence;
    record.address = frame.address;
    // In an answer the commandOrStatus field carries a status, so it is not stored as a command.
    if (!isAnswer(frame.kind)) record.command = frame.commandOrStatus;
    record.values = frame.values;
}

}  // namespace

// port_ is a reference, so the identity passed in must outlive this object.
AttemptTraffic::AttemptTraffic(const PortIdentity& port, Format format, int attempt)
    : active_(TrafficPublisher::instance().listening()), port_(port), format_(format), attempt_(attempt) {
    // Leaves room for the sent record and one received record without the vector growing.
    if (active_) records_.reserve(2);
}

AttemptTraffic::~AttemptTraffic() {
    // Nothing is posted for an inactive or empty attempt.
    if (active_ && !records_.empty()) TrafficPublisher::instance().post(records_);
}

uint64_t AttemptTraffic::recordsMade() { return recordsMadeInAll.load(std::memory_order_relaxed); }

Record AttemptTraffic::base(Direction direction) const {
    recordsMadeInAll.fetch_add(1, std::memory_order_relaxed);
    Record r;
    r.timeUs = velmar::traffic::wallClockUs();
    r.program = program_invocation_short_name;
    r.pid = velmar::traffic::thisProcessId();
    r.port = port_.name;
    r.device = port_.device;
    r.format = format_;
    r.direction = direction;
    r.attempt = attempt_;
    return r;
}

void AttemptTraffic::sent(const Frame& command, const std::vector<uint8_t>& bytes, Clock::time_point writtenAt) {
    // The write time is kept even when inactive.
    writtenAt_ = writtenAt;
    if (!active_) return;
    Record r = base(Direction::Tx);
    r.bytes = bytes;
    r.verification = Verification::Ok;
    putFrame(r, command);
    records_.push_back(std::move(r));
}

void AttemptTraffic::received(const ParseResult& parsed, const uint8_t* data, std::optional<int> status) {
    if (!active_) return;
    Record r = base(Direction::Rx);
    r.skipped = noise_ + parsed.skipped;
    noise_ = 0;
    // Only the frame's own bytes are kept: with skipped 3 and consumed 12, that is 9 bytes.
    r.bytes.assign(data + parsed.skipped, data + parsed.consumed);
    if (parsed.outcome == Outcome::Complete || parsed.outcome == Outcome::BadCheck) {
        r.verification = parsed.outcome == Outcome::Complete ? Verification::Ok : Verification::Bad;
        // Without a readable header, only the frame's kind is known.
        if (parsed.headerRead) putFrame(r, parsed.frame);
        else r.kind = parsed.frame.kind;
    }
    r.status = status;
    // The round trip is measured from the write time that sent stored.
    r.rttUs = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - writtenAt_).count();
    records_.push_back(std::move(r));
}

void AttemptTraffic::timedOut(const std::vector<uint8_t>& pending, int status) {
    if (!active_) return;
    Record r = base(Direction::Rx);
    r.bytes = pending;
    r.skipped = noise_;
    noise_ = 0;
    r.status = status;
    r.rttUs = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - writtenAt_).count();
    records_.push_back(std::move(r));
}

}  // namespace velmarnrd
