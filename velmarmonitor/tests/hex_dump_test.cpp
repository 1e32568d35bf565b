// The 16-bytes-a-row dump of the bytes pane.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "hex_dump.h"

namespace velmar::monitor {
namespace {

std::vector<uint8_t> counting(std::size_t n, uint8_t first = 0) {
    std::vector<uint8_t> bytes(n);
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
    for (const auto& c : cases) EXPECT_EQ(hexDump(c.bytes), c.dump) << c.name;
}

TEST(HexDumpTest, OffsetsOfALongFrame) {
    const std::string dump = hexDump(counting(300));
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 19);
    EXPECT_NE(dump.find("\n0120  20 21 22 23 24 25 26 27  28 29 2A 2B  "), std::string::npos);
}

}  // namespace
}  // namespace velmar::monitor
