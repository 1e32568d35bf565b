// Device records for the port store's tests: every byte set from a seed, so that a byte lost
// or moved shows, then a card, addresses and a name of the device's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "velmarcom.h"

namespace velmar::test {

inline DeviceRecord device(const std::string& name, int32_t cardType, int32_t port, int32_t reset = 0,
                           unsigned seed = 7) {
    DeviceRecord record;
    auto* bytes = reinterpret_cast<unsigned char*>(&record);
    for (std::size_t i = 0; i < sizeof record; ++i) bytes[i] = static_cast<unsigned char>((seed * 31 + i * 17) | 1);
    record.DeviceIndex = 0;
    record.CardType = cardType;
    record.ioPortAddress = port;
    record.ioPortCount = cardType == 12 ? 64 : 8;
    record.ResetPortAddress = reset;
    std::memset(record.PortName, 0, sizeof record.PortName);
    std::memcpy(record.PortName, name.data(), name.size());
    return record;
}

}  // namespace velmar::test
