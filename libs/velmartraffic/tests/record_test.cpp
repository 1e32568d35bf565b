// Records as JSON lines: written, read back the same, and lines that are no record refused
// with the reason.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <vector>

#include "record_reader.h"
#include "time_out_record.h"
#include "traffic_record.h"
#include "traffic_wire.h"

namespace velmar::traffic {
namespace {

// A transmitted command with every field filled, its address, command and values at the signed
// 32-bit ends, so each record shape below is derived from it by changing only a few fields.
Record commandRecord() {
    Record r;
    r.timeUs = 1'797'174'001'123'456;  // 2026-12-13T15:00:01.123456Z
    r.program = "tavixuser";
    r.pid = 4242;
    r.port = "COM1";
    r.device = "/dev/pts/3";
    r.format = velmarnrd::Format::Binary;
    r.direction = Direction::Tx;
    r.attempt = 1;
    r.bytes = {0x01, 'T', 'C', 0x07, 0x00, 0xFF};
    r.verification = Verification::Ok;
    r.kind = velmarnrd::Kind::TavixCommand;
    r.sequence = 7;
    r.address = -1;
    r.command = INT32_MIN;
    r.values = {0, 1, -1, INT32_MAX, INT32_MIN};
    return r;
}

// Compares field by field, so a Record field not listed here goes unchecked by every test that
// reads records back.
void expectSame(const Record& a, const Record& b) {
    EXPECT_EQ(a.timeUs, b.timeUs);
    EXPECT_EQ(a.program, b.program);
    EXPECT_EQ(a.pid, b.pid);
    EXPECT_EQ(a.port, b.port);
    EXPECT_EQ(a.device, b.device);
    EXPECT_EQ(a.format, b.format);
    EXPECT_EQ(a.direction, b.direction);
    EXPECT_EQ(a.attempt, b.attempt);
    EXPECT_EQ(a.bytes, b.bytes);
    EXPECT_EQ(a.skipped, b.skipped);
    EXPECT_EQ(a.verification, b.verification);
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.sequence, b.sequence);
    EXPECT_EQ(a.address, b.address);
    EXPECT_EQ(a.command, b.command);
    EXPECT_EQ(a.values, b.values);
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(a.rttUs, b.rttUs);
    EXPECT_EQ(a.dropped, b.dropped);
}

// Records of every shape: a command, a time-out, a sniffed bad answer, awkward names, numbers
// at the ends of their ranges.
std::vector<Record> everyShape() {
    // The time-out comes whole from the test helper; the other three shapes are copies of
    // commandRecord with the fields that make them differ changed.
    const Record timeOut = test::timeOutRecord();
    Record sniffed = commandRecord();  // a sniffed answer with a bad check, after noise
    // Reset program and pid must come back as absent, not as empty or zero.
    sniffed.program.reset();
    sniffed.pid.reset();
    sniffed.attempt = 0;
    sniffed.direction = Direction::Rx;
    sniffed.kind = velmarnrd::Kind::NimbalAnswer;
    sniffed.command.reset();
    sniffed.verification = Verification::Bad;
    sniffed.skipped = 9;
    sniffed.status = -28;
    sniffed.dropped = 12;
    Record awkward = commandRecord();  // names a JSON text must escape, and 8-bit names
    // Quotes, a backslash, a tab and a control byte must all be escaped in the JSON line, and the
    // 8-bit bytes must survive the trip unchanged.
    awkward.program = "a \"b\"\\c\td\x01 \xC3\xA9";
    awkward.port = "/dev/serial/by-id/usb-\xE2\x82\xAC";
    Record extremes = commandRecord();  // every number at an end of its range
    // The earliest time, the smallest valid pid, the highest attempt and sequence, and the 64-bit
    // maximum of the counters are the largest values the readers accept, as the range tests
    // further down also check.
    extremes.timeUs = kEarliestTimeUs;
    extremes.pid = 1;
    extremes.attempt = 1000;
    extremes.sequence = 255;
    extremes.skipped = INT64_MAX;
    extremes.status = INT16_MIN;
    extremes.rttUs = INT64_MAX;
    extremes.dropped = INT64_MAX;
    return {commandRecord(), timeOut, sniffed, awkward, extremes};
}

// Writes each shape as a line, reads it back and compares, so both the writer and the reader are
// tested on every shape.
TEST(RecordTest, LinesReadBackAsTheSameRecord) {
    for (const Record& r : everyShape()) {
        const std::string line = recordLine(r);
        // Puts the line in any failure message, so a failing shape shows what was written.
        SCOPED_TRACE(line);
        // Each record's line must end in its one newline and hold no other, so texts with tabs or
        // control characters in them have to be written escaped.
        ASSERT_EQ(line.back(), '\n');
        EXPECT_EQ(line.find('\n'), line.size() - 1);
        std::string error;
        const auto read = readRecord(line, error);
        // ASSERT rather than EXPECT: dereferencing read below would be undefined if reading
        // failed.
        ASSERT_TRUE(read.has_value()) << error;
        expectSame(*read, r);
    }
    // 37 characters are the opening brace and 'time' key (9), the 27-character time text and its
    // closing quote, so time is the first field and is written in the ISO form with microseconds.
    EXPECT_EQ(recordLine(commandRecord()).substr(0, 37), R"({"time":"2026-12-13T15:00:01.123456Z")");
}

// A datagram is the mark followed by each record in binary form; all shapes go into one datagram
// and must come out in the same order.
TEST(RecordTest, DatagramsReadBackAsTheSameRecords) {
    const std::vector<Record> records = everyShape();
    std::string datagram(kWireMark);
    for (const Record& r : records) appendWireRecord(datagram, r);
    // addDropped changes only the first record, which is why only the expectation for index 0 is
    // raised by 5 below.
    ASSERT_TRUE(addDropped(datagram, 5));
    std::vector<Record> read;
    std::string error;
    ASSERT_TRUE(readWireDatagram(datagram, read, error)) << error;
    ASSERT_EQ(read.size(), records.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(i);
        Record expected = records[i];
        if (i == 0) expected.dropped += 5;
        expectSame(read[i], expected);
    }
    // A datagram holding only the mark has no record to add drops to, so addDropped refuses it,
    // but it still reads as a valid datagram.
    std::string empty(kWireMark);
    EXPECT_FALSE(addDropped(empty, 1));
    EXPECT_TRUE(readWireDatagram(empty, read, error));
}

// Every case below must fail whole: even where only the second record is damaged, nothing may be
// left in read, and the error must say why.
TEST(RecordTest, DatagramsThatAreNotRecordsAreRefusedWhole) {
    std::string good(kWireMark);
    appendWireRecord(good, commandRecord());
    // Taken before the second record is appended, so it points into the first record: its 5 values
    // are the last 20 bytes, and the byte before them is the value count.
    const std::size_t valueCountAt = good.size() - 1 - 4 * commandRecord().values.size();
    // The format travels as text, and find gives its first occurrence, which is in the first
    // record.
    const std::size_t formatAt = good.find("binary");
    appendWireRecord(good, commandRecord());
    // Copies the good datagram with one byte changed, so each case damages exactly one place.
    const auto changed = [&good](std::size_t at, char to) {
        std::string d = good;
        d[at] = to;
        return d;
    };
    // The mark, the first record's length, then its numbers up to its direction, verification and kind.
    const std::size_t directionAt = 4 + 4 + 8 * 5 + 4 * 3 + 2 * 2;
    // The names describe each damage; changed(3, '2') alters the mark's last byte, and changed(4,
    // 0x7F) puts 127 in the length's low byte.
    const struct {
        const char* name;
        std::string datagram;
    } cases[] = {
        {"no mark", good.substr(4)},
        {"another mark", changed(3, '2')},
        {"cut in the second record", good.substr(0, good.size() - 3)},
        {"a byte too many", good + '\0'},
        {"a length past the end", changed(4, '\x7F')},
        {"a direction of 2", changed(directionAt, '\x02')},
        {"a verification of 3", changed(directionAt + 1, '\x03')},
        {"a kind letter of X", changed(directionAt + 2, 'X')},
        {"an unknown format", changed(formatAt, 'B')},
        {"35 values", changed(valueCountAt, '\x23')},
        {"more values than the record holds", changed(valueCountAt, '\x06')},
    };
    // Each case gets fresh read and error, so a leftover from an earlier case cannot make the
    // checks pass.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Record> read;
        std::string error;
        EXPECT_FALSE(readWireDatagram(c.datagram, read, error));
        EXPECT_TRUE(read.empty());
        EXPECT_FALSE(error.empty());
    }
}

