#include "device_store.h"

#include <sqlite3.h>

#include <bit>
#include <cstring>

namespace velmarcom {
namespace {

static_assert(std::endian::native == std::endian::little,
              "records are stored as their little-endian bytes");

constexpr int kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 5000;

constexpr const char* kQueries[] = {
    /* kGet */ "SELECT record FROM device ORDER BY id LIMIT 1 OFFSET ?1",
    /* kAdd */ "INSERT INTO device(record) VALUES (?1)",
    /* kLastIndex */ "SELECT count(*) - 1 FROM device",
    /* kDelete */ "DELETE FROM device WHERE id = (SELECT id FROM device ORDER BY id LIMIT 1 OFFSET ?1)",
    /* kFind */ "SELECT id, record FROM device ORDER BY id LIMIT 1 OFFSET ?1",
    /* kUpdate */ "UPDATE device SET record = ?2 WHERE id = ?1",
};

constexpr const char* kCreateSchema =
    "CREATE TABLE device ("
    " id INTEGER PRIMARY KEY,"
    " record BLOB NOT NULL CHECK (typeof(record) = 'blob' AND length(record) = 592));"
    "PRAGMA user_version = 1;";

// One integer from a one-row query such as a PRAGMA.
int queryInt(sqlite3* db, const char* sql, int& value) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            value = sqlite3_column_int(stmt, 0);
            rc = SQLITE_OK;
        }
    }
    sqlite3_finalize(stmt);
    return rc;
}

// Resets a cached statement when the scope ends, so it holds no read lock.
class ResetGuard {
public:
    explicit ResetGuard(sqlite3_stmt* stmt) : stmt_(stmt) {}
    ~ResetGuard() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    ResetGuard(const ResetGuard&) = delete;
    ResetGuard& operator=(const ResetGuard&) = delete;

private:
    sqlite3_stmt* stmt_;
};

}  // namespace

DeviceStore::~DeviceStore() { close(); }

void DeviceStore::close() {
    for (sqlite3_stmt*& stmt : statements_) {
        sqlite3_finalize(stmt);
        stmt = nullptr;
    }
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = nullptr;
    path_.clear();
}

int16_t DeviceStore::fail(int rc, Phase phase) {
    lastError_ = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return VELMARCOM_BUSY;
    case SQLITE_NOMEM: return VELMARCOM_INTERNAL;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT: return VELMARCOM_NOT_A_STORE;
    case SQLITE_CANTOPEN: return VELMARCOM_CANNOT_OPEN;
    case SQLITE_READONLY:
    case SQLITE_FULL: return VELMARCOM_WRITE_FAILED;
    default: break;
    }
    switch (phase) {
    case Phase::Open: return VELMARCOM_CANNOT_OPEN;
    case Phase::Read: return VELMARCOM_READ_FAILED;
    case Phase::Write: return VELMARCOM_WRITE_FAILED;
    }
    return VELMARCOM_INTERNAL;
}

int16_t DeviceStore::exec(const char* sql, Phase phase) {
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    return rc == SQLITE_OK ? int16_t{VELMARCOM_OK} : fail(rc, phase);
}

int16_t DeviceStore::rollback(int16_t status) {
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return status;
}

int16_t DeviceStore::open(const std::string& path) {
    close();
    lastError_.clear();
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        const int16_t status = fail(rc, Phase::Open);
        close();
        return status;
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);

    int16_t status = createSchemaIfNew();
    if (status != VELMARCOM_OK) {
        close();
        return status;
    }
    path_ = path;
    return VELMARCOM_OK;
}

int16_t DeviceStore::createSchemaIfNew() {
    int version = 0;
    int rc = queryInt(db_, "PRAGMA user_version", version);
    if (rc != SQLITE_OK) return fail(rc, Phase::Open);
    if (version > kSchemaVersion) {
        lastError_ = "schema version " + std::to_string(version);
        return VELMARCOM_NEWER_SCHEMA;
    }
    if (version == 0) {
        // A database that holds anything but is not ours is left alone.
        int objects = 0;
        rc = queryInt(db_, "SELECT count(*) FROM sqlite_schema", objects);
        if (rc != SQLITE_OK) return fail(rc, Phase::Open);
        if (objects != 0) {
            lastError_ = "the database holds tables of another program";
            return VELMARCOM_NOT_A_STORE;
        }
    }

    // Write-ahead log: readers never wait for a writer, and a commit survives a crash at
    // any instant. A store that cannot be written can still be read.
    rc = sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK && (rc & 0xFF) != SQLITE_READONLY) return fail(rc, Phase::Open);
    int16_t status = exec("PRAGMA synchronous=FULL", Phase::Open);
    if (status != VELMARCOM_OK || version != 0) return status;

    status = exec("BEGIN IMMEDIATE", Phase::Write);
    if (status != VELMARCOM_OK) return status;
    // Another program may have made the schema while this one waited for the lock.
    rc = queryInt(db_, "PRAGMA user_version", version);
    if (rc != SQLITE_OK) return rollback(fail(rc, Phase::Open));
    if (version == 0) {
        status = exec(kCreateSchema, Phase::Write);
        if (status != VELMARCOM_OK) return rollback(status);
    }
    status = exec("COMMIT", Phase::Write);
    return status == VELMARCOM_OK ? status : rollback(status);
}

