// Records with every byte set, and the churn sequence the killed-writer test replays.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>

#include "velmarcom.h"

namespace velmarcom::test {

// A record whose every byte is set, from a pattern of `name`, so that a byte lost or
// moved shows. The name is followed by a NUL and then more non-zero bytes.
inline DeviceRecord makeRecord(const std::string& name) {
    DeviceRecord record;
    auto* bytes = reinterpret_cast<unsigned char*>(&record);
    unsigned seed = 2166136261u;
    for (char c : name) seed = (seed ^ static_cast<unsigned char>(c)) * 16777619u;
    for (std::size_t i = 0; i < sizeof record; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = static_cast<unsigned char>((seed >> 16) | 1u);
    }
    std::memcpy(record.PortName, name.c_str(), name.size() + 1);
    return record;
}

inline std::string nameOf(const DeviceRecord& record) {
    return std::string(record.PortName, strnlen(record.PortName, sizeof record.PortName));
}

// Operation n of the churn: two adds, then a delete of the oldest device.
struct ChurnStep {
    bool isAdd;
    std::string tag;
    int32_t index;
};

inline ChurnStep churnStep(long n) {
    if (n % 3 == 2) return {false, {}, 0};
    return {true, "churn-" + std::to_string(n), -1};
}

// The names in the store after the churn's operations 0 to count - 1.
inline std::deque<std::string> churnNames(long count) {
    std::deque<std::string> names;
    for (long n = 0; n < count; ++n) {
        const ChurnStep step = churnStep(n);
        if (step.isAdd)
            names.push_back(step.tag);
        else
            names.erase(names.begin() + step.index);
    }
    return names;
}

}  // namespace velmarcom::test
