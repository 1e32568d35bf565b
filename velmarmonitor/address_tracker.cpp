#include "address_tracker.h"

namespace velmar::monitor {
namespace {

// Lines seen at once are few; a monitor that somehow sees more forgets and starts again.
constexpr std::size_t kMostLines = 4096;

std::string lineKey(const traffic::Record& record) {
    std::string key = record.program.value_or("");
    key += '\n';
    key += record.pid ? std::to_string(*record.pid) : std::string();
    key += '\n';
    key += record.port;
    return key;
}

}  // namespace

std::optional<int32_t> AddressTracker::addressOf(const traffic::Record& record) {
    if (record.direction == traffic::Direction::Tx) {
        if (record.address) {
            if (lastCommand_.size() >= kMostLines) lastCommand_.clear();
            lastCommand_[lineKey(record)] = *record.address;
        }
        return record.address;
    }
    if (record.address) return record.address;
    const auto it = lastCommand_.find(lineKey(record));
    if (it == lastCommand_.end()) return std::nullopt;
    return it->second;
}

}  // namespace velmar::monitor
