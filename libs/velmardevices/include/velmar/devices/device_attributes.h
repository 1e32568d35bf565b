// How a device's fields read in the tree: the attribute lines and the port name.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "velmarcom.h"

namespace velmar::port {

enum class ValueFormat { Hex, Decimal };  // "0x%X" or "%d"

// One of the six numeric attributes a user may change.
struct DeviceAttribute {
    int number;            // 1 to 6
    const char* label;     // found in a tree line's text
    const char* caption;   // of the value dialog
    const char* storeKey;  // for the store's set operation
    int32_t DeviceRecord::*field;
    ValueFormat format;
    // Told when another device already has the new value; null: values may repeat.
    const char* duplicateMessage;

    bool mustBeUnique() const { return duplicateMessage != nullptr; }
};

inline constexpr std::array<DeviceAttribute, 6> kDeviceAttributes{{
    {1, "Port Address", "Modifying Port Address", "ioPortAddress", &DeviceRecord::ioPortAddress,
     ValueFormat::Hex, "Duplicate address found!  Value not modified!"},
    {2, "Port Count", "Modifying Port Count", "ioPortCount", &DeviceRecord::ioPortCount,
     ValueFormat::Decimal, nullptr},
    {3, "Memory Address", "Modifying Memory Address", "MemoryAddress", &DeviceRecord::MemoryAddress,
     ValueFormat::Hex, nullptr},
    {4, "Memory Count", "Modifying Memory Count", "MemoryCount", &DeviceRecord::MemoryCount,
     ValueFormat::Decimal, nullptr},
    {5, "Reset Address", "Modifying Reset Address", "ResetPortAddress",
     &DeviceRecord::ResetPortAddress, ValueFormat::Hex, "Duplicate address found.  Value not modified!"},
    {6, "Reset Count", "Modifying Reset Count", "ResetPortCount", &DeviceRecord::ResetPortCount,
     ValueFormat::Decimal, nullptr},
}};

const DeviceAttribute& attribute(int number);

// "Port Address: 0x2E0", "Port Count: 9": the attribute's line for the record's value.
std::string attributeLine(const DeviceAttribute& attribute, const DeviceRecord& record);
std::string attributeLine(const DeviceAttribute& attribute, int32_t value);

// The port name's bytes (8-bit characters) up to the NUL, or up to the end of the record
// when it has none.
std::string portNameBytes(const DeviceRecord& record);
std::string portNameLine(const DeviceRecord& record);  // "Port Name: %s"

}  // namespace velmar::port
