// The port store on one SQLite connection. Devices are rows ordered by their row id;
// a device's index is its rank in that order, so indexes never have gaps.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmarcom.h"
#include "wal_watch.h"

struct sqlite3;
struct sqlite3_stmt;

namespace velmarcom {

class DeviceStore {
public:
    DeviceStore() = default;
    ~DeviceStore();
    DeviceStore(const DeviceStore&) = delete;
    DeviceStore& operator=(const DeviceStore&) = delete;

    // Opens (and creates when new) the database at `path`. 0 or a status. Read-only, it
    // neither makes nor changes the database, and a missing one holds no devices.
    int16_t open(const std::string& path, bool readOnly = false);
    void close();
    bool isOpen() const { return db_ != nullptr; }
    const std::string& path() const { return path_; }

    int16_t get(int32_t index, DeviceRecord& record);
    int16_t add(const DeviceRecord& record, int32_t& newIndex);
    int16_t remove(int32_t index);
    // Removes device `index` and appends `record`, in one transaction.
    int16_t replace(int32_t index, const DeviceRecord& record, int32_t& newIndex);
    // Appends `count` records (after removing every device, with `replaceAll`), in one
    // transaction; refused when `expectedCount` is 0 or more and the store holds another
    // number of devices.
    int16_t import(const DeviceRecord* records, std::size_t count, bool replaceAll, int32_t expectedCount);
    // SQLite's integrity check; its words in lastError() when it finds damage.
    int16_t check();
    int16_t setField(int32_t index, std::size_t offset, int32_t value);

    // The database's words for the last failure.
    const std::string& lastError() const { return lastError_; }

private:
    enum class Phase { Open, Read, Write };
    enum Query { kGet, kGetAll, kAdd, kLastIndex, kDelete, kFind, kUpdate, kQueryCount };

    int16_t fail(int rc, Phase phase);
    int16_t createDatabaseFile(const std::string& path);
    int16_t openReadOnly(const std::string& path);
    int16_t prepareDatabase();
    int16_t createSchema();
    int16_t exec(const char* sql, Phase phase);
    sqlite3_stmt* statement(Query query);
    int16_t rollback(int16_t status);
    // Runs `body` (which returns a status) in one write transaction: committed when it
    // returns 0, rolled back otherwise.
    template <typename Body>
    int16_t transaction(Body body);
    int16_t insertRow(const DeviceRecord& record, int32_t& newIndex);
    int16_t deleteRow(int32_t index);
    int16_t getOne(int32_t index, DeviceRecord& record);
    int16_t loadAll();

    sqlite3* db_ = nullptr;
    std::string path_;
    bool readOnly_ = false;
    bool empty_ = false;  // read-only, the database does not exist or has no schema yet
    std::array<sqlite3_stmt*, kQueryCount> statements_{};
    std::string lastError_;

    // Every device as of the WAL index header `cacheTag_`. Gets are served from here
    // while the header shows that no process has committed since.
    WalWatch watch_;
    std::vector<DeviceRecord> cache_;
    std::optional<WalWatch::Header> cacheTag_;
};

}  // namespace velmarcom