sqlite3_stmt* DeviceStore::statement(Query query) {
    sqlite3_stmt*& stmt = statements_[query];
    if (stmt == nullptr)
        sqlite3_prepare_v3(db_, kQueries[query], -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    return stmt;
}

int16_t DeviceStore::get(int32_t index, DeviceRecord& record) {
    sqlite3_stmt* stmt = statement(kGet);
    if (stmt == nullptr) return fail(sqlite3_errcode(db_), Phase::Read);
    ResetGuard guard(stmt);
    sqlite3_bind_int(stmt, 1, index);
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) return VELMARCOM_NO_DEVICE;
    if (rc != SQLITE_ROW) return fail(rc, Phase::Read);
    if (sqlite3_column_bytes(stmt, 0) != VELMARCOM_RECORD_SIZE) {
        lastError_ = "a stored record has the wrong size";
        return VELMARCOM_NOT_A_STORE;
    }
    std::memcpy(&record, sqlite3_column_blob(stmt, 0), VELMARCOM_RECORD_SIZE);
    record.DeviceIndex = index;
    return VELMARCOM_OK;
}

int16_t DeviceStore::add(const DeviceRecord& record, int32_t& newIndex) {
    sqlite3_stmt* insert = statement(kAdd);
    sqlite3_stmt* last = statement(kLastIndex);
    if (insert == nullptr || last == nullptr) return fail(sqlite3_errcode(db_), Phase::Write);

    int16_t status = exec("BEGIN IMMEDIATE", Phase::Write);
    if (status != VELMARCOM_OK) return status;
    {
        ResetGuard guard(insert);
        sqlite3_bind_blob(insert, 1, &record, VELMARCOM_RECORD_SIZE, SQLITE_STATIC);
        const int rc = sqlite3_step(insert);
        if (rc != SQLITE_DONE) return rollback(fail(rc, Phase::Write));
    }
    {
        ResetGuard guard(last);
        const int rc = sqlite3_step(last);
        if (rc != SQLITE_ROW) return rollback(fail(rc, Phase::Read));
        newIndex = sqlite3_column_int(last, 0);
    }
    status = exec("COMMIT", Phase::Write);
    return status == VELMARCOM_OK ? status : rollback(status);
}

int16_t DeviceStore::remove(int32_t index) {
    sqlite3_stmt* stmt = statement(kDelete);
    if (stmt == nullptr) return fail(sqlite3_errcode(db_), Phase::Write);

    int16_t status = exec("BEGIN IMMEDIATE", Phase::Write);
    if (status != VELMARCOM_OK) return status;
    {
        ResetGuard guard(stmt);
        sqlite3_bind_int(stmt, 1, index);
        const int rc = sqlite3_step(stmt);
        if (rc != SQLITE_DONE) return rollback(fail(rc, Phase::Write));
        if (sqlite3_changes(db_) == 0) return rollback(VELMARCOM_NO_DEVICE);
    }
    status = exec("COMMIT", Phase::Write);
    return status == VELMARCOM_OK ? status : rollback(status);
}

int16_t DeviceStore::setField(int32_t index, std::size_t offset, int32_t value) {
    sqlite3_stmt* find = statement(kFind);
    sqlite3_stmt* update = statement(kUpdate);
    if (find == nullptr || update == nullptr) return fail(sqlite3_errcode(db_), Phase::Write);

    int16_t status = exec("BEGIN IMMEDIATE", Phase::Write);
    if (status != VELMARCOM_OK) return status;
    sqlite3_int64 id = 0;
    unsigned char bytes[VELMARCOM_RECORD_SIZE];
    {
        ResetGuard guard(find);
        sqlite3_bind_int(find, 1, index);
        const int rc = sqlite3_step(find);
        if (rc == SQLITE_DONE) return rollback(VELMARCOM_NO_DEVICE);
        if (rc != SQLITE_ROW) return rollback(fail(rc, Phase::Read));
        if (sqlite3_column_bytes(find, 1) != VELMARCOM_RECORD_SIZE) {
            lastError_ = "a stored record has the wrong size";
            return rollback(VELMARCOM_NOT_A_STORE);
        }
        id = sqlite3_column_int64(find, 0);
        std::memcpy(bytes, sqlite3_column_blob(find, 1), VELMARCOM_RECORD_SIZE);
    }
    std::memcpy(bytes + offset, &value, sizeof value);
    {
        ResetGuard guard(update);
        sqlite3_bind_int64(update, 1, id);
        sqlite3_bind_blob(update, 2, bytes, VELMARCOM_RECORD_SIZE, SQLITE_STATIC);
        const int rc = sqlite3_step(update);
        if (rc != SQLITE_DONE) return rollback(fail(rc, Phase::Write));
    }
    status = exec("COMMIT", Phase::Write);
    return status == VELMARCOM_OK ? status : rollback(status);
}

}  // namespace velmarcom
