#include "hex_dump.h"

#include <cstdio>

namespace velmar::monitor {
namespace {

constexpr std::size_t kRow = 16;
constexpr std::size_t kOffsetWidth = 6;  // "0000  "

}  // namespace

DumpPosition dumpPosition(std::size_t index) {
    const std::size_t i = index % kRow;
    // Three columns a byte, one more after the eighth; a blank between the halves and the ASCII.
    return {index / kRow, kOffsetWidth + 3 * i + (i >= 8 ? 1 : 0), kOffsetWidth + 3 * kRow + 2 + i};
}

std::string hexDump(const std::vector<uint8_t>& bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t start = 0; start < bytes.size(); start += kRow) {
        char offset[24];
        std::snprintf(offset, sizeof offset, "%04zX  ", start);
        out += offset;
        std::string ascii;
        for (std::size_t i = 0; i < kRow; ++i) {
            if (i == 8) out += ' ';
            if (start + i < bytes.size()) {
                const uint8_t b = bytes[start + i];
                out += kHex[b >> 4];
                out += kHex[b & 0xF];
                out += ' ';
                ascii += b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.';
            } else {
                out += "   ";  // a short last row keeps its ASCII in line with the rows above
            }
        }
        out += ' ';
        out += ascii;
        out += '\n';
    }
    return out;
}

}  // namespace velmar::monitor
