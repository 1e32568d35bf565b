/*
 * Runs one command exchange on a serial port. exchange builds the frame and runs attempts, each
 * with a fresh sequence number. attempt writes the encoded frame, reads until one deadline, and
 * parses frames from what arrived. judge decides whether a parsed frame ends the attempt, either
 * Done (the status is final) or Failed (retry if tries remain). settled_ carries over between
 * attempts and exchanges, and last_ keeps the latest attempt's number and round-trip time.
 */
#include "port.h"

#include <algorithm>
#include <atomic>
#include <random>
#include <cmath>

#include <velmar/proto/statuses.h>

#include "velmarnrd.h"

namespace velmarnrd {
namespace {

// Sequence numbers go on from port to port and start at random, so that a late answer to
// a command of a port closed and opened again is never taken for a new one's.
uint8_t nextSequence() {
    // Seeded once per process from random_device, and only the low 8 bits are used: a counter at
    // 257 gives sequence 1.
    static std::atomic<unsigned> counter{std::random_device{}()};
    return static_cast<uint8_t>(counter.fetch_add(1, std::memory_order_relaxed));
}

Kind answerKindOf(Kind command) {
    // Any command kind other than TavixCommand expects a NimbalAnswer.
    return command == Kind::TavixCommand ? Kind::TavixAnswer : Kind::NimbalAnswer;
}

}  // namespace

int16_t Port::open(const std::string& device, const std::optional<Rs485Settings>& rs485, std::string& error) {
    // The identity is what the traffic records name.
    identity_.device = device;
    return serial_.open(device, settings_.baud, rs485, error);
}

int16_t Port::exchange(Kind kind, int32_t address, int32_t command, const std::vector<int32_t>& values,
                       int32_t* answer, std::string& error) {
    Frame frame;
    frame.kind = kind;
    frame.verify = settings_.verify;
    frame.address = address;
    frame.commandOrStatus = command;
    frame.values = values;

    // If retries is negative, the loop never runs and TIMEOUT is returned.
    int16_t status = VELMARNRD_TIMEOUT;
    last_ = {};
    // With retries 2, up to 3 attempts are made.
    for (int32_t tries = 0; tries <= settings_.retries; ++tries) {
        frame.sequence = nextSequence();
        const AttemptEnd end = attempt(frame, tries + 1, answer, status, error);
        // Rewritten after each attempt, so last_ describes only the final one.
        last_ = {tries + 1, std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - written_).count()};
        if (end == AttemptEnd::Done) return status;
    }
    return status;
}

Port::AttemptEnd Port::attempt(const Frame& command, int number, int32_t* answer, int16_t& status,
                               std::string& error) {
    const auto timeOut = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(settings_.timeOutSeconds)));
    const Clock::time_point started = Clock::now();
    // One deadline bounds both the write and every read of this attempt.
    const Clock::time_point deadline = started + timeOut;
    AttemptTraffic traffic(identity_, settings_.format, number);

    // Input is discarded unless the previous attempt ended on a complete frame with nothing after
    // it.
    if (!settled_) serial_.discardInput();
    settled_ = false;
    const std::vector<uint8_t> bytes = encodeFrame(command, settings_.format);
    // The round trip runs from here: the traffic check and the discard above are no part of it.
    written_ = Clock::now();
    traffic.sent(command, bytes, written_);
    status = serial_.writeAll(bytes.data(), bytes.size(), deadline, error);
    // An I/O error ends the exchange at once, while any other write failure is retried.
    if (status == VELMARNRD_IO_ERROR) return AttemptEnd::Done;
    if (status != 0) return AttemptEnd::Failed;

    std::vector<uint8_t> received;
    uint8_t chunk[512];
    for (;;) {
        const long n = serial_.readSome(chunk, sizeof chunk, deadline, error);
        if (n < 0) {
            status = VELMARNRD_IO_ERROR;
            traffic.timedOut(received, status);
            return AttemptEnd::Done;
        }
        // Nothing read before the deadline counts as a timeout, which may be retried.
        if (n == 0) {
            status = VELMARNRD_TIMEOUT;
            traffic.timedOut(received, status);
            return AttemptEnd::Failed;
        }
        received.insert(received.end(), chunk, chunk + n);

        for (;;) {
            const ParseResult parsed = parseFrame(received.data(), received.size(), settings_.format);
            // NeedMore means the consumed bytes are noise before a possible frame start. They are
            // dropped and reading goes on.
            if (parsed.outcome == Outcome::NeedMore) {
                // Noise before a frame that may begin: dropped now, counted in the next record.
                traffic.skippedNoise(parsed.skipped);
                received.erase(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(parsed.consumed));
                break;
            }
            const std::optional<AttemptEnd> end = judge(parsed, command, answer, status);
            traffic.received(parsed, received.data(), end ? std::optional<int>(status) : std::nullopt);
            if (end) {
                // Any leftover or broken bytes leave settled_ false, so the next attempt discards
                // input first.
                settled_ = parsed.outcome == Outcome::Complete && parsed.consumed == received.size();
                return *end;
            }
            // A frame passed over, such as another protocol's or an earlier attempt's, is removed
            // and parsing goes on with the rest.
            received.erase(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(parsed.consumed));
        }
    }
}

std::optional<Port::AttemptEnd> Port::judge(const ParseResult& parsed, const Frame& command, int32_t* answer,
                                            int16_t& status) {
    const Frame& f = parsed.frame;
    switch (parsed.outcome) {
    case Outcome::NeedMore: return std::nullopt;
    // Bad checks and malformed frames are retried.
    case Outcome::BadCheck: status = VELMARNRD_VERIFY_FAILED; return AttemptEnd::Failed;
    case Outcome::Malformed: status = VELMARNRD_MALFORMED; return AttemptEnd::Failed;
    case Outcome::Complete: break;
    }
    // Commands, the other protocol's answers and earlier attempts' answers are not this
    // attempt's.
    if (f.kind != answerKindOf(command.kind) || f.sequence != command.sequence) return std::nullopt;
    // An answer with the right sequence but the wrong address ends the exchange without retry.
    if (f.address != command.address) {
        status = VELMARNRD_WRONG_ADDRESS;
        return AttemptEnd::Done;
    }
    if (f.commandOrStatus != 0) {
        const bool brainError = isBrainError(f.commandOrStatus);
        // Brain error codes are returned as they are and are final. Any other non-zero status is
        // treated as malformed and retried.
        status = brainError ? static_cast<int16_t>(f.commandOrStatus) : int16_t{VELMARNRD_MALFORMED};
        return brainError ? AttemptEnd::Done : AttemptEnd::Failed;
    }
    if (f.values.size() != kAnswerValues) {
        status = VELMARNRD_MALFORMED;
        return AttemptEnd::Failed;
    }
    // Exactly kAnswerValues values are copied, so answer must have that many slots.
    std::copy(f.values.begin(), f.values.end(), answer);
    status = 0;
    return AttemptEnd::Done;
}

}  // namespace velmarnrd
