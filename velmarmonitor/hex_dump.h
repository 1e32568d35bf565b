// The classic dump of bytes: 16 a row, each row its offset, the bytes in hexadecimal (a gap
// after the eighth) and the same bytes as ASCII, with a dot for a byte that is no printable
// character.
//   0000  01 54 05 00 02 00 00 00  00 00 00 00 00 00 00 00  .T..............
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velmar::monitor {

// The rows, each ending in a line feed; nothing for no bytes.
std::string hexDump(const std::vector<uint8_t>& bytes);

// Where the byte at `index` stands in the dump: its row, the column of its first hexadecimal
// digit and the column of its ASCII character.
struct DumpPosition {
    std::size_t row = 0;
    std::size_t hexColumn = 0;
    std::size_t asciiColumn = 0;
    bool operator==(const DumpPosition&) const = default;
};
DumpPosition dumpPosition(std::size_t index);

}  // namespace velmar::monitor
