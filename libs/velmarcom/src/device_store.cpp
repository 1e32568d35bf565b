/*
 * Keeps DeviceRecords in an SQLite table as blobs of their memory bytes, where a record's index is
 * its position in id order, not its id. open() builds a missing file under a temporary name and
 * links it into place, then checks the schema version, switches to the write-ahead log and creates
 * the table; openReadOnly() never creates anything. Reads cache every record while the WAL header
 * from watch_ stays the same, or fetch one row when no watch is attached. Every write runs inside
 * transaction(), and fail() turns SQLite result codes into VELMARCOM codes, leaving the message in
 * lastError_.
 */
#include "device_store.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace velmarcom {
namespace {

// Records are copied to and from blobs with memcpy, so the stored bytes are the host's bytes; only
// little-endian hosts agree on the stored layout.
static_assert(std::endian::native == std::endian::little,
              "records are stored as their little-endian bytes");

// The user_version that kCreateSchema writes; a file with a higher one is refused as
// VELMARCOM_NEWER_SCHEMA.
constexpr int kSchemaVersion = 1;
// Each connection waits up to five seconds for a lock before SQLITE_BUSY, which fail() turns into
// VELMARCOM_BUSY.
constexpr int kBusyTimeoutMs = 5000;

// Indexed by the Query value in statement(), so entries keep the order of the names beside them.
// An index is an OFFSET into rows ordered by id; kLastIndex gives count − 1 because a new row
// normally takes an id above all others and so sits last.
constexpr const char* kQueries[] = {
    /* kGet */ "SELECT record FROM device ORDER BY id LIMIT 1 OFFSET ?1",
    /* kGetAll */ "SELECT record FROM device ORDER BY id",
    /* kAdd */ "INSERT INTO device(record) VALUES (?1)",
    /* kLastIndex */ "SELECT count(*) - 1 FROM device",
    /* kDelete */ "DELETE FROM device WHERE id = (SELECT id FROM device ORDER BY id LIMIT 1 OFFSET ?1)",
    /* kFind */ "SELECT id, record FROM device ORDER BY id LIMIT 1 OFFSET ?1",
    /* kUpdate */ "UPDATE device SET record = ?2 WHERE id = ?1",
};

// The CHECK refuses any record that is not a blob of exactly 592 bytes; user_version 1 marks the
// file as this store's.
constexpr const char* kCreateSchema =
    "CREATE TABLE device ("
    " id INTEGER PRIMARY KEY,"
    " record BLOB NOT NULL CHECK (typeof(record) = 'blob' AND length(record) = 592));"
    "PRAGMA user_version = 1;";

// Runs a one-row query such as a PRAGMA and hands its row to `read`.
template <typename Read>
int queryRow(sqlite3* db, const char* sql, Read read) {
    // When the query yields no row, SQLITE_DONE is returned and `read` is not called, so the
    // caller's value keeps what it held before.
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            read(stmt);
            rc = SQLITE_OK;
        }
    }
    sqlite3_finalize(stmt);
    return rc;
}

int queryInt(sqlite3* db, const char* sql, int& value) {
    return queryRow(db, sql, [&value](sqlite3_stmt* stmt) { value = sqlite3_column_int(stmt, 0); });
}

int queryText(sqlite3* db, const char* sql, std::string& value) {
    return queryRow(db, sql, [&value](sqlite3_stmt* stmt) {
        const unsigned char* text = sqlite3_column_text(stmt, 0);
        // A NULL value reads as an empty string.
        value = text != nullptr ? reinterpret_cast<const char*>(text) : "";
    });
}