// Each fixed field is overwritten with a value just inside or just outside its range, and the
// reader must accept exactly the ones marked taken.
TEST(RecordTest, DatagramNumbersAreTakenInTheirRangesOnly) {
    // answer has every field that can be absent present, so its fields can be set to extreme
    // values.
    Record answer = commandRecord();  // every field there
    answer.direction = Direction::Rx;
    answer.kind = velmarnrd::Kind::TavixAnswer;
    answer.status = 0;
    answer.rttUs = 2149;
    // bare leaves every absent-able field absent, so its bytes for those fields must all be zero.
    Record bare;  // no field there that may be null
    bare.port = "COM1";
    // Builds a datagram of one record after the mark, the form every offset below is counted in.
    const auto datagramOf = [](const Record& r) {
        std::string d(kWireMark);
        appendWireRecord(d, r);
        return d;
    };
    // The datagram of `r` with `width` bytes at `at` (from the datagram's start) set to `value`.
    const auto with = [&datagramOf](const Record& r, std::size_t at, std::size_t width, int64_t value) {
        // Writes value low byte first, width bytes wide; with width 4 and INT32_MIN the bytes are
        // 00 00 00 80.
        std::string d = datagramOf(r);
        for (std::size_t i = 0; i < width; ++i) d[at + i] = static_cast<char>(static_cast<uint64_t>(value) >> (8 * i));
        return d;
    };
    // Where the fields lie: the mark, the record's length, then the fixed fields.
    enum At : std::size_t {
        // Offsets from the datagram's start: mark 4, length 4, then five 8-byte, three 4-byte and
        // two 2-byte numbers, so sequence ends at 64, where direction, verification and kind lie,
        // and the presence byte follows at 67.
        kLength = 4, kTime = 8, kDropped = 16, kSkipped = 24, kPid = 32, kRtt = 40, kAddress = 48,
        kCommand = 52, kStatus = 56, kAttempt = 60, kSequence = 62, kKind = 66, kPresent = 67,
    };
    // Reads the four length bytes in the order with() wrote them, so the top-bit case can OR into
    // the real length.
    const auto lengthOf = [](const std::string& d) {
        uint32_t length = 0;
        std::memcpy(&length, d.data() + kLength, 4);
        return int64_t{length};
    };
    // A record whose datagram is `size` bytes long, its frame's bytes making up the rest.
    const auto datagramSized = [&datagramOf, &bare](std::size_t size) {
        // Only the frame's bytes grow, by the difference from bare's size, so the datagram comes
        // out exactly size bytes long.
        Record r = bare;
        r.bytes.resize(size - datagramOf(bare).size(), 0xA5);
        return datagramOf(r);
    };
    // Taken cases are also written again below; a value accepted but changed in reading would fail
    // that check.
    const struct {
        const char* name;
        std::string datagram;
        bool taken;
    } cases[] = {
        {"the earliest time", with(answer, kTime, 8, kEarliestTimeUs), true},
        {"before the earliest time", with(answer, kTime, 8, kEarliestTimeUs - 1), false},
        {"a time before 1970", with(answer, kTime, 8, -1), true},
        {"the latest time", with(answer, kTime, 8, kLatestTimeUs), true},
        {"after the latest time", with(answer, kTime, 8, kLatestTimeUs + 1), false},
        {"the most dropped", with(answer, kDropped, 8, INT64_MAX), true},
        {"dropped with the top bit set", with(answer, kDropped, 8, INT64_MIN), false},
        {"the most skipped", with(answer, kSkipped, 8, INT64_MAX), true},
        {"skipped with the top bit set", with(answer, kSkipped, 8, INT64_MIN), false},
        {"pid 1", with(answer, kPid, 8, 1), true},
        {"pid 0", with(answer, kPid, 8, 0), false},
        {"a negative pid", with(answer, kPid, 8, -4242), false},
        {"a round trip of 0", with(answer, kRtt, 8, 0), true},
        {"a negative round trip", with(answer, kRtt, 8, -1), false},
        {"the lowest address", with(answer, kAddress, 4, INT32_MIN), true},
        {"the lowest status", with(answer, kStatus, 4, INT16_MIN), true},
        {"the highest status", with(answer, kStatus, 4, INT16_MAX), true},
        {"a status beyond 16 bits", with(answer, kStatus, 4, INT16_MAX + 1), false},
        {"a status below 16 bits", with(answer, kStatus, 4, INT16_MIN - 1), false},
        {"attempt 1000", with(answer, kAttempt, 2, 1000), true},
        {"attempt 1001", with(answer, kAttempt, 2, 1001), false},
        {"sequence 255", with(answer, kSequence, 2, 255), true},
        {"sequence 256", with(answer, kSequence, 2, 256), false},
        {"a program's text without its bit", with(answer, kPresent, 1, 0xFE), false},
        {"nothing there, all 0", datagramOf(bare), true},
        {"a pid not there, not 0", with(bare, kPid, 8, 4242), false},
        {"a round trip not there, not 0", with(bare, kRtt, 8, 1), false},
        {"an address not there, not 0", with(bare, kAddress, 4, 5), false},
        {"a command not there, not 0", with(bare, kCommand, 4, 2), false},
        {"a status not there, not 0", with(bare, kStatus, 4, -27), false},
        {"a sequence not there, not 0", with(bare, kSequence, 2, 7), false},
        {"a kind not there, not 0", with(bare, kKind, 1, 'T'), false},
        {"a length with its top bit set", with(bare, kLength, 4, lengthOf(datagramOf(bare)) | 0x8000'0000), false},
        {"a length of the fixed fields only", with(bare, kLength, 4, 56), false},
        {"a datagram of 64 KiB", datagramSized(kMaxDatagramBytes), true},
        {"a datagram a byte longer", datagramSized(kMaxDatagramBytes + 1), false},
    };
    // Each case is read on its own, from fresh variables.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Record> read;
        std::string error;
        // On a refused case the streamed error explains nothing useful, but on a wrongly refused
        // one it shows the reader's reason.
        EXPECT_EQ(readWireDatagram(c.datagram, read, error), c.taken) << error;
        // A refusal must leave read empty and give a reason, as whole datagrams do.
        if (!c.taken) {
            EXPECT_TRUE(read.empty());
            EXPECT_FALSE(error.empty());
            continue;
        }
        // Taken as it is: written again, it is the same datagram.
        ASSERT_EQ(read.size(), 1u);
        std::string again(kWireMark);
        appendWireRecord(again, read[0]);
        EXPECT_EQ(again, c.datagram);
    }
}

// Unknown means an empty device and no format; the writer must emit both as empty texts, and the
// reader must take empty, null or missing as unknown.
TEST(RecordTest, AnUnknownDeviceOrFormatIsEmpty) {
    Record unknown = commandRecord();
    unknown.device.clear();
    unknown.format.reset();
    const std::string written = recordLine(unknown);
    // The trailing commas show each field is written followed by another, and make the patterns
    // match only whole fields.
    EXPECT_NE(written.find(R"("device":"",)"), std::string::npos) << written;
    EXPECT_NE(written.find(R"("format":"",)"), std::string::npos) << written;

    const std::string good = recordLine(commandRecord());
    // Replaces the first occurrence of from; an absent pattern fails the test, since find would
    // return npos.
    const auto with = [&good](const std::string& from, const std::string& to) {
        std::string line = good;
        const std::size_t at = line.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return line.replace(at, from.size(), to);
    };
    // Each pattern includes its comma, so replacing it with nothing leaves the line valid JSON
    // without that field.
    const std::string device = R"("device":"/dev/pts/3",)";
    const std::string format = R"("format":"binary",)";
    const struct {
        std::string line;
        bool knowsDevice;
        bool knowsFormat;
    } cases[] = {
        {good, true, true},
        {with(device, R"("device":"",)"), false, true},
        {with(device, R"("device":null,)"), false, true},
        {with(device, ""), false, true},
        {with(format, R"("format":"",)"), true, false},
        {with(format, R"("format":null,)"), true, false},
        {with(format, ""), true, false},
    };
    // Every variant must still read; only the device or format is expected to be unknown.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::string error;
        const auto read = readRecord(c.line, error);
        ASSERT_TRUE(read.has_value()) << error;
        EXPECT_EQ(read->device, c.knowsDevice ? "/dev/pts/3" : "");
        EXPECT_EQ(read->format, c.knowsFormat ? std::optional(velmarnrd::Format::Binary) : std::nullopt);
    }
}

