// The two ways a frame is verified.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmarnrd {

// CRC-16/MODBUS: polynomial 0xA001 (reflected 0x8005), initial value 0xFFFF.
uint16_t crc16(const uint8_t* data, std::size_t size);

// The sum of the bytes, modulo 256.
uint8_t checksum256(const uint8_t* data, std::size_t size);

}  // namespace velmarnrd