// Makes a new directory entry in the folder of `path` durable.
void syncFolderOf(const std::string& path) {
    // "a/b.db" gives "a", "/b.db" gives "/", "b.db" gives "."; failures to open or sync are
    // ignored.
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Resets a cached statement when the scope ends, so it holds no read lock.
class ResetGuard {
public:
    // sqlite3_reset ends the statement's read; clear_bindings also drops SQLITE_STATIC blobs that
    // point at the caller's memory.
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

// The watch is detached and statements finalized before the connection closes, and readOnly_ and
// empty_ are cleared, so the next open starts from nothing. lastError_ is kept.
void DeviceStore::close() {
    watch_.detach();
    cache_.clear();
    cacheTag_.reset();
    for (sqlite3_stmt*& stmt : statements_) {
        sqlite3_finalize(stmt);
        stmt = nullptr;
    }
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = nullptr;
    path_.clear();
    readOnly_ = false;
    empty_ = false;
}

// Extended codes are on, so rc & 0xFF takes the primary code: SQLITE_BUSY_SNAPSHOT (517) gives 5,
// SQLITE_BUSY, and so VELMARCOM_BUSY. The message comes from the connection when one is open, else
// SQLite's text for rc.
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
    // Codes not listed above are judged by what the caller was doing.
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

// SQLite may already have rolled back on some errors; autocommit is then on and nothing is sent.
// The status is returned unchanged so callers return this call directly.
int16_t DeviceStore::rollback(int16_t status) {
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return status;
}

int16_t DeviceStore::open(const std::string& path, bool readOnly) {
    if (readOnly) return openReadOnly(path);
    close();
    lastError_.clear();
    // Only a missing file is created here; any other access error is left for sqlite3_open_v2 to
    // report. The flags below hold no SQLITE_OPEN_CREATE, so SQLite never makes an empty file
    // itself.
    if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT) {
        const int16_t status = createDatabaseFile(path);
        if (status != VELMARCOM_OK) return status;
    }
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        const int16_t status = fail(rc, Phase::Open);
        close();
        return status;
    }
    // fail() relies on extended codes being on.
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    path_ = path;

    const int16_t status = prepareDatabase();
    // A store that fails its checks is not left half open.
    if (status != VELMARCOM_OK) close();
    return status;
}

namespace {

// `path` as an SQLite URI's path: every byte but the unreserved ones percent-encoded.
std::string uriPath(const std::string& path) {
    // Bytes such as '?', '#' and '%' would otherwise be read as URI syntax: "/a b?" becomes
    // "/a%20b%3F".
    static const char hex[] = "0123456789ABCDEF";
    std::string uri;
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 0xF];
        }
    }
    return uri;
}

}  // namespace

int16_t DeviceStore::openReadOnly(const std::string& path) {
    close();
    lastError_.clear();
    // Set before anything else so transaction() refuses writes even to a store with no file;
    // close() clears it, so it is set again at the end.
    readOnly_ = true;
    path_ = path;
    if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT) {
        // db_ stays null: get() answers VELMARCOM_NO_DEVICE and check() answers VELMARCOM_OK.
        empty_ = true;  // nothing is stored yet, and reading makes nothing
        return VELMARCOM_OK;
    }
    // Closes any earlier connection, so the immutable open replaces the plain one.
    const auto openWith = [this](const std::string& name, int extraFlags) {
        if (db_ != nullptr) sqlite3_close_v2(db_);
        db_ = nullptr;
        const int rc = sqlite3_open_v2(name.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | extraFlags,
                                       nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_extended_result_codes(db_, 1);
            sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        }
        return rc;
    };
    int version = 0;
    int rc = openWith(path, 0);
    if (rc == SQLITE_OK) rc = queryInt(db_, "PRAGMA user_version", version);
    // Either the open or the first query may report these codes. immutable=1 makes SQLite take no
    // locks and touch no log files.
    if ((rc & 0xFF) == SQLITE_CANTOPEN || (rc & 0xFF) == SQLITE_READONLY) {
        // A store in write-ahead-log mode whose log the user may not make (a folder that is
        // not theirs): nobody who may write it is writing it now, so it is read as it lies.
        rc = openWith("file:" + uriPath(path) + "?immutable=1", SQLITE_OPEN_URI);
        if (rc == SQLITE_OK) rc = queryInt(db_, "PRAGMA user_version", version);
    }
    const auto failed = [&](int16_t status) {
        const std::string why = lastError_;
        close();
        lastError_ = why;
        return status;
    };
    if (rc != SQLITE_OK) return failed(fail(rc, Phase::Open));
    if (version > kSchemaVersion) {
        lastError_ = "schema version " + std::to_string(version);
        return failed(VELMARCOM_NEWER_SCHEMA);
    }
    // An empty SQLite file is read as an empty store, since a reader cannot create the table.
    if (version == 0) {
        int objects = 0;
        rc = queryInt(db_, "SELECT count(*) FROM sqlite_schema", objects);
        if (rc != SQLITE_OK) return failed(fail(rc, Phase::Open));
        if (objects != 0) {
            lastError_ = "the database holds tables of another program";
            return failed(VELMARCOM_NOT_A_STORE);
        }
        empty_ = true;
    }
    readOnly_ = true;
    path_ = path;
    return VELMARCOM_OK;
}

