/*
 * Two frame checks. crc16 is the reflected CRC-16 with polynomial 0xA001 and start value 0xFFFF
 * (the Modbus form). checksum256 is the byte sum modulo 256.
 */
#include "checks.h"

namespace velmarnrd {

uint16_t crc16(const uint8_t* data, std::size_t size) {
    uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

uint8_t checksum256(const uint8_t* data, std::size_t size) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < size; ++i) sum += data[i];
    // For example, 0xFF + 0x02 = 0x101 keeps 0x01.
    return static_cast<uint8_t>(sum & 0xFF);
}

}  // namespace velmarnrd
