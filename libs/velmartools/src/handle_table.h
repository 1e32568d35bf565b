// The objects behind a kind of handle: small positive numbers, given out by a table behind a
// mutex. A handle that is closed (or was never given) finds nothing, and is not given again
// soon, so a stale one stays harmless. The numbers come from one count for every kind, so a
// handle of one kind finds nothing in the table of another. Each object has a mutex of its own: calls on one handle
// take turns, while the table is free for the others; a close while a call runs lets the call
// end first on the object it holds.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace velmar::tools {

// The next number of the count that all tables share: 1, 2, ... and after INT32_MAX 1 again.
inline int32_t nextHandleNumber() {
    static std::mutex mutex;
    static int32_t last = 0;
    std::lock_guard<std::mutex> lock(mutex);
    last = last == INT32_MAX ? 1 : last + 1;
    return last;
}

template <typename T>
class HandleTable {
public:
    struct Entry {
        std::mutex mutex;
        std::atomic<bool> closed{false};  // taken out of the table: calls still waiting end
        T object;
    };

    explicit HandleTable(std::size_t limit) : limit_(limit) {}

    // The handle of a new object, or 0 when the table is full.
    int32_t insert(std::shared_ptr<Entry> entry) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (entries_.size() >= limit_) return 0;
        int32_t handle = 0;
        do {
            handle = nextHandleNumber();
        } while (entries_.count(handle) != 0);
        entries_.emplace(handle, std::move(entry));
        return handle;
    }
    std::shared_ptr<Entry> find(int32_t handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = entries_.find(handle);
        return it == entries_.end() ? nullptr : it->second;
    }
    std::shared_ptr<Entry> remove(int32_t handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = entries_.find(handle);
        if (it == entries_.end()) return nullptr;
        std::shared_ptr<Entry> entry = std::move(it->second);
        entries_.erase(it);
        return entry;
    }

private:
    std::mutex mutex_;
    std::map<int32_t, std::shared_ptr<Entry>> entries_;
    std::size_t limit_;
};

}  // namespace velmar::tools
