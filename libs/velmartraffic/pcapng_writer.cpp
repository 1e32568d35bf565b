/*
 * Writes traffic records as little-endian pcapng blocks in the layout PcapngReader reads back.
 * start() appends the section header, which must come first because the reader refuses any block
 * before one. append() then adds, for each record, an interface description the first time its
 * (port, device) pair is seen, followed by an enhanced packet block holding the velmar header and
 * the frame's bytes. interfaces_ maps each pair to its interface id, so ids follow the order the
 * descriptions are written. Lengths not known when a block opens are written as 0 and patched with
 * putAt once what they measure is written.
 */
#include "pcapng_writer.h"

#include <velmar/proto/frame.h>

#include "pcapng_layout.h"

namespace velmar::traffic {
namespace {

using namespace pcapng;

// Low byte first, whatever the host's order. The unsigned cast keeps shifts of a negative value
// well defined: -1 as int64_t gives eight FF bytes.
template <typename T>
void put(std::string& out, T value) {
    const auto bits = static_cast<std::make_unsigned_t<T>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) out += static_cast<char>((bits >> (8 * i)) & 0xFF);
}

template <typename T>
void putAt(std::string& out, std::size_t at, T value) {
    const auto bits = static_cast<std::make_unsigned_t<T>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) out[at + i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
}

// `from` is where a padded field began; zeros are added until its length is a multiple of 4.
void pad(std::string& out, std::size_t from) {
    while ((out.size() - from) % 4 != 0) out += '\0';
}

void putOption(std::string& out, uint16_t code, std::string_view value) {
    put<uint16_t>(out, code);
    // The length is the value's own size; the padding after it is not counted.
    put<uint16_t>(out, static_cast<uint16_t>(value.size()));
    const std::size_t from = out.size();
    out.append(value);
    pad(out, from);
}

// Opens a block of `type`, returning where it starts; endBlock writes its two lengths.
std::size_t beginBlock(std::string& out, uint32_t type) {
    const std::size_t at = out.size();
    put<uint32_t>(out, type);
    put<uint32_t>(out, 0);
    return at;
}

void endBlock(std::string& out, std::size_t at) {
    // Every block ends with opt_endofopt, even a block without options.
    put<uint32_t>(out, kEndOfOptions);  // opt_endofopt: code and length 0
    // The length counts the trailing length itself. The section header from start() has 24 bytes
    // of fixed fields, the 6-byte user application option padded to 12 (36), end of options (40)
    // and this field: 44 in all.
    const auto length = static_cast<uint32_t>(out.size() + 4 - at);
    put<uint32_t>(out, length);
    putAt<uint32_t>(out, at + 4, length);
}

void putText(std::string& out, const std::string& text) {
    // The velmar header's texts are a 16-bit length and their bytes, unpadded; unwritable() has
    // already bounded their sizes.
    put<uint16_t>(out, static_cast<uint16_t>(text.size()));
    out += text;
}

uint8_t formatCode(const std::optional<velmarnrd::Format>& format) {
    return format ? static_cast<uint8_t>(*format) : 0;
}

uint8_t verificationCode(Verification verification) {
    switch (verification) {
    case Verification::Ok: return 1;
    case Verification::Bad: return 2;
    case Verification::None: break;
    }
    return 0;
}

template <typename T>
T valueOr0(const std::optional<T>& value) {
    return value ? *value : T{};
}

// The velmar header of a record, then its frame's bytes.
void putPacket(std::string& out, const Record& r) {
    // Field order follows the at:: offsets: magic at 0, length at 4, version at 6, flags at 7, and
    // so on, with values from 60.
    const std::size_t at = out.size();
    out.append(kHeaderMagic, sizeof kHeaderMagic);
    put<uint16_t>(out, 0);  // the header's length, once known
    put<uint8_t>(out, kHeaderVersion);
    // Each present optional field sets its bit; absent ones still take their slot, written as 0 by
    // valueOr0.
    put<uint8_t>(out, static_cast<uint8_t>((r.pid ? kHasPid : 0) | (r.status ? kHasStatus : 0) |
                                           (r.rttUs ? kHasRtt : 0) | (r.sequence ? kHasSequence : 0) |
                                           (r.address ? kHasAddress : 0) | (r.command ? kHasCommand : 0) |
                                           (r.program ? kHasProgram : 0)));
    put<uint8_t>(out, formatCode(r.format));
    put<uint8_t>(out, verificationCode(r.verification));
    put<uint8_t>(out, r.kind ? static_cast<uint8_t>(velmarnrd::kindLetter(*r.kind)) : 0);
    put<uint8_t>(out, static_cast<uint8_t>(r.values.size()));
    put<uint16_t>(out, static_cast<uint16_t>(r.attempt));
    put<int16_t>(out, static_cast<int16_t>(valueOr0(r.status)));
    put<uint16_t>(out, static_cast<uint16_t>(valueOr0(r.sequence)));
    put<uint16_t>(out, 0);  // reserved
    put<int32_t>(out, valueOr0(r.address));
    put<int32_t>(out, valueOr0(r.command));
    put<int64_t>(out, valueOr0(r.pid));
    put<int64_t>(out, valueOr0(r.rttUs));
    put<uint64_t>(out, r.skipped);
    put<uint64_t>(out, r.dropped);
    for (const int32_t value : r.values) put<int32_t>(out, value);
    // An absent program is written as an empty text with kHasProgram clear, so the reader keeps
    // the two apart.
    putText(out, r.program ? *r.program : std::string());
    putText(out, r.port);
    putText(out, r.device);
    // The header's length runs from the magic through the last text, not over the frame's bytes: 2
    // values with program "x", port "p0" and device "" give 60 + 8 + 6 + 1 + 2 = 77.
    putAt<uint16_t>(out, at + at::kLength, static_cast<uint16_t>(out.size() - at));
    out.append(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size());
}

// Why pcapng cannot hold the record; nullptr when it can.
const char* unwritable(const Record& r) {
    // Timestamps are unsigned counts since 1970, so an earlier time has no form.
    if (r.timeUs < 0) return "is before 1970, which pcapng cannot hold";
    if (r.values.size() > velmarnrd::kMaxValues) return "has more than 34 values";
    // The header's length is 16 bits: its names share what the numbers leave.
    const std::size_t header = at::kValues + 4 * r.values.size() + 6 + (r.program ? r.program->size() : 0) +
                               r.port.size() + r.device.size();
    // 6 is the three texts' 16-bit lengths; this is the same sum putPacket writes into the
    // header's length field.
    if (header > UINT16_MAX) return "has names longer together than a velmar header holds (65535 bytes in all)";
    // Half of kMaxBlockBytes leaves room for a header of at most 65535 bytes and the block's fixed
    // fields, so a written block stays under what the reader accepts.
    if (r.bytes.size() > kMaxBlockBytes / 2) return "has more bytes than a packet block holds";
    return nullptr;
}

}  // namespace

