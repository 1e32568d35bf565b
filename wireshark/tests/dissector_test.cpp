// The dissector, run by the real tshark on captures of every format and verification: a
// command answered, a brain error, a bad check, and a send whose first attempts time out
// (with a frame cut short, then with nothing) before the third is answered.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "pcapng_writer.h"
#include "temp_folder.h"
#include "tshark_run.h"
#include "velmarnrd.h"

// How the cases' formats and verifications are named in the tests' output.
namespace velmarnrd {
void PrintTo(Format format, std::ostream* out) { *out << formatName(format); }
void PrintTo(Verify verify, std::ostream* out) { *out << (verify == Verify::Crc16 ? "CRC16" : "checksum 256"); }
}  // namespace velmarnrd

namespace velmar::wireshark::test {
namespace {

using traffic::Direction;
using traffic::Record;
using traffic::Verification;
using velmarnrd::Format;
using velmarnrd::Frame;
using velmarnrd::Kind;
using velmarnrd::Verify;

constexpr int64_t kStartUs = 1'765'000'000'000'000;

// The answers' 16 values: negative, large and small numbers.
std::vector<int32_t> answerValues() {
    std::vector<int32_t> values;
    for (int32_t i = 0; i < 16; ++i) values.push_back(i * 1000 - 7000);
    values[15] = INT32_MIN;
    return values;
}

std::string joined(const std::vector<int32_t>& values) {
    std::string text;
    for (const int32_t v : values) text += (text.empty() ? "" : ",") + std::to_string(v);
    return text;
}

// Records of one line, as the driver makes them.
class Line {
public:
    Line(Format format, Verify verify) : format_(format), verify_(verify) {}

    void command(Kind kind, int sequence, int32_t address, int32_t command, int attempt) {
        Frame frame{kind, verify_, static_cast<uint8_t>(sequence), address, command, {}};
        frame.values.assign(kind == Kind::TavixCommand ? velmarnrd::kTavixCommandValues
                                                       : velmarnrd::kNimbalCommandValues,
                            0);
        frame.values[0] = 3;
        Record r = base(Direction::Tx, attempt);
        r.bytes = velmarnrd::encodeFrame(frame, format_);
        r.verification = Verification::Ok;
        put(r, frame);
        r.command = command;
        records_.push_back(r);
    }

    // An answer, its check spoilt when `badCheck`; the record's status is the attempt's.
    void answer(Kind kind, int sequence, int32_t address, int16_t answerStatus, int attempt, int status,
                bool badCheck = false) {
        Frame frame{kind, verify_, static_cast<uint8_t>(sequence), address, answerStatus, {}};
        if (answerStatus == 0) frame.values = answerValues();
        Record r = base(Direction::Rx, attempt);
        r.bytes = velmarnrd::encodeFrame(frame, format_);
        if (badCheck) spoilCheck(r.bytes);
        r.verification = badCheck ? Verification::Bad : Verification::Ok;
        put(r, frame);
        r.status = status;
        r.rttUs = 2000;
        records_.push_back(r);
    }

    // A time-out after the first half of an answer, or after nothing.
    void timeOut(int sequence, int32_t address, int attempt, bool cutShort) {
        Record r = base(Direction::Rx, attempt);
        if (cutShort) {
            Frame frame{Kind::TavixAnswer, verify_, static_cast<uint8_t>(sequence), address, 0, answerValues()};
            r.bytes = velmarnrd::encodeFrame(frame, format_);
            r.bytes.resize(r.bytes.size() / 2);
        }
        r.status = VELMARNRD_TIMEOUT;
        r.rttUs = 100000;
        records_.push_back(r);
    }

    const std::vector<Record>& records() const { return records_; }

private:
    Record base(Direction direction, int attempt) {
        Record r;
        r.timeUs = kStartUs + 10'000 * static_cast<int64_t>(records_.size());
        r.program = "tavixuser";
        r.pid = 4242;
        r.port = "COM1";
        r.device = "/dev/ttyUSB0";
        r.format = format_;
        r.direction = direction;
        r.attempt = attempt;
        return r;
    }

