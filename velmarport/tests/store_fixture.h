// A real port store in a temporary folder, and devices to put in it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "message_box.h"
#include <velmar/devices/port_store.h>
#include "recording_messages.h"
#include "temp_folder.h"
#include "velmarcom.h"

namespace velmar::port::test {

struct DeviceSpec {
    int32_t cardType;
    const char* name;  // a plain pointer: GCC 12 at -O3 misreads a string in tables of these
    int32_t port = 0;
    int32_t portCount = 0;
    int32_t memory = 0;
    int32_t memoryCount = 0;
    int32_t reset = 0;
    int32_t resetCount = 0;
};

inline DeviceRecord makeDevice(const DeviceSpec& wanted) {
    DeviceRecord record{};
    record.CardType = wanted.cardType;
    record.ioPortAddress = wanted.port;
    record.ioPortCount = wanted.portCount;
    record.MemoryAddress = wanted.memory;
    record.MemoryCount = wanted.memoryCount;
    record.ResetPortAddress = wanted.reset;
    record.ResetPortCount = wanted.resetCount;
    // The record starts zeroed: a shorter name ends with a NUL, a full-length one has none.
    std::memcpy(record.PortName, wanted.name, std::min(std::strlen(wanted.name), sizeof record.PortName));
    return record;
}

// The real store, with a record of the calls; the next adds, deletes, replaces or sets
// fail on request, and so does reading one index.
class FailingStore final : public PortStore {
public:
    int16_t GetDevice(int32_t index, DeviceRecord* record) override {
        asked.push_back(index);
        if (index == failGetAt) return failGetStatus;
        return velmarComStore().GetDevice(index, record);
    }
    int16_t AddDevice(const DeviceRecord& record) override {
        return call("add", failAdds, [&] { return velmarComStore().AddDevice(record); });
    }
    int16_t DeleteDevice(int32_t index) override {
        return call("delete " + std::to_string(index), failDeletes,
                    [&] { return velmarComStore().DeleteDevice(index); });
    }
    int16_t ReplaceDevice(int32_t index, const DeviceRecord& record) override {
        return call("replace " + std::to_string(index), failReplaces,
                    [&] { return velmarComStore().ReplaceDevice(index, record); });
    }
    int16_t SetDeviceAttribute(int32_t index, const char* key, int32_t value) override {
        return call("set " + std::to_string(index) + " " + key, failSets,
                    [&] { return velmarComStore().SetDeviceAttribute(index, key, value); });
    }
    std::string LastError() override { return "the disk is full"; }

    int failAdds = 0;
    int failDeletes = 0;
    int failReplaces = 0;
    int failSets = 0;
    int32_t failGetAt = -1;
    int16_t failGetStatus = VELMARCOM_READ_FAILED;
    std::vector<std::string> calls;  // of the changes
    std::vector<int32_t> asked;      // the indexes read

private:
    template <typename Real>
    int16_t call(std::string what, int& failures, Real real) {
        calls.push_back(std::move(what));
        if (failures > 0) return --failures, VELMARCOM_WRITE_FAILED;
        return real();
    }
};

// The port names in the store, in index order.
inline std::vector<std::string> storedNames() {
    std::vector<std::string> names;
    DeviceRecord record;
    for (int32_t i = 0; velmarComGetDevice(i, &record) == VELMARCOM_OK; ++i)
        names.emplace_back(record.PortName, strnlen(record.PortName, sizeof record.PortName));
    return names;
}

class StoreFixture : public testing::Test {
protected:
    void addDevice(const DeviceSpec& wanted) { addRecord(makeDevice(wanted)); }
    void addRecord(const DeviceRecord& record) {
        int32_t reserved = 0;
        ASSERT_EQ(velmarComAddDevice(record, &reserved), VELMARCOM_OK);
    }

    // Points the store at a new, empty database (the store follows VELMARCOM_DB).
    void freshStore() {
        dbPath = folder.file("devices-" + std::to_string(++stores_) + ".db");
        db.reset();
        db = std::make_unique<velmar::test::ScopedEnv>("VELMARCOM_DB", dbPath);
    }

    velmar::test::TempFolder folder;
    std::string dbPath = folder.file("devices.db");
    std::unique_ptr<velmar::test::ScopedEnv> db = std::make_unique<velmar::test::ScopedEnv>("VELMARCOM_DB", dbPath);
    velmar::test::RecordingMessages messages;

private:
    int stores_ = 0;
};

}  // namespace velmar::port::test
