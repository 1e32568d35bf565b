// One frame seen on a line, as a traffic record: what the driver publishes of each exchange,
// what a sniffer decodes from a line, and what a capture file holds. The record's text form is
// one JSON object on one line (docs/traffic-records.md).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <velmar/proto/frame.h>

namespace velmar::traffic {

enum class Direction { Tx, Rx };             // tx: a command to a brain; rx: what came back
enum class Verification { None, Ok, Bad };  // None: no whole frame was read

struct Record {
    int64_t timeUs = 0;                 // wall clock, microseconds since 1970-01-01 UTC
    std::optional<std::string> program;  // none for a line that was sniffed
    std::optional<int64_t> pid;
    std::string port;    // the port's name: COM1, TQ3 340, or the device path
    std::string device;  // the device the port reached
    std::optional<velmarnrd::Format> format;  // none when a sniffer could not tell
    Direction direction = Direction::Tx;
    int attempt = 0;                  // 1, 2, ... within one send; 0 when unknown
    std::vector<uint8_t> bytes;       // the frame's bytes as on the wire
    uint64_t skipped = 0;             // bytes of noise before the frame
    Verification verification = Verification::None;
    // The decoded frame, when one was read: its kind, sequence, address, command number
    // (commands only) and values.
    std::optional<velmarnrd::Kind> kind;
    std::optional<int> sequence;
    std::optional<int32_t> address;
    std::optional<int32_t> command;
    std::vector<int32_t> values;
    // On what came back: the status it ended in (0, a brain error, or a driver status such as
    // a time-out, a failed verification or a malformed answer). None for a command, and for an
    // answer that was not the one awaited (an echo, a late answer).
    std::optional<int> status;
    std::optional<int64_t> rttUs;  // on answers: from the command's writing to the answer
    uint64_t dropped = 0;         // records the sender could not deliver just before this one
};

// The times a record's text can state, 0000-01-01T00:00:00.000000Z to 9999-12-31T23:59:59.999999Z,
// in microseconds since 1970 (negative before it).
inline constexpr int64_t kEarliestTimeUs = -62'167'219'200'000'000;
inline constexpr int64_t kLatestTimeUs = 253'402'300'799'999'999;

const char* directionName(Direction direction);
const char* verificationName(Verification verification);  // nullptr for None
// The format as a record states it: its name, or "" when unknown.
const char* formatField(const std::optional<velmarnrd::Format>& format);

// The record as one line of JSON, ending in a line feed.
std::string recordLine(const Record& record);
// Appends the same line to `out`, reusing its storage.
void appendRecordLine(std::string& out, const Record& record);

// Now, in microseconds since 1970 (UTC): the time records carry.
int64_t wallClockUs();
// This process's id, the pid records carry: asked of the system once, and again in a child
// after fork() (getpid() is a system call each time, dear on a busy line).
int64_t thisProcessId();
// "2026-12-13T15:20:01.123456Z"
std::string isoTime(int64_t timeUs);
// The time of day in the local time zone: "16:20:01.123456".
std::string localTimeOfDay(int64_t timeUs);

// The bytes as upper-case hexadecimal without separators.
std::string hexBytes(const std::vector<uint8_t>& bytes);

}  // namespace velmar::traffic
