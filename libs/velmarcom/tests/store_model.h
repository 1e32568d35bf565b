// Records with every byte set, and the sequences of changes the killed-writer tests replay.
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

// One operation of a writer that repeats a sequence until it is killed.
struct ChurnStep {
    enum Kind { Add, Delete, Replace } kind;
    std::string tag;  // the name an added or replacing device gets
    int32_t index;    // of the device deleted or replaced
};

// The churn: two adds, then a delete of the oldest device.
inline ChurnStep churnStep(long n) {
    if (n % 3 == 2) return {ChurnStep::Delete, {}, 0};
    return {ChurnStep::Add, "churn-" + std::to_string(n), -1};
}

// The replace churn, on a store that holds kReplacedDevices devices: device n % 5 is
// replaced by a new one, which becomes the last.
inline constexpr int32_t kReplacedDevices = 5;
inline ChurnStep replaceStep(long n) {
    return {ChurnStep::Replace, "replaced-" + std::to_string(n), static_cast<int32_t>(n % kReplacedDevices)};
}

// The names in a store that held `names` after operations 0 to count - 1 of `step`.
template <typename Step>
std::deque<std::string> namesAfter(Step step, long count, std::deque<std::string> names = {}) {
    for (long n = 0; n < count; ++n) {
        const ChurnStep op = step(n);
        if (op.kind != ChurnStep::Add) names.erase(names.begin() + op.index);
        if (op.kind != ChurnStep::Delete) names.push_back(op.tag);
    }
    return names;
}

}  // namespace velmarcom::test
