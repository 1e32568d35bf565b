// What a control client tells the brain beyond its options: faults for the next commands, and
// the list of commands received. No I/O here; the control socket moves the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include <velmar/proto/frame.h>

namespace velmarbrain {

enum class FaultKind { Silent, Slow, BadCheck, Garbled, BrainError };

// How the control protocol names a fault ("silent", "slow", "bad_check", "garbled",
// "brain_error"), and the fault so named.
const char* faultName(FaultKind kind);
std::optional<FaultKind> faultNamed(std::string_view name);

// The next `count` commands (to `address` only, when given) fail the same way.
struct PendingFault {
    FaultKind kind = FaultKind::Silent;
    int64_t count = 1;
    std::optional<int32_t> address;
    int delayMs = 0;     // Slow
    int16_t status = 0;  // BrainError: -1 to -8
};

// Faults in the order they were asked for, at most kCapacity. A command takes the first fault
// that applies to its address, and uses up one of its count.
class FaultQueue {
public:
    static constexpr std::size_t kCapacity = 1000;
    // Adds the fault: false, and nothing added, when kCapacity are pending already.
    bool add(const PendingFault& fault);
    // The fault for a command to `address`, its count taken down; none when no fault applies.
    std::optional<PendingFault> take(int32_t address);
    // Drops every pending fault: how many there were.
    std::size_t clear();
    const std::deque<PendingFault>& pending() const { return faults_; }

private:
    std::deque<PendingFault> faults_;
};

// What the brain did with a command it read.
enum class Action { Answered, Silent, Slow, BadCheck, Garbled, BrainError, NotAddressed };
// "answered", "silent", "slow", "bad_check", "garbled", "brain_error", "not_addressed": the
// fault's own name where a fault was applied.
const char* actionName(Action action);

struct ReceivedCommand {
    int64_t timeUs = 0;  // wall clock, microseconds since 1970 (UTC)
    velmarnrd::Format format = velmarnrd::Format::Binary;
    velmarnrd::Frame frame;  // kind, verification, sequence, address, command and values
    bool verified = false;   // its check verified
    Action action = Action::Answered;
    std::optional<int> status;  // the status of the answer sent (none: no frame was sent)
};

// The commands received, oldest first: the last `capacity`, with a count of those dropped
// to keep to it.
class CommandLog {
public:
    static constexpr std::size_t kDefaultCapacity = 10000;
    explicit CommandLog(std::size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

    void add(ReceivedCommand command);
    const std::deque<ReceivedCommand>& commands() const { return commands_; }
    uint64_t dropped() const { return dropped_; }
    // Empties the list and the count of dropped commands.
    void clear();

private:
    std::size_t capacity_;
    std::deque<ReceivedCommand> commands_;
    uint64_t dropped_ = 0;
};

}  // namespace velmarbrain
