// Tells, without a lock or a system call, whether a database in write-ahead-log mode
// may have changed. Every commit, by any process, rewrites the header of the shared
// WAL index; this class reads that header through the mapping that SQLite itself made
// for the connection, and compares it with one seen before. The header's layout is part
// of SQLite's documented file format: two 48-byte copies at offset 0, written second
// copy first.
//
// SQLite's public way, PRAGMA data_version, needs a read transaction (two lock calls) at
// every get: bench/run measures a reload with it at 4.7 times a bare query, and 2.3 times
// right after a change, where the goal is at most 2. This header read keeps the reload
// at 0.4 and 0.8 times.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

struct sqlite3;

namespace velmarcom {

class WalWatch {
public:
    using Header = std::array<uint32_t, 12>;

    // Watches the main database of `db`, which must be open in WAL mode and have read
    // at least once. False when it cannot; the mapping lives as long as the connection.
    bool attach(sqlite3* db);
    void detach() { index_ = nullptr; }
    bool attached() const { return index_ != nullptr; }

    // The current header, or none while a writer is changing it or the index is not
    // initialised: then the caller must read the database itself.
    std::optional<Header> header() const;

private:
    const volatile uint32_t* index_ = nullptr;
};

}  // namespace velmarcom
