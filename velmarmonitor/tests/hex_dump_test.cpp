// The 16-bytes-a-row dump of the bytes pane.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "hex_dump.h"

namespace velmar::monitor {
namespace {

std::vector<uint8_t> counting(std::size_t n, uint8_t first = 0) {
    std::vector<uint8_t> bytes(n);
    // std::iota counts in uint8_t, so past 0xFF the values wrap to 0; the 300-byte dump relies on
    // this.
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

TEST(HexDumpTest, RowsOfSixteenWithTheirAscii) {
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string dump;
    } cases[] = {
        {"nothing", {}, ""},
        {"one byte, the ASCII column in line",
         {0x41},
         "0000  41                                                A\n"},
        {"printable and not",
         {0x01, 'T', 0x05, 0x7F, ' ', '~', 0x80, 0xFF},
         "0000  01 54 05 7F 20 7E 80 FF                           .T.. ~..\n"},
        {"a full row", counting(16, 0x30),
         "0000  30 31 32 33 34 35 36 37  38 39 3A 3B 3C 3D 3E 3F  0123456789:;<=>?\n"},
        {"a second row starts at 0010", counting(18, 0x40),
         "0000  40 41 42 43 44 45 46 47  48 49 4A 4B 4C 4D 4E 4F  @ABCDEFGHIJKLMNO\n"
         "0010  50 51                                             PQ\n"},
    };
    // Each row is a four-digit hex offset, two spaces, sixteen bytes with an extra space after the
    // eighth, then the ASCII column. That column stays in the same place on a short row, and bytes
    // outside 0x20 to 0x7E show as '.'.
    for (const auto& c : cases) EXPECT_EQ(hexDump(c.bytes), c.dump) << c.name;
}

TEST(HexDumpTest, OffsetsOfALongFrame) {
    const std::string dump = hexDump(counting(300));
    // 300 bytes make 18 full rows and a 19th row of twelve, each ending in a newline.
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 19);
    // Offset 0x120 is byte 288, and the counting wrapped at 256, so that row starts at 0x20 and
    // ends after twelve bytes.
    EXPECT_NE(dump.find("\n0120  20 21 22 23 24 25 26 27  28 29 2A 2B  "), std::string::npos);
}

TEST(HexDumpTest, EachBytesPlaceInTheDump) {
    const std::string dump = hexDump(counting(40, 0x40));
    std::vector<std::string> rows;
    for (std::size_t start = 0; start < dump.size();) {
        // Every row ends in '\n', so find never fails inside the dump and the loop stops after the
        // last row.
        const std::size_t end = dump.find('\n', start);
        rows.push_back(dump.substr(start, end - start));
        start = end + 1;
    }
    for (const std::size_t index : {0u, 7u, 8u, 15u, 16u, 39u}) {
        SCOPED_TRACE(index);
        // Indices 7 and 8 straddle the wider gap within a row, and 15 and 16 the row break;
        // dumpPosition must place each byte's two hex digits and its ASCII character.
        const DumpPosition at = dumpPosition(index);
        ASSERT_LT(at.row, rows.size());
        static constexpr char kHex[] = "0123456789ABCDEF";
        const auto byte = static_cast<uint8_t>(0x40 + index);
        EXPECT_EQ(rows[at.row].substr(at.hexColumn, 2), (std::string{kHex[byte >> 4], kHex[byte & 0xF]}));
        EXPECT_EQ(rows[at.row][at.asciiColumn], static_cast<char>(byte));
    }
}

}  // namespace
}  // namespace velmar::monitor
