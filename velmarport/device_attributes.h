// How a device's fields read in the tree: the attribute lines and the card type lines.
#pragma once

#include <QString>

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
    bool mustBeUnique;
};

inline constexpr std::array<DeviceAttribute, 6> kDeviceAttributes{{
    {1, "Port Address", "Modifying Port Address", "ioPortAddress", &DeviceRecord::ioPortAddress,
     ValueFormat::Hex, true},
    {2, "Port Count", "Modifying Port Count", "ioPortCount", &DeviceRecord::ioPortCount,
     ValueFormat::Decimal, false},
    {3, "Memory Address", "Modifying Memory Address", "MemoryAddress", &DeviceRecord::MemoryAddress,
     ValueFormat::Hex, false},
    {4, "Memory Count", "Modifying Memory Count", "MemoryCount", &DeviceRecord::MemoryCount,
     ValueFormat::Decimal, false},
    {5, "Reset Address", "Modifying Reset Address", "ResetPortAddress",
     &DeviceRecord::ResetPortAddress, ValueFormat::Hex, true},
    {6, "Reset Count", "Modifying Reset Count", "ResetPortCount", &DeviceRecord::ResetPortCount,
     ValueFormat::Decimal, false},
}};

const DeviceAttribute& attribute(int number);

// "Port Address: 0x2E0", "Port Count: 9": the attribute's line for the record's value.
QString attributeLine(const DeviceAttribute& attribute, const DeviceRecord& record);
QString attributeLine(const DeviceAttribute& attribute, int32_t value);

// The port name: its 8-bit characters up to the NUL, or up to the end of the record
// when it has none.
QString portName(const DeviceRecord& record);
// The same name as its bytes, for comparing names byte for byte.
std::string portNameBytes(const DeviceRecord& record);
QString portNameLine(const DeviceRecord& record);  // "Port Name: %s"

// The lines a card type adds around the common ones: one at the top, and the numbers
// of the attributes that follow the port count.
struct CardTypeLines {
    int32_t cardType;
    const char* topLine;
    std::array<int, 2> extraAttributes;  // 0: none
};

inline constexpr std::array<CardTypeLines, 4> kCardTypeLines{{
    {6, "Card Type: Arcnet", {3, 4}},
    {7, "Card Type: TQ 3", {0, 0}},
    {12, "Card Type: TQ2 / TQ9", {5, 6}},
    {11, "Card Type: TQ 7", {0, 0}},
}};

// The entry for `cardType`, or null for a code with no card-specific lines.
const CardTypeLines* cardTypeLines(int32_t cardType);

}  // namespace velmar::port
