// The exported C operations: argument checks, the process's one connection, and a
// barrier that turns any C++ failure into a status.
#include "velmarcom.h"

#include <mutex>
#include <string>

#include "attribute_keys.h"
#include "database_path.h"
#include "device_store.h"

namespace velmarcom {
namespace {

// Serialises every exported operation and the read-only flag; withStore holds it for the whole
// call, so calls from different threads never interleave on the one connection.
std::mutex gMutex;
// Thread-local, so each thread reads the message of its own last call and never another thread's.
thread_local std::string tLastError;
bool gReadOnly = false;  // under gMutex

// A function-local static, built on first use, so the connection is shared by every operation in
// the process.
DeviceStore& store() {
    static DeviceStore instance;
    return instance;
}

// Runs `operation` on the open store, opening it first (or again, when the database's
// location has changed since). A failed open leaves nothing open, so the next call
// tries again.
template <typename Operation>
int16_t withStore(Operation operation) noexcept {
    // Any exception, from the lock, the path lookup, the string building or the operation, is
    // caught below and becomes VELMARCOM_INTERNAL, so nothing escapes through the C interface.
    try {
        std::lock_guard<std::mutex> lock(gMutex);
        // Cleared first, so a call that succeeds leaves an empty message rather than an older one.
        tLastError.clear();
        DeviceStore& db = store();
        // The location is looked up again on every call, so a changed environment takes effect at
        // the next operation: the store is reopened when this differs from the open path.
        const std::string path = databasePath();
        if (path.empty()) {
            tLastError = "no database location: set VELMARCOM_DB or HOME";
            return VELMARCOM_CANNOT_OPEN;
        }
        if (!db.isOpen() || db.path() != path) {
            std::string error;
            // Read-only mode must not make anything, so it skips creating the folder; a missing
            // database then reads as empty.
            if (!gReadOnly && !ensureParentFolder(path, error)) {
                // Closed so that isOpen() is false and the next call tries the new location afresh
                // instead of using the old connection.
                db.close();
                tLastError = error;
                return VELMARCOM_CANNOT_OPEN;
            }
            const int16_t status = db.open(path, gReadOnly);
            if (status != VELMARCOM_OK) {
                tLastError = path + ": " + db.lastError();
                return status;
            }
        }
        const int16_t status = operation(db);
        // VELMARCOM_NO_DEVICE is an ordinary answer to an index past the end, so it neither sets a
        // message nor closes the store.
        if (status != VELMARCOM_OK && status != VELMARCOM_NO_DEVICE) {
            tLastError = path + ": " + db.lastError();
            // The file may be repaired or replaced; look at it afresh next time.
            if (status != VELMARCOM_BUSY) db.close();
        }
        return status;
    } catch (...) {
        return VELMARCOM_INTERNAL;
    }
}

// A call refused on its arguments, before the store is touched.
int16_t refuse(int16_t status) noexcept {
    // Cleared so that the message from an earlier call does not seem to explain this refusal;
    // tLastError is per thread, so no lock is needed.
    tLastError.clear();
    return status;
}

}  // namespace
}  // namespace velmarcom

using velmarcom::refuse;
using velmarcom::withStore;

extern "C" {

VELMARCOM_API int16_t velmarComGetDevice(int32_t index, DeviceRecord* record) {
    // Checked before withStore, so a bad argument never opens or creates the database; a negative
    // index answers as an index past the end does.
    if (record == nullptr) return refuse(VELMARCOM_NULL_ARGUMENT);
    if (index < 0) return refuse(VELMARCOM_NO_DEVICE);
    return withStore([&](velmarcom::DeviceStore& db) { return db.get(index, *record); });
}

VELMARCOM_API int16_t velmarComAddDevice(DeviceRecord record, int32_t* reserved) {
    // The caller's value is written only on success, and a null pointer is accepted, so `reserved`
    // is optional.
    int32_t newIndex = -1;
    const int16_t status =
        withStore([&](velmarcom::DeviceStore& db) { return db.add(record, newIndex); });
    if (status == VELMARCOM_OK && reserved != nullptr) *reserved = newIndex;
    return status;
}

VELMARCOM_API int16_t velmarComDeleteDevice(int32_t index) {
    if (index < 0) return refuse(VELMARCOM_NO_DEVICE);
    return withStore([&](velmarcom::DeviceStore& db) { return db.remove(index); });
}

VELMARCOM_API int16_t velmarComReplaceDevice(int32_t index, DeviceRecord record, int32_t* newIndex) {
    if (index < 0) return refuse(VELMARCOM_NO_DEVICE);
    int32_t appended = -1;
    const int16_t status =
        withStore([&](velmarcom::DeviceStore& db) { return db.replace(index, record, appended); });
    if (status == VELMARCOM_OK && newIndex != nullptr) *newIndex = appended;
    return status;
}

VELMARCOM_API int16_t velmarComImportDevices(const DeviceRecord* records, int32_t count, int32_t replaceAll,
                                             int32_t expectedCount) {
    // A null array is accepted when `count` is 0, so replaceAll with no records empties the store.
    if (count < 0) return refuse(VELMARCOM_NO_DEVICE);
    if (records == nullptr && count > 0) return refuse(VELMARCOM_NULL_ARGUMENT);
    return withStore([&](velmarcom::DeviceStore& db) {
        // Any non-zero `replaceAll` means true; `expectedCount` passes unchanged, so a negative
        // one skips the count check.
        return db.import(records, static_cast<std::size_t>(count), replaceAll != 0, expectedCount);
    });
}

VELMARCOM_API int16_t velmarComCheckStore(void) {
    return withStore([](velmarcom::DeviceStore& db) { return db.check(); });
}

VELMARCOM_API int16_t velmarComSetDeviceAttribute(int32_t index, const char* key, int32_t value) {
    if (key == nullptr) return refuse(VELMARCOM_NULL_ARGUMENT);
    // The key is checked before the index, so an unknown key with a negative index reports
    // VELMARCOM_UNKNOWN_KEY.
    const auto offset = velmarcom::attributeOffset(key);
    if (!offset) return refuse(VELMARCOM_UNKNOWN_KEY);
    if (index < 0) return refuse(VELMARCOM_NO_DEVICE);
    return withStore([&](velmarcom::DeviceStore& db) { return db.setField(index, *offset, value); });
}

VELMARCOM_API int16_t velmarComSetReadOnly(int32_t readOnly) {
    // Taken so that no operation is under way; closing makes the next withStore reopen in the new
    // mode.
    std::lock_guard<std::mutex> lock(velmarcom::gMutex);
    velmarcom::gReadOnly = readOnly != 0;
    velmarcom::store().close();
    velmarcom::tLastError.clear();
    return VELMARCOM_OK;
}

VELMARCOM_API const char* velmarComLastErrorMessage(void) {
    // Points into the calling thread's string; it stays valid until that thread's next call into
    // the library changes or clears it.
    return velmarcom::tLastError.c_str();
}

}  // extern "C"
