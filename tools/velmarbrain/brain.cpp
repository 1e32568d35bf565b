/*
 * Turns a parsed frame into the bytes the simulated brain sends back. reply drops frames that are
 * not readable commands and logs each command with what was done to it. It then counts addressed
 * commands against the options' dropFirst, takes a pending fault for verified commands, and builds
 * the answer through respond or a status-only answerTo. Finally it encodes that answer and damages
 * the bytes as the merged faults ask. respond and setPoints share the per-address points map,
 * which is filled with zeros on first use; pointsAt only reads it.
 */
#include "brain.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "velmarnrd.h"

namespace velmarbrain {
namespace {

using velmarnrd::Frame;
using velmarnrd::Kind;
using velmarnrd::kPoints;

// Statuses put in commandOrStatus when a command is refused; respond uses 0 for a command it
// carried out.
constexpr int16_t kUnknownCommand = VELMARNRD_BRAIN_UNKNOWN_COMMAND;
constexpr int16_t kVerificationError = VELMARNRD_BRAIN_BAD_VERIFICATION;
constexpr int16_t kOutOfRange = VELMARNRD_BRAIN_VALUE_OUT_OF_RANGE;

// Echoes the command's verify flag, sequence and address; any kind other than a Tavix command gets
// a Nimbal answer, and a refusal carries no values.
Frame answerTo(const Frame& command, int16_t status, std::vector<int32_t> values = {}) {
    Frame answer;
    answer.kind = command.kind == Kind::TavixCommand ? Kind::TavixAnswer : Kind::NimbalAnswer;
    answer.verify = command.verify;
    answer.sequence = command.sequence;
    answer.address = command.address;
    answer.commandOrStatus = status;
    answer.values = std::move(values);
    return answer;
}

// A decimal address from 0 to 2147483647 that is the whole of [text, end).
std::optional<int32_t> address(const char* text, const char* end) {
    // Requiring a digit first refuses an empty span, a sign or a space, all of which strtoll would
    // otherwise accept.
    if (text == end || *text < '0' || *text > '9') return std::nullopt;
    // Copied because [text, end) is not NUL-terminated at end, and strtoll reads up to a NUL.
    const std::string digits(text, end);
    char* stop = nullptr;
    errno = 0;
    const long long value = std::strtoll(digits.c_str(), &stop, 10);
    // errno catches numbers past long long, and *stop catches trailing text such as "7-9" in
    // "5-7-9"; "2147483648" passes strtoll but fails the INT32_MAX test.
    if (errno != 0 || *stop != '\0' || value > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(value);
}

}  // namespace

std::optional<Addresses> parseAddresses(const char* text) {
    Addresses ranges;
    // Each pass reads one comma-separated entry [at, end): for "5,10-20", "5" has no dash and
    // gives {5,5}, then "10-20" gives {10,20}; an empty entry, as in "5,,7" or a trailing comma,
    // refuses the whole text.
    for (const char* at = text;;) {
        const char* end = std::strchr(at, ',');
        if (end == nullptr) end = at + std::strlen(at);
        const char* dash = std::find(at, end, '-');
        const std::optional<int32_t> low = address(at, dash);
        const std::optional<int32_t> high = dash == end ? low : address(dash + 1, end);
        // A backwards range such as "20-10" refuses the list; overlapping or repeated ranges are
        // kept as given.
        if (!low || !high || *high < *low) return std::nullopt;
        ranges.push_back({*low, *high});
        if (*end == '\0') return ranges;
        at = end + 1;
    }
}

bool Brain::answers(int32_t address) const {
    // An empty list answers every address; otherwise the address must lie in some range, both ends
    // included.
    return addresses_.empty() || std::any_of(addresses_.begin(), addresses_.end(), [address](const AddressRange& r) {
               return address >= r.low && address <= r.high;
           });
}

Frame Brain::respond(const Frame& command) {
    // points() uses the map's operator[], so the first command to an address creates its points,
    // all zero.
    Points& p = points(command.address);
    const std::vector<int32_t>& v = command.values;
    // Case 2 answers with this copy.
    const std::vector<int32_t> all(p.begin(), p.end());
    if (command.kind == Kind::TavixCommand) {
        // The values are laid out as the modifiers, then kPoints position flags, then kPoints info
        // values; a wrong count is refused before any of them is read.
        if (v.size() != velmarnrd::kTavixCommandValues) return answerTo(command, kOutOfRange);
        const int32_t* modifiers = v.data();
        const int32_t* positions = modifiers + velmarnrd::kTavixModifiers;
        const int32_t* info = positions + kPoints;
        switch (command.commandOrStatus) {
        case 0: return answerTo(command, 0, std::vector<int32_t>(info, info + kPoints));
        // Writes info[i] only where the flag is nonzero: flags 1,0,… with info 7,9,… set point 0
        // to 7 and leave point 1 alone.
        case 1:
            for (std::size_t i = 0; i < kPoints; ++i)
                if (positions[i] != 0) p[i] = info[i];
            return answerTo(command, 0, std::vector<int32_t>(p.begin(), p.end()));
        case 2: return answerTo(command, 0, all);
        // The sum is taken in uint32_t so it wraps instead of overflowing: 2147483647 plus 1 gives
        // -2147483648.
        case 3:
            for (std::size_t i = 0; i < kPoints; ++i)
                if (positions[i] != 0) p[i] = static_cast<int32_t>(static_cast<uint32_t>(p[i]) + static_cast<uint32_t>(modifiers[0]));
            return answerTo(command, 0, std::vector<int32_t>(p.begin(), p.end()));
        default: return answerTo(command, kUnknownCommand);
        }
    }
    // A Nimbal command holds first and count, then the values to write from kNimbalPositions on.
    if (v.size() != velmarnrd::kNimbalCommandValues) return answerTo(command, kOutOfRange);
    const int32_t first = v[0];
    const int32_t count = v[1];
    const int32_t* send = v.data() + velmarnrd::kNimbalPositions;
    constexpr int32_t kPointCount = kPoints;
    switch (command.commandOrStatus) {
    case 0: return answerTo(command, 0, std::vector<int32_t>(send, send + kPoints));
    case 1:
        // first is tested before kPointCount - first so the difference cannot go negative; first
        // 10 takes a count up to 6, and count 7 is refused with no point changed.
        if (first < 0 || count < 0 || first > kPointCount || count > kPointCount - first)
            return answerTo(command, kOutOfRange);
        std::copy(send, send + count, p.begin() + first);
        return answerTo(command, 0, std::vector<int32_t>(p.begin(), p.end()));
    case 2: return answerTo(command, 0, all);
    default: return answerTo(command, kUnknownCommand);
    }
}

// Finds without inserting, so asking about an unused address leaves the map as it was and gives
// zeros.
Brain::Points Brain::pointsAt(int32_t address) const {
    const auto it = points_.find(address);
    return it == points_.end() ? Points{} : it->second;
}

bool Brain::setPoints(int32_t address, std::size_t first, const std::vector<int32_t>& values) {
    // first is tested before the size_t subtraction, which could otherwise wrap: first 14 with 3
    // values is refused (3 > 2), while first 16 with no values succeeds and sets nothing.
    if (first > kPoints || values.size() > kPoints - first) return false;
    std::copy(values.begin(), values.end(), points(address).begin() + static_cast<std::ptrdiff_t>(first));
    return true;
}

namespace {

// A pending fault as the options' faults it stands for, and what the log says of it.
Faults withFault(Faults faults, const PendingFault& fault, Action& action) {
    // A pending fault overrides one field of the options' faults and keeps the rest, so
    // wrongAddress, partial or noise still apply; a Slow fault's delay replaces the options' delay
    // rather than adding to it.
    switch (fault.kind) {
    case FaultKind::Silent: faults.silent = true, action = Action::Silent; break;
    case FaultKind::Slow: faults.delayMs = fault.delayMs, action = Action::Slow; break;
    case FaultKind::BadCheck: faults.badVerification = true, action = Action::BadCheck; break;
    case FaultKind::Garbled: faults.garbage = true, action = Action::Garbled; break;
    case FaultKind::BrainError: faults.brainError = fault.status, action = Action::BrainError; break;
    }
    return faults;
}

}  // namespace

Brain::Reply Brain::reply(const velmarnrd::ParseResult& received, velmarnrd::Format format, int64_t timeUs) {
    using velmarnrd::Outcome;
    const Frame& command = received.frame;
    // Any other outcome is neither answered nor logged.
    if (received.outcome != Outcome::Complete && received.outcome != Outcome::BadCheck) return {};
    // A badly checked command is answered with -2 only when its sequence and address are
    // known; the answer could not name them otherwise.
    if (!received.headerRead) return {};
    // A frame that is itself an answer is ignored and not logged.
    if (velmarnrd::isAnswer(command.kind)) return {};
    // status stays empty until a frame is built, so a command left silent is logged with none.
    ReceivedCommand seen{timeUs, format, command, received.outcome == Outcome::Complete, Action::Answered, {}};
    if (!answers(command.address)) {
        seen.action = Action::NotAddressed;
        log_.add(std::move(seen));
        return {};
    }
    // Counts only commands to this brain, so dropFirst 2 silences the first two addressed commands
    // whatever other addresses come between.
    ++commandsSeen_;
    // A command the options leave unanswered takes no pending fault; nor does a badly checked
    // one, whose answer is -2 whatever the fault.
    if (faults_.silent || commandsSeen_ <= faults_.dropFirst) {
        seen.action = Action::Silent;
        log_.add(std::move(seen));
        return {};
    }
    // take uses up one of the fault's count, so it runs only after the options let the command
    // through, and only for a verified command.
    const std::optional<PendingFault> fault =
        received.outcome == Outcome::Complete ? faultQueue_.take(command.address) : std::nullopt;
    const Faults faults = fault ? withFault(faults_, *fault, seen.action) : faults_;
    // The options' silent returned above, so here it can only come from a Silent pending fault.
    if (faults.silent) {
        log_.add(std::move(seen));
        return {};
    }

    // A badly checked command gets the verification status before any brain error; a nonzero
    // brainError skips respond, so the points stay as they were.
    Frame reply = received.outcome == Outcome::BadCheck ? answerTo(command, kVerificationError)
                  : faults.brainError != 0              ? answerTo(command, faults.brainError)
                                                        : respond(command);
    // The logged status is the one before wrongAddress and any damage to the bytes.
    seen.status = reply.commandOrStatus;
    log_.add(std::move(seen));
    // Unsigned addition, so INT32_MAX wraps to INT32_MIN instead of overflowing.
    if (faults.wrongAddress) reply.address = static_cast<int32_t>(static_cast<uint32_t>(reply.address) + 1);
    std::vector<uint8_t> bytes = velmarnrd::encodeFrame(reply, format);

    if (faults.garbage) {
        // A start byte, then what no frame holds, then the end of a text frame.
        static constexpr uint8_t kStarts[] = {0x01, '<', '#'};
        // Index 0 for binary, 1 for ASCII, 2 for any other format.
        const uint8_t start = kStarts[format == velmarnrd::Format::Binary ? 0 : format == velmarnrd::Format::Ascii ? 1 : 2];
        bytes = {start, 'Z', 'Z', 'Z', '?', '!', 0xFF, 0x00, '\r', '\n'};
    }
    if (faults.badVerification) {
        // The last byte of the check (before a text frame's end).
        const std::size_t end = format == velmarnrd::Format::Binary ? 0 : format == velmarnrd::Format::Ascii ? 1 : 2;
        uint8_t& last = bytes[bytes.size() - 1 - end];
        last = format == velmarnrd::Format::Binary ? static_cast<uint8_t>(last ^ 0x5A) : (last == '0' ? '1' : '0');
    }
    // Halving comes after the check is changed and before the noise, so a 20-byte frame sends 10
    // bytes behind the whole noise.
    if (faults.partial) bytes.resize(bytes.size() / 2);
    if (faults.noise) {
        // Noise with binary start bytes in it, but no start character of the text formats.
        static constexpr uint8_t kNoise[] = {0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0x01, 'Z', 0x7F};
        bytes.insert(bytes.begin(), std::begin(kNoise), std::end(kNoise));
    }
    // delayMs is the merged value: a Slow fault's delay, else the options' delay.
    return {std::move(bytes), faults.delayMs};
}

}  // namespace velmarbrain
