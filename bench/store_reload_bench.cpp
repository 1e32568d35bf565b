// A full reload of 10 devices through the port store's C interface (get 0 to 10, the
// last one answering "no device"), against reading the same rows with one bare query.
// The library reads the database again only after a commit; "AfterChange" makes one
// before every reload (outside the timing), so it times that reading too.
//
// "DataVersionCheck" is the other way of learning that no process has committed: SQLite's
// public PRAGMA data_version, asked at every get, the rows served from memory while it
// stays the same (what the library would do with it in place of reading the WAL index
// header).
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

// A commit to the store, outside the timing: the next reload must read the rows again.
void commitUntimed(benchmark::State& state, int32_t& value) {
    state.PauseTiming();
    velmarComSetDeviceAttribute(3, "ioPortCount", ++value);
    state.ResumeTiming();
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
        commitUntimed(state, value);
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
            commitUntimed(state, value);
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

// Every get asks PRAGMA data_version and, while it is unchanged, copies the row from memory.
void dataVersionCheck(benchmark::State& state, bool changeFirst) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(fixture().path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* version = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA data_version", -1, &version, nullptr);
    sqlite3_stmt* rows = nullptr;
    sqlite3_prepare_v2(db, "SELECT record FROM device ORDER BY id", -1, &rows, nullptr);
    DeviceRecord cache[kDevices];
    int cached = -1;
    sqlite3_int64 seen = -1;
    const auto get = [&](int32_t index, DeviceRecord& record) {
        sqlite3_step(version);
        const sqlite3_int64 now = sqlite3_column_int64(version, 0);
        sqlite3_reset(version);
        if (now != seen || cached < 0) {
            cached = 0;
            while (sqlite3_step(rows) == SQLITE_ROW && cached < kDevices)
                std::memcpy(&cache[cached++], sqlite3_column_blob(rows, 0), sizeof(DeviceRecord));
            sqlite3_reset(rows);
            seen = now;
        }
        if (index >= cached) return false;
        record = cache[index];
        record.DeviceIndex = index;
        return true;
    };
    DeviceRecord table[kDevices + 1];
    int32_t value = 0;
    for (auto _ : state) {
        if (changeFirst) {
            commitUntimed(state, value);
        }
        int32_t i = 0;
        while (get(i, table[i]) && i < kDevices) ++i;
        benchmark::DoNotOptimize(table);
        if (i != kDevices) state.SkipWithError("wrong device count");
    }
    sqlite3_finalize(rows);
    sqlite3_finalize(version);
    sqlite3_close(db);
}

void BM_BareSqliteQuery(benchmark::State& state) { bareQuery(state, false); }
void BM_DataVersionCheck(benchmark::State& state) { dataVersionCheck(state, false); }
void BM_DataVersionCheckAfterChange(benchmark::State& state) { dataVersionCheck(state, true); }
void BM_BareSqliteQueryAfterChange(benchmark::State& state) { bareQuery(state, true); }

BENCHMARK(BM_ReloadThroughLibrary);
BENCHMARK(BM_BareSqliteQuery);
BENCHMARK(BM_ReloadThroughLibraryAfterChange);
BENCHMARK(BM_BareSqliteQueryAfterChange);
BENCHMARK(BM_DataVersionCheck);
BENCHMARK(BM_DataVersionCheckAfterChange);

}  // namespace

BENCHMARK_MAIN();
