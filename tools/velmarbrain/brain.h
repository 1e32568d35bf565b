// The simulated brain's logic: its I/O points, how it answers a command, the faults it can
// be told to make (by its options, and command by command through its control socket), and
// the commands it received. No I/O here; main.cpp moves the bytes.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include <velmar/proto/frame.h>

#include "brain_control.h"

namespace velmarbrain {

struct Faults {
    bool silent = false;          // never answer
    int dropFirst = 0;            // leave the first n commands unanswered
    bool badVerification = false;  // answers with a wrong check
    bool garbage = false;         // answers with bytes that are no frame
    bool partial = false;         // answers with the first half of the frame only
    int delayMs = 0;              // waits this long before answering
    int16_t brainError = 0;       // answers every command with this status (-1 to -8)
    bool wrongAddress = false;    // answers as the brain at the next address
    bool noise = false;           // sends bytes of line noise before each answer
};

// The addresses a brain answers, as ranges of addresses, both ends included; empty: every
// address.
struct AddressRange {
    int32_t low;
    int32_t high;
};
using Addresses = std::vector<AddressRange>;

// "5,7,10-20": decimal addresses from 0 to 2147483647 and ranges of them, separated by
// commas. None when the text is not such a list (an empty entry, a range that runs
// backwards, a number out of range).
std::optional<Addresses> parseAddresses(const char* text);

class Brain {
public:
    using Points = std::array<int32_t, velmarnrd::kPoints>;

    // What to send for a received frame, and how long to wait before sending it.
    struct Reply {
        std::vector<uint8_t> bytes;  // none: stay silent
        int delayMs = 0;
    };

    explicit Brain(Faults faults = {}, Addresses addresses = {})
        : faults_(faults), addresses_(std::move(addresses)) {}

    // The bytes to send for a received frame (none: stay silent), in `format`: the
    // answer to a command, -2 for a badly checked command whose sequence and address were
    // read, nothing for answers, malformed frames, other badly checked commands, and
    // commands for an address it does not answer.
    std::vector<uint8_t> answer(const velmarnrd::ParseResult& received, velmarnrd::Format format) {
        return reply(received, format, 0).bytes;
    }
    // The same, with the delay to keep; a command whose kind, sequence and address were read
    // is written down in the log, received at `timeUs`, with what was done with it. A verified
    // command the options' faults leave to be answered takes the pending fault for its address
    // (one of its count), applied on top of the options' faults.
    Reply reply(const velmarnrd::ParseResult& received, velmarnrd::Format format, int64_t timeUs);

    // The answer frame for a verified command, before any fault is applied.
    velmarnrd::Frame respond(const velmarnrd::Frame& command);

    const Faults& faults() const { return faults_; }
    bool answers(int32_t address) const;

    // The 16 points of an address (all 0 for an address never used).
    Points pointsAt(int32_t address) const;
    // Sets points first .. first + values' size - 1; false, and nothing set, when they do not
    // lie within the 16 points.
    bool setPoints(int32_t address, std::size_t first, const std::vector<int32_t>& values);

    FaultQueue& faultQueue() { return faultQueue_; }
    CommandLog& log() { return log_; }

private:
    Points& points(int32_t address) { return points_[address]; }

    Faults faults_;
    Addresses addresses_;
    int commandsSeen_ = 0;
    std::map<int32_t, Points> points_;
    FaultQueue faultQueue_;
    CommandLog log_;
};

}  // namespace velmarbrain