// A new store is made whole under a name of its own and then linked into place, so no
// program ever opens a store that another one is still making.
int16_t DeviceStore::createDatabaseFile(const std::string& path) {
    // The name carries the process id; leftovers of an earlier run with the same id are removed
    // first. WAL mode is stored in the file, so it holds for every later connection.
    const std::string temp = path + ".new-" + std::to_string(::getpid());
    const auto removeTemp = [&temp] {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((temp + suffix).c_str());
    };
    removeTemp();

    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(temp.c_str(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) {
        const std::string sql = std::string("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;") +
                                "BEGIN IMMEDIATE;" + kCreateSchema + "COMMIT;";
        rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        lastError_ = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        removeTemp();
        return (rc & 0xFF) == SQLITE_CANTOPEN ? int16_t{VELMARCOM_CANNOT_OPEN}
                                              : int16_t{VELMARCOM_WRITE_FAILED};
    }
    // The last connection to close folds the log into the file and removes it.
    sqlite3_close_v2(db);

    // link() fails when `path` already exists, so a store someone else made is never overwritten.
    // errno is kept before removeTemp's unlink calls can change it.
    const bool linked = ::link(temp.c_str(), path.c_str()) == 0;
    const int linkError = errno;
    removeTemp();
    if (!linked && linkError != EEXIST) {  // EEXIST: another program made it first
        lastError_ = std::string("cannot create ") + path + ": " + std::strerror(linkError);
        return VELMARCOM_CANNOT_OPEN;
    }
    // Makes the new name survive a crash.
    syncFolderOf(path);
    return VELMARCOM_OK;
}

int16_t DeviceStore::prepareDatabase() {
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
    std::string journalMode;
    rc = queryText(db_, "PRAGMA journal_mode=WAL", journalMode);
    // A file this user may not write cannot switch journal mode; it is still opened, journalMode
    // stays empty and no watch is attached, so get() reads row by row.
    if (rc != SQLITE_OK && (rc & 0xFF) != SQLITE_READONLY) return fail(rc, Phase::Open);
    int16_t status = exec("PRAGMA synchronous=FULL", Phase::Open);
    if (status != VELMARCOM_OK) return status;
    if (version == 0) status = createSchema();
    // The cache tag is the WAL header, so the watch is used only in WAL mode.
    if (status == VELMARCOM_OK && journalMode == "wal") watch_.attach(db_);
    return status;
}

int16_t DeviceStore::createSchema() {
    // BEGIN IMMEDIATE holds the write lock while the version is checked again and the table
    // created.
    return transaction([this]() -> int16_t {
        // Another program may have made the schema while this one waited for the lock.
        int version = 0;
        const int rc = queryInt(db_, "PRAGMA user_version", version);
        if (rc != SQLITE_OK) return fail(rc, Phase::Open);
        return version == 0 ? exec(kCreateSchema, Phase::Write) : int16_t{VELMARCOM_OK};
    });
}

// Prepared on first use and kept until close(). When preparing fails the entry stays null, the
// caller returns fail(), and the next call tries again.
sqlite3_stmt* DeviceStore::statement(Query query) {
    sqlite3_stmt*& stmt = statements_[query];
    if (stmt == nullptr)
        sqlite3_prepare_v3(db_, kQueries[query], -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    return stmt;
}

// With a watch, every record is loaded once and reloaded only when the header differs from
// cacheTag_ or cannot be read. A negative index casts to a huge size_t and fails the size check,
// giving VELMARCOM_NO_DEVICE. DeviceIndex is set from the request, not from the stored bytes.
int16_t DeviceStore::get(int32_t index, DeviceRecord& record) {
    if (empty_) return VELMARCOM_NO_DEVICE;
    if (!watch_.attached()) return getOne(index, record);
    const std::optional<WalWatch::Header> now = watch_.header();
    if (!now || now != cacheTag_) {
        // The header is read before the rows: a commit in between makes the tag old,
        // never the rows.
        const int16_t status = loadAll();
        if (status != VELMARCOM_OK) return status;
        // Set only after a full load; loadAll clears it first, so a failed load forces the next
        // call to load again.
        cacheTag_ = now;
    }
    if (static_cast<std::size_t>(index) >= cache_.size()) return VELMARCOM_NO_DEVICE;
    record = cache_[static_cast<std::size_t>(index)];
    record.DeviceIndex = index;
    return VELMARCOM_OK;
}

int16_t DeviceStore::loadAll() {
    // One row of the wrong size empties the whole cache.
    cacheTag_.reset();
    cache_.clear();
    sqlite3_stmt* stmt = statement(kGetAll);
    if (stmt == nullptr) return fail(sqlite3_errcode(db_), Phase::Read);
    ResetGuard guard(stmt);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        if (sqlite3_column_bytes(stmt, 0) != VELMARCOM_RECORD_SIZE) {
            cache_.clear();
            lastError_ = "a stored record has the wrong size";
            return VELMARCOM_NOT_A_STORE;
        }
        DeviceRecord& record = cache_.emplace_back();
        std::memcpy(&record, sqlite3_column_blob(stmt, 0), VELMARCOM_RECORD_SIZE);
    }
    if (rc != SQLITE_DONE) {
        cache_.clear();
        return fail(rc, Phase::Read);
    }
    return VELMARCOM_OK;
}

int16_t DeviceStore::getOne(int32_t index, DeviceRecord& record) {
    sqlite3_stmt* stmt = statement(kGet);
    if (stmt == nullptr) return fail(sqlite3_errcode(db_), Phase::Read);
    ResetGuard guard(stmt);
    sqlite3_bind_int(stmt, 1, index);
    const int rc = sqlite3_step(stmt);
    // An index past the last row finds no row.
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

// BEGIN IMMEDIATE takes the write lock at the start, so checks the body reads and the rows it
// writes see the same state; on a body or COMMIT failure everything is rolled back and that status
// returned.
template <typename Body>
int16_t DeviceStore::transaction(Body body) {
    if (readOnly_) {
        lastError_ = "the store is open for reading only";
        return VELMARCOM_WRITE_FAILED;
    }
    int16_t status = exec("BEGIN IMMEDIATE", Phase::Write);
    if (status != VELMARCOM_OK) return status;
    status = body();
    if (status != VELMARCOM_OK) return rollback(status);
    status = exec("COMMIT", Phase::Write);
    return status == VELMARCOM_OK ? status : rollback(status);
}

int16_t DeviceStore::insertRow(const DeviceRecord& record, int32_t& newIndex) {
    sqlite3_stmt* insert = statement(kAdd);
    sqlite3_stmt* last = statement(kLastIndex);
    if (insert == nullptr || last == nullptr) return fail(sqlite3_errcode(db_), Phase::Write);
    {
        ResetGuard guard(insert);
        // SQLITE_STATIC is enough: step copies the blob, and the guard clears the binding before
        // `record` can go away.
        sqlite3_bind_blob(insert, 1, &record, VELMARCOM_RECORD_SIZE, SQLITE_STATIC);
        const int rc = sqlite3_step(insert);
        if (rc != SQLITE_DONE) return fail(rc, Phase::Write);
    }
    ResetGuard guard(last);
    const int rc = sqlite3_step(last);
    if (rc != SQLITE_ROW) return fail(rc, Phase::Read);
    // Counted inside the same transaction: with three rows before the insert, count is 4 and the
    // new index 3.
    newIndex = sqlite3_column_int(last, 0);
    return VELMARCOM_OK;
}

int16_t DeviceStore::deleteRow(int32_t index) {
    sqlite3_stmt* stmt = statement(kDelete);
    if (stmt == nullptr) return fail(sqlite3_errcode(db_), Phase::Write);
    ResetGuard guard(stmt);
    sqlite3_bind_int(stmt, 1, index);
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE) return fail(rc, Phase::Write);
    // No row at that offset deletes nothing; rows after a deleted one move down one index.
    return sqlite3_changes(db_) == 0 ? int16_t{VELMARCOM_NO_DEVICE} : int16_t{VELMARCOM_OK};
}

int16_t DeviceStore::add(const DeviceRecord& record, int32_t& newIndex) {
    return transaction([&] { return insertRow(record, newIndex); });
}

int16_t DeviceStore::remove(int32_t index) {
    return transaction([&] { return deleteRow(index); });
}

// The record is deleted and inserted anew, so it moves to the end: with five rows, replacing index
// 1 leaves it at index 4, reported in newIndex. A failed insert rolls the delete back.
int16_t DeviceStore::replace(int32_t index, const DeviceRecord& record, int32_t& newIndex) {
    return transaction([&] {
        const int16_t status = deleteRow(index);
        return status == VELMARCOM_OK ? insertRow(record, newIndex) : status;
    });
}

int16_t DeviceStore::import(const DeviceRecord* records, std::size_t count, bool replaceAll,
                            int32_t expectedCount) {
    return transaction([&]() -> int16_t {
        // A negative expectedCount skips the check. The count is read under the write lock, so a
        // match means no one wrote since the caller looked; a mismatch returns VELMARCOM_BUSY so
        // the caller checks again.
        if (expectedCount >= 0) {
            int held = 0;
            const int rc = queryInt(db_, "SELECT count(*) FROM device", held);
            if (rc != SQLITE_OK) return fail(rc, Phase::Read);
            if (held != expectedCount) {
                lastError_ = "the store changed since the import was checked against it; try again";
                return VELMARCOM_BUSY;
            }
        }
        if (replaceAll) {
            const int16_t status = exec("DELETE FROM device", Phase::Write);
            if (status != VELMARCOM_OK) return status;
        }
        // Any failed insert rolls back all of them, and the delete above too; count 0 with
        // replaceAll empties the store.
        for (std::size_t i = 0; i < count; ++i) {
            int32_t newIndex = 0;
            const int16_t status = insertRow(records[i], newIndex);
            if (status != VELMARCOM_OK) return status;
        }
        return VELMARCOM_OK;
    });
}

int16_t DeviceStore::check() {
    if (db_ == nullptr) return VELMARCOM_OK;  // read-only, and no database yet
    std::string report;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, "PRAGMA integrity_check", -1, &stmt, nullptr);
    // A failed prepare leaves stmt null and rc at the prepare's code, which then goes to fail(). A
    // sound file yields the single row "ok"; otherwise the rows are joined with "; ".
    while (stmt != nullptr && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const unsigned char* line = sqlite3_column_text(stmt, 0);
        if (!report.empty()) report += "; ";
        report += line != nullptr ? reinterpret_cast<const char*>(line) : "";
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) return fail(rc, Phase::Read);
    if (report == "ok") return VELMARCOM_OK;
    lastError_ = report;
    return VELMARCOM_NOT_A_STORE;
}

