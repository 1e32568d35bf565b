#include <velmar/proto/checks.h>

#include <array>

namespace velmarnrd {
namespace {

// tables[0] holds the CRC of each byte value alone, so that a byte takes one look-up
// instead of eight shifts; tables[k] the same byte followed by k zero bytes, so that eight
// bytes take eight independent look-ups instead of a chain of eight.
using CrcTables = std::array<std::array<uint16_t, 256>, 8>;

constexpr CrcTables crcTables() {
    CrcTables tables{};
    for (unsigned value = 0; value < 256; ++value) {
        auto crc = static_cast<uint16_t>(value);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
        tables[0][value] = crc;
    }
    for (std::size_t k = 1; k < tables.size(); ++k)
        for (unsigned value = 0; value < 256; ++value) {
            const uint16_t before = tables[k - 1][value];
            tables[k][value] = static_cast<uint16_t>((before >> 8) ^ tables[0][before & 0xFF]);
        }
    return tables;
}

constexpr CrcTables kCrcTables = crcTables();

}  // namespace

uint16_t crc16(const uint8_t* data, std::size_t size) {
    const auto& t = kCrcTables;
    unsigned crc = 0xFFFF;
    for (; size >= 8; data += 8, size -= 8) {
        const unsigned low = crc ^ (data[0] | (unsigned{data[1]} << 8));
        crc = t[7][low & 0xFF] ^ t[6][low >> 8] ^ t[5][data[2]] ^ t[4][data[3]] ^ t[3][data[4]] ^ t[2][data[5]] ^
              t[1][data[6]] ^ t[0][data[7]];
    }
    for (; size > 0; ++data, --size) crc = (crc >> 8) ^ t[0][(crc ^ *data) & 0xFF];
    return static_cast<uint16_t>(crc);
}

uint8_t checksum256(const uint8_t* data, std::size_t size) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < size; ++i) sum += data[i];
    return static_cast<uint8_t>(sum & 0xFF);
}

}  // namespace velmarnrd
