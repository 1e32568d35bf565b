#include "wal_watch.h"

#include <sqlite3.h>

#include <atomic>

namespace velmarcom {
namespace {

constexpr std::size_t kHeaderWords = 12;
constexpr std::size_t kIsInitWord = 3;  // byte 12 of a copy: isInit
constexpr int kIndexRegionSize = 32768;

}  // namespace

bool WalWatch::attach(sqlite3* db) {
    detach();
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        file == nullptr || file->pMethods == nullptr || file->pMethods->iVersion < 2 ||
        file->pMethods->xShmMap == nullptr)
        return false;
    // Region 0, as the connection already maps it (no extension, no new file handle:
    // a second handle on the index file would lose the connection's locks on close).
    void volatile* region = nullptr;
    if (file->pMethods->xShmMap(file, 0, kIndexRegionSize, 0, &region) != SQLITE_OK ||
        region == nullptr)
        return false;
    index_ = static_cast<const volatile uint32_t*>(region);
    return true;
}

std::optional<WalWatch::Header> WalWatch::header() const {
    if (index_ == nullptr) return std::nullopt;
    Header first{};
    Header second{};
    // The same order as SQLite's own readers: first copy, barrier, second copy.
    for (std::size_t i = 0; i < kHeaderWords; ++i) first[i] = index_[i];
    std::atomic_thread_fence(std::memory_order_acquire);
    for (std::size_t i = 0; i < kHeaderWords; ++i) second[i] = index_[kHeaderWords + i];
    if (first != second) return std::nullopt;
    if ((first[kIsInitWord] & 0xFFu) == 0) return std::nullopt;  // little-endian byte 12
    return first;
}

}  // namespace velmarcom
