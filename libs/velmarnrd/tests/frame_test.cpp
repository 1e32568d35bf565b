// Frames: their checks, their bytes on the wire, and reading them back from any bytes.
#include <gtest/gtest.h>

#include <string>

#include "checks.h"
#include "frame.h"

namespace velmarnrd {
namespace {

// Copies a string's characters as bytes, so a literal with escapes such as "\x02\xff" can stand
// for raw line content.
std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

TEST(ChecksTest, CatalogueValues) {
    const std::string check = "123456789";
    const auto* data = reinterpret_cast<const uint8_t*>(check.data());
    // An empty input gives 0xFFFF rather than 0.
    EXPECT_EQ(crc16(data, check.size()), 0x4B37);
    // The checksum is the byte sum modulo 256: the nine digits sum to 9 × 0x35 = 477, and 477 −
    // 256 = 221 = 0xDD.
    EXPECT_EQ(checksum256(data, check.size()), (0x31 + 0x32 + 0x33 + 0x34 + 0x35 + 0x36 + 0x37 + 0x38 + 0x39) % 256);
    EXPECT_EQ(crc16(data, 0), 0xFFFF);
}

// Builds a frame that strains every field: sequence 0xA7 sets the top bit, address −2 and status
// −5 test signs, a command's status is INT32_MIN, and every third value is INT32_MIN plus its
// index (i = 0 gives INT32_MIN, i = 1 gives 1000003).
Frame sample(Kind kind, Verify verify) {
    Frame f;
    f.kind = kind;
    f.verify = verify;
    f.sequence = 0xA7;
    f.address = -2;
    f.commandOrStatus = isAnswer(kind) ? -5 : INT32_MIN;
    const std::size_t count = kind == Kind::TavixCommand ? 34 : kind == Kind::NimbalCommand ? 18 : 16;
    for (std::size_t i = 0; i < count; ++i)
        f.values.push_back(i % 3 == 0 ? INT32_MIN + static_cast<int32_t>(i) : static_cast<int32_t>(i * 1000003));
    return f;
}

struct FrameCase {
    Format format;
    Verify verify;
    Kind kind;
};

class FrameRoundTrip : public testing::TestWithParam<FrameCase> {};

TEST_P(FrameRoundTrip, ReadsBackWhatWasWrittenAfterNoiseAndInPieces) {
    const auto [format, verify, kind] = GetParam();
    const Frame sent = sample(kind, verify);
    // Seven bytes of noise, including 0x02 and 0xFF, come before the frame, so the parser must
    // skip them. This is also why the damage loop starts at index 7 and flips only frame bytes.
    std::vector<uint8_t> line = bytesOf("noise\x02\xff");
    const std::vector<uint8_t> frame = encodeFrame(sent, format);
    line.insert(line.end(), frame.begin(), frame.end());

    // Byte by byte: nothing complete until the last byte.
    for (std::size_t size = 0; size < line.size(); ++size) {
        const ParseResult partial = parseFrame(line.data(), size, format);
        ASSERT_EQ(partial.outcome, Outcome::NeedMore) << size;
        // Noise may already be dropped, so consumed can be positive, but it never exceeds the
        // bytes given.
        ASSERT_LE(partial.consumed, size);
    }
    // The whole line is taken in one call, noise and frame together, so consumed equals the line's
    // length.
    const ParseResult whole = parseFrame(line.data(), line.size(), format);
    ASSERT_EQ(whole.outcome, Outcome::Complete);
    EXPECT_EQ(whole.consumed, line.size());
    EXPECT_EQ(whole.frame.kind, sent.kind);
    EXPECT_EQ(whole.frame.verify, sent.verify);
    EXPECT_EQ(whole.frame.sequence, sent.sequence);
    EXPECT_EQ(whole.frame.address, sent.address);
    EXPECT_EQ(whole.frame.commandOrStatus, sent.commandOrStatus);
    EXPECT_EQ(whole.frame.values, sent.values);

    // Any single changed byte of the frame is caught.
    for (std::size_t i = 7; i < line.size(); ++i) {
        std::vector<uint8_t> damaged = line;
        damaged[i] ^= 0x04;
        std::size_t at = 0;
        bool caught = false;
        // Parses on from where each result stopped, as a stream reader would, until the parser
        // asks for more bytes.
        while (at < damaged.size()) {
            const ParseResult r = parseFrame(damaged.data() + at, damaged.size() - at, format);
            if (r.outcome == Outcome::NeedMore) break;
            if (r.outcome != Outcome::Complete) caught = true;
            else if (r.frame.values != sent.values || r.frame.address != sent.address) caught = true;
            at += r.consumed;
        }
        // A flipped bit passes if some result is an error or a different frame, or if parsing
        // stopped with bytes left over. It fails only when the damaged bytes read back as the sent
        // values and address.
        EXPECT_TRUE(caught || at < damaged.size()) << "byte " << i;
    }
}

// 3 formats × 2 checks × 4 kinds give 24 cases.
std::vector<FrameCase> allFrameCases() {
    std::vector<FrameCase> cases;
    for (Format format : {Format::Binary, Format::Ascii, Format::Tavix})
        for (Verify verify : {Verify::Crc16, Verify::Checksum256})
            for (Kind kind : {Kind::TavixCommand, Kind::TavixAnswer, Kind::NimbalCommand, Kind::NimbalAnswer})
                cases.push_back({format, verify, kind});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(AllFormats, FrameRoundTrip, testing::ValuesIn(allFrameCases()),
                         [](const testing::TestParamInfo<FrameCase>& param) {
                             const FrameCase& c = param.param;
                             // gtest names allow only letters, digits and underscores, so this
                             // relies on each Kind being a letter; "answer" or "command" is
                             // appended.
                             return std::to_string(static_cast<int>(c.format)) + "_" +
                                    std::to_string(static_cast<int>(c.verify)) + "_" +
                                    std::string(1, static_cast<char>(c.kind)) +
                                    (isAnswer(c.kind) ? "answer" : "command");
                         });

TEST(FrameTest, WireBytesAreAsDocumented) {
    Frame f;
    f.kind = Kind::NimbalAnswer;
    f.verify = Verify::Checksum256;
    f.sequence = 7;
    f.address = 1;
    f.commandOrStatus = -3;
    const std::vector<uint8_t> ascii = encodeFrame(f, Format::Ascii);
    // The check 1F is the sum of the characters from 'n' to the last 0: 1055, and 1055 mod 256 =
    // 31.
    EXPECT_EQ(std::string(ascii.begin(), ascii.end()), "<nS0700000001FFFD00" "1F\r");
    const std::vector<uint8_t> tavix = encodeFrame(f, Format::Tavix);
    // The check sums the characters between '#' and '*': 661 − 512 = 149 = 0x95.
    EXPECT_EQ(std::string(tavix.begin(), tavix.end()), "#n,S,7,1,-3,0*95\r\n");
    const std::vector<uint8_t> binary = encodeFrame(f, Format::Binary);
    // The address takes four bytes and the status two, low byte first, so −3 is FD FF. The check
    // 0xC5 is the low byte of the sum after the start byte: 0x6E + 0x53 + 7 + 1 + 0xFD + 0xFF =
    // 0x2C5.
    EXPECT_EQ(binary, (std::vector<uint8_t>{0x01, 'n', 'S', 7, 1, 0, 0, 0, 0xFD, 0xFF, 0, 0xC5}));
}

TEST(FrameTest, BadBytesAreMalformedAndConsumed) {
    // Pairs that differ only in their check show the check is judged first. The checks *4D (237 +
    // 200 × 44 = 9037, mod 256 = 77) and *F8 (760 − 512 = 248) are right, so those lines fail on
    // their fields. 0x23 is a count of 35.
    const struct {
        const char* what;
        Format format;
        std::string bytes;
        Outcome outcome;
    } cases[] = {
        // In binary, a start byte is a common data byte: without a plausible header it is noise.
        {"binary, unknown kind", Format::Binary, std::string("\x01Z", 2) + std::string(20, 'x'), Outcome::NeedMore},
        {"binary, count over 34", Format::Binary, std::string("\x01tC\x00\x00\x00\x00\x00\x00\x00\x23", 11), Outcome::NeedMore},
        {"ascii, no end within the longest frame", Format::Ascii, ">" + std::string(400, 'A'), Outcome::Malformed},
        {"ascii, answer start with a command kind", Format::Ascii, "<TC\r", Outcome::Malformed},
        {"ascii, not hexadecimal", Format::Ascii, "<tSZZ00000001000000" "1C\r", Outcome::Malformed},
        {"ascii, not hexadecimal and a wrong check", Format::Ascii, "<tSZZ00000001000000" "00\r", Outcome::BadCheck},
        {"ascii, wrong check", Format::Ascii, "<nS0700000001FFFD00" "1E\r", Outcome::BadCheck},
        {"tavix, too many fields", Format::Tavix, "#n,S" + std::string(200, ',') + "*4D\r\n", Outcome::Malformed},
        {"tavix, no check mark", Format::Tavix, "#n,S,7,1,-3,0\r\n", Outcome::Malformed},
        {"tavix, number too big", Format::Tavix, "#n,S,7,99999999999,-3,0*00\r\n", Outcome::BadCheck},
        {"tavix, count beyond the values", Format::Tavix, "#n,S,7,1,-3,2,5*F8\r\n", Outcome::Malformed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto bytes = bytesOf(c.bytes);
        const ParseResult r = parseFrame(bytes.data(), bytes.size(), c.format);
        EXPECT_EQ(r.outcome, c.outcome);
        // Every outcome, NeedMore included, drops at least one byte, so a reader that discards
        // consumed bytes cannot stall on the same ones.
        EXPECT_GT(r.consumed, 0u);
        EXPECT_LE(r.consumed, bytes.size());
    }
}

}  // namespace
}  // namespace velmarnrd
