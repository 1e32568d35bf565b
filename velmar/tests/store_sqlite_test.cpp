// The port store as the sqlite3 tool reads it: one row of table `device` for each device, in
// the order of its index (the rows' ids), each holding the device's 592 bytes as a BLOB, the
// bytes the store keeps and gives back, whether the library or `velmar store import` made it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "device_records.h"
#include "program_run.h"
#include <velmar/devices/store_document.h>
#include "temp_folder.h"
#include "traffic_record.h"
#include "velmarcom.h"

namespace velmar::cli {
namespace {

using test::linesOf;
using test::ProgramRun;
using test::runProgram;
using velmar::test::ScopedEnv;
using velmar::test::TempFolder;

// A device with every byte set from `seed`; its index field holds a value no index has,
// which its row keeps.
DeviceRecord device(const std::string& name, int32_t port, unsigned seed) {
    DeviceRecord record = velmar::test::device(name, 7, port, 0, seed);
    record.DeviceIndex = static_cast<int32_t>(1000 + seed);
    return record;
}

std::string hexOf(const DeviceRecord& record) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    return velmar::traffic::hexBytes({bytes, bytes + sizeof record});
}

// `record` with the index a get gives it.
DeviceRecord atIndex(DeviceRecord record, std::size_t index) {
    record.DeviceIndex = static_cast<int32_t>(index);
    return record;
}

class StoreSqliteTest : public testing::Test {
protected:
    void SetUp() override {
        if (::access(SQLITE3_PROGRAM, X_OK) != 0)
            GTEST_SKIP() << SQLITE3_PROGRAM << " is not installed (Debian's sqlite3 package)";
    }
    ProgramRun velmar(std::vector<std::string> args) {
        args.insert(args.begin(), VELMAR_PROGRAM);
        return runProgram(std::move(args));
    }
    // The rows as the sqlite3 tool prints them, opening the database for reading only.
    static ProgramRun sqlite3(const std::string& database, const std::string& query) {
        return runProgram({SQLITE3_PROGRAM, "-readonly", "-batch", "-bail", database, query});
    }
    std::string document(const std::vector<DeviceRecord>& devices, const std::string& name) {
        const std::string path = folder.file(name);
        std::ofstream(path, std::ios::binary) << port::writeStoreDocument(devices);
        return path;
    }
    static void add(const DeviceRecord& record) { ASSERT_EQ(velmarComAddDevice(record, nullptr), VELMARCOM_OK); }

    TempFolder folder;
};

TEST_F(StoreSqliteTest, EachDeviceIsARowInIndexOrderHoldingItsRecord) {
    const DeviceRecord com1 = device("COM1", 0x3F8, 1), com2 = device("COM2", 0x2F8, 2),
                       com3 = device("COM3", 0x3E8, 3), com4 = device("COM4", 0x2E8, 4),
                       tq3 = device("TQ3 340", 0x340, 5), usb0 = device("ttyUSB0", 0x280, 6),
                       usb1 = device("ttyUSB1", 0x288, 7);
    DeviceRecord com4Edited = com4;
    com4Edited.ResetPortAddress = 0x2E0;
    // Each case makes a store and says the records it holds, in index order, as they were
    // stored (a get sets the index field; the row keeps the one the record came with).
    const struct {
        const char* name;
        std::function<void()> make;
        std::vector<DeviceRecord> stored;
    } cases[] = {
        {"added, deleted, edited and replaced through the library",
         [&] {
             for (const DeviceRecord& r : {com1, com2, com3, com4}) add(r);
             ASSERT_EQ(velmarComDeleteDevice(1), VELMARCOM_OK);  // COM2
             ASSERT_EQ(velmarComSetDeviceAttribute(2, "ResetPortAddress", 0x2E0), VELMARCOM_OK);   // COM4
             int32_t newIndex = -1;
             ASSERT_EQ(velmarComReplaceDevice(0, tq3, &newIndex), VELMARCOM_OK);  // COM1, by TQ3 340 at the end
             ASSERT_EQ(newIndex, 2);
         },
         {com3, com4Edited, tq3}},
        {"imported by velmar after the devices there",
         [&] {
             add(com1);
             const ProgramRun run = velmar({"store", "import", document({usb0, usb1}, "import.json")});
             ASSERT_EQ(run.exitCode, 0) << run.err;
         },
         {com1, usb0, usb1}},
        {"imported by velmar in the place of all",
         [&] {
             for (const DeviceRecord& r : {com1, com2}) add(r);
             const std::string file = document({usb1, tq3, usb0}, "import.json");
             const ProgramRun run = velmar({"store", "import", "--replace", file});
             ASSERT_EQ(run.exitCode, 0) << run.err;
         },
         {usb1, tq3, usb0}},
        {"emptied",
         [&] {
             add(com1);
             ASSERT_EQ(velmarComDeleteDevice(0), VELMARCOM_OK);
         },
         {}},
    };
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        const auto& store = cases[n];
        SCOPED_TRACE(store.name);
        const std::string database = folder.file("devices" + std::to_string(n) + ".db");
        const ScopedEnv db("VELMARCOM_DB", database);
        store.make();
        if (testing::Test::HasFatalFailure()) return;

        ProgramRun rows =
            sqlite3(database, "SELECT typeof(record), length(record), hex(record) FROM device ORDER BY id");
        ASSERT_EQ(rows.exitCode, 0) << rows.err;
        std::vector<std::string> expected;
        for (const DeviceRecord& r : store.stored) expected.push_back("blob|592|" + hexOf(r));
        EXPECT_EQ(linesOf(rows.out), expected);
        // The rows' own order is the index order, for a query that names no order too.
        rows = sqlite3(database, "SELECT hex(record) FROM device");
        ASSERT_EQ(rows.exitCode, 0) << rows.err;
        const std::vector<std::string> unordered = linesOf(rows.out);

        // What the library reads back and velmar exports is each row's record, at its index.
        ASSERT_EQ(unordered.size(), store.stored.size()) << rows.out;
        const ProgramRun exported = velmar({"store", "export", database + ".json"});
        ASSERT_EQ(exported.exitCode, 0) << exported.err;
        std::ifstream in(database + ".json", std::ios::binary);
        std::string error;
        const auto document = port::readStoreDocument(std::string(std::istreambuf_iterator<char>(in), {}), error);
        ASSERT_TRUE(document) << error;
        ASSERT_EQ(document->size(), store.stored.size());
        for (std::size_t i = 0; i < store.stored.size(); ++i) {
            SCOPED_TRACE("device " + std::to_string(i));
            EXPECT_EQ(unordered[i], hexOf(store.stored[i]));
            DeviceRecord got{};
            ASSERT_EQ(velmarComGetDevice(static_cast<int32_t>(i), &got), VELMARCOM_OK);
            EXPECT_EQ(hexOf(got), hexOf(atIndex(store.stored[i], i)));
            EXPECT_EQ(hexOf((*document)[i]), hexOf(atIndex(store.stored[i], i)));
        }
        DeviceRecord beyond{};
        EXPECT_EQ(velmarComGetDevice(static_cast<int32_t>(store.stored.size()), &beyond), VELMARCOM_NO_DEVICE);
    }
}

}  // namespace
}  // namespace velmar::cli
