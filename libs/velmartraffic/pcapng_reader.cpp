/*
 * Turns a pcapng byte stream back into traffic records. feed() appends bytes to buffer_, and
 * next() walks whole blocks from at_. A section header sets the byte order and clears the
 * interface list. Interface descriptions are appended to that list in order, so a packet's
 * interface id indexes it. An enhanced packet block is checked against its interface, timed and
 * decoded by readVelmarPacket. A block not yet fully fed makes next() return More without moving
 * at_, so it is tried again whole after the next feed(). fail() latches failed_, after which feed,
 * next and finish all give up, while Refused passes over only the one packet.
 */
#include "pcapng_reader.h"

#include <climits>
#include <cstring>

#include <velmar/proto/frame.h>

#include "pcapng_layout.h"

namespace velmar::traffic {
namespace {

using namespace pcapng;

// The velmar header's integers, always little-endian.
template <typename T>
T little(std::string_view bytes, std::size_t at) {
    using Bits = std::make_unsigned_t<T>;
    Bits bits = 0;
    // Byte i goes to bits 8i..8i+7 of the unsigned type, so the cast back to T gives a signed
    // field its two's-complement value: bytes FE FF read as int16_t give 0xFFFE, which is -2.
    for (std::size_t i = 0; i < sizeof(T); ++i)
        bits = static_cast<Bits>(bits | static_cast<Bits>(static_cast<Bits>(static_cast<uint8_t>(bytes[at + i])) << (8 * i)));
    return static_cast<T>(bits);
}

// Times in any unit since 1970 and any offset, as microseconds, without overflow.
__extension__ typedef __int128 Wide;

uint32_t swapped(uint32_t value) { return __builtin_bswap32(value); }

// Reads the velmar header and the frame's bytes of a packet into `r`; the reason when it cannot.
const char* readVelmarPacket(std::string_view data, Record& r) {
    // The fixed fields end at at::kValues (60 bytes); with the length checks below, every
    // fixed-offset read stays inside `header`.
    if (data.size() < at::kValues) return "its velmar header is cut short";
    if (std::memcmp(data.data(), kHeaderMagic, sizeof kHeaderMagic) != 0) return "it does not begin with a velmar header (VLMR)";
    const std::size_t length = little<uint16_t>(data, at::kLength);
    if (length > data.size()) return "its velmar header's length runs past the packet";
    if (length < at::kValues) return "its velmar header's length is shorter than its fields";
    // Only version 0 is refused; a later version is read with this same layout.
    if (static_cast<uint8_t>(data[at::kVersion]) < kHeaderVersion) return "its velmar header has version 0";
    // `header` stops at the stated length, so values and names are never read out of the frame's
    // bytes that follow it.
    const std::string_view header = data.substr(0, length);
    const auto present = static_cast<uint8_t>(header[at::kPresent]);

    const auto format = static_cast<uint8_t>(header[at::kFormat]);
    r.format = std::nullopt;
    // Code 0 means no format; any other code must be one that formatFromCode knows.
    if (format != 0) {
        r.format = velmarnrd::formatFromCode(format);
        if (!r.format) return "its format is not 0, 1, 10 or 11";
    }
    switch (header[at::kVerification]) {
    case 0: r.verification = Verification::None; break;
    case 1: r.verification = Verification::Ok; break;
    case 2: r.verification = Verification::Bad; break;
    default: return "its verification is not 0, 1 or 2";
    }
    const char kind = header[at::kKind];
    r.kind = std::nullopt;
    if (kind != 0) {
        r.kind = velmarnrd::kindOfLetter(kind);
        if (!r.kind) return "its kind is not 0, T, t, N or n";
    }
    const std::size_t count = static_cast<uint8_t>(header[at::kCount]);
    if (count > velmarnrd::kMaxValues) return "it has more than 34 values";
    r.attempt = little<uint16_t>(header, at::kAttempt);
    if (r.attempt > 1000) return "its attempt is more than 1000";
    // Every slot is in the header whatever the flags say; a field takes its slot's value only when
    // its `present` bit is set, else it stays empty.
    const auto optional = [present](uint8_t bit, auto value) {
        return (present & bit) != 0 ? std::optional(value) : std::nullopt;
    };
    r.status = optional(kHasStatus, int{little<int16_t>(header, at::kStatus)});
    r.sequence = optional(kHasSequence, int{little<uint16_t>(header, at::kSequence)});
    // An absent sequence is an empty optional, which compares less than any number, so only a
    // present one over 255 is refused.
    if (r.sequence > 255) return "its sequence is more than 255";
    r.address = optional(kHasAddress, little<int32_t>(header, at::kAddress));
    r.command = optional(kHasCommand, little<int32_t>(header, at::kCommand));
    r.pid = optional(kHasPid, little<int64_t>(header, at::kPid));
    if (r.pid && *r.pid < 1) return "its pid is less than 1";
    r.rttUs = optional(kHasRtt, little<int64_t>(header, at::kRtt));
    if (r.rttUs && *r.rttUs < 0) return "its round trip is negative";
    r.skipped = little<uint64_t>(header, at::kSkipped);
    r.dropped = little<uint64_t>(header, at::kDropped);
    // The same bound the JSON reader puts on these counts: 0 to INT64_MAX.
    if (r.skipped > INT64_MAX || r.dropped > INT64_MAX) return "its skipped or dropped count is more than 2^63 - 1";

    std::size_t at = at::kValues;
    // `at` is at most header.size() here because length >= 60, so the subtraction cannot wrap; 3
    // values need 12 bytes past offset 60.
    if (header.size() - at < 4 * count) return "its values run past its velmar header";
    r.values.resize(count);
    for (int32_t& value : r.values) {
        value = little<int32_t>(header, at);
        at += 4;
    }
    // Three texts follow the values, each a 16-bit length and its bytes with no padding: program,
    // port and device, in that order.
    std::string texts[3];
    for (std::string& text : texts) {
        if (header.size() - at < 2) return "its names run past its velmar header";
        const std::size_t size = little<uint16_t>(header, at);
        at += 2;
        if (header.size() - at < size) return "its names run past its velmar header";
        text.assign(header.substr(at, size));
        at += size;
    }
    // The program is kept only when its bit is set, so an absent program and an empty one stay
    // apart; port and device have no bit and are always kept.
    r.program = optional(kHasProgram, std::move(texts[0]));
    r.port = std::move(texts[1]);
    r.device = std::move(texts[2]);
    const std::string_view frame = data.substr(length);
    r.bytes.assign(frame.begin(), frame.end());
    return nullptr;
}

// 10^n or 2^n units a second, as if_tsresol states them; 0 when no 64-bit count holds them.
uint64_t unitsPerSecond(uint8_t resolution) {
    // Bit 7 chooses base 2 over base 10, and bits 0-6 are the exponent: 6 gives 10^6, 9 gives
    // 10^9, 0x8A gives 2^10 = 1024.
    const unsigned exponent = resolution & 0x7F;
    if ((resolution & 0x80) != 0) return exponent < 64 ? uint64_t{1} << exponent : 0;
    // 10^19 is the largest power of ten below 2^64, which is about 1.8 * 10^19.
    if (exponent > 19) return 0;
    uint64_t units = 1;
    for (unsigned i = 0; i < exponent; ++i) units *= 10;
    return units;
}

}  // namespace

bool startsAsPcapng(std::string_view firstBytes) {
    // The section header's type bytes read the same in either byte order, so this test needs no
    // byte-order magic.
    return firstBytes.size() >= 4 && std::memcmp(firstBytes.data(), "\x0A\x0D\x0D\x0A", 4) == 0;
}

uint16_t PcapngReader::u16(std::string_view bytes, std::size_t at) const {
    const auto value = little<uint16_t>(bytes, at);
    return bigEndian_ ? static_cast<uint16_t>(value >> 8 | value << 8) : value;
}

uint32_t PcapngReader::u32(std::string_view bytes, std::size_t at) const {
    const auto value = little<uint32_t>(bytes, at);
    return bigEndian_ ? swapped(value) : value;
}

void PcapngReader::feed(std::string_view bytes) {
    // After a failure, bytes are dropped; next() and finish() report the failure whatever follows.
    if (failed_) return;
    // What was read is let go before the buffer grows.
    if (at_ > 0 && at_ >= buffer_.size() / 2) {
        // Erasing only once the read part is at least half the buffer keeps the bytes moved about
        // as few as those let go. consumed_ keeps the offsets in error messages counting from the
        // capture's start.
        buffer_.erase(0, at_);
        consumed_ += at_;
        at_ = 0;
    }
    buffer_.append(bytes);
}

PcapngReader::Step PcapngReader::fail(std::string& error, const std::string& why) {
    failed_ = true;
    // blocks_ counts finished blocks, so the failing one is blocks_ + 1. consumed_ + at_ is its
    // first byte in the whole capture: 120 bytes erased and at_ 40 give byte 160.
    error = "block " + std::to_string(blocks_ + 1) + " (at byte " + std::to_string(consumed_ + at_) + "): " + why;
    return Step::Failed;
}

PcapngReader::Step PcapngReader::next(Record& record, std::string& error) {
    while (!failed_) {
        const std::string_view rest = std::string_view(buffer_).substr(at_);
        if (rest.size() < kBlockFrameBytes) return Step::More;
        // The type is read before the byte order is known; a section header's type reads the same
        // either way, so it is found before its own magic sets bigEndian_.
        const uint32_t type = little<uint32_t>(rest, 0);
        if (type == kSectionHeader) {
            // The byte order is the new section's: its magic says which.
            const uint32_t magic = little<uint32_t>(rest, 8);
            if (magic != kByteOrderMagic && magic != swapped(kByteOrderMagic))
                return fail(error, "a section header without pcapng's byte-order magic");
            // This must be set before the length is read below, because that length is in the new
            // section's order.
            bigEndian_ = magic != kByteOrderMagic;
        } else if (!inSection_) {
            return fail(error, "not pcapng: the capture does not begin with a section header");
        }
        const uint32_t length = u32(rest, 4);
        if (length < kBlockFrameBytes || length % 4 != 0)
            return fail(error, "its length " + std::to_string(length) + " is no block's length");
        if (length > kMaxBlockBytes)
            return fail(error, "its length " + std::to_string(length) + " is more than any block of records");
        // Only a plausible length is waited for; More leaves at_ on this block so the next call
        // reads it whole.
        if (rest.size() < length) return Step::More;
        if (u32(rest, length - 4) != length) return fail(error, "its two lengths differ");
        const std::string_view block = rest.substr(0, length);
        Step step = Step::More;
        // Swapping leaves the section header's type unchanged, so only the other types depend on
        // the order here.
        switch (bigEndian_ ? swapped(type) : type) {
        case kSectionHeader: step = readSection(block, error); break;
        case kInterfaceDescription: step = readInterface(block, error); break;
        case kEnhancedPacket: step = readPacket(block, record, error); break;
        // Simple and obsolete packet blocks still count as packets, so packet() keeps numbering
        // every frame in the capture.
        case kSimplePacket:
            ++packets_;
            error = "it has no direction (a simple packet block)";
            step = Step::Refused;
            break;
        case kObsoletePacket:
            ++packets_;
            error = "it is in an obsolete packet block, which is not read";
            step = Step::Refused;
            break;
        default: break;  // a block of another kind: passed over
        }
        // On Failed the block is neither counted nor consumed; after any other step it is both, so
        // after Record or Refused the next call starts at the following block.
        if (step == Step::Failed) return step;
        ++blocks_;
        at_ += length;
        // More from a section, interface or other block means there is nothing to hand out yet, so
        // the loop goes on to the next block.
        if (step != Step::More) return step;
    }
    // Reached only when next() is called after an earlier failure.
    error = "the capture could not be read on";
    return Step::Failed;
}

PcapngReader::Step PcapngReader::readSection(std::string_view block, std::string& error) {
    // 28 bytes: the 12-byte frame plus the magic (4), the major and minor version (2 each) and the
    // section length (8).
    if (block.size() < 28) return fail(error, "a section header shorter than 28 bytes");
    const uint16_t major = u16(block, 12);
    if (major != 1)
        return fail(error, "a section of pcapng version " + std::to_string(major) + ".x; only 1.x is read");
    inSection_ = true;
    // Interface ids count from 0 within each section, so a new section starts a new list.
    interfaces_.clear();
    return Step::More;
}

PcapngReader::Step PcapngReader::readInterface(std::string_view block, std::string& error) {
    // 20 bytes: the frame plus the link type (2), a reserved field (2) and the snap length (4).
    if (block.size() < 20) return fail(error, "an interface description shorter than 20 bytes");
    Interface interface;
    interface.linkType = u16(block, 8);
    // Options: code, length, value padded to 4 bytes, up to the end of options or the block's end.
    for (std::size_t at = 16; block.size() - 4 - at >= 4;) {
        // `at` and block.size() - 4 are both multiples of 4, and the check below keeps `at` at or
        // before the trailing length, so the loop's subtraction never wraps.
        const uint16_t code = u16(block, at);
        const uint16_t size = u16(block, at + 2);
        if (code == kEndOfOptions) break;
        at += 4;
        if (block.size() - 4 - at < size) return fail(error, "an option runs past the block's end");
        // Only the first byte of if_tsresol is used; options not named here are passed over.
        if (code == kIfTimeResolution && size >= 1) {
            interface.unitsPerSecond = unitsPerSecond(static_cast<uint8_t>(block[at]));
            if (interface.unitsPerSecond == 0)
                return fail(error, "an interface's time resolution finer than 64-bit times hold");
        } else if (code == kIfTimeOffset && size >= 8) {
            // if_tsoffset is a 64-bit count of seconds. Its 32-bit halves come low first in a
            // little-endian section and high first in a big-endian one, and u32 swaps each half.
            const uint64_t low = u32(block, at + (bigEndian_ ? 4 : 0));
            const uint64_t high = u32(block, at + (bigEndian_ ? 0 : 4));
            interface.offsetSeconds = static_cast<int64_t>(high << 32 | low);
        }
        // Values are padded to 4 bytes: a 1-byte if_tsresol takes 4, a 6-byte name takes 8.
        at += (size + 3u) & ~std::size_t{3};
    }
    interfaces_.push_back(interface);
    return Step::More;
}

PcapngReader::Step PcapngReader::readPacket(std::string_view block, Record& record, std::string& error) {
    // 32 bytes: the frame plus the interface id, the timestamp's two halves, the captured length
    // and the original length, 4 bytes each.
    if (block.size() < 32) return fail(error, "a packet block shorter than 32 bytes");
    const uint32_t captured = u32(block, 20);
    // The frame's bytes start at 28 and must end before the trailing length.
    if (captured > block.size() - 32) return fail(error, "a packet's captured length runs past its block");
    ++packets_;
    // A refusal leaves failed_ unset, so only this packet is passed over.
    const auto refuse = [&](const std::string& why) {
        error = why;
        return Step::Refused;
    };
    const uint32_t id = u32(block, 8);
    if (id >= interfaces_.size())
        return refuse("its interface " + std::to_string(id) + " is not described in its section");
    const Interface& interface = interfaces_[id];
    if (interface.linkType != kLinkTypeUser0)
        return refuse("link type " + std::to_string(interface.linkType) + ", not velmar's records (147)");

    std::optional<uint32_t> flags;
    // Options start after the frame's bytes padded to 4: 77 captured bytes put them at 28 + 80 =
    // 108.
    const std::size_t optionsAt = 28 + ((captured + 3u) & ~std::size_t{3});
    for (std::size_t at = optionsAt; at <= block.size() - 4 && block.size() - 4 - at >= 4;) {
        const uint16_t code = u16(block, at);
        const uint16_t size = u16(block, at + 2);
        if (code == kEndOfOptions) break;
        at += 4;
        if (block.size() - 4 - at < size) return fail(error, "an option runs past the block's end");
        // Only a 4-byte epb_flags is read; a later one replaces an earlier one.
        if (code == kEpbFlags && size == 4) flags = u32(block, at);
        at += (size + 3u) & ~std::size_t{3};
    }
    // Bits 0-1 must say inbound (1) or outbound (2); a packet with no flags, 0 or 3 is refused.
    const uint32_t direction = flags ? *flags & kDirectionMask : 0;
    if (direction != kInbound && direction != kOutbound) return refuse("it has no direction (inbound or outbound)");

    const uint64_t units = (uint64_t{u32(block, 12)} << 32) | u32(block, 16);
    // 128 bits are used because units * 10^6 overflows 64 bits at fine resolutions: at 10^9 units
    // a second, 1.7 * 10^18 units times 10^6 is 1.7 * 10^24. At the default 10^6 units, the units
    // come out unchanged as microseconds; if_tsoffset seconds are added on top.
    const Wide us = static_cast<Wide>(units) * 1'000'000 / interface.unitsPerSecond +
                    static_cast<Wide>(interface.offsetSeconds) * 1'000'000;
    // The range check comes before the cast to int64_t below, so only a time inside
    // kEarliestTimeUs..kLatestTimeUs reaches it.
    if (us < kEarliestTimeUs || us > kLatestTimeUs) return refuse("its time is outside the years 0000 to 9999");

    // The packet is decoded into a fresh record and moved out only on success, so a refused packet
    // leaves the caller's `record` as it was.
    Record r;
    if (const char* why = readVelmarPacket(block.substr(28, captured), r)) return refuse(why);
    r.timeUs = static_cast<int64_t>(us);
    r.direction = direction == kInbound ? Direction::Rx : Direction::Tx;
    record = std::move(r);
    return Step::Record;
}

bool PcapngReader::finish(std::string& error) const {
    if (failed_) {
        error = "the capture could not be read on";
        return false;
    }
    if (!inSection_) {
        // at_ moves only when a block is consumed, and the first block consumed must be a section
        // header, so without a section nothing was compacted away: an empty buffer means no byte
        // was fed.
        error = buffer_.empty() ? "the capture is empty" : "not pcapng: it ends before its section header";
        return false;
    }
    // Bytes left after the last whole block mean the capture ended inside one.
    if (at_ < buffer_.size()) {
        error = "block " + std::to_string(blocks_ + 1) + " (at byte " + std::to_string(consumed_ + at_) +
                ") is cut short: the capture ends inside it";
        return false;
    }
    return true;
}

}  // namespace velmar::traffic