// Each line is refused, and the reader's error must contain the quoted part, which names the field
// at fault or the JSON fault.
TEST(RecordTest, LinesThatAreNoRecordSayWhy) {
    const std::string good = recordLine(commandRecord());
    // Swaps one piece of the good line, so each case breaks only the field named in its expected
    // error.
    const auto with = [&good](const std::string& from, const std::string& to) {
        std::string line = good;
        const std::size_t at = line.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return line.replace(at, from.size(), to);
    };
    std::string thirtyOnes;  // before the record's own 5 values: 35
    // 30 extra ones before the record's own values make the list too long for the limit of 34
    // numbers.
    for (int i = 0; i < 30; ++i) thirtyOnes += "1,";
    const struct {
        std::string line;
        const char* error;
    } cases[] = {
        {"", "not JSON"},
        {"[1,2]", "not a JSON object"},
        {good.substr(0, good.size() / 2), "not JSON"},
        {with(R"("time":"2026-12-13T15:00:01.123456Z")", R"("time":"yesterday")"), "\"time\""},
        {with(R"("time":"2026-12-13T15:00:01.123456Z")", R"("time":"2026-13-13T15:00:01.123456Z")"), "\"time\""},
        {with(R"("direction":"tx")", R"("direction":"up")"), "\"direction\""},
        {with(R"("bytes":"0154)", R"("bytes":"0Z54)"), "\"bytes\""},
        {with(R"("bytes":"0154)", R"("bytes":"154)"), "\"bytes\""},
        {with(R"("sequence":7)", R"("sequence":256)"), "\"sequence\""},
        {with(R"("address":-1)", R"("address":2147483648)"), "\"address\""},
        {with(R"("attempt":1)", R"("attempt":"1")"), "\"attempt\""},
        {with(R"("verification":"ok")", R"("verification":"maybe")"), "\"verification\""},
        {with(R"("kind":"T")", R"("kind":"TT")"), "\"kind\""},
        {with(R"("kind":"T")", R"("kind":"X")"), "\"kind\" is not \"T\", \"t\", \"N\", \"n\" or null"},
        {with(R"("kind":"T")", R"("kind":"")"), "\"kind\""},
        {with(R"("format":"binary")", R"("format":"modbus")"),
         "\"format\" is not \"binary\", \"ascii\", \"tavix\", \"\" or null"},
        {with(R"("format":"binary")", R"("format":"Binary")"), "\"format\""},
        {with(R"("format":"binary")", R"("format":1)"), "\"format\" is not a text"},
        {with(R"("port":"COM1",)", ""), "no \"port\""},
        {with(R"("device":"/dev/pts/3")", R"("device":3)"), "\"device\" is not a text"},
        {with(R"("values":[)", R"("values":[1.5,)"), "\"values\""},
        {with(R"("dropped":0)", R"("dropped":-1)"), "\"dropped\""},
        {with(R"("dropped":0)", R"("dropped":9223372036854775808)"), "\"dropped\""},
        {with(R"("skipped":0)", R"("skipped":9223372036854775808)"), "\"skipped\""},
        // Bytes as writers write them: upper-case hexadecimal only.
        {with(R"("bytes":"0154430700FF")", R"("bytes":"0154430700ff")"), "\"bytes\" is not upper-case hexadecimal"},
        {with(R"("bytes":"0154430700FF")", R"("bytes":"0154430700fF")"), "\"bytes\" is not upper-case hexadecimal"},
        {with(R"("bytes":"0154430700FF")", R"("bytes":"0154430700FG")"), "\"bytes\" is not hexadecimal"},
        // Numbers that are no whole numbers, or too large for any field; values of the wrong kind.
        {with(R"("attempt":1)", R"("attempt":1.0)"), "\"attempt\" is not a number in range"},
        {with(R"("attempt":1)", R"("attempt":1e0)"), "\"attempt\" is not a number in range"},
        {with(R"("attempt":1)", R"("attempt":null)"), "\"attempt\" is not a number in range"},
        {with(R"("pid":4242)", R"("pid":9223372036854775808)"), "\"pid\" is not a number in range"},
        {with(R"("pid":4242)", R"("pid":-9223372036854775809)"), "\"pid\" is not a number in range"},
        {with(R"("pid":4242)", R"("pid":18446744073709551616)"), "\"pid\" is not a number in range"},
        {with(R"("pid":4242)", R"("pid":true)"), "\"pid\" is not a number in range"},
        {with(R"("pid":4242)", R"("pid":0)"), "\"pid\" is not a number in range"},
        {with(R"("pid":4242)", R"("pid":-1)"), "\"pid\" is not a number in range"},
        {with(R"("port":"COM1")", R"("port":null)"), "\"port\" is not a text"},
        {with(R"("program":"tavixuser")", R"("program":["tavixuser"])"), "\"program\" is not a text"},
        {with(R"("values":[)", R"("values":[[1],)"), "\"values\" is not a number in range"},
        {with(R"("values":[)", R"("values":["1",)"), "\"values\" is not a number in range"},
        {with(R"("values":[)", R"("values":[2147483648,)"), "\"values\" is not a number in range"},
        {with(R"("values":[)", R"("values":[)" + thirtyOnes), "\"values\" is not a list of at most 34 numbers"},
        {with(R"("values":[)", R"("values":{},"v":[)"), "\"values\" is not a list of at most 34 numbers"},
        // Lines that are no JSON, whatever their fields hold before the fault.
        {good.substr(0, good.size() - 2), "not JSON"},
        {good.substr(0, good.size() - 2) + ",}", "not JSON"},
        {good.substr(0, good.size() - 1) + "}", "not JSON"},
        {good.substr(0, good.size() - 1) + good, "not JSON"},
        {with(R"("kind":"T")", R"("kind":"X")").substr(0, good.size() - 40), "not JSON"},
        {with(R"("dropped":0)", R"("dropped":0,"more":[1,{"a":}])"), "not JSON"},
        {with(R"("dropped":0)", R"("dropped":0,"more":[1,2)"), "not JSON"},
        {with(R"("dropped":0)", R"("dropped":0,"more":[1,2]])"), "not JSON"},
        {with(R"("dropped":0)", R"("dropped":0,"more":[1,])"), "not JSON"},
        {with(R"("dropped":0)", R"("dropped":0,"more":{"a" 1})"), "not JSON"},
        {with(R"("dropped":0)", R"("dropped":0,"more":{1:1})"), "not JSON"},
        {with(R"("dropped":0)", R"("dropped":0,"more":nul)"), "not JSON"},
        {with(R"("dropped":0)", R"("dropped":0,"more":True)"), "not JSON"},
        {with(R"("dropped":0)", R"("dropped":0,more:1)"), "not JSON"},
        {with(R"("dropped":0)", R"("dropped":0,"more":'a')"), "not JSON"},
        {with(R"("sequence":7)", R"("sequence":07)"), "not JSON"},
        {with(R"("sequence":7)", R"("sequence":+7)"), "not JSON"},
        {with(R"("sequence":7)", R"("sequence":7.)"), "not JSON"},
        {with(R"("sequence":7)", R"("sequence":.7)"), "not JSON"},
        {with(R"("sequence":7)", R"("sequence":7e)"), "not JSON"},
        {with(R"("sequence":7)", R"("sequence":-)"), "not JSON"},
        {with(R"("sequence":7)", R"("sequence":0x7)"), "not JSON"},
        {with(R"("port":"COM1")", "\"port\":\"CO\tM1\""), "not JSON"},
        {with(R"("port":"COM1")", std::string("\"port\":\"CO\0M1\"", 13)), "not JSON"},
        {with(R"("port":"COM1")", R"("port":"CO\xM1")"), "not JSON"},
        {with(R"("port":"COM1")", R"("port":"CO\u4dM1")"), "not JSON"},
        {with(R"("port":"COM1")", R"("port":"\uD83D")"), "not JSON"},
        {with(R"("port":"COM1")", R"("port":"\uDE00\uD83D")"), "not JSON"},
        {with(R"("port":"COM1")", R"("port":"\uD83D\u0041")"), "not JSON"},
        {with(R"("port":"COM1")", R"("port":"COM1\")"), "not JSON"},
        {"{", "not JSON"},
        {"{}}", "not JSON"},
        {"{\"a\":1} {\"b\":2}", "not JSON"},
        {" \t", "not JSON"},
        {"null", "not a JSON object"},
        {" \"text\" ", "not a JSON object"},
        {std::string(40, '[') + "{}" + std::string(40, ']'), "not a JSON object"},
    };
    // Matching only a part of the error lets a case check for the field's name without fixing the
    // message's full wording.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::string error;
        // Every case must fail, whatever the line's fields hold before or after the fault.
        EXPECT_FALSE(readRecord(c.line, error).has_value());
        // The error is streamed on mismatch so the actual reason is shown beside the expected one.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// Valid JSON in any form the writer would not produce must still read: spacing, field order,
// escapes, unknown fields, duplicates.
TEST(RecordTest, LinesReadAsJsonHoweverWritten) {
    const std::string good = recordLine(commandRecord());
    const auto with = [&good](const std::string& from, const std::string& to) {
        std::string line = good;
        const std::size_t at = line.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return line.replace(at, from.size(), to);
    };
    // Builds an expected record from commandRecord with one change applied; same leaves it as is.
    const auto record = [](auto change) {
        Record r = commandRecord();
        change(r);
        return r;
    };
    const auto same = [](Record&) {};
    // 300 alternating array and object levels, closed in reverse order, so the unknown field is
    // valid JSON nested 300 deep.
    std::string deep;  // nested past any small fixed depth
    // An even i opens an array and an odd i opens an object with key a, so both container kinds
    // nest inside each other.
    for (int i = 0; i < 300; ++i) deep += i % 2 == 0 ? "[" : "{\"a\":";
    deep += "null";
    // Counting down from 299 closes the innermost container first, an object, and the outermost
    // last, an array, matching the openers.
    for (int i = 299; i >= 0; --i) deep += i % 2 == 0 ? "]" : "}";
    const struct {
        const char* name;
        std::string line;
        Record expected;
    } cases[] = {
        {"white space around and between", " \t" + with(R"("time":)", " \"time\" :\t") + " \r", record(same)},
        {"unknown fields of every kind",
         with(R"("dropped":0)",
              R"("dropped":0,"n":-1.5e+3,"m":0.25E-2,"t":true,"f":false,"z":null,"e":[],"o":{},)"
              R"("x":{"a":[1,{"b":null,"c":"\"}]"}],"d":"\u00e9\ud83d\ude00"},"big":123456789012345678901234567890)"),
         record(same)},
        {"an unknown field nested deep", with(R"("dropped":0)", R"("dropped":0,"deep":)" + deep), record(same)},
        {"an unknown field first", "{\"first\":[1,2]," + good.substr(1), record(same)},
        {"fields in another order", "{\"dropped\":7," + with(R"(,"dropped":0)", "").substr(1),
         record([](Record& r) { r.dropped = 7; })},
        {"escaped names", with(R"("time")", R"("ti\u006De")"), record(same)},
        {"escapes in texts", with(R"("port":"COM1")", R"("port":"C\u004fM\/1\\\"\b\f\n\r\t\u0000")"),
         record([](Record& r) { r.port = std::string("COM/1\\\"\b\f\n\r\t\0", 13); })},
        {"characters past 0x7F escaped, surrogate pairs among them",
         with(R"("port":"COM1")", R"("port":"\u00e9\u20AC\uD83D\uDE00\udbff\udfff")"),
         record([](Record& r) { r.port = "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"; })},
        {"nulls for the optional fields", with(R"("program":"tavixuser","pid":4242)", R"("program":null,"pid":null)"),
         record([](Record& r) {
             // null for program and pid reads as absent, the same as the reset fields in
             // everyShape.
             r.program.reset();
             r.pid.reset();
         })},
        {"a negative zero", with(R"("sequence":7)", R"("sequence":-0)"), record([](Record& r) { r.sequence = 0; })},
        {"the most of 64 bits", with(R"("pid":4242)", R"("pid":9223372036854775807)"),
         record([](Record& r) { r.pid = INT64_MAX; })},
        {"the last of two same fields", with(R"("sequence":7)", R"("sequence":9,"sequence":8)"),
         record([](Record& r) { r.sequence = 8; })},
    };
    // The line is added to a failure message as well, since the case name alone does not show the
    // changed text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const auto read = readRecord(c.line, error);
        ASSERT_TRUE(read.has_value()) << error << "\n" << c.line;
        // Each case must read to its expected record in every field.
        expectSame(*read, c.expected);
    }
}

