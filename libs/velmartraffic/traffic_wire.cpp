/*
 * Packs traffic records into datagrams of a compact little-endian binary form and reads them back.
 * appendWireRecord writes a zero length, then the fixed part. It follows that with a byte of
 * present bits saying which optional fields hold values, then the length-prefixed texts and the
 * values, and patches the length last. readWireDatagram checks the mark and size, then walks the
 * records by their lengths. readRecord checks each record against the ranges its JSON text can
 * state, and the whole datagram is refused at the first bad one. droppedBefore and addDropped read
 * and rewrite the first record's dropped count in place, at a fixed offset.
 */
#include "traffic_wire.h"

#include <algorithm>
#include <cstring>

#include <velmar/proto/frame.h>

namespace velmar::traffic {
namespace {

// A record: its length (u32, the bytes after it), then the fixed part, then the variable part.
// Numbers are little-endian.
//   fixed:    time_us i64, dropped u64, skipped u64, pid i64, rtt_us i64, address i32,
//             command i32, status i32, attempt u16, sequence u16, direction u8,
//             verification u8, kind u8, present u8
//   variable: program, port, device, format (each u16 length, then its bytes), bytes (u16
//             length, then the bytes), values (u8 count, then i32 each)
// A reader takes only values a record's text can state (a time of the years 0000 to 9999,
// counts up to INT64_MAX), a pid of 1 or more, and zeros in the fields that are not there.
enum Present : uint8_t {
    // One bit per optional field that holds a value; an absent field is written as zeros. Among
    // the texts, only program has a bit, since an absent program and an empty one differ.
    kProgram = 1,
    kPid = 2,
    kRtt = 4,
    kAddress = 8,
    kCommand = 16,
    kStatus = 32,
    kSequence = 64,
    kKind = 128,
};

constexpr std::size_t kLengthBytes = 4;
// dropped follows the 8-byte time, so it lies 8 bytes into the record.
constexpr std::size_t kDroppedAt = 8;  // within a record, after its length
// Five 8-byte, three 4-byte, two 2-byte and four 1-byte fields: 40 + 12 + 4 + 4 = 60 bytes, the
// length before them not counted.
constexpr std::size_t kFixedBytes = 8 * 5 + 4 * 3 + 2 * 2 + 4;
// The most dropped records or skipped bytes a reader takes: the most a record's text takes.
constexpr uint64_t kMaxCount = INT64_MAX;
using velmarnrd::kMaxValues;

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "numbers are copied as they lie in memory");

template <typename T>
void put(std::string& out, T value) {
    // Appends the value's bytes as they lie in memory, which the assertion above makes
    // little-endian.
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void putText(std::string& out, std::string_view text) {
    // A longer text is cut to 65535 bytes so that its length fits the u16; the frame's bytes pass
    // through here too, so a 70000-byte frame keeps its first 65535.
    const std::size_t size = std::min<std::size_t>(text.size(), UINT16_MAX);
    put<uint16_t>(out, static_cast<uint16_t>(size));
    if (size > 0) out.append(text.data(), size);
}

// Reads fields from a record's bytes; any read past its end sets `bad`.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    template <typename T>
    T get() {
        // at_ never passes the end, so the subtraction cannot wrap. Once bad is set, every later
        // read returns zero or empty, so a caller can read on and check bad() once.
        if (bad_ || bytes_.size() - at_ < sizeof(T)) {
            bad_ = true;
            return T{};
        }
        T value;
        std::memcpy(&value, bytes_.data() + at_, sizeof value);
        at_ += sizeof(T);
        return value;
    }
    std::string_view take(std::size_t size) {
        if (bad_ || bytes_.size() - at_ < size) {
            bad_ = true;
            return {};
        }
        const std::string_view part = bytes_.substr(at_, size);
        at_ += size;
        return part;
    }
    std::string text() {
        const auto size = get<uint16_t>();
        // A text that runs past the end comes back empty and sets bad.
        return std::string(take(size));
    }
    bool bad() const { return bad_; }
    bool atEnd() const { return at_ == bytes_.size(); }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
    bool bad_ = false;
};

// Reads one record's bytes (those after its length) into r. r can be partly filled when this
// returns false, so readWireDatagram gives each call a fresh Record.
bool readRecord(std::string_view bytes, Record& r) {
    Reader in(bytes);
    r.timeUs = in.get<int64_t>();
    r.dropped = in.get<uint64_t>();
    r.skipped = in.get<uint64_t>();
    const auto pid = in.get<int64_t>();
    const auto rtt = in.get<int64_t>();
    const auto address = in.get<int32_t>();
    const auto command = in.get<int32_t>();
    const auto status = in.get<int32_t>();
    r.attempt = in.get<uint16_t>();
    const auto sequence = in.get<uint16_t>();
    const auto direction = in.get<uint8_t>();
    const auto verification = in.get<uint8_t>();
    const auto kind = in.get<uint8_t>();
    const auto present = in.get<uint8_t>();
    // The fixed part is checked before any optional is set: a time within the years 0000 to 9999,
    // counts up to INT64_MAX, a direction of 0 or 1, a verification of 0 to 2 and at most 1000
    // attempts.
    if (in.bad() || r.timeUs < kEarliestTimeUs || r.timeUs > kLatestTimeUs || r.dropped > kMaxCount ||
        r.skipped > kMaxCount || direction > 1 || verification > 2 || r.attempt > 1000)
        return false;
    // A field that is there holds a value of its range; one that is not, zeros.
    const auto field = [present](uint8_t bit, bool inRange, bool zero) { return (present & bit) ? inRange : zero; };
    // The sequence must fit 0 to 255 though stored in a u16, the status must fit an int16, and the
    // kind byte must be a letter kindOfLetter knows.
    if (!field(kPid, pid >= 1, pid == 0) || !field(kRtt, rtt >= 0, rtt == 0) ||
        !field(kAddress, true, address == 0) || !field(kCommand, true, command == 0) ||
        !field(kStatus, status >= INT16_MIN && status <= INT16_MAX, status == 0) ||
        !field(kSequence, sequence <= 255, sequence == 0) ||
        !field(kKind, velmarnrd::kindOfLetter(static_cast<char>(kind)).has_value(), kind == 0))
        return false;
    r.direction = direction == 0 ? Direction::Tx : Direction::Rx;
    // Already checked to be 0 to 2, the values the writer casts from None, Ok and Bad.
    r.verification = static_cast<Verification>(verification);
    if (present & kPid) r.pid = pid;
    if (present & kRtt) r.rttUs = rtt;
    if (present & kAddress) r.address = address;
    if (present & kCommand) r.command = command;
    if (present & kStatus) r.status = status;
    if (present & kSequence) r.sequence = sequence;
    if (present & kKind) r.kind = velmarnrd::kindOfLetter(static_cast<char>(kind));
    // With the bit set, an empty text is an empty program name; without it, the text must be
    // empty.
    std::string program = in.text();
    if (present & kProgram) r.program = std::move(program);
    else if (!program.empty()) return false;
    r.port = in.text();
    r.device = in.text();
    // An empty format means unknown; a non-empty one must be a name formatNamed knows.
    if (const std::string format = in.text(); !format.empty()) {
        r.format = velmarnrd::formatNamed(format);
        if (!r.format) return false;
    }
    const auto byteCount = in.get<uint16_t>();
    // A frame that runs past the end leaves bytes empty and sets bad, which the last check
    // refuses.
    const std::string_view frameBytes = in.take(byteCount);
    r.bytes.assign(frameBytes.begin(), frameBytes.end());
    const auto valueCount = in.get<uint8_t>();
    // The writer never sends more than kMaxValues, so a larger count marks a bad record.
    if (valueCount > kMaxValues) return false;
    const std::string_view values = in.take(4 * std::size_t{valueCount});
    // Copied only when the read succeeded, since take returns an empty view on failure.
    if (!in.bad() && valueCount > 0) {
        r.values.resize(valueCount);
        std::memcpy(r.values.data(), values.data(), values.size());
    }
    // Bytes left after the values make the record unreadable, as a short read does.
    return !in.bad() && in.atEnd();
}

}  // namespace