    static void put(Record& r, const Frame& frame) {
        r.kind = frame.kind;
        r.sequence = frame.sequence;
        r.address = frame.address;
        r.values = frame.values;
    }

    // Changes the check's last byte or digit.
    void spoilCheck(std::vector<uint8_t>& bytes) const {
        if (format_ == Format::Binary) {
            bytes.back() ^= 0x01;
            return;
        }
        std::size_t cr = bytes.size();
        while (bytes[cr - 1] != '\r') --cr;
        uint8_t& digit = bytes[cr - 2];
        digit = digit == '0' ? '1' : '0';
    }

    Format format_;
    Verify verify_;
    std::vector<Record> records_;
};

// A capture of `records`, as velmar trace -w writes it.
std::string captureOf(const std::vector<Record>& records) {
    traffic::PcapngWriter writer;
    std::string out;
    writer.start(out);
    for (const Record& r : records) {
        std::string error;
        EXPECT_TRUE(writer.append(out, r, error)) << error;
    }
    return out;
}

// The fields of a line of tshark's output.
std::vector<std::string> columns(const std::string& line) {
    std::vector<std::string> c;
    std::size_t from = 0;
    for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
        c.push_back(line.substr(from, tab - from));
    c.push_back(line.substr(from));
    return c;
}

class DissectorTest : public ::testing::TestWithParam<std::tuple<Format, Verify>> {
protected:
    void SetUp() override {
        if (!haveTshark()) GTEST_SKIP() << "tshark is not installed";
        const auto [format, verify] = GetParam();
        Line line(format, verify);
        line.command(Kind::TavixCommand, 10, 5, 2, 1);                        // 1
        line.answer(Kind::TavixAnswer, 10, 5, 0, 1, 0);                       // 2 answered
        line.command(Kind::NimbalCommand, 11, 5, 7, 1);                       // 3
        line.answer(Kind::NimbalAnswer, 11, 5, -1, 1, -1);                    // 4 brain error
        line.command(Kind::TavixCommand, 12, 7, 2, 1);                        // 5
        line.answer(Kind::TavixAnswer, 12, 7, 0, 1, VELMARNRD_VERIFY_FAILED, true);  // 6 bad check
        line.command(Kind::TavixCommand, 13, 5, 2, 1);                        // 7
        line.timeOut(13, 5, 1, true);                                         // 8 cut short
        line.command(Kind::TavixCommand, 14, 5, 2, 2);                        // 9
        line.timeOut(14, 5, 2, false);                                        // 10 nothing
        line.command(Kind::TavixCommand, 15, 5, 2, 3);                        // 11
        line.answer(Kind::TavixAnswer, 15, 5, 0, 3, 0);                       // 12 answered
        capture_ = folder_.file("line.pcapng");
        std::ofstream(capture_, std::ios::binary) << captureOf(line.records());
    }

    std::vector<std::string> fields(const std::vector<std::string>& names, const std::string& filter = {}) {
        std::string error;
        std::vector<std::string> lines = tsharkFields(capture_, names, filter, error);
        EXPECT_EQ(error, "");
        return lines;
    }

