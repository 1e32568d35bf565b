// A real port store in a temporary folder, and devices to put in it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "message_box.h"
#include "recording_messages.h"
#include "temp_folder.h"
#include "velmarcom.h"

namespace velmar::port::test {

struct DeviceSpec {
    int32_t cardType;
    std::string name;
    int32_t port = 0;
    int32_t portCount = 0;
    int32_t memory = 0;
    int32_t memoryCount = 0;
    int32_t reset = 0;
    int32_t resetCount = 0;
};

inline DeviceRecord makeDevice(const DeviceSpec& spec) {
    DeviceRecord record{};
    record.CardType = spec.cardType;
    record.ioPortAddress = spec.port;
    record.ioPortCount = spec.portCount;
    record.MemoryAddress = spec.memory;
    record.MemoryCount = spec.memoryCount;
    record.ResetPortAddress = spec.reset;
    record.ResetPortCount = spec.resetCount;
    std::strncpy(record.PortName, spec.name.c_str(), sizeof record.PortName);
    return record;
}

class StoreFixture : public testing::Test {
protected:
    void addDevice(const DeviceSpec& spec) { addRecord(makeDevice(spec)); }
    void addRecord(const DeviceRecord& record) {
        int32_t reserved = 0;
        ASSERT_EQ(velmarComAddDevice(record, &reserved), VELMARCOM_OK);
    }

    velmar::test::TempFolder folder;
    std::string dbPath = folder.file("devices.db");
    velmar::test::ScopedEnv db{"VELMARCOM_DB", dbPath};
    velmar::test::RecordingMessages messages;
};

}  // namespace velmar::port::test
