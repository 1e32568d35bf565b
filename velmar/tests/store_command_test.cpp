// velmar store: the document's round trip and refusals, and the program's import (all or
// nothing, also when killed), export and check on a store in a temporary folder.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "device_records.h"
#include "exec_program.h"
#include "program_run.h"
#include <velmar/devices/store_document.h>
#include "temp_folder.h"
#include "velmarcom.h"

namespace velmar::cli {
namespace {

using port::readStoreDocument;
using port::writeStoreDocument;

using test::ProgramRun;
using test::runProgram;
using velmar::test::device;
using velmar::test::ScopedEnv;
using velmar::test::TempFolder;

std::vector<DeviceRecord> stored() {
    std::vector<DeviceRecord> devices;
    DeviceRecord record;
    for (int32_t i = 0; velmarComGetDevice(i, &record) == VELMARCOM_OK; ++i) devices.push_back(record);
    return devices;
}

// Whether the store gives back exactly `expected`: every byte, the index a get writes
// into each record included.
bool sameBytes(const std::vector<DeviceRecord>& got, std::vector<DeviceRecord> expected) {
    if (got.size() != expected.size()) return false;
    for (std::size_t i = 0; i < got.size(); ++i) {
        expected[i].DeviceIndex = static_cast<int32_t>(i);
        if (std::memcmp(&got[i], &expected[i], sizeof got[i]) != 0) return false;
    }
    return true;
}

TEST(StoreDocumentTest, EveryByteComesBack) {
    std::vector<DeviceRecord> devices;
    for (unsigned i = 0; i < 3; ++i) {
        devices.push_back(device("D" + std::to_string(i), 7, 0x300 + 8 * i, 0, i));
        devices.back().DeviceIndex = static_cast<int32_t>(i);  // as a get gives it
    }
    devices[2].PortName[sizeof devices[2].PortName - 1] = 'Z';  // a name with no NUL
    devices[1].PortName[0] = '\xE9';                           // an 8-bit character, as a dialog stores it
    std::string error;
    const auto back = readStoreDocument(writeStoreDocument(devices), error);
    ASSERT_TRUE(back) << error;
    EXPECT_TRUE(sameBytes(*back, devices));
}

TEST(StoreDocumentTest, DamagedDocumentsAreRefusedNamingWhy) {
    const std::string good(2 * sizeof(DeviceRecord), 'a');
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {"", "the document is not JSON"},
        {"{\"format\": \"velmar-port-store\", \"version\": 1, \"devices\": [", "the document is not JSON"},
        {"[1, 2]", "the document is not a JSON object"},
        {"{\n  \"format\": ,\n}", "the document is not JSON: line 2, column 13"},
        // A number too large for a double: no JSON a reader can hold.
        {"{\"format\": \"velmar-port-store\",\n \"version\": 1" + std::string(400, '0') + ", \"devices\": []}",
         "the document is not JSON: line 2, column 413"},
        {"{\"format\": \"velmar-port-store\", \"version\": 1e999, \"devices\": []}", "the document is not JSON"},
        {"{\"format\": \"other\", \"version\": 1, \"devices\": []}", "the document is no port store of version 1"},
        {"{\"format\": \"velmar-port-store\", \"version\": 2, \"devices\": []}", "the document is no port store"},
        {"{\"format\": \"velmar-port-store\", \"version\": 1}", "the document has no list of devices"},
        {"{\"format\": \"velmar-port-store\", \"version\": 1, \"devices\": [{\"record\": \"" + good +
             "\"}, {\"record\": \"abc\"}]}",
         "device 1: its record is not 592 bytes of hexadecimal"},
        {"{\"format\": \"velmar-port-store\", \"version\": 1, \"devices\": [{\"record\": \"" + good.substr(2) +
             "zz\"}]}",
         "device 0: its record is not 592 bytes"},
        {"{\"format\": \"velmar-port-store\", \"version\": 1, \"devices\": [7]}", "device 0: its record"},
        // A name beside the record that was edited by hand: which of the two is meant is unknown.
        {"{\"format\": \"velmar-port-store\", \"version\": 1, \"devices\": [{\"port_name\": \"COM9\", \"record\": \"" +
             good + "\"}]}",
         "device 0: its port_name is not the name its record holds (\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        std::string error;
        EXPECT_FALSE(readStoreDocument(c.text, error));
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

class StoreCommandTest : public testing::Test {
protected:
    ProgramRun velmar(std::vector<std::string> args) {
        args.insert(args.begin(), VELMAR_PROGRAM);
        return runProgram(std::move(args));
    }
    std::string document(const std::vector<DeviceRecord>& devices, const std::string& name) {
        const std::string path = folder.file(name);
        std::ofstream(path, std::ios::binary) << writeStoreDocument(devices);
        return path;
    }
    void add(const DeviceRecord& record) { ASSERT_EQ(velmarComAddDevice(record, nullptr), VELMARCOM_OK); }

    TempFolder folder;
    ScopedEnv db{"VELMARCOM_DB", folder.file("devices.db")};
};

TEST_F(StoreCommandTest, ExportedStoreImportsIntoAnEmptyOneWithTheSameBytes) {
    for (unsigned i = 0; i < 4; ++i) add(device("COM" + std::to_string(i + 1), 7, 0x3E8 + 8 * i, 0, i));
    add(device("T2", 12, 0x280, 0xE0, 9));
    const std::vector<DeviceRecord> before = stored();
    const std::string file = folder.file("export.json");
    ProgramRun run = velmar({"store", "export", file});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    ScopedEnv other("VELMARCOM_DB", folder.file("other.db"));
    run = velmar({"store", "import", file});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "5 devices imported, the store holds 5\n");
    EXPECT_TRUE(sameBytes(stored(), before));

    run = velmar({"store", "list", "--simple"});
    EXPECT_EQ(run.out, "COM1\nCOM2\nCOM3\nCOM4\nT2\n");
    run = velmar({"store", "list"});
    EXPECT_NE(run.out.find("Device No: 4\n    Card Type: TQ2 / TQ9\n    Port Name: T2\n    Port Address: 0x280\n"
                           "    Port Count: 64\n    Reset Address: 0xE0\n"),
              std::string::npos)
        << run.out;
    run = velmar({"store", "check"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "the store is sound: 5 devices\n");
}

TEST_F(StoreCommandTest, ImportIsAllOrNothingAndSaysWhy) {
    add(device("A", 7, 0x340));
    add(device("B", 7, 0x348));
    const std::vector<DeviceRecord> before = stored();
    std::vector<DeviceRecord> nine;
    for (int i = 0; i < 9; ++i) nine.push_back(device("N" + std::to_string(i), 7, 0x200 + 8 * i));
    const struct {
        const char* what;
        std::vector<DeviceRecord> devices;
        const char* error;
    } cases[] = {
        {"eleven devices", nine, "the store would hold 11 devices, at most 10"},
        {"a name the store has", {device("C", 7, 0x3F8), device("A", 7, 0x2F8)},
         "device 3 (A) has the name of device 0 (A)"},
        {"a port address of the file", {device("C", 7, 0x3F8), device("D", 7, 0x3F8)},
         "device 3 (D) has the port address of device 2 (C)"},
        {"a TQ2's reset address", {device("R", 6, 0x2E0, 0x3E0), device("T2", 12, 0x280, 0x3E0)},
         "device 3 (T2) has the reset address of device 2 (R)"},
        {"a name and a port address", {device("A", 7, 0x340)}, "device 2 (A) has the name and port address of device 0 (A)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramRun run = velmar({"store", "import", document(c.devices, "import.json")});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
        EXPECT_TRUE(sameBytes(stored(), before));
    }
    std::ofstream(folder.file("damaged.json")) << "{\"format\": \"velmar-port-store\"";
    EXPECT_EQ(velmar({"store", "import", folder.file("damaged.json")}).exitCode, 1);
    EXPECT_TRUE(sameBytes(stored(), before));

    // A store that changed after the import was checked against it refuses the import.
    const DeviceRecord late = device("Late", 7, 0x3F8);
    EXPECT_EQ(velmarComImportDevices(&late, 1, 0, 5), VELMARCOM_BUSY);
    EXPECT_TRUE(sameBytes(stored(), before));

    // With --replace the file's devices take the place of all: nine is allowed then.
    const ProgramRun replaced = velmar({"store", "import", "--replace", document(nine, "nine.json")});
    EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
    EXPECT_TRUE(sameBytes(stored(), nine));
}

// The store's file and its log as they stand (size and time of each): a write by anyone
// changes it. A log made empty by a program that opens the store is none yet.
std::string writeStamp(const std::string& store) {
    std::string stamp;
    for (const std::string& file : {store, store + "-wal"}) {
        struct stat info {};
        if (::stat(file.c_str(), &info) != 0 || info.st_size == 0) {
            stamp += "none ";
            continue;
        }
        stamp += std::to_string(info.st_size) + "@" + std::to_string(info.st_mtim.tv_sec) + "." +
                 std::to_string(info.st_mtim.tv_nsec) + " ";
    }
    return stamp;
}

TEST_F(StoreCommandTest, ImportKilledAtAnyInstantLeavesTheStoreBeforeOrAfter) {
    std::vector<DeviceRecord> old{device("A", 7, 0x340), device("B", 7, 0x348), device("C", 7, 0x350)};
    std::vector<DeviceRecord> fresh;
    for (int i = 0; i < 10; ++i) fresh.push_back(device("F" + std::to_string(i), 7, 0x200 + 8 * i, 0, 40u + i));
    const std::string file = document(fresh, "fresh.json");
    const std::string store = folder.file("devices.db");
    for (int delayUs : {0, 2000, 5000, 10000, 20000, 40000}) {
        SCOPED_TRACE(delayUs);
        ASSERT_EQ(velmarComImportDevices(old.data(), 3, 1, -1), VELMARCOM_OK);
        const std::string before = writeStamp(store);
        const pid_t pid = fork();
        if (pid == 0) {
            if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
            velmar::test::execProgram({VELMAR_PROGRAM, "store", "import", "--replace", file});
        }
        // Killed `delayUs` after the import began to write, never before: a slow start would
        // make the kill find nothing under way.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        bool writing = false;
        bool ended = false;
        while (!(writing = writeStamp(store) != before) && !ended && std::chrono::steady_clock::now() < deadline) {
            ended = ::waitpid(pid, nullptr, WNOHANG) == pid;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        if (!ended) {
            if (delayUs > 0) std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        EXPECT_TRUE(writing) << "the import wrote nothing before it was killed";
        const std::vector<DeviceRecord> now = stored();
        EXPECT_TRUE(sameBytes(now, old) || sameBytes(now, fresh)) << now.size() << " devices";
        EXPECT_EQ(velmarComCheckStore(), VELMARCOM_OK);
    }
}

TEST_F(StoreCommandTest, CheckNamesDuplicates) {
    add(device("A", 7, 0x340));
    add(device("B", 7, 0x340));  // another program added it behind the dialog's back
    const ProgramRun run = velmar({"store", "check"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "device 1 (B) has the port address of device 0 (A)\n");
}

// list, export and check only read: they work on a store the user may not write, and a
// sound one is sound. The superuser may write anything, so the commands run as nobody then.
TEST_F(StoreCommandTest, ReadingCommandsWorkOnAStoreTheUserMayNotWrite) {
    add(device("A", 7, 0x340));
    add(device("B", 7, 0x348));
    const std::string file = folder.file("devices.db");
    {
        // This process lets go of the store: its log is folded into the file.
        ScopedEnv elsewhere("VELMARCOM_DB", folder.file("elsewhere.db"));
        DeviceRecord none{};
        velmarComGetDevice(0, &none);
    }
    std::vector<std::string> prefix;
    std::string program = VELMAR_PROGRAM;
    TempFolder programs;
    if (::geteuid() == 0) {
        // A copy of the program and the libraries beside it, where nobody may run them.
        namespace fs = std::filesystem;
        for (const auto& entry : fs::directory_iterator(fs::path(VELMAR_PROGRAM).parent_path()))
            if (entry.path().filename() == "velmar" || entry.path().filename().string().rfind("lib", 0) == 0)
                fs::copy(entry.path(), programs.path() / entry.path().filename(), fs::copy_options::copy_symlinks);
        ::chmod(programs.path().c_str(), 0755);
        program = programs.file("velmar");
        // The sanitizers' files may lie where nobody may read them: no leak check in there.
        prefix = {"/usr/bin/env",     "LSAN_OPTIONS=",   "ASAN_OPTIONS=detect_leaks=0:intercept_tls_get_addr=0",
                  "/usr/bin/setpriv", "--reuid=nobody",  "--regid=nogroup",
                  "--clear-groups",   "--"};
        ::chmod(folder.path().c_str(), 0755);
    }
    // The database alone, its log folded in: the reader may not make a log beside it.
    for (const char* suffix : {"-wal", "-shm"}) ::unlink((file + suffix).c_str());
    ::chmod(file.c_str(), 0444);
    ::chmod(folder.path().c_str(), 0555);
    const auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), program);
        args.insert(args.begin(), prefix.begin(), prefix.end());
        return runProgram(args);
    };
    ProgramRun listed = run({"store", "list", "--simple"});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(listed.out, "A\nB\n");
    const ProgramRun checked = run({"store", "check"});
    EXPECT_EQ(checked.exitCode, 0) << checked.err;
    EXPECT_EQ(checked.out, "the store is sound: 2 devices\n");
    const ProgramRun exported = run({"store", "export", "-"});
    EXPECT_EQ(exported.exitCode, 0) << exported.err;
    std::string error;
    EXPECT_EQ(readStoreDocument(exported.out, error).value_or(std::vector<DeviceRecord>{}).size(), 2u) << error;
    // A change is refused, and says so.
    ::chmod(folder.path().c_str(), 0755);
    const std::string empty = document({}, "empty.json");
    ::chmod(folder.path().c_str(), 0555);
    const ProgramRun imported = run({"store", "import", "--replace", empty});
    EXPECT_EQ(imported.exitCode, 1);
    EXPECT_NE(imported.err.find("Port store: the database cannot be written"), std::string::npos) << imported.err;
    ::chmod(folder.path().c_str(), 0755);

    // A store that does not exist holds no devices, and reading it makes nothing.
    ScopedEnv none("VELMARCOM_DB", folder.file("none.db"));
    listed = run({"store", "list"});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(listed.out, "");
    EXPECT_NE(::access(folder.file("none.db").c_str(), F_OK), 0);
}

}  // namespace
}  // namespace velmar::cli
