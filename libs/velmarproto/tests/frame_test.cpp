// Frames: their checks, their bytes on the wire, and reading them back from any bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include <velmar/proto/checks.h>
#include <velmar/proto/frame.h>

namespace velmarnrd {
namespace {

// Copies each character of `text` into one byte, so frames and noise can be written as string
// literals; escapes such as "\x02\xff" keep their byte values and no terminating zero is added.
std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// The nine digits have bytes 0x31 to 0x39, which add up to 477, or 221 after the modulo 256. The
// CRC of no bytes is 0xFFFF, the start value, so crc16 applies no final inversion.
TEST(ChecksTest, CatalogueValues) {
    const std::string check = "123456789";
    const auto* data = reinterpret_cast<const uint8_t*>(check.data());
    EXPECT_EQ(crc16(data, check.size()), 0x4B37);
    EXPECT_EQ(checksum256(data, check.size()), (0x31 + 0x32 + 0x33 + 0x34 + 0x35 + 0x36 + 0x37 + 0x38 + 0x39) % 256);
    EXPECT_EQ(crc16(data, 0), 0xFFFF);
}

// The check bit by bit, as it is defined: reflected polynomial 0xA001, starting at 0xFFFF.
uint16_t crcBitByBit(const uint8_t* data, std::size_t size) {
    uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        // Each byte is xored into the low byte, then shifted right eight times, and every 1
        // shifted out brings in the polynomial. It follows the definition step by step and is the
        // reference crc16 is compared with below.
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

TEST(ChecksTest, CrcOfEveryLengthAndStartIsTheBitByBitOne) {
    // Eight bytes are taken at a time and the rest one by one: each length up to a few
    // blocks and each start within a block meet both paths and their seam.
    std::vector<uint8_t> bytes(64);
    // The factor 151 is odd, so i * 151 + 7 gives 64 different bytes: 0 gives 7, 1 gives 158, and
    // 2 gives 53 after wrapping past 255. No two positions hold the same byte.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 151 + 7);
    // Starts 0 to 7 cover each position within an eight-byte block. Each size runs from 0 to the
    // bytes left, 64 at start 0 and 57 at start 7, so the empty input and every remainder of one
    // to seven bytes are compared.
    for (std::size_t start = 0; start < 8; ++start)
        for (std::size_t size = 0; start + size <= bytes.size(); ++size)
            ASSERT_EQ(crc16(bytes.data() + start, size), crcBitByBit(bytes.data() + start, size))
                << "start " << start << ", " << size << " bytes";
}

// Builds a frame whose fields exercise signed and wide encodings: sequence 0xA7 lies above 127,
// the address is -2, and the status or command is -5 for answers and INT32_MIN for commands.
Frame sample(Kind kind, Verify verify) {
    Frame f;
    f.kind = kind;
    f.verify = verify;
    f.sequence = 0xA7;
    f.address = -2;
    f.commandOrStatus = isAnswer(kind) ? -5 : INT32_MIN;
    // 34 values for a Tavix command, 18 for a Nimbal command and 16 for any other kind.
    const std::size_t count = kind == Kind::TavixCommand ? 34 : kind == Kind::NimbalCommand ? 18 : 16;
    for (std::size_t i = 0; i < count; ++i)
        f.values.push_back(i % 3 == 0 ? INT32_MIN + static_cast<int32_t>(i) : static_cast<int32_t>(i * 1000003));
    return f;
}

// One parameter of the round-trip test: the format to write in, the check to use and the kind of
// frame.
struct FrameCase {
    Format format;
    Verify verify;
    Kind kind;
};

class FrameRoundTrip : public testing::TestWithParam<FrameCase> {};

TEST_P(FrameRoundTrip, ReadsBackWhatWasWrittenAfterNoiseAndInPieces) {
    const auto [format, verify, kind] = GetParam();
    const Frame sent = sample(kind, verify);
    // The seven bytes "noise", 0x02 and 0xFF come before the frame and must end up counted in
    // `skipped`. The damage loop below starts at index 7, so only frame bytes are changed.
    std::vector<uint8_t> line = bytesOf("noise\x02\xff");
    const std::vector<uint8_t> frame = encodeFrame(sent, format);

    const std::size_t noise = line.size();
    line.insert(line.end(), frame.begin(), frame.end());

    // Byte by byte: nothing complete until the frame's last byte, or in the text formats
    // its carriage return (the Tavix format's line feed after it is not waited for).
    const std::size_t carriageReturn =
        format == Format::Binary ? line.size() : static_cast<std::size_t>(std::find(line.begin() + noise, line.end(), '\r') - line.begin()) + 1;
    // carriageReturn is the first prefix length that can be complete: the whole line for binary,
    // or one past the first '\r' after the noise for text. Every shorter prefix must be NeedMore,
    // and whatever it consumes must be skipped noise, never bytes of the frame.
    for (std::size_t size = 0; size < carriageReturn; ++size) {
        const ParseResult partial = parseFrame(line.data(), size, format);
        ASSERT_EQ(partial.outcome, Outcome::NeedMore) << size;
        ASSERT_LE(partial.consumed, size);
        ASSERT_EQ(partial.skipped, partial.consumed) << size;
    }
    // From the carriage return on, each longer prefix is complete and consumed in full. For Tavix,
    // the prefix that also holds the line feed consumes it, and skipped stays at the 7 noise
    // bytes.
    for (std::size_t size = carriageReturn; size <= line.size(); ++size) {
        const ParseResult early = parseFrame(line.data(), size, format);
        ASSERT_EQ(early.outcome, Outcome::Complete) << size;
        EXPECT_EQ(early.consumed, size);
        EXPECT_EQ(early.skipped, noise);
    }
    // The whole line must give back each field sample set, including the signs of address and
    // status and the full value list.
    const ParseResult whole = parseFrame(line.data(), line.size(), format);
    ASSERT_EQ(whole.outcome, Outcome::Complete);
    EXPECT_EQ(whole.consumed, line.size());
    EXPECT_TRUE(whole.headerRead);
    EXPECT_EQ(whole.frame.kind, sent.kind);
    EXPECT_EQ(whole.frame.verify, sent.verify);
    EXPECT_EQ(whole.frame.sequence, sent.sequence);
    EXPECT_EQ(whole.frame.address, sent.address);
    EXPECT_EQ(whole.frame.commandOrStatus, sent.commandOrStatus);
    EXPECT_EQ(whole.frame.values, sent.values);

    // Any single changed byte of the frame is caught.
    for (std::size_t i = 7; i < line.size(); ++i) {
        // Each frame byte in turn has bit 2 flipped: '0' becomes '4' and 'A' becomes 'E', so in
        // text formats a hex digit often stays a valid digit and only the check can tell. The
        // damaged line is then parsed frame after frame, each parse starting where the last one's
        // consumed bytes end.
        std::vector<uint8_t> damaged = line;
        damaged[i] ^= 0x04;
        std::size_t at = 0;
        bool caught = false;
        while (at < damaged.size()) {
            const ParseResult r = parseFrame(damaged.data() + at, damaged.size() - at, format);
            // NeedMore ends the loop, because the bytes left cannot make a frame yet.
            if (r.outcome == Outcome::NeedMore) break;
            // The damage counts as caught when a parse fails in any way, or when a frame comes
            // back whose values or address differ from what was sent.
            if (r.outcome != Outcome::Complete) caught = true;
            else if (r.frame.values != sent.values || r.frame.address != sent.address) caught = true;
            at += r.consumed;
        }
        // A damaged line that still has unread bytes at the end also passes, since then the
        // changed frame was never returned as complete.
        EXPECT_TRUE(caught || at < damaged.size()) << "byte " << i;
    }
}

// Every combination of the formats in kFormats, the two checks and the kinds in kKinds, so each
// kind is round-tripped in each format with each check.
std::vector<FrameCase> allFrameCases() {
    std::vector<FrameCase> cases;
    for (Format format : kFormats)
        for (Verify verify : {Verify::Crc16, Verify::Checksum256})
            for (Kind kind : kKinds)
                cases.push_back({format, verify, kind});
    return cases;
}

// The test name joins the format's and the check's enum numbers with underscores, then adds the
// kind's underlying value cast to one character and "answer" or "command".
INSTANTIATE_TEST_SUITE_P(AllFormats, FrameRoundTrip, testing::ValuesIn(allFrameCases()),
                         [](const testing::TestParamInfo<FrameCase>& param) {
                             const FrameCase& c = param.param;
                             return std::to_string(static_cast<int>(c.format)) + "_" +
                                    std::to_string(static_cast<int>(c.verify)) + "_" +
                                    std::string(1, static_cast<char>(c.kind)) +
                                    (isAnswer(c.kind) ? "answer" : "command");
                         });

// Bytes written as hexadecimal pairs separated by blanks.
std::vector<uint8_t> fromHex(const std::string& text) {
    // Reads two characters at each step of three, so pairs must be separated by exactly one
    // character, and a final single character is ignored because the loop needs two left. For
    // example, "01 4E" gives 0x01, then the pair "4E" at position 3 gives 78.
    std::vector<uint8_t> bytes;
    for (std::size_t at = 0; at + 1 < text.size(); at += 3)
        bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(at, 2), nullptr, 16)));
    return bytes;
}

