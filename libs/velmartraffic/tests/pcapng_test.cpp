// Records as pcapng: written and read back the same, the blocks laid out as agreed with the
// dissector, and hostile captures refused with the packet or block that is wrong.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "capture_writer.h"
#include "pcapng_reader.h"
#include "pcapng_writer.h"
#include "traffic_record.h"

namespace velmar::traffic {
namespace {

using velmarnrd::Format;
using velmarnrd::Kind;

// Checks that Records survive a round trip through PcapngWriter and PcapngReader, that the written
// blocks sit at fixed offsets, and that bad input is refused. everyShape builds records that cover
// formats, verifications, kinds, absent fields and the ends of numeric ranges. written()
// serializes them. readAll feeds the bytes to a reader in pieces, collecting records and refused
// packet numbers until the reader fails or the input ends. Blocks hand-builds captures in either
// byte order, including ones the writer never makes. Records are compared through recordLine, so
// one string comparison covers every field.
constexpr int64_t kTime = 1'797'174'001'123'456;  // 2026-12-13T15:00:01.123456Z

// A binary Tavix command with every optional field set, the base of most cases. Its seven frame
// bytes stay the same whatever format or verification is asked for, because only the record's
// fields are under test.
Record command(Format format, Verification verification) {
    Record r;
    r.timeUs = kTime;
    r.program = "tavixuser";
    r.pid = 4242;
    r.port = "COM1";
    r.device = "/dev/ttyUSB0";
    r.format = format;
    r.direction = Direction::Tx;
    r.attempt = 1;
    r.bytes = {0x01, 'T', 'C', 0x07, 0x00, 0xFF, 0x0D};
    r.verification = verification;
    r.kind = Kind::TavixCommand;
    r.sequence = 7;
    r.address = 5;
    r.command = 2;
    r.values = {0, 1, -1};
    return r;
}

// Names as long as a velmar header holds: 65535 bytes with its numbers and three values.
Record longestNames() {
    // The names add up to the most a velmar header holds with three values. The fixed fields take
    // 60 bytes and the three values 12. Each name has a 2-byte length, 6 bytes in all. The names
    // themselves are 30000 + 20000 + 15457 device bytes (22 + 3 escaped + 1 + 15431). That gives
    // 72 + 6 + 65457 = 65535.
    Record r = command(Format::Binary, Verification::Ok);
    r.program = std::string(30000, 'p');
    r.port = std::string(20000, 'c');
    r.device = "/dev/serial/by-id/usb-\xE2\x82\xAC-" + std::string(15431, 'd');
    return r;
}

// Every format (and none), each verification, each kind, optional fields there and not,
// time-outs with no bytes, long names, 34 values, numbers at the ends of their ranges.
std::vector<Record> everyShape() {
    std::vector<Record> records;
    // Four formats, counting none, by three verifications make twelve records. Each is built as
    // binary, and then its format is overwritten, so an absent format is covered too.
    for (const std::optional<Format> format : {std::optional<Format>(), std::optional(Format::Binary),
                                               std::optional(Format::Ascii), std::optional(Format::Tavix)})
        for (const Verification verification : {Verification::None, Verification::Ok, Verification::Bad}) {
            Record r = command(Format::Binary, verification);
            r.format = format;
            records.push_back(r);
        }
    // Answer kinds go out Rx with a status and a round trip instead of a command, as a decoder
    // would give them.
    for (const Kind kind : velmarnrd::kKinds) {
        Record r = command(Format::Ascii, Verification::Ok);
        r.kind = kind;
        r.direction = velmarnrd::isAnswer(kind) ? Direction::Rx : Direction::Tx;
        if (velmarnrd::isAnswer(kind)) {
            r.command.reset();
            r.status = -3;
            r.rttUs = 2149;
        }
        records.push_back(r);
    }
    // A default Record with only a few fields set, so almost every presence flag in the header is
    // clear, and the bytes are empty.
    Record timeOut;  // an answer that never came: no bytes, almost everything unknown
    timeOut.timeUs = 0;
    timeOut.port = "TQ3 340";
    timeOut.direction = Direction::Rx;
    timeOut.attempt = 2;
    timeOut.status = -27;
    timeOut.rttUs = 1'000'123;
    timeOut.skipped = 3;
    records.push_back(timeOut);
    // Only the time is set, so nothing optional is written, not even an interface name.
    Record bare;  // nothing optional, not even a port
    bare.timeUs = 1;
    records.push_back(bare);
    Record sniffed = command(Format::Tavix, Verification::Bad);  // no program, an empty program name
    sniffed.program.reset();
    sniffed.pid.reset();
    sniffed.device = "";
    records.push_back(sniffed);
    Record emptyName = command(Format::Tavix, Verification::Ok);
    emptyName.program = "";
    records.push_back(emptyName);
    records.push_back(longestNames());
    // There are 34 values, the most the header takes, alternating near INT32_MIN and INT32_MAX.
    // The 449 frame bytes are not a multiple of 4, so the packet block must pad them.
    Record full = command(Format::Binary, Verification::Ok);  // 34 values, and a byte count not of 4
    full.values.clear();
    for (int i = 0; i < 34; ++i) full.values.push_back(i % 2 == 0 ? INT32_MIN + i : INT32_MAX - i);
    full.bytes.assign(449, 0xA5);
    records.push_back(full);
    // Every number sits at the top of its range (time at kLatestTimeUs, sequence 255, attempt
    // 1000), or at the bottom where the top is positive.
    Record extremes = command(Format::Binary, Verification::Ok);
    extremes.timeUs = kLatestTimeUs;
    extremes.pid = INT64_MAX;
    extremes.attempt = 1000;
    extremes.sequence = 255;
    extremes.address = INT32_MIN;
    extremes.command = INT32_MAX;
    extremes.skipped = INT64_MAX;
    extremes.status = INT16_MIN;
    extremes.rttUs = INT64_MAX;
    extremes.dropped = INT64_MAX;
    records.push_back(extremes);
    // This is extremes again with zeros where a field can be zero. Since the header writes 0 for
    // an absent field, only the presence flags tell rttUs 0 or sequence 0 from none.
    Record lows = extremes;
    lows.pid = 1;
    lows.sequence = 0;
    lows.address = 0;
    lows.status = INT16_MAX;
    lows.rttUs = 0;
    lows.attempt = 0;
    records.push_back(lows);
    return records;
}

// start() writes the section header before any record. written({}) is therefore a section alone,
// which the last test relies on.
std::string written(const std::vector<Record>& records) {
    PcapngWriter writer;
    std::string out;
    writer.start(out);
    std::string error;
    for (const Record& r : records) EXPECT_TRUE(writer.append(out, r, error)) << error;
    return out;
}

// One read's outcome. A refused packet is only listed, and reading goes on past it. failed marks
// reading that stopped.
struct ReadResult {
    std::vector<Record> records;
    std::vector<uint64_t> refused;  // the packets refused
    std::string error;              // the last refusal's or failure's reason
    bool failed = false;            // the blocks could not be read on, or the capture ended inside one
};

// Reads `bytes` fed in pieces of `piece` bytes, going on past refused packets.
ReadResult readAll(std::string_view bytes, std::size_t piece = SIZE_MAX) {
    // The reader is drained before it is fed. next() gives records or refusals until it asks for
    // More, and only then does the next piece go in. Once the bytes run out, finish() decides
    // whether the capture ended where a block ends. A piece of SIZE_MAX feeds everything at once.
    PcapngReader reader;
    ReadResult result;
    for (;;) {
        Record record;
        switch (reader.next(record, result.error)) {
        case PcapngReader::Step::Record: result.records.push_back(record); continue;
        case PcapngReader::Step::Refused: result.refused.push_back(reader.packet()); continue;
        case PcapngReader::Step::Failed: result.failed = true; return result;
        case PcapngReader::Step::More: break;
        }
        if (bytes.empty()) {
            result.failed = !reader.finish(result.error);
            return result;
        }
        const std::size_t n = std::min(piece, bytes.size());
        reader.feed(bytes.substr(0, n));
        bytes.remove_prefix(n);
    }
}

// The size is asserted first so the loop never indexes past the shorter vector. Each record is
// compared as its recordLine, so a mismatch shows the whole line and its index.
void expectSameRecords(const std::vector<Record>& read, const std::vector<Record>& expected) {
    ASSERT_EQ(read.size(), expected.size());
    for (std::size_t i = 0; i < read.size(); ++i) EXPECT_EQ(recordLine(read[i]), recordLine(expected[i])) << i;
}

// Pieces of 1 and 7 bytes split lengths and header fields mid-way, so the reader must keep partial
// bytes between feeds. 4096 splits only the long records.
TEST(PcapngTest, RecordsReadBackTheSame) {
    const std::vector<Record> records = everyShape();
    const std::string file = written(records);
    // Whole, and in pieces that cut blocks and their fields anywhere.
    for (const std::size_t piece : {SIZE_MAX, std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
        SCOPED_TRACE(piece);
        const ReadResult read = readAll(file, piece);
        EXPECT_FALSE(read.failed) << read.error;
        EXPECT_TRUE(read.refused.empty()) << read.error;
        expectSameRecords(read.records, records);
    }
}

// Each char is cast to uint8_t before shifting, or a byte of 0x80 or more would sign-extend into
// the high bits.
uint16_t le16(std::string_view b, std::size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
// Wider reads join two little-endian halves, the low half first.
uint32_t le32(std::string_view b, std::size_t at) { return le16(b, at) | uint32_t{le16(b, at + 2)} << 16; }
uint64_t le64(std::string_view b, std::size_t at) { return le32(b, at) | uint64_t{le32(b, at + 4)} << 32; }

// The blocks one at a time: their type and body (without the two lengths).
std::vector<std::pair<uint32_t, std::string>> blocksOf(std::string_view file) {
    // A block's total length sits at offset 4, and the same length is repeated in its last four
    // bytes. The body is the length less 12, after the type and leading length and before the
    // trailer. Any leftover under 12 bytes fails the final check.
    std::vector<std::pair<uint32_t, std::string>> blocks;
    while (file.size() >= 12) {
        const uint32_t length = le32(file, 4);
        blocks.emplace_back(le32(file, 0), std::string(file.substr(8, length - 12)));
        EXPECT_EQ(le32(file, length - 4), length);
        EXPECT_EQ(length % 4, 0u);
        file.remove_prefix(length);
    }
    EXPECT_TRUE(file.empty());
    return blocks;
}

// The layout a dissector reads: checked field by field against the agreed offsets.
TEST(PcapngTest, BlocksAndHeaderAreLaidOutAsAgreed) {
    Record tx = command(Format::Ascii, Verification::Ok);
    tx.values = {-2, 0x01020304};
    tx.skipped = 9;
    tx.dropped = 12;
    Record rx = tx;
    rx.direction = Direction::Rx;
    rx.program.reset();
    rx.pid.reset();
    rx.command.reset();
    rx.status = -28;
    rx.rttUs = 777;
    rx.kind = Kind::TavixAnswer;
    Record other = tx;
    other.port = "COM2";
    other.device = "";
    // tx, rx and then tx again are on COM1, and other is on COM2. The second tx on COM1 reuses
    // interface 0 instead of adding an interface block.
    const auto blocks = blocksOf(written({tx, rx, other, tx}));
    // Section, interface of COM1, two packets, interface of COM2, two packets.
    ASSERT_EQ(blocks.size(), 7u);
    const std::vector<uint32_t> types{0x0A0D0D0A, 1, 6, 6, 1, 6, 6};
    for (std::size_t i = 0; i < types.size(); ++i) EXPECT_EQ(blocks[i].first, types[i]) << i;

    const std::string& shb = blocks[0].second;
    // The byte-order magic and version 1.0 come first. A section length of all ones means unknown,
    // so the writer never comes back to fill it in.
    EXPECT_EQ(le32(shb, 0), 0x1A2B3C4Du);
    EXPECT_EQ(le16(shb, 4), 1);
    EXPECT_EQ(le16(shb, 6), 0);
    EXPECT_EQ(le64(shb, 8), UINT64_MAX);  // section length -1
    // Option 4 carries the 6 bytes of the application name, padded by 2 zeros to 8. The 4 zero
    // bytes that follow end the options: 16 bytes in all.
    EXPECT_EQ(shb.substr(16), std::string("\x04\x00\x06\x00velmar\x00\x00\x00\x00\x00\x00", 16));

    // Link type 147, a reserved 16 bits, and snap length 0 for no limit. The options are the port
    // name (code 2), the device as description (code 3), and time resolution (code 9) of 6, that
    // is microseconds, then their end.
    const std::string& com1 = blocks[1].second;
    EXPECT_EQ(le16(com1, 0), 147);
    EXPECT_EQ(le32(com1, 4), 0u);  // snap length
    EXPECT_EQ(com1.substr(8), std::string("\x02\x00\x04\x00"
                                          "COM1"
                                          "\x03\x00\x0C\x00/dev/ttyUSB0"
                                          "\x09\x00\x01\x00\x06\x00\x00\x00"
                                          "\x00\x00\x00\x00",
                                          36));
    // No description when the device is unknown.
    EXPECT_EQ(blocks[4].second.substr(8), std::string("\x02\x00\x04\x00"
                                                      "COM2"
                                                      "\x09\x00\x01\x00\x06\x00\x00\x00"
                                                      "\x00\x00\x00\x00",
                                                      20));

    // The enhanced packet body holds the interface id, the timestamp as high and low 32-bit words,
    // and equal captured and original lengths. The packet data starts at offset 20.
    const std::string& epb = blocks[2].second;
    EXPECT_EQ(le32(epb, 0), 0u);  // interface 0
    EXPECT_EQ((uint64_t{le32(epb, 4)} << 32) | le32(epb, 8), static_cast<uint64_t>(kTime));
    const uint32_t length = le32(epb, 12);
    EXPECT_EQ(le32(epb, 16), length);
    const std::string packet = epb.substr(20, length);
    // The header's own length at bytes 4 and 5 says where the frame bytes begin. With two values
    // and 31 bytes of names it comes to 68 + 31 = 99.
    const std::size_t h = le16(packet, 4);
    EXPECT_EQ(packet.substr(0, 4), "VLMR");
    EXPECT_EQ(packet[6], 1);                     // version
    // Each bit says that a field is present: pid 0x01, status 0x02, rtt 0x04, sequence 0x08,
    // address 0x10, command 0x20, program 0x40. A Tx command sets all but status and rtt.
    EXPECT_EQ(packet[7], 0x01 | 0x08 | 0x10 | 0x20 | 0x40);  // pid, sequence, address, command, program
    EXPECT_EQ(packet[8], 10);                    // ascii
    EXPECT_EQ(packet[9], 1);                     // ok
    EXPECT_EQ(packet[10], 'T');
    EXPECT_EQ(packet[11], 2);                    // values
    EXPECT_EQ(le16(packet, 12), 1);              // attempt
    EXPECT_EQ(le16(packet, 14), 0);              // status: not there
    EXPECT_EQ(le16(packet, 16), 7);              // sequence
    EXPECT_EQ(le16(packet, 18), 0);              // reserved
    EXPECT_EQ(le32(packet, 20), 5u);             // address
    EXPECT_EQ(le32(packet, 24), 2u);             // command
    EXPECT_EQ(le64(packet, 28), 4242u);          // pid
    EXPECT_EQ(le64(packet, 36), 0u);             // rtt_us: not there
    EXPECT_EQ(le64(packet, 44), 9u);             // skipped
    EXPECT_EQ(le64(packet, 52), 12u);            // dropped
    EXPECT_EQ(le32(packet, 60), static_cast<uint32_t>(-2));
    EXPECT_EQ(le32(packet, 64), 0x01020304u);
    // Each name is a 2-byte length followed by its bytes, in the order program, port, device: 11 +
    // 6 + 14 = 31 bytes.
    EXPECT_EQ(packet.substr(68, h - 68), std::string("\x09\x00tavixuser\x04\x00"
                                                     "COM1\x0C\x00/dev/ttyUSB0",
                                                     31));
    EXPECT_EQ(packet.substr(h), std::string(tx.bytes.begin(), tx.bytes.end()));
    // Padded to 4 bytes, then epb_flags 2 (outbound) and the end of options.
    const std::size_t options = 20 + (length + 3) / 4 * 4;
    EXPECT_EQ(epb.substr(20 + length, options - 20 - length), std::string(options - 20 - length, '\0'));
    EXPECT_EQ(epb.substr(options), std::string("\x02\x00\x04\x00\x02\x00\x00\x00\x00\x00\x00\x00", 12));

    const std::string& answer = blocks[3].second;
    const std::string answerPacket = answer.substr(20, le32(answer, 12));
    // The answer drops pid, command and program, so those bits are clear and status and rtt
    // appear.
    EXPECT_EQ(answerPacket[7], 0x02 | 0x04 | 0x08 | 0x10);  // status, rtt_us, sequence, address
    EXPECT_EQ(static_cast<int16_t>(le16(answerPacket, 14)), -28);
    EXPECT_EQ(le64(answerPacket, 36), 777u);
    EXPECT_EQ(le64(answerPacket, 28), 0u);                   // pid: not there
    EXPECT_EQ(answerPacket.substr(68, 2), std::string("\x00\x00", 2));  // no program
    // Past the padded packet, the epb_flags value starts 4 bytes in, after its code and length. It
    // holds 1 for inbound.
    EXPECT_EQ(le32(answer, 20 + (answerPacket.size() + 3) / 4 * 4 + 4), 1u);  // inbound
    // Block 5 is the COM2 packet on the second interface, and block 6 is tx back on COM1's
    // interface 0.
    EXPECT_EQ(le32(blocks[5].second, 0), 1u);  // COM2's interface
    EXPECT_EQ(le32(blocks[6].second, 0), 0u);  // COM1's again
}

// Each writer first takes a good record, so the bad one is record 2 in the message. Checking the
// output size proves that a refused record writes nothing, not even part of a block.
TEST(PcapngTest, RecordsPcapngCannotHoldAreRefusedByNumber) {
    Record early = command(Format::Binary, Verification::Ok);
    early.timeUs = -1;
    Record longProgram = command(Format::Binary, Verification::Ok);
    // A program of 65536 bytes alone is already past the 65535 a header holds. longNames gets one
    // more device byte, which pushes the longestNames total from 65535 to 65536.
    longProgram.program = std::string(65536, 'p');
    Record longNames = longestNames();
    longNames.device += 'd';
    Record manyValues = command(Format::Binary, Verification::Ok);
    manyValues.values.assign(35, 1);
    const struct {
        Record record;
        const char* reason;
    } cases[] = {
        {early, "record 2 (1969-12-31T23:59:59.999999Z) is before 1970"},
        {longProgram, "record 2 (2026-12-13T15:00:01.123456Z) has names longer together than a velmar header holds"},
        {longNames, "has names longer together"},
        {manyValues, "has more than 34 values"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        PcapngWriter writer;
        std::string out;
        std::string error;
        ASSERT_TRUE(writer.append(out, command(Format::Binary, Verification::Ok), error));
        const std::size_t before = out.size();
        EXPECT_FALSE(writer.append(out, c.record, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(out.size(), before);
    }
}

// Blocks built by hand, in either byte order, for captures velmar never writes.
class Blocks {
public:
    // big_ swaps the two bytes of every u16. u32 orders its two halves the same way, so every
    // field follows one byte order.
    explicit Blocks(bool bigEndian = false) : big_(bigEndian) {}

    Blocks& section(uint16_t major = 1) {
        // The magic is written in the chosen order, which is how a reader tells a section's byte
        // order. The section length is all ones for unknown.
        std::string body = u32(0x1A2B3C4D) + u16(major) + u16(0) + u32(0xFFFFFFFF) + u32(0xFFFFFFFF);
        return block(0x0A0D0D0A, body);
    }
    // Link type, reserved 16 bits, and snap length 0, followed by any options already encoded by
    // option().
    Blocks& interface(uint16_t linkType, std::string options = {}) {
        return block(1, u16(linkType) + u16(0) + u32(0) + options);
    }
    // An enhanced packet block; flags none for a packet without the option.
    Blocks& packet(uint32_t interface, uint64_t time, std::string_view data, std::optional<uint32_t> flags) {
        // A 64-bit time is split into high and low words. The captured and original lengths are
        // equal. The data is padded to 4, and epb_flags is added only when flags is given.
        std::string body = u32(interface) + u32(static_cast<uint32_t>(time >> 32)) + u32(static_cast<uint32_t>(time)) +
                           u32(static_cast<uint32_t>(data.size())) + u32(static_cast<uint32_t>(data.size()));
        body += data;
        body.resize((body.size() + 3) / 4 * 4, '\0');
        if (flags) body += option(2, u32(*flags));
        return block(6, body);
    }
    // The total length counts the body plus 12 bytes of type and two lengths, and it appears
    // before and after the body. The body is not padded here, so callers pass bodies that are
    // multiples of 4 unless the length itself is the fault.
    Blocks& block(uint32_t type, const std::string& body) {
        bytes += u32(type) + u32(static_cast<uint32_t>(body.size() + 12)) + body +
                 u32(static_cast<uint32_t>(body.size() + 12));
        return *this;
    }
    // The length field holds the value's unpadded size, while the value is zero-padded to 4 bytes.
    std::string option(uint16_t code, const std::string& value) const {
        std::string o = u16(code) + u16(static_cast<uint16_t>(value.size())) + value;
        o.resize((o.size() + 3) / 4 * 4, '\0');
        return o;
    }
    std::string u16(uint16_t v) const {
        std::string s{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
        if (big_) std::swap(s[0], s[1]);
        return s;
    }
    std::string u32(uint32_t v) const {
        const auto high = static_cast<uint16_t>(v >> 16);
        const auto low = static_cast<uint16_t>(v & 0xFFFF);
        return big_ ? u16(high) + u16(low) : u16(low) + u16(high);
    }

    std::string bytes;

private:
    bool big_;
};

// The velmar header and frame of a record as the writer puts them in its packet block.
std::string packetData(const Record& r) {
    const auto blocks = blocksOf(written({r}));
    const std::string& epb = blocks.back().second;
    return epb.substr(20, le32(epb, 12));
}

// A big-endian section and a little-endian one are joined and read in 5-byte pieces. The big one
// has a block type no reader knows, to be skipped. Packet flags 2 mean outbound, giving tx, and 1
// means inbound, giving rx.
TEST(PcapngTest, CapturesOfOtherWritersAreReadAsPcapngHasThem) {
    const Record tx = command(Format::Binary, Verification::Ok);
    Record rx = command(Format::Binary, Verification::Bad);
    rx.direction = Direction::Rx;
    const uint64_t us = static_cast<uint64_t>(kTime);
    // A big-endian section, with an unknown block, then a little-endian one whose interface counts
    // nanoseconds from an offset of 10 seconds, and a block of a type no reader knows.
    Blocks big(true);
    big.section().interface(147).block(0x0BAD, std::string(8, 'x')).packet(0, us, packetData(tx), 2);
    // The little section's interface 0 has link type 1 and is never used. Interface numbers
    // restart with each section, so the packet names interface 1. That interface counts
    // nanoseconds (resolution option 9 holding 9) from an offset of 10 seconds (option 14). Its
    // stamp is (us − 10 s) × 1000 + 999 ns. It must read back as us, so the 999 ns are dropped,
    // not rounded up.
    Blocks little;
    little.section()
        .interface(1)
        .interface(147, little.option(9, "\x09") + little.option(14, std::string("\x0A\0\0\0\0\0\0\0", 8)))
        .block(0x80000001, "abcd")
        .packet(1, (us - 10'000'000) * 1000 + 999, packetData(rx), 1);
    const ReadResult read = readAll(big.bytes + little.bytes, 5);
    EXPECT_FALSE(read.failed) << read.error;
    EXPECT_TRUE(read.refused.empty()) << read.error;
    expectSameRecords(read.records, {tx, rx});
}

// Reading stops only on a fault in the blocks themselves. A fault confined to one packet refuses
// that packet by number and reads on. Every case is read in 3-byte pieces so faults are met
// mid-feed.
TEST(PcapngTest, HostileCapturesAreRefusedSayingWhere) {
    const Record r = command(Format::Binary, Verification::Ok);
    const std::string data = packetData(r);
    const std::string good = written({r, r});
    const auto velmar = [](const std::string& packet) {
        return Blocks().section().interface(147).packet(0, 1, packet, 2).bytes;
    };
    const auto patched = [&](std::size_t at, std::string_view with) {
        std::string d = data;
        d.replace(at, with.size(), with);
        return velmar(d);
    };
    // The first block's length is where the second block begins. withLength overwrites that
    // interface block's total length.
    const std::size_t second = le32(good, 4);  // where the interface block starts
    const auto withLength = [&](uint32_t length) {
        std::string bytes = good;
        const std::string value = Blocks().u32(length);
        bytes.replace(second + 4, 4, value);
        return bytes;
    };
    // One byte of the last block's trailing length is changed, so the two copies disagree. The
    // first packet has been read by then.
    std::string otherTrailer = good;
    otherTrailer[good.size() - 4] = 0x7C;
    const struct {
        const char* name;
        std::string bytes;
        std::size_t records;            // read before the fault
        std::vector<uint64_t> refused;  // packets refused, reading on
        bool failed;
        const char* reason;
    } cases[] = {
        {"empty", "", 0, {}, true, "empty"},
        {"JSON lines", "{\"time\":1}\n", 0, {}, true, "not pcapng"},
        {"no section first", Blocks().interface(147).bytes, 0, {}, true, "not pcapng"},
        {"a section of another version", Blocks().section(2).bytes, 0, {}, true, "version 2"},
        {"a section without its magic", Blocks().block(0x0A0D0D0A, std::string(16, 'x')).bytes, 0, {}, true,
         "byte-order magic"},
        {"cut short in a packet", good.substr(0, good.size() - 5), 1, {}, true, "cut short"},
        {"a huge length", withLength(0xFFFFFFF0), 0, {}, true, "more than any block"},
        {"a length of no block", withLength(8), 0, {}, true, "no block's length"},
        {"a length not of 4", withLength(34), 0, {}, true, "no block's length"},
        {"a length past the end", withLength(4096), 0, {}, true, "cut short"},
        {"two lengths that differ", otherTrailer, 1, {}, true, "two lengths differ"},
        {"another link type", Blocks().section().interface(1).packet(0, 1, data, 2).bytes, 0, {1}, false,
         "link type 1,"},
        {"no direction", Blocks().section().interface(147).packet(0, 1, data, std::nullopt).bytes, 0, {1}, false,
         "no direction"},
        {"both directions", Blocks().section().interface(147).packet(0, 1, data, 3).bytes, 0, {1}, false,
         "no direction"},
        {"an interface not described", Blocks().section().interface(147).packet(1, 1, data, 1).bytes, 0, {1}, false,
         "interface 1 is not described"},
        {"interfaces are the section's",
         Blocks().section().interface(147).section().packet(0, 1, data, 1).packet(0, 1, data, 1).bytes, 0, {1, 2},
         false, "interface 0 is not described"},
        {"a simple packet", Blocks().section().interface(147).block(3, Blocks().u32(4) + "abcd").bytes, 0, {1}, false,
         "no direction"},
        {"refused, then read on",
         Blocks().section().interface(1).interface(147).packet(0, 1, data, 1).packet(1, 1, data, 1).bytes, 1, {1},
         false, "link type 1,"},
        {"a captured length past the block",
         Blocks().section().interface(147).block(6, Blocks().u32(0) + Blocks().u32(0) + Blocks().u32(0) +
                                                        Blocks().u32(400) + Blocks().u32(400) + "abcd")
             .bytes,
         0, {}, true, "captured length runs past"},
        {"an option past the block",
         Blocks().section().interface(147, Blocks().u16(2) + Blocks().u16(200) + "COM1").bytes, 0, {}, true,
         "option runs past"},
        {"a time resolution no 64 bits hold", Blocks().section().interface(147, Blocks().option(9, "\x7F")).bytes, 0,
         {}, true, "time resolution"},
        {"no velmar header", velmar("VLMX" + data.substr(4)), 0, {1}, false, "VLMR"},
        {"a header cut short", velmar(data.substr(0, 40)), 0, {1}, false, "cut short"},
        {"a header longer than the packet", patched(4, "\xFF\x00"), 0, {1}, false, "runs past the packet"},
        {"a header shorter than its fields", patched(4, "\x10\x00"), 0, {1}, false, "shorter than its fields"},
        {"version 0", patched(6, std::string_view("\0", 1)), 0, {1}, false, "version 0"},
        {"an unknown format", patched(8, "\x07"), 0, {1}, false, "format"},
        {"an unknown verification", patched(9, "\x03"), 0, {1}, false, "verification"},
        {"an unknown kind", patched(10, "X"), 0, {1}, false, "kind"},
        {"35 values", patched(11, "\x23"), 0, {1}, false, "more than 34 values"},
        {"values past the header", patched(11, "\x22"), 0, {1}, false, "values run past"},
        {"a name past the header", patched(60 + 12, "\xFF\x7F"), 0, {1}, false, "names run past"},
        {"attempt 1001", patched(12, "\xE9\x03"), 0, {1}, false, "attempt"},
        {"sequence 256", patched(16, std::string_view("\x00\x01", 2)), 0, {1}, false, "sequence"},
        {"pid 0", patched(28, std::string(8, '\0')), 0, {1}, false, "pid"},
        {"skipped past 2^63 - 1", patched(44, std::string(8, '\xFF')), 0, {1}, false, "skipped"},
    };
    // Each case checks the record count, the refused packet numbers and whether reading failed.
    // The error text must contain the expected reason, whether it came from a refusal or a
    // failure.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadResult read = readAll(c.bytes, 3);
        EXPECT_EQ(read.records.size(), c.records);
        EXPECT_EQ(read.refused, c.refused);
        EXPECT_EQ(read.failed, c.failed);
        EXPECT_NE(read.error.find(c.reason), std::string::npos) << read.error;
    }
}

// Every prefix of a two-record capture is read, from empty to whole. The record count never falls
// as the cut moves later. Each record returned must be the written one at its place, and no prefix
// may refuse a packet.
TEST(PcapngTest, ACaptureCutAnywhereGivesTheWholeRecordsBeforeTheCut) {
    const std::vector<Record> records{command(Format::Binary, Verification::Ok),
                                      command(Format::Tavix, Verification::Bad)};
    const std::string file = written(records);
    std::size_t wholeBefore = 0;
    for (std::size_t cut = 0; cut <= file.size(); ++cut) {
        const ReadResult read = readAll(std::string_view(file).substr(0, cut), 11);
        ASSERT_TRUE(read.refused.empty()) << cut;
        EXPECT_GE(read.records.size(), wholeBefore) << cut;
        wholeBefore = read.records.size();
        // Whole only where a block ends; never a record that was not written.
        if (cut == file.size()) EXPECT_FALSE(read.failed) << read.error;
        expectSameRecords(read.records, std::vector<Record>(records.begin(), records.begin() + static_cast<long>(read.records.size())));
    }
    EXPECT_EQ(wholeBefore, records.size());
}

// A path ending in .pcapng, in any letter case, gives pcapng, and other names give JSON lines,
// .pcapng.gz included. "-" and a FIFO path give pcapng when the choice is set.
TEST(PcapngTest, TheFormFollowsTheNameOrTheChoice) {
    const struct {
        const char* path;
        bool pcapng;
        CaptureForm form;
    } cases[] = {
        {"x.pcapng", false, CaptureForm::Pcapng},   {"X.PCAPNG", false, CaptureForm::Pcapng},
        {"a/b.PcapNg", false, CaptureForm::Pcapng}, {"x.jsonl", false, CaptureForm::JsonLines},
        {"x.pcap", false, CaptureForm::JsonLines},  {"pcapng", false, CaptureForm::JsonLines},
        {"x.pcapng.gz", false, CaptureForm::JsonLines}, {"-", true, CaptureForm::Pcapng},
        {"/tmp/fifo", true, CaptureForm::Pcapng},
    };
    for (const auto& c : cases) EXPECT_EQ(captureFormFor(c.path, c.pcapng), c.form) << c.path;
    // The section block that written({}) produces counts as pcapng. The first three bytes of a
    // section's type are not enough, and JSON text is not pcapng.
    EXPECT_TRUE(startsAsPcapng(written({})));
    EXPECT_FALSE(startsAsPcapng("\x0A\x0D\x0D"));
    EXPECT_FALSE(startsAsPcapng("{\"time\""));
}

}  // namespace
}  // namespace velmar::traffic