    velmar::test::TempFolder folder_;
    std::string capture_;
};

TEST_P(DissectorTest, ShowsEveryFieldOfTheFrameAndTheRecord) {
    // number, kind, sequence, address, command, answer's status, count, check good, record's
    // status, attempt, expert warning of a bad check
    const std::vector<std::string> expected{
        "1\tT\t10\t5\t2\t\t34\t1\t\t1\t",
        "2\tt\t10\t5\t\t0\t16\t1\t0\t1\t",
        "3\tN\t11\t5\t7\t\t18\t1\t\t1\t",
        "4\tn\t11\t5\t\t-1\t0\t1\t-1\t1\t",
        "5\tT\t12\t7\t2\t\t34\t1\t\t1\t",
        "6\tt\t12\t7\t\t0\t16\t0\t-28\t1\t1",
        "7\tT\t13\t5\t2\t\t34\t1\t\t1\t",
        "8\tt\t13\t5\t\t0\t16\t\t-27\t1\t",
        "9\tT\t14\t5\t2\t\t34\t1\t\t2\t",
        "10\t\t\t5\t\t\t\t\t-27\t2\t",
        "11\tT\t15\t5\t2\t\t34\t1\t\t3\t",
        "12\tt\t15\t5\t\t0\t16\t1\t0\t3\t",
    };
    EXPECT_EQ(fields({"frame.number", "velmar.kind", "velmar.sequence", "velmar.address", "velmar.command",
                      "velmar.answer_status", "velmar.count", "velmar.check.status", "velmar.status",
                      "velmar.attempt", "velmar.check.bad"}),
              expected);
}

TEST_P(DissectorTest, ShowsTheValuesTheCheckAndTheRecordHeader) {
    const std::string format = std::to_string(static_cast<int>(std::get<0>(GetParam())));
    const std::vector<std::string> names{"velmar.value",   "velmar.check", "velmar.check.computed",
                                         "velmar.program", "velmar.pid",   "velmar.port",
                                         "velmar.device",  "velmar.rtt",   "velmar.format",
                                         "velmar.cut_short"};
    const std::vector<std::string> lines = fields(names, "frame.number in {2, 6, 8}");
    ASSERT_EQ(lines.size(), 3u);
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : lines) {
        rows.push_back(columns(line));
        ASSERT_EQ(rows.back().size(), names.size()) << line;
        EXPECT_EQ(std::vector<std::string>(rows.back().begin() + 3, rows.back().begin() + 7),
                  (std::vector<std::string>{"tavixuser", "4242", "COM1", "/dev/ttyUSB0"}));
        EXPECT_EQ(rows.back()[8], format);
    }
    const std::vector<std::string>& good = rows[0];
    const std::vector<std::string>& bad = rows[1];
    const std::vector<std::string>& cutShort = rows[2];
    EXPECT_EQ(good[0], joined(answerValues()));
    EXPECT_EQ(good[1], good[2]);  // carried and computed
    EXPECT_NE(bad[1], bad[2]);
    EXPECT_EQ(bad[7], "2000");
    // Cut short: no check, and marked so; its round trip is the time-out's.
    EXPECT_EQ(cutShort[1] + "|" + cutShort[2] + "|" + cutShort[7] + "|" + cutShort[9], "||100000|1");
}

TEST_P(DissectorTest, LinksEachCommandAndWhatEndedItsAttemptBothWays) {
    const std::vector<std::string> expected{
        "1\t\t2", "2\t1\t", "3\t\t4", "4\t3\t", "5\t\t6", "6\t5\t",
        "7\t\t8", "8\t7\t", "9\t\t10", "10\t9\t", "11\t\t12", "12\t11\t",
    };
    EXPECT_EQ(fields({"frame.number", "velmar.request_in", "velmar.response_in"}), expected);
    // The time between them: the records' times are 10 ms apart.
    const std::vector<std::string> times = fields({"velmar.response_time"}, "velmar.request_in");
    EXPECT_EQ(times, std::vector<std::string>(6, "0.010000000"));
}

TEST_P(DissectorTest, FiltersTheFailuresOfOneAddress) {
    // The brain error, and both time-outs: the one without bytes by its command's address.
    // Not the bad check, which came from address 7, nor any command.
    EXPECT_EQ(fields({"frame.number"}, "velmar.address == 5 && velmar.status != 0"),
              (std::vector<std::string>{"4", "8", "10"}));
    EXPECT_EQ(fields({"frame.number"}, "velmar.check.bad"), std::vector<std::string>{"6"});
    // Nothing threw on the way.
    EXPECT_EQ(fields({"frame.number"}, "_ws.lua.error || _ws.malformed"), std::vector<std::string>{});
}

// Packets that are not our records, or whose header is spoilt, or whose frame is no frame:
// the dissector takes only what starts with its mark, says what is wrong with a header, and
// never fails on a frame's bytes.
TEST(DissectorInputTest, RefusesSpoiltHeadersAndNeverFailsOnAFramesBytes) {
    if (!haveTshark()) GTEST_SKIP() << "tshark is not installed";
    Record malformed;
    malformed.timeUs = kStartUs;
    malformed.port = "COM1";
    malformed.direction = Direction::Rx;
    malformed.status = VELMARNRD_MALFORMED;
    const auto framed = [&malformed](const std::string& bytes, std::optional<Format> format) {
        Record r = malformed;
        r.format = format;
        r.bytes.assign(bytes.begin(), bytes.end());
        return r;
    };
    // A header's bytes changed after it was written: at an offset from its mark.
    struct Change {
        std::size_t offset;
        std::string bytes;
    };
    const struct {
        Record record;
        std::optional<Change> change;
        std::string fields;  // the protocols, the header's length, its refusal, the status, an unknown kind
    } cases[] = {
        {malformed, Change{0, "XLMR"}, "velmar:data\t\t\t\t"},                           // not ours
        {malformed, Change{4, std::string("\xFF\x00", 2)}, "velmar\t255\t1\t\t"},       // longer than the packet
        {malformed, Change{11, "\x23"}, "velmar\t70\t1\t\t"},                            // 35 values
        {malformed, Change{60, std::string("\x50\x00", 2)}, "velmar\t70\t1\t-29\t"},    // a text past the header
        {framed(">\r", Format::Ascii), std::nullopt, "velmar\t70\t\t-29\t"},             // frames cut or spoilt
        {framed("$T,C,1,2,3,1,x*00\r\n", Format::Tavix), std::nullopt, "velmar\t70\t\t-29\t"},
        {framed("#t,,,,,,,,*\r", std::nullopt), std::nullopt, "velmar\t70\t\t-29\t"},
        {framed(std::string("\x01t\x43\x01\x05\x00\x00\x00\x00\x00\xFF", 11), Format::Binary), std::nullopt,
         "velmar\t70\t\t-29\t"},
        {framed("garbage", std::nullopt), std::nullopt, "velmar\t70\t\t-29\t"},
        {framed("#x,C,1,5,0,0*00\r\n", Format::Tavix), std::nullopt, "velmar\t70\t\t-29\t1"},  // no kind
        {framed(std::string("\x01x\x43\x01\x05\x00\x00\x00\x02\x00\x00\x00\x00\x00", 14), Format::Binary),
         std::nullopt, "velmar\t70\t\t-29\t1"},
    };
    std::vector<Record> records;
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        records.push_back(c.record);
        records.back().timeUs += static_cast<int64_t>(records.size());
        expected.push_back(std::to_string(records.size()) + "\t" + c.fields);
    }
    std::string bytes = captureOf(records);
    std::size_t mark = 0;
    for (const auto& c : cases) {
        mark = bytes.find("VLMR", mark + 1);
        ASSERT_NE(mark, std::string::npos);
        if (c.change) bytes.replace(mark + c.change->offset, c.change->bytes.size(), c.change->bytes);
    }
    velmar::test::TempFolder folder;
    const std::string capture = folder.file("spoilt.pcapng");
    std::ofstream(capture, std::ios::binary) << bytes;
    std::string error;
    EXPECT_EQ(tsharkFields(capture, {"frame.number", "frame.protocols", "velmar.header_length", "velmar.header.bad", "velmar.status",
                            "velmar.kind.unknown"},
                           "", error),
              expected);
    EXPECT_EQ(error, "");
    EXPECT_EQ(tsharkFields(capture, {"frame.number"}, "_ws.lua.error || _ws.malformed.expert", error),
              std::vector<std::string>{});
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<Format, Verify>>& info) {
    const auto [format, verify] = info.param;
    return std::string(velmarnrd::formatName(format)) + (verify == Verify::Crc16 ? "_crc16" : "_checksum256");
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, DissectorTest,
                         ::testing::Combine(::testing::ValuesIn(velmarnrd::kFormats),
                                            ::testing::Values(Verify::Crc16, Verify::Checksum256)),
                         caseName);

}  // namespace
}  // namespace velmar::wireshark::test