// The examples of docs/protocol.md: a Nimbal write of 100 and -1 to points 2 and 3 of the
// brain at address 5, its answer, and an answer with brain error -5.
std::vector<int32_t> writeValues() {
    // Padded with zeros to 18 values, the count a Nimbal command carries here. The binary example
    // below spells out the first four values and repeats fourteen four-byte zeros.
    std::vector<int32_t> values{2, 2, 100, -1};
    values.resize(18, 0);
    return values;
}
std::vector<int32_t> pointValues() {
    // Sixteen values, all zero except points 2 and 3, which hold the 100 and -1 the command
    // writes.
    std::vector<int32_t> values(16, 0);
    values[2] = 100;
    values[3] = -1;
    return values;
}

TEST(FrameTest, WireBytesAreAsDocumented) {
    // Frames are built in field order kind, check, sequence, address, command or status, values.
    // Sequence 42 appears as 2A in the binary and ASCII bytes and as 42 in Tavix.
    const Frame write{Kind::NimbalCommand, Verify::Crc16, 42, 5, 1, writeValues()};
    const Frame points{Kind::NimbalAnswer, Verify::Crc16, 42, 5, 0, pointValues()};
    // An answer without values: its bytes end with a count of zero and the check, and each format
    // still writes the status -5.
    const Frame outOfRange{Kind::NimbalAnswer, Verify::Crc16, 42, 5, -5, {}};
    Frame outOfRangeSummed = outOfRange;
    // Only the check changes. The check letter goes from C to S in every format, and the two-byte
    // CRC becomes one checksum byte in binary, or two hex digits in text.
    outOfRangeSummed.verify = Verify::Checksum256;
    const Frame shortAnswer{Kind::NimbalAnswer, Verify::Checksum256, 7, 1, -3, {}};
    // Concatenates `text` `times` times, so runs of zero values need not be spelled out.
    const auto repeat = [](const std::string& text, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) out += text;
        return out;
    };
    // Each case pairs a frame and a format with the exact bytes the writer must produce. Binary
    // numbers are little-endian, so -1 is FF FF FF FF, and the CRC 0x19D0 is written D0 19.
    const struct {
        const char* what;
        Frame frame;
        Format format;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"binary write", write, Format::Binary,
         fromHex("01 4E 43 2A 05 00 00 00 01 00 00 00 12 02 00 00 00 02 00 00 00 64 00 00 00 FF FF FF FF" +
                 repeat(" 00", 4 * 14) + " DE 39")},
        {"binary points", points, Format::Binary,
         fromHex("01 6E 43 2A 05 00 00 00 00 00 10 00 00 00 00 00 00 00 00 64 00 00 00 FF FF FF FF" +
                 repeat(" 00", 4 * 12) + " 02 5F")},
        {"binary -5, CRC16", outOfRange, Format::Binary, fromHex("01 6E 43 2A 05 00 00 00 FB FF 00 D0 19")},
        {"binary -5, checksum", outOfRangeSummed, Format::Binary, fromHex("01 6E 53 2A 05 00 00 00 FB FF 00 EA")},
        {"binary -3, checksum", shortAnswer, Format::Binary, fromHex("01 6E 53 07 01 00 00 00 FD FF 00 C5")},
        {"ascii write", write, Format::Ascii,
         bytesOf(">NC" "2A" "00000005" "00000001" "12" "00000002" "00000002" "00000064" "FFFFFFFF" +
                 repeat("00000000", 14) + "F506\r")},
        {"ascii points", points, Format::Ascii,
         bytesOf("<nC" "2A" "00000005" "0000" "10" "00000000" "00000000" "00000064" "FFFFFFFF" +
                 repeat("00000000", 12) + "C86F\r")},
        {"ascii -5, CRC16", outOfRange, Format::Ascii, bytesOf("<nC2A00000005FFFB003802\r")},
        {"ascii -5, checksum", outOfRangeSummed, Format::Ascii, bytesOf("<nS2A00000005FFFB002D\r")},
        {"ascii -3, checksum", shortAnswer, Format::Ascii, bytesOf("<nS0700000001FFFD001F\r")},
        {"tavix write", write, Format::Tavix,
         bytesOf("$N,C,42,5,1,18,2,2,100,-1,0,0,0,0,0,0,0,0,0,0,0,0,0,0*F1E1\r\n")},
        {"tavix points", points, Format::Tavix, bytesOf("#n,C,42,5,0,16,0,0,100,-1,0,0,0,0,0,0,0,0,0,0,0,0*68B9\r\n")},
        {"tavix -5, CRC16", outOfRange, Format::Tavix, bytesOf("#n,C,42,5,-5,0*A106\r\n")},
        {"tavix -5, checksum", outOfRangeSummed, Format::Tavix, bytesOf("#n,S,42,5,-5,0*CA\r\n")},
        {"tavix -3, checksum", shortAnswer, Format::Tavix, bytesOf("#n,S,7,1,-3,0*95\r\n")},
    };
    // Writing must give the listed bytes exactly, and reading those bytes must complete with the
    // same values. Header fields are compared in the round-trip test instead.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(encodeFrame(c.frame, c.format), c.bytes);
        const ParseResult back = parseFrame(c.bytes.data(), c.bytes.size(), c.format);
        ASSERT_EQ(back.outcome, Outcome::Complete);
        EXPECT_EQ(back.frame.values, c.frame.values);
    }
}