void appendWireRecord(std::string& out, const Record& r) {
    const std::size_t start = out.size();
    // A rough reservation; if it falls short the appends still work, only with more allocation.
    out.reserve(start + 4 + kFixedBytes + 40 + r.port.size() + r.device.size() + r.bytes.size() + 4 * r.values.size());
    put<uint32_t>(out, 0);  // the length, filled in below
    put<int64_t>(out, r.timeUs);
    put<uint64_t>(out, r.dropped);
    put<uint64_t>(out, r.skipped);
    put<int64_t>(out, r.pid.value_or(0));
    put<int64_t>(out, r.rttUs.value_or(0));
    put<int32_t>(out, r.address.value_or(0));
    put<int32_t>(out, r.command.value_or(0));
    put<int32_t>(out, r.status.value_or(0));
    put<uint16_t>(out, static_cast<uint16_t>(r.attempt));
    put<uint16_t>(out, static_cast<uint16_t>(r.sequence.value_or(0)));
    put<uint8_t>(out, r.direction == Direction::Tx ? 0 : 1);
    put<uint8_t>(out, static_cast<uint8_t>(r.verification));
    // The kind goes as its letter and as 0 when absent, the two forms the reader accepts.
    put<uint8_t>(out, static_cast<uint8_t>(r.kind ? velmarnrd::kindLetter(*r.kind) : '\0'));
    const uint8_t present = (r.program ? kProgram : 0) | (r.pid ? kPid : 0) | (r.rttUs ? kRtt : 0) |
                            (r.address ? kAddress : 0) | (r.command ? kCommand : 0) | (r.status ? kStatus : 0) |
                            (r.sequence ? kSequence : 0) | (r.kind ? kKind : 0);
    put<uint8_t>(out, present);
    putText(out, r.program.value_or(""));
    putText(out, r.port);
    putText(out, r.device);
    putText(out, formatField(r.format));
    putText(out, std::string_view(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size()));
    // Values past kMaxValues are left out, matching the reader's limit.
    const std::size_t values = std::min(r.values.size(), kMaxValues);
    put<uint8_t>(out, static_cast<uint8_t>(values));
    if (values > 0) out.append(reinterpret_cast<const char*>(r.values.data()), 4 * values);
    std::string length;
    // The length counts the bytes after it: a record with empty texts, no bytes and no values has
    // 60 + 4 × 2 + 2 + 1 = 71.
    put<uint32_t>(length, static_cast<uint32_t>(out.size() - start - kLengthBytes));
    out.replace(start, kLengthBytes, length);
}

