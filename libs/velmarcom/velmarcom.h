/*
 * velmarcom: the port store. It keeps the workstation's communication devices as
 * 592-byte DeviceRecords, numbered 0, 1, 2, ... without gaps.
 *
 * The database is VELMARCOM_DB, else $XDG_DATA_HOME/velmar/devices.db
 * (~/.local/share/velmar/devices.db). Each operation is one transaction; several
 * programs may use the store at once.
 */
#ifndef VELMARCOM_H
#define VELMARCOM_H

#include <stddef.h>
#include <stdint.h>

#if defined(VELMARCOM_BUILDING)
#define VELMARCOM_API __attribute__((visibility("default")))
#else
#define VELMARCOM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One device. Numbers are 32-bit signed, little-endian. The bytes the programs do not
 * use (Reserved*, and PortName behind its NUL) belong to the store and come back
 * exactly as they were added. */
typedef struct DeviceRecord {
    int32_t DeviceIndex;      /* set by a get to the index it read */
    int32_t ioPortAddress;
    int32_t ioPortCount;
    int32_t MemoryAddress;
    int32_t MemoryCount;
    uint8_t Reserved20[36];
    int32_t ResetPortAddress;
    int32_t ResetPortCount;
    uint8_t Reserved64[8];
    int32_t CardType;
    uint8_t Reserved76[4];
    char PortName[512];       /* 8-bit characters ended by a NUL */
} DeviceRecord;

#define VELMARCOM_RECORD_SIZE 592

#ifdef __cplusplus
#define VELMARCOM_STATIC_ASSERT static_assert
#else
#define VELMARCOM_STATIC_ASSERT _Static_assert
#endif
VELMARCOM_STATIC_ASSERT(sizeof(DeviceRecord) == VELMARCOM_RECORD_SIZE, "record size");
VELMARCOM_STATIC_ASSERT(offsetof(DeviceRecord, DeviceIndex) == 0, "DeviceIndex");
VELMARCOM_STATIC_ASSERT(offsetof(DeviceRecord, ioPortAddress) == 4, "ioPortAddress");
VELMARCOM_STATIC_ASSERT(offsetof(DeviceRecord, ioPortCount) == 8, "ioPortCount");
VELMARCOM_STATIC_ASSERT(offsetof(DeviceRecord, MemoryAddress) == 12, "MemoryAddress");
VELMARCOM_STATIC_ASSERT(offsetof(DeviceRecord, MemoryCount) == 16, "MemoryCount");
VELMARCOM_STATIC_ASSERT(offsetof(DeviceRecord, Reserved20) == 20, "Reserved20");
VELMARCOM_STATIC_ASSERT(offsetof(DeviceRecord, ResetPortAddress) == 56, "ResetPortAddress");
VELMARCOM_STATIC_ASSERT(offsetof(DeviceRecord, ResetPortCount) == 60, "ResetPortCount");
VELMARCOM_STATIC_ASSERT(offsetof(DeviceRecord, Reserved64) == 64, "Reserved64");
VELMARCOM_STATIC_ASSERT(offsetof(DeviceRecord, CardType) == 72, "CardType");
VELMARCOM_STATIC_ASSERT(offsetof(DeviceRecord, Reserved76) == 76, "Reserved76");
VELMARCOM_STATIC_ASSERT(offsetof(DeviceRecord, PortName) == 80, "PortName");
#undef VELMARCOM_STATIC_ASSERT

/* Statuses. 0 is success. The list is the one place where each status and its text
 * are written: X(name, code, text). */
#define VELMARCOM_OK 0
#define VELMARCOM_STATUS_LIST(X)                                                        \
    X(VELMARCOM_NO_DEVICE, -129, "No device has this index in the port store")          \
    X(VELMARCOM_NULL_ARGUMENT, -130, "Port store: a required pointer argument is null") \
    X(VELMARCOM_UNKNOWN_KEY, -131, "Port store: unknown device attribute key")          \
    X(VELMARCOM_CANNOT_OPEN, -132, "Port store: the database cannot be opened or created") \
    X(VELMARCOM_NOT_A_STORE, -133,                                                      \
      "Port store: the database file is damaged or is not a port store")                \
    X(VELMARCOM_NEWER_SCHEMA, -134,                                                     \
      "Port store: the database was made by a newer version of the software")           \
    X(VELMARCOM_READ_FAILED, -135, "Port store: the database cannot be read")           \
    X(VELMARCOM_WRITE_FAILED, -136,                                                     \
      "Port store: the database cannot be written (read-only or disk full)")            \
    X(VELMARCOM_BUSY, -137, "Port store: the database is locked by another program")    \
    X(VELMARCOM_INTERNAL, -138, "Port store: internal error (out of memory)")

#define VELMARCOM_STATUS_ENUM(name, code, text) name = (code),
enum VelmarComStatus { VELMARCOM_STATUS_LIST(VELMARCOM_STATUS_ENUM) };
#undef VELMARCOM_STATUS_ENUM

/* Reads device `index` into *record. VELMARCOM_NO_DEVICE when no device has it. */
VELMARCOM_API int16_t velmarComGetDevice(int32_t index, DeviceRecord *record);

/* Appends a device; the store gives it the next index. When `reserved` is not null,
 * the new device's index is written there. */
VELMARCOM_API int16_t velmarComAddDevice(DeviceRecord record, int32_t *reserved);

/* Removes device `index`; the devices behind it move up by one. */
VELMARCOM_API int16_t velmarComDeleteDevice(int32_t index);

/* Removes device `index` and appends `record` in its place at the end, as one change:
 * another program sees the old device or the new one, never neither. The devices behind
 * `index` move up by one. When `newIndex` is not null, the new device's index is written
 * there. VELMARCOM_NO_DEVICE, and no change, when no device has `index`. */
VELMARCOM_API int16_t velmarComReplaceDevice(int32_t index, DeviceRecord record, int32_t *newIndex);

/* Adds `count` devices behind those of the store, as one change; with `replaceAll` not 0
 * they take the place of all devices. Another program sees the store before or after,
 * never half way. With `expectedCount` 0 or more, the import is refused with
 * VELMARCOM_BUSY, changing nothing, when the store no longer holds that many devices (it
 * changed since the caller checked the import against it). */
VELMARCOM_API int16_t velmarComImportDevices(const DeviceRecord *records, int32_t count, int32_t replaceAll,
                                             int32_t expectedCount);

/* Runs the database's integrity check: 0 when it finds nothing, VELMARCOM_NOT_A_STORE when it
 * finds damage, with its words in velmarComLastErrorMessage(). */
VELMARCOM_API int16_t velmarComCheckStore(void);

/* Sets one numeric field of device `index`. `key` is one of "ioPortAddress",
 * "ioPortCount", "MemoryAddress", "MemoryCount", "ResetPortAddress", "ResetPortCount". */
VELMARCOM_API int16_t velmarComSetDeviceAttribute(int32_t index, const char *key, int32_t value);

/* With `readOnly` not 0, this process only reads the store from now on, and never writes
 * it: the database is opened read-only (so a store the user may not write can be read), a
 * store that does not exist holds no devices and is not made, and every change is refused
 * with VELMARCOM_WRITE_FAILED. For programs that only read it. With 0, as before. */
VELMARCOM_API int16_t velmarComSetReadOnly(int32_t readOnly);

/* The database's own words for the last failure of this thread's calls (empty after a
 * success). Valid until the next call. */
VELMARCOM_API const char *velmarComLastErrorMessage(void);

#ifdef __cplusplus
}
#endif

#endif /* VELMARCOM_H */
