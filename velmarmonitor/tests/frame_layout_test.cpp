// A frame's fields in its bytes, and its check carried beside the one its bytes give, on the
// frames of docs/protocol.md's examples.
#include <gtest/gtest.h>

#include <string>

#include "frame_layout.h"

namespace velmar::monitor {
namespace {

using velmarnrd::Format;
using velmarnrd::Verify;

// Turns a string's characters into the byte vector that the layout functions read.
std::vector<uint8_t> text(const std::string& s) { return {s.begin(), s.end()}; }

// The answer with brain error -5, binary, CRC16 0x19D0 sent low byte first.
const std::vector<uint8_t> kBinaryCrc{0x01, 0x6E, 0x43, 0x2A, 0x05, 0x00, 0x00, 0x00, 0xFB, 0xFF, 0x00, 0xD0, 0x19};

TEST(FrameLayoutTest, TheCheckCarriedAndTheCheckComputed) {
    std::vector<uint8_t> binaryWrongCheck = kBinaryCrc;
    // The check is carried low byte first at offsets 11 and 12, so changing byte 11 alters the low
    // half: carried reads 0x19D1 while computed stays 0x19D0.
    binaryWrongCheck[11] = 0xD1;
    std::vector<uint8_t> binaryWrongStatus = kBinaryCrc;
    // Changing the status leaves the carried check as it was but moves the computed one;
    // frameCheck reports both and leaves comparing them to the caller.
    binaryWrongStatus[8] = 0xFC;  // -4 where the check was computed over -5
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        Format format;
        Verify verify;
        std::optional<uint16_t> carried;
        uint16_t computed;
        // A ByteSpan is an offset and a length into the frame: {11, 2} is the two check bytes of
        // the binary answer, and {19, 4} is four hex characters of the ASCII one.
        ByteSpan at;
    } cases[] = {
        {"binary CRC16", kBinaryCrc, Format::Binary, Verify::Crc16, 0x19D0, 0x19D0, {11, 2}},
        {"binary CRC16, check changed", binaryWrongCheck, Format::Binary, Verify::Crc16, 0x19D1, 0x19D0, {11, 2}},
        {"binary CRC16, status changed", binaryWrongStatus, Format::Binary, Verify::Crc16, 0x19D0, 0xD861, {11, 2}},
        {"binary checksum",
         {0x01, 0x6E, 0x53, 0x2A, 0x05, 0x00, 0x00, 0x00, 0xFB, 0xFF, 0x00, 0xEB},
         Format::Binary, Verify::Checksum256, 0xEB, 0xEA, {11, 1}},
        {"ASCII CRC16", text("<nC2A00000005FFFB003802\r"), Format::Ascii, Verify::Crc16, 0x3802, 0x3802, {19, 4}},
        {"ASCII CRC16, status changed", text("<nC2A00000005FFFC003802\r"), Format::Ascii, Verify::Crc16, 0x3802,
         0xF853, {19, 4}},
        {"ASCII checksum", text("<nS2A00000005FFFB002D\r"), Format::Ascii, Verify::Checksum256, 0x2D, 0x2D, {19, 2}},
        {"Tavix CRC16 in lower case", text("#n,C,42,5,-5,0*a106\r\n"), Format::Tavix, Verify::Crc16, 0xA106,
         0xA106, {15, 4}},
        {"Tavix CRC16, status changed", text("#n,C,42,5,-4,0*A106\r\n"), Format::Tavix, Verify::Crc16, 0xA106,
         0x6157, {15, 4}},
        {"Tavix checksum", text("#n,S,42,5,-5,0*CB\r"), Format::Tavix, Verify::Checksum256, 0xCB, 0xCA, {15, 2}},
        {"a check that is no number", text("#n,S,42,5,-5,0*ZZ\r"), Format::Tavix, Verify::Checksum256,
         std::nullopt, 0xCA, {15, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // frameCheck gives the check's kind, the value carried in the frame, the value computed
        // over the bytes and the span of the carried check. With no format named it must reach the
        // same computed value in each of the eleven cases.
        const auto check = frameCheck(c.bytes, c.format);
        ASSERT_TRUE(check.has_value());
        EXPECT_EQ(check->verify, c.verify);
        // A check in lower case is still read ("a106" gives 0xA106). One that is not hex, "ZZ",
        // gives no carried value, while the computed value and the span are still given.
        EXPECT_EQ(check->carried, c.carried);
        EXPECT_EQ(check->computed, c.computed);
        EXPECT_EQ(check->bytes, c.at);
        // A sniffed frame of unknown format is read by its start.
        EXPECT_EQ(frameCheck(c.bytes, std::nullopt)->computed, c.computed);
    }
}

TEST(FrameLayoutTest, NoCheckWhereTheBytesHoldNone) {
    // Dropping the last byte leaves only half of the two-byte check, and frameCheck then gives
    // nothing rather than a partial check.
    const std::vector<uint8_t> cut(kBinaryCrc.begin(), kBinaryCrc.end() - 1);
    EXPECT_FALSE(frameCheck(cut, Format::Binary).has_value());
    // A Tavix frame needs both the '*' before its check and the CR after it; missing either one
    // gives no check.
    EXPECT_FALSE(frameCheck(text("#n,C,42,5,-5,0*A106"), Format::Tavix).has_value()) << "no CR";
    EXPECT_FALSE(frameCheck(text("#n,C,42,5,-5,0A106\r"), Format::Tavix).has_value()) << "no '*'";
    // Empty bytes give nothing, even with no format named.
    EXPECT_FALSE(frameCheck({}, std::nullopt).has_value());
}

TEST(FrameLayoutTest, EachFieldsBytes) {
    using Parts = std::vector<std::pair<std::string, ByteSpan>>;
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        Format format;
        Parts parts;
    } cases[] = {
        {"binary answer",
         kBinaryCrc,
         Format::Binary,
         {{"Start", {0, 1}}, {"Kind", {1, 1}}, {"Verification", {2, 1}}, {"Sequence", {3, 1}},
          {"Address", {4, 4}}, {"Status", {8, 2}}, {"Count", {10, 1}}, {"Check", {11, 2}}}},
        {"ASCII answer",
         text("<nC2A00000005FFFB003802\r"),
         Format::Ascii,
         {{"Start", {0, 1}}, {"Kind", {1, 1}}, {"Verification", {2, 1}}, {"Sequence", {3, 2}},
          {"Address", {5, 8}}, {"Status", {13, 4}}, {"Count", {17, 2}}, {"Check", {19, 4}}, {"End", {23, 1}}}},
        {"Tavix answer",
         text("#n,C,42,5,-5,0*A106\r\n"),
         Format::Tavix,
         {{"Start", {0, 1}}, {"Kind", {1, 1}}, {"Verification", {3, 1}}, {"Sequence", {5, 2}},
          {"Address", {8, 1}}, {"Status", {10, 2}}, {"Count", {13, 1}}, {"Check", {15, 4}}, {"End", {19, 2}}}},
        {"Tavix Nimbal command with values",
         text("$N,S,1,-7,1,18,3,2,100,-1,0,0,0,0,0,0,0,0,0,0,0,0,0,0*00\r\n"),
         Format::Tavix,
         {{"Start", {0, 1}}, {"Kind", {1, 1}}, {"Verification", {3, 1}}, {"Sequence", {5, 1}},
          {"Address", {7, 2}}, {"Command", {10, 1}}, {"Count", {12, 2}}, {"Position 0 (first point)", {15, 1}},
          {"Position 1 (count)", {17, 1}}, {"Send, point 0", {19, 3}}, {"Send, point 1", {23, 2}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parts = frameParts(c.bytes, c.format);
        // frameParts may return parts past those listed; only the leading ones are checked, by
        // name and span, in order.
        ASSERT_GE(parts.size(), c.parts.size());
        // In the text formats the spans count characters, and separators belong to no part: in
        // "#n,C,..." the Verification part starts at 3, after "#n,".
        for (std::size_t i = 0; i < c.parts.size(); ++i) {
            EXPECT_EQ(parts[i].name, c.parts[i].first);
            EXPECT_EQ(parts[i].bytes, c.parts[i].second) << c.parts[i].first;
        }
    }
}

TEST(FrameLayoutTest, ATextFramesCharacters) {
    // CR and LF are written as escapes rather than breaking the line.
    EXPECT_EQ(frameCharacters(text("#n,S,42,5,-5,0*CA\r\n")), "#n,S,42,5,-5,0*CA\\r\\n");
    // Other bytes outside printable ASCII become \x and two upper-case hex digits, and a backslash
    // is doubled, so a real backslash can't be read as the start of an escape.
    EXPECT_EQ(frameCharacters({'<', 0x00, '\\', 0xFF}), "<\\x00\\\\\\xFF");
}

}  // namespace
}  // namespace velmar::monitor