// The cases show which lines count as blank: spaces and tabs, ending at most in one carriage
// return, while form feed, vertical tab, NUL, a second carriage return or any other character make
// a line no blank.
TEST(RecordTest, LinesOfBlanksArePassedOver) {
    const struct {
        std::string line;
        bool blank;
    } cases[] = {
        {"", true},      {" ", true},     {"\t", true},     {" \t \t", true}, {"\r", true},
        {" \t\r", true}, {"\r\r", false}, {"\f", false},    {"\v", false},    {" x ", false},
        {" {} ", false}, {std::string(1, '\0'), false},
    };
    // PrintToString makes the whitespace and NUL visible in a failure message.
    for (const auto& c : cases) EXPECT_EQ(isBlankLine(c.line), c.blank) << testing::PrintToString(c.line);
}

// Each case is written and read back: isoTime must produce the text and readIsoTime must return
// the same microseconds, including times before 1970 and the two range ends.
TEST(RecordTest, TimesInUtcWithMicroseconds) {
    const struct {
        int64_t us;
        const char* text;
    } cases[] = {
        {0, "1970-01-01T00:00:00.000000Z"},
        {951'782'400'000'001, "2000-02-29T00:00:00.000001Z"},
        {4'102'444'799'999'999, "2099-12-31T23:59:59.999999Z"},
        {-1, "1969-12-31T23:59:59.999999Z"},
        {kEarliestTimeUs, "0000-01-01T00:00:00.000000Z"},
        {kLatestTimeUs, "9999-12-31T23:59:59.999999Z"},
    };
    // Checking both ways shows the two functions agree exactly on these values.
    for (const auto& c : cases) {
        EXPECT_EQ(isoTime(c.us), c.text);
        // The text is streamed so a failure names the time that did not read.
        EXPECT_EQ(readIsoTime(c.text), c.us) << c.text;
    }
    // Not as written, or a time no day has (such a line would read as another time).
    for (const char* bad : {"2026-12-13 15:00:01.123456Z", "2026-12-13T15:00:01Z", "2026-12-13T25:00:01.123456Z",
                            "2026-02-29T00:00:00.000000Z", "2026-02-31T00:00:00.000000Z", "2026-04-31T00:00:00.000000Z",
                            "1900-02-29T00:00:00.000000Z", "2026-12-31T23:59:60.000000Z", "2026-00-10T00:00:00.000000Z"})
        EXPECT_FALSE(readIsoTime(bad).has_value()) << bad;
}

// The pid records carry is the process's own, also in a child forked after it was asked.
TEST(RecordTest, RecordsCarryTheirOwnProcessId) {
    // The id must match getpid in the parent both before and after the fork.
    EXPECT_EQ(thisProcessId(), ::getpid());
    // A fork after the first call shows whether thisProcessId gives the child's own pid rather
    // than a value it held from the parent.
    const pid_t child = ::fork();
    // _exit ends the child without atexit handlers or stdio flushing, so the child's copy of the
    // test framework adds no output; the exit code carries the result.
    if (child == 0) ::_exit(thisProcessId() == ::getpid() ? 0 : 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child's status counts only if it exited normally with 0, so a crash in the child also
    // fails the test.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child carried its parent's pid";
    // The parent's id must still be its own after the child has run.
    EXPECT_EQ(thisProcessId(), ::getpid());
}

}  // namespace
}  // namespace velmar::traffic