void PcapngWriter::start(std::string& out) {
    const std::size_t at = beginBlock(out, kSectionHeader);
    put<uint32_t>(out, kByteOrderMagic);
    put<uint16_t>(out, 1);  // version 1.0
    put<uint16_t>(out, 0);
    put<int64_t>(out, -1);  // section length: not stated
    putOption(out, kShbUserApplication, "velmar");
    endBlock(out, at);
}

bool PcapngWriter::append(std::string& out, const Record& r, std::string& error) {
    // Counted before the check, so a refused record still takes its number and later records keep
    // their place in the count.
    ++records_;
    if (const char* why = unwritable(r)) {
        error = "record " + std::to_string(records_) + " (" + isoTime(r.timeUs) + ") " + why;
        return false;
    }
    auto [entry, added] =
        interfaces_.try_emplace({r.port, r.device}, static_cast<uint32_t>(interfaces_.size()));
    if (added) {
        const std::size_t at = beginBlock(out, kInterfaceDescription);
        put<uint16_t>(out, kLinkTypeUser0);
        put<uint16_t>(out, 0);  // reserved
        put<uint32_t>(out, 0);  // snap length: none
        if (!r.port.empty()) putOption(out, kIfName, r.port);
        if (!r.device.empty()) putOption(out, kIfDescription, r.device);
        // if_tsresol 6 means microseconds, so r.timeUs is written below unscaled.
        const char resolution = static_cast<char>(kMicroseconds);
        putOption(out, kIfTimeResolution, std::string_view(&resolution, 1));
        endBlock(out, at);
    }
    const std::size_t at = beginBlock(out, kEnhancedPacket);
    put<uint32_t>(out, entry->second);
    // timeUs is non-negative after unwritable(), so the cast keeps its value; the high half goes
    // first, as the reader joins them.
    const auto time = static_cast<uint64_t>(r.timeUs);
    put<uint32_t>(out, static_cast<uint32_t>(time >> 32));
    put<uint32_t>(out, static_cast<uint32_t>(time));
    const std::size_t lengths = out.size();
    put<uint32_t>(out, 0);  // captured and original length, once known
    put<uint32_t>(out, 0);
    const std::size_t data = out.size();
    putPacket(out, r);
    // Captured and original length are both the whole velmar packet, since nothing is cut.
    const auto length = static_cast<uint32_t>(out.size() - data);
    putAt<uint32_t>(out, lengths, length);
    putAt<uint32_t>(out, lengths + 4, length);
    // The data is padded to 4 bytes before the options, which is where the reader looks for them.
    pad(out, data);
    std::string flags;
    // Rx is written as inbound and every other direction as outbound.
    put<uint32_t>(flags, r.direction == Direction::Rx ? kInbound : kOutbound);
    putOption(out, kEpbFlags, flags);
    endBlock(out, at);
    return true;
}

}  // namespace velmar::traffic