// The check of a text frame's body (kind to last value) as the text formats write it:
// hexadecimal, most significant digit first.
std::string textCheck(const std::string& body, Verify verify, bool lowerCase) {
    const auto* data = reinterpret_cast<const uint8_t*>(body.data());
    // Five characters hold four CRC digits or two checksum digits, plus the terminating zero.
    // snprintf pads with leading zeros, so a CRC of 0x0A1B is written "0A1B", never "A1B".
    char digits[5];
    if (verify == Verify::Crc16)
        std::snprintf(digits, sizeof digits, lowerCase ? "%04x" : "%04X", static_cast<unsigned>(crc16(data, body.size())));
    else
        std::snprintf(digits, sizeof digits, lowerCase ? "%02x" : "%02X", static_cast<unsigned>(checksum256(data, body.size())));
    return digits;
}

// A text frame with a correct check around `body`, so that what a test finds is the
// body's doing: `start`, body, ["*",] check, `end`.
std::vector<uint8_t> textFrame(Format format, char start, const std::string& body, Verify verify,
                               bool lowerCaseCheck = false, const std::string& end = "\r") {
    // Tavix puts '*' between body and check, and ASCII puts nothing. With the default `end` of
    // "\r", a Tavix frame built here has no line feed, which the reader does not wait for.
    return bytesOf(start + body + (format == Format::Tavix ? "*" : "") + textCheck(body, verify, lowerCaseCheck) + end);
}