int16_t DeviceStore::setField(int32_t index, std::size_t offset, int32_t value) {
    // Prepared before the transaction, so a failed prepare starts none.
    sqlite3_stmt* find = statement(kFind);
    sqlite3_stmt* update = statement(kUpdate);
    if (find == nullptr || update == nullptr) return fail(sqlite3_errcode(db_), Phase::Write);

    return transaction([&]() -> int16_t {
        sqlite3_int64 id = 0;
        unsigned char bytes[VELMARCOM_RECORD_SIZE];
        {
            ResetGuard guard(find);
            sqlite3_bind_int(find, 1, index);
            const int rc = sqlite3_step(find);
            // Find and update run under one write lock, so no other writer changes the row between
            // them; the guard ends the read before the update.
            if (rc == SQLITE_DONE) return VELMARCOM_NO_DEVICE;
            if (rc != SQLITE_ROW) return fail(rc, Phase::Read);
            if (sqlite3_column_bytes(find, 1) != VELMARCOM_RECORD_SIZE) {
                lastError_ = "a stored record has the wrong size";
                return VELMARCOM_NOT_A_STORE;
            }
            id = sqlite3_column_int64(find, 0);
            std::memcpy(bytes, sqlite3_column_blob(find, 1), VELMARCOM_RECORD_SIZE);
        }
        // Four little-endian bytes at `offset`. The row keeps its id, so its index does not
        // change, unlike replace().
        std::memcpy(bytes + offset, &value, sizeof value);
        ResetGuard guard(update);
        sqlite3_bind_int64(update, 1, id);
        sqlite3_bind_blob(update, 2, bytes, VELMARCOM_RECORD_SIZE, SQLITE_STATIC);
        const int rc = sqlite3_step(update);
        return rc == SQLITE_DONE ? int16_t{VELMARCOM_OK} : fail(rc, Phase::Write);
    });
}

}  // namespace velmarcom