std::size_t wireRecordCount(std::string_view datagram) {
    // The mark is skipped unchecked; a datagram shorter than the mark counts 0 records.
    Reader in(datagram.substr(std::min(datagram.size(), kWireMark.size())));
    std::size_t count = 0;
    while (!in.atEnd()) {
        // A length that runs past the end sets bad, and that record is not counted.
        in.take(in.get<uint32_t>());
        if (in.bad()) break;
        ++count;
    }
    return count;
}

uint64_t droppedBefore(std::string_view datagram) {
    // The first record's dropped count lies after the 4-byte mark, the 4-byte length and the
    // 8-byte time: at byte 16.
    const std::size_t at = kWireMark.size() + kLengthBytes + kDroppedAt;
    // A datagram without the mark, or too short to hold a first record's count, gives 0.
    if (datagram.size() < at + 8 || datagram.substr(0, kWireMark.size()) != kWireMark) return 0;
    Reader in(datagram.substr(at, 8));
    return in.get<uint64_t>();
}

bool addDropped(std::string& datagram, uint64_t more) {
    const std::size_t at = kWireMark.size() + kLengthBytes + kDroppedAt;
    if (datagram.size() < at + 8 || std::string_view(datagram).substr(0, kWireMark.size()) != kWireMark) return false;
    std::string bytes;
    put<uint64_t>(bytes, droppedBefore(datagram) + more);
    // The eight bytes are overwritten in place, so the record's length stays as it is.
    datagram.replace(at, 8, bytes);
    return true;
}

bool readWireDatagram(std::string_view datagram, std::vector<Record>& out, std::string& error) {
    if (datagram.substr(0, kWireMark.size()) != kWireMark) {
        error = "not a datagram of traffic records";
        return false;
    }
    // The mark is checked first, so a foreign datagram gets that reason whatever its size.
    if (datagram.size() > kMaxDatagramBytes) {
        error = "a datagram of traffic records longer than " + std::to_string(kMaxDatagramBytes) + " bytes";
        return false;
    }
    Reader in(datagram.substr(kWireMark.size()));
    std::vector<Record> records;
    // Records must end exactly at the datagram's end; a length that runs past it sets bad, and the
    // loop refuses it below.
    while (!in.atEnd()) {
        const auto length = in.get<uint32_t>();
        const std::string_view bytes = in.take(length);
        Record r;
        // A length shorter than the fixed part is refused before any field is read.
        if (in.bad() || length < kFixedBytes || !readRecord(bytes, r)) {
            error = "record " + std::to_string(records.size() + 1) + " of the datagram cannot be read";
            return false;
        }
        records.push_back(std::move(r));
    }
    // Records reach out only once all of them were read, so a failure leaves out as it was.
    for (Record& r : records) out.push_back(std::move(r));
    return true;
}

}  // namespace velmar::traffic