TEST(FrameTest, CheckIsWrittenMostSignificantDigitFirstInTextAndLowByteFirstInBinary) {
    // The same answer, brain error -5 of the brain at address 5 to sequence 42, in every format.
    const Frame f{Kind::NimbalAnswer, Verify::Crc16, 42, 5, -5, {}};
    const struct {
        Format format;
        std::vector<uint8_t> covered;  // the bytes the check covers
        uint16_t crc;
        std::vector<uint8_t> tail;     // how the frame ends
    } cases[] = {
        {Format::Binary, fromHex("6E 43 2A 05 00 00 00 FB FF 00"), 0x19D0, fromHex("D0 19")},
        {Format::Ascii, bytesOf("nC2A00000005FFFB00"), 0x3802, bytesOf("3802\r")},
        {Format::Tavix, bytesOf("n,C,42,5,-5,0"), 0xA106, bytesOf("*A106\r\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        // The CRC covers the frame from the byte after its start byte up to its check. The frame
        // must then end with that value as its format writes it: low byte first in binary, and
        // four upper-case digits, most significant first, in text.
        EXPECT_EQ(crc16(c.covered.data(), c.covered.size()), c.crc);
        const std::vector<uint8_t> bytes = encodeFrame(f, c.format);
        ASSERT_GE(bytes.size(), c.tail.size());
        // Compares only the last tail.size() bytes; the size check above keeps the subtraction
        // from going before begin().
        EXPECT_EQ(std::vector<uint8_t>(bytes.end() - static_cast<std::ptrdiff_t>(c.tail.size()), bytes.end()), c.tail);
    }
}

TEST(FrameTest, HexadecimalIsReadInEitherCase) {
    // Each case is an answer body with sequence 2A and address 00ABCDEF, which is 11259375 in the
    // Tavix cases. 0xABCDEF01 does not fit a positive int32_t, so it comes back as the negative
    // number with the same bits, and FFFFFFFE comes back as -2.
    const struct {
        const char* what;
        Format format;
        std::string body;
        Verify verify;
        bool lowerCaseCheck;
        int32_t address;
        std::vector<int32_t> values;
    } cases[] = {
        {"ascii, upper case", Format::Ascii, "nC2A00ABCDEF0000" "02ABCDEF01FFFFFFFE", Verify::Crc16, false, 0xABCDEF,
         {static_cast<int32_t>(0xABCDEF01), -2}},
        {"ascii, lower-case fields", Format::Ascii, "nC2a00abcdef0000" "02abcdef01fffffffe", Verify::Crc16, false,
         0xABCDEF, {static_cast<int32_t>(0xABCDEF01), -2}},
        {"ascii, lower-case check", Format::Ascii, "nC2A00ABCDEF0000" "02ABCDEF01FFFFFFFE", Verify::Crc16, true,
         0xABCDEF, {static_cast<int32_t>(0xABCDEF01), -2}},
        {"ascii, both lower case, checksum", Format::Ascii, "nS2a00abcdef0000" "01fffffffe", Verify::Checksum256, true,
         0xABCDEF, {-2}},
        {"tavix, lower-case CRC16 check", Format::Tavix, "n,C,42,11259375,0,1,-2", Verify::Crc16, true, 11259375, {-2}},
        {"tavix, lower-case checksum", Format::Tavix, "n,S,42,11259375,0,1,-2", Verify::Checksum256, true, 11259375, {-2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Answers start with '<' in ASCII and '#' in Tavix. textFrame computes a correct check
        // over the body exactly as given, letter case included, so only the reading of either case
        // is tested.
        const std::vector<uint8_t> bytes = textFrame(c.format, c.format == Format::Tavix ? '#' : '<', c.body, c.verify,
                                                     c.lowerCaseCheck);
        const ParseResult r = parseFrame(bytes.data(), bytes.size(), c.format);
        ASSERT_EQ(r.outcome, Outcome::Complete);
        EXPECT_EQ(r.frame.sequence, 42);
        EXPECT_EQ(r.frame.address, c.address);
        EXPECT_EQ(r.frame.values, c.values);
    }
    // Writers use upper case only.
    const Frame f{Kind::TavixCommand, Verify::Crc16, 0xAB, static_cast<int32_t>(0xCDEFABCD), -1,
                            {static_cast<int32_t>(0xFEDCBA98)}};
    // The frame has hex letters in its sequence, address and value, and its kind is written 'T'.
    // No byte of the ASCII output may be a lower-case a to f.
    const std::vector<uint8_t> written = encodeFrame(f, Format::Ascii);
    for (uint8_t c : written) EXPECT_FALSE(c >= 'a' && c <= 'f') << std::string(written.begin(), written.end());
}

TEST(FrameTest, TavixDecimalFields) {
    // Answers "#n,S,<sequence>,<address>,<status>,<count>,<values>" with correct checks.
    const struct {
        const char* body;
        uint8_t sequence;
        int32_t address;
        int32_t status;
        std::vector<int32_t> values;
    } accepted[] = {
        {"n,S,7,1,-3,1,5", 7, 1, -3, {5}},
        {"n,S,007,0001,-003,01,-007", 7, 1, -3, {-7}},
        {"n,S,7,-0,-0,1,-0", 7, 0, 0, {0}},
        {"n,S,255,-2147483648,-32768,1,2147483647", 255, INT32_MIN, -32768, {INT32_MAX}},
    };
    // The accepted bodies show that leading zeros and "-0" are read, and that each field's limits
    // pass: sequence 255, address INT32_MIN, status -32768 and value INT32_MAX.
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.body);
        const std::vector<uint8_t> bytes = textFrame(Format::Tavix, '#', c.body, Verify::Checksum256);
        const ParseResult r = parseFrame(bytes.data(), bytes.size(), Format::Tavix);
        ASSERT_EQ(r.outcome, Outcome::Complete);
        EXPECT_EQ(r.consumed, bytes.size());
        EXPECT_EQ(r.frame.sequence, c.sequence);
        EXPECT_EQ(r.frame.address, c.address);
        EXPECT_EQ(r.frame.commandOrStatus, c.status);
        EXPECT_EQ(r.frame.values, c.values);
    }
    // Each of these carries a correct check and is still rejected. They have a plus sign, a blank
    // anywhere, an empty field or trailing comma, or a missing count. Others have a sequence
    // outside 0 to 255, an address past INT32_MAX, or a status below -32768. The rest have a count
    // of 35, a count larger than the values given, a 0x prefix or a doubled minus.
    const char* const rejected[] = {
        "n,S,+7,1,-3,0",     "n,S,7,1,-3,1,+5",  "n,S, 7,1,-3,0",  "n,S,7 ,1,-3,0",      "n,S,7,1,- 3,0",
        "n,S,7,1,-3,0 ",     "n, S,7,1,-3,0",    "n,S,7,,-3,0",    "n,S,7,1,-3,1,",      "n,S,7,1,-3,0,",
        "n,S,7,1,-3,",       "n,S,256,1,-3,0",   "n,S,-1,1,-3,0",  "n,S,7,2147483648,-3,0",
        "n,S,7,1,-32769,0",  "n,S,7,1,-3,35",    "n,S,7,1,-3,2,5", "n,S,7,1,0x3,0",      "n,S,7,1,--3,0",
    };
    for (const char* body : rejected) {
        SCOPED_TRACE(body);
        const std::vector<uint8_t> bytes = textFrame(Format::Tavix, '#', body, Verify::Checksum256);
        const ParseResult r = parseFrame(bytes.data(), bytes.size(), Format::Tavix);
        EXPECT_EQ(r.outcome, Outcome::Malformed);
        // Malformed frames are still consumed whole, up to their carriage return, so reading
        // resumes after them.
        EXPECT_EQ(r.consumed, bytes.size());
    }
}

TEST(FrameTest, TextFramesEndAtTheirCarriageReturn) {
    const std::string ascii = "nS0700000001FFFD00";
    const std::string tavix = "n,S,7,1,-3,0";
    const struct {
        const char* what;
        Format format;
        std::string body;
        std::string after;    // the bytes after the check
        std::size_t extra;    // of those, the bytes that belong to the frame
    } cases[] = {
        {"ascii, CR at the end of the bytes", Format::Ascii, ascii, "\r", 1},
        {"ascii, CR LF", Format::Ascii, ascii, "\r\n", 2},
        {"ascii, CR then the next frame", Format::Ascii, ascii, "\r<nS", 1},
        {"ascii, CR then noise and a line feed", Format::Ascii, ascii, "\rx\n", 1},
        {"ascii, CR LF LF", Format::Ascii, ascii, "\r\n\n", 2},
        {"tavix, CR at the end of the bytes", Format::Tavix, tavix, "\r", 1},
        {"tavix, CR LF", Format::Tavix, tavix, "\r\n", 2},
        {"tavix, CR then the next frame", Format::Tavix, tavix, "\r#n,S", 1},
        {"tavix, CR then noise and a line feed", Format::Tavix, tavix, "\rx\n", 1},
        {"tavix, CR LF LF", Format::Tavix, tavix, "\r\n\n", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> bytes = textFrame(c.format, c.format == Format::Tavix ? '#' : '<', c.body,
                                                     Verify::Checksum256, false, c.after);
        const ParseResult r = parseFrame(bytes.data(), bytes.size(), c.format);
        ASSERT_EQ(r.outcome, Outcome::Complete);
        EXPECT_EQ(r.frame.commandOrStatus, -3);
        // consumed reaches the carriage return, plus one line feed when it follows directly.
        // "\r\n\n" consumes two of its three bytes, and "\rx\n" consumes only the '\r', leaving
        // the rest for the next parse.
        EXPECT_EQ(r.consumed, bytes.size() - c.after.size() + c.extra);
        // Each frame starts at byte 0, so nothing is skipped.
        EXPECT_EQ(r.skipped, 0u);
    }
    // A line feed that arrives after its frame was read is noise before the next frame.
    for (Format format : {Format::Ascii, Format::Tavix}) {
        // A line feed alone is consumed and counted as skipped, with NeedMore. A reader that gets
        // the carriage return in one read and the line feed in the next drops it without an error.
        const std::vector<uint8_t> late = bytesOf("\n");
        const ParseResult r = parseFrame(late.data(), late.size(), format);
        EXPECT_EQ(r.outcome, Outcome::NeedMore);
        EXPECT_EQ(r.consumed, 1u);
        EXPECT_EQ(r.skipped, 1u);
    }
}

TEST(FrameTest, SkippedCountsTheBytesThatBelongToNoFrame) {
    const Frame answer{Kind::TavixAnswer, Verify::Crc16, 9, 3, 0, std::vector<int32_t>(16, 4)};
    const auto wire = [&answer](Format format) { return encodeFrame(answer, format); };
    const auto join = [](std::string before, const std::vector<uint8_t>& frame, std::string after = "") {
        std::vector<uint8_t> bytes = bytesOf(before);
        bytes.insert(bytes.end(), frame.begin(), frame.end());
        bytes.insert(bytes.end(), after.begin(), after.end());
        return bytes;
    };
    std::vector<uint8_t> badBinary = wire(Format::Binary);
    // Flipping the lowest bit of the last byte, which belongs to the binary check, makes the check
    // fail.
    badBinary.back() ^= 0x01;
    std::vector<uint8_t> badAscii = wire(Format::Ascii);
    // The byte before the final '\r' is the last check digit. A '0' becomes '1' and anything else
    // becomes '0', so it always changes.
    badAscii[badAscii.size() - 2] = badAscii[badAscii.size() - 2] == '0' ? '1' : '0';
    // Eleven bytes, the length of a binary answer header up to its count. The last byte, 0x23 or
    // 35, sits where the count goes, one over 34.
    const std::string countOver34("\x01tC\x00\x00\x00\x00\x00\x00\x00\x23", 11);
    // Noise is skipped, and so is a binary start byte whose header cannot be right: 'Z' as kind,
    // or a count of 35. Lone carriage returns and line feeds are skipped too. A start that may
    // still begin a frame ("\x01t", "<tC") is left unconsumed. A frame that fails its check or its
    // syntax is consumed but not counted as skipped.
    const struct {
        const char* what;
        Format format;
        std::vector<uint8_t> bytes;
        Outcome outcome;
        std::size_t consumed;
        std::size_t skipped;
    } cases[] = {
        {"binary, noise only", Format::Binary, bytesOf("xyz"), Outcome::NeedMore, 3, 3},
        {"binary, noise and a possible start", Format::Binary, bytesOf("xy\x01t"), Outcome::NeedMore, 2, 2},
        {"binary, noise and a frame", Format::Binary, join("xy", wire(Format::Binary)), Outcome::Complete,
         2 + wire(Format::Binary).size(), 2},
        {"binary, a start byte with an unknown kind, then a frame", Format::Binary,
         join("\x01Z", wire(Format::Binary)), Outcome::Complete, 2 + wire(Format::Binary).size(), 2},
        {"binary, a count over 34", Format::Binary, bytesOf(countOver34), Outcome::NeedMore, 11, 11},
        {"binary, a count over 34, then a frame", Format::Binary, join(countOver34, wire(Format::Binary)),
         Outcome::Complete, 11 + wire(Format::Binary).size(), 11},
        {"binary, noise and a bad check", Format::Binary, join("xy", badBinary), Outcome::BadCheck,
         2 + badBinary.size(), 2},
        {"ascii, noise only", Format::Ascii, bytesOf("xyz\r\n"), Outcome::NeedMore, 5, 5},
        {"ascii, noise and a start", Format::Ascii, bytesOf("xy<tC"), Outcome::NeedMore, 2, 2},
        {"ascii, noise and a frame", Format::Ascii, join("xy", wire(Format::Ascii), "\n<"), Outcome::Complete,
         2 + wire(Format::Ascii).size() + 1, 2},
        {"ascii, noise and a bad check", Format::Ascii, join("xy", badAscii), Outcome::BadCheck, 2 + badAscii.size(), 2},
        {"ascii, noise and a malformed frame", Format::Ascii, bytesOf("xy<TC\r"), Outcome::Malformed, 6, 2},
        {"ascii, no carriage return within the longest frame", Format::Ascii, bytesOf("xy<" + std::string(300, 'A')),
         Outcome::Malformed, 3, 3},
        {"ascii, the carriage return beyond the longest frame", Format::Ascii,
         bytesOf("xy<" + std::string(299, 'A') + "\r"), Outcome::Malformed, 3, 3},
        {"tavix, a late line feed and a frame", Format::Tavix, join("\n", wire(Format::Tavix)), Outcome::Complete,
         1 + wire(Format::Tavix).size(), 1},
        {"tavix, no carriage return within the longest frame", Format::Tavix, bytesOf("xy#" + std::string(449, '0')),
         Outcome::Malformed, 3, 3},
        {"tavix, the carriage return beyond the longest frame", Format::Tavix,
         bytesOf("xy#" + std::string(448, '0') + "\r\n"), Outcome::Malformed, 3, 3},
    };
    // A text start with no carriage return within the longest frame, 300 bytes for ASCII and 449
    // for Tavix counting start and '\r', is dropped alone with the noise before it. '<' with 300
    // letters runs 301 bytes without one, and '<' with 299 letters puts it at byte 301. Both are
    // Malformed with consumed and skipped 3.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ParseResult r = parseFrame(c.bytes.data(), c.bytes.size(), c.format);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.consumed, c.consumed);
        EXPECT_EQ(r.skipped, c.skipped);
    }
}

TEST(FrameTest, LongestTextFramesAreRead) {
    // Every field at its widest: the frames the length limits are made for.
    std::vector<int32_t> widest(kMaxValues, INT32_MIN);
    // With 34 values, the ASCII command has 28 fixed bytes plus eight digits per value, 300 in
    // all. In Tavix, "-2147483648" is 11 characters, so the frame has 36 bytes up to the count's
    // comma, 407 for 34 values with 33 commas between them, then '*', four check digits and '\r':
    // 449 in all.
    const Frame f{Kind::TavixCommand, Verify::Crc16, 255, INT32_MIN, INT32_MIN, widest};
    const struct {
        Format format;
        std::size_t toCarriageReturn;
    } cases[] = {{Format::Ascii, 300}, {Format::Tavix, 449}};
    for (const auto& c : cases) {
        const std::vector<uint8_t> bytes = encodeFrame(f, c.format);
        const auto carriageReturn = std::find(bytes.begin(), bytes.end(), '\r');
        EXPECT_EQ(static_cast<std::size_t>(carriageReturn - bytes.begin()) + 1, c.toCarriageReturn);
        const ParseResult r = parseFrame(bytes.data(), bytes.size(), c.format);
        EXPECT_EQ(r.outcome, Outcome::Complete);
        EXPECT_EQ(r.frame.values, widest);
    }
}

TEST(FrameTest, BadlyCheckedFramesTellWhetherTheirHeaderWasRead) {
    // A command with address -7, FFFFFFF9 in ASCII, and command 2. Each case below spoils the
    // check, and headerRead tells whether sequence and address were read first.
    const Frame command{Kind::NimbalCommand, Verify::Checksum256, 42, -7, 2, std::vector<int32_t>(18, 1)};
    std::vector<uint8_t> binary = encodeFrame(command, Format::Binary);
    binary.back() ^= 0x10;
    // Text bodies with a check that is wrong for them.
    const auto wrongCheck = [](Format format, const std::string& body) {
        // Command frames start with '$' in Tavix and '>' in ASCII. The second-last byte is the
        // last check digit, swapped between '0' and '1' so it always changes.
        std::vector<uint8_t> bytes = textFrame(format, format == Format::Tavix ? '$' : '>', body, Verify::Checksum256);
        uint8_t& digit = bytes[bytes.size() - 2];
        digit = digit == '0' ? '1' : '0';
        return bytes;
    };
    const std::string asciiValues = "0000000100000001";
    // headerRead stays true when sequence and address parsed but a later field is bad or missing:
    // a value, the count, or the Tavix command. It is false when the sequence or address is bad or
    // cut short. In Tavix, an address with no comma after it counts as cut.
    const struct {
        const char* what;
        Format format;
        std::vector<uint8_t> bytes;
        bool headerRead;
    } cases[] = {
        {"binary", Format::Binary, binary, true},
        {"ascii, every field", Format::Ascii, wrongCheck(Format::Ascii, "NS2AFFFFFFF900000002" "02" + asciiValues), true},
        {"ascii, a bad value", Format::Ascii, wrongCheck(Format::Ascii, "NS2AFFFFFFF900000002" "02" "0000000Z00000001"), true},
        {"ascii, a wrong count", Format::Ascii, wrongCheck(Format::Ascii, "NS2AFFFFFFF900000002" "03" + asciiValues), true},
        {"ascii, cut after the address", Format::Ascii, wrongCheck(Format::Ascii, "NS2AFFFFFFF9"), true},
        {"ascii, cut in the address", Format::Ascii, wrongCheck(Format::Ascii, "NS2AFFFFFF"), false},
        {"ascii, a bad sequence", Format::Ascii, wrongCheck(Format::Ascii, "NS2ZFFFFFFF900000002" "02" + asciiValues), false},
        {"ascii, a bad address", Format::Ascii, wrongCheck(Format::Ascii, "NS2AFFFF-FF900000002" "02" + asciiValues), false},
        {"tavix, every field", Format::Tavix, wrongCheck(Format::Tavix, "N,S,42,-7,2,2,1,1"), true},
        {"tavix, a wrong count", Format::Tavix, wrongCheck(Format::Tavix, "N,S,42,-7,2,3,1,1"), true},
        {"tavix, a bad command", Format::Tavix, wrongCheck(Format::Tavix, "N,S,42,-7,x,2,1,1"), true},
        {"tavix, the address unended", Format::Tavix, wrongCheck(Format::Tavix, "N,S,42,-7"), false},
        {"tavix, a bad sequence", Format::Tavix, wrongCheck(Format::Tavix, "N,S,+42,-7,2,2,1,1"), false},
        {"tavix, a bad address", Format::Tavix, wrongCheck(Format::Tavix, "N,S,42,-7-,2,2,1,1"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ParseResult r = parseFrame(c.bytes.data(), c.bytes.size(), c.format);
        ASSERT_EQ(r.outcome, Outcome::BadCheck);
        EXPECT_EQ(r.headerRead, c.headerRead);
        // Kind and check type come right after the start byte, so they come back even without the
        // header. Sequence and address are compared only when headerRead is set.
        EXPECT_EQ(r.frame.kind, Kind::NimbalCommand);
        EXPECT_EQ(r.frame.verify, Verify::Checksum256);
        if (!c.headerRead) continue;
        EXPECT_EQ(r.frame.sequence, 42);
        EXPECT_EQ(r.frame.address, -7);
    }
    // Frames that are not badly checked: a complete frame has its header, a malformed none.
    const std::vector<uint8_t> malformed = bytesOf(">TC\r");
    // A malformed frame reports no header, and a complete one reports its header.
    EXPECT_FALSE(parseFrame(malformed.data(), malformed.size(), Format::Ascii).headerRead);
    const std::vector<uint8_t> complete = encodeFrame(command, Format::Tavix);
    EXPECT_TRUE(parseFrame(complete.data(), complete.size(), Format::Tavix).headerRead);
}

TEST(FrameTest, BadBytesAreMalformedAndConsumed) {
    // Every case must consume at least one byte and no more than it was given, so a caller that
    // advances by consumed always makes progress. The two "not hexadecimal" ASCII cases differ
    // only in their check digits. The one with the wrong check comes back BadCheck, not Malformed,
    // so a failed check is reported ahead of bad field syntax.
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
        EXPECT_GT(r.consumed, 0u);
        EXPECT_LE(r.consumed, bytes.size());
    }
}

// Names are read back only in exactly the spelling the writer gives, so "Binary", a trailing blank
// and the empty string name nothing. Command kinds use upper-case letters and answers lower-case
// ones, and 'X' and the zero character name no kind.
TEST(FrameTest, FormatAndVerifyNamesAndKindLettersReadBack) {
    const struct {
        const char* name;
        std::optional<Format> format;
    } names[] = {{"binary", Format::Binary}, {"ascii", Format::Ascii}, {"tavix", Format::Tavix},
                 {"", std::nullopt},         {"Binary", std::nullopt}, {"binary ", std::nullopt}};
    for (const auto& c : names) {
        EXPECT_EQ(formatNamed(c.name), c.format) << c.name;
        if (c.format) EXPECT_STREQ(formatName(*c.format), c.name);
    }
    const struct {
        const char* name;
        std::optional<Verify> verify;
    } verifies[] = {{"checksum256", Verify::Checksum256}, {"crc16", Verify::Crc16}, {"CRC16", std::nullopt}, {"", std::nullopt}};
    for (const auto& c : verifies) {
        EXPECT_EQ(verifyNamed(c.name), c.verify) << c.name;
        if (c.verify) EXPECT_STREQ(verifyName(*c.verify), c.name);
    }
    const struct {
        char letter;
        std::optional<Kind> kind;
    } letters[] = {{'T', Kind::TavixCommand}, {'t', Kind::TavixAnswer}, {'N', Kind::NimbalCommand},
                   {'n', Kind::NimbalAnswer}, {'X', std::nullopt},      {'\0', std::nullopt}};
    for (const auto& c : letters) {
        EXPECT_EQ(kindOfLetter(c.letter), c.kind) << c.letter;
        if (c.kind) EXPECT_EQ(kindLetter(*c.kind), c.letter);
    }
}

}  // namespace
}  // namespace velmarnrd
