// Which brain address a record concerns. An answer with no address of its own (a time-out, a
// frame too broken to read) belongs to the last command sent on the same line by the same
// program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "traffic_record.h"

namespace velmar::monitor {

class AddressTracker {
public:
    // The record's address, learning from commands as they pass.
    std::optional<int32_t> addressOf(const traffic::Record& record);
    void clear() { lastCommand_.clear(); }

private:
    std::unordered_map<std::string, int32_t> lastCommand_;  // by program, process and port
};

}  // namespace velmar::monitor
