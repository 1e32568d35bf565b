// A full reload of 10 devices through the port store's C interface (get 0 to 10, the
// last one answering "no device"), against reading the same rows with one bare query.
// The library reads the database again only after a commit; "AfterChange" makes one
// before every reload (outside the timing), so it times that reading too.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "temp_folder.h"
#include "velmarcom.h"

namespace {

constexpr int kDevices = 10;

class StoreFixture {
public:
    StoreFixture() : db_("VELMARCOM_DB", folder_.file("devices.db")) {
        for (int i = 0; i < kDevices; ++i) {
            DeviceRecord record{};
            record.CardType = 7;
            record.ioPortAddress = 0x200 + 8 * i;
            std::snprintf(record.PortName, sizeof record.PortName, "COM%d", i + 1);
            int32_t reserved = 0;
            if (velmarComAddDevice(record, &reserved) != VELMARCOM_OK) std::abort();
        }
    }
    std::string path() const { return folder_.file("devices.db"); }

private:
    velmar::test::TempFolder folder_;
    velmar::test::ScopedEnv db_;
};

StoreFixture& fixture() {
    static StoreFixture instance;
    return instance;
}

int32_t reload(DeviceRecord (&table)[kDevices + 1]) {
    int32_t i = 0;
    while (velmarComGetDevice(i, &table[i]) == VELMARCOM_OK && i < kDevices) ++i;
    return i;
}

void BM_ReloadThroughLibrary(benchmark::State& state) {
    fixture();
    DeviceRecord table[kDevices + 1];
    for (auto _ : state) {
        const int32_t count = reload(table);
        benchmark::DoNotOptimize(table);
        if (count != kDevices) state.SkipWithError("wrong device count");
    }
}

void BM_ReloadThroughLibraryAfterChange(benchmark::State& state) {
    fixture();
    DeviceRecord table[kDevices + 1];
    int32_t value = 0;
    for (auto _ : state) {
        state.PauseTiming();
        velmarComSetDeviceAttribute(3, "ioPortCount", ++value);
        state.ResumeTiming();
        int32_t i = 0;
        while (velmarComGetDevice(i, &table[i]) == VELMARCOM_OK && i < kDevices) ++i;
        benchmark::DoNotOptimize(table);
        if (i != kDevices) state.SkipWithError("wrong device count");
    }
}

void bareQuery(benchmark::State& state, bool changeFirst) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(fixture().path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT record FROM device ORDER BY id", -1, &stmt, nullptr);
    DeviceRecord table[kDevices];
    int32_t value = 0;
    for (auto _ : state) {
        if (changeFirst) {
            state.PauseTiming();
            velmarComSetDeviceAttribute(3, "ioPortCount", ++value);
            state.ResumeTiming();
        }
        int i = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW && i < kDevices) {
            std::memcpy(&table[i], sqlite3_column_blob(stmt, 0), sizeof(DeviceRecord));
            table[i].DeviceIndex = i;
            ++i;
        }
        sqlite3_reset(stmt);
        benchmark::DoNotOptimize(table);
        if (i != kDevices) state.SkipWithError("wrong device count");
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

void BM_BareSqliteQuery(benchmark::State& state) { bareQuery(state, false); }
void BM_BareSqliteQueryAfterChange(benchmark::State& state) { bareQuery(state, true); }

BENCHMARK(BM_ReloadThroughLibrary);
BENCHMARK(BM_BareSqliteQuery);
BENCHMARK(BM_ReloadThroughLibraryAfterChange);
BENCHMARK(BM_BareSqliteQueryAfterChange);

}  // namespace

BENCHMARK_MAIN();
