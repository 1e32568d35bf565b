// The numeric fields of a DeviceRecord that a set may change, by their keys.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "velmarcom.h"

namespace velmarcom {

struct AttributeKey {
    std::string_view key;
    std::size_t offset;
};

inline constexpr std::array<AttributeKey, 6> kAttributeKeys{{
    {"ioPortAddress", offsetof(DeviceRecord, ioPortAddress)},
    {"ioPortCount", offsetof(DeviceRecord, ioPortCount)},
    {"MemoryAddress", offsetof(DeviceRecord, MemoryAddress)},
    {"MemoryCount", offsetof(DeviceRecord, MemoryCount)},
    {"ResetPortAddress", offsetof(DeviceRecord, ResetPortAddress)},
    {"ResetPortCount", offsetof(DeviceRecord, ResetPortCount)},
}};

// The field's offset in the record; none for an unknown key (keys are case-sensitive).
inline std::optional<std::size_t> attributeOffset(std::string_view key) {
    for (const AttributeKey& entry : kAttributeKeys)
        if (entry.key == key) return entry.offset;
    return std::nullopt;
}

}  // namespace velmarcom
