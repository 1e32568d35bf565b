// The port store through its C interface, on databases in a temporary folder.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "exec_program.h"
#include "program_run.h"
#include "store_model.h"
#include "temp_folder.h"
#include "velmarcom.h"

namespace {

using velmar::cli::test::kCannotBecomeUser;
using velmar::cli::test::ProgramRun;
using velmar::cli::test::runProgram;
using velmar::test::ScopedEnv;
using velmar::test::TempFolder;
using velmarcom::test::makeRecord;
using velmarcom::test::nameOf;
namespace fs = std::filesystem;

// Reads devices by index from 0 until VELMARCOM_NO_DEVICE; because indexes have no gaps, that
// first missing index is the end. Any other status fails the test and stops the loop, so a broken
// store gives a short list rather than an endless one.
std::vector<DeviceRecord> readAll() {
    std::vector<DeviceRecord> devices;
    for (int32_t i = 0;; ++i) {
        DeviceRecord record{};
        const int16_t status = velmarComGetDevice(i, &record);
        if (status == VELMARCOM_NO_DEVICE) break;
        EXPECT_EQ(status, VELMARCOM_OK) << "get " << i;
        if (status != VELMARCOM_OK) break;
        devices.push_back(record);
    }
    return devices;
}

std::vector<std::string> names() {
    std::vector<std::string> result;
    for (const DeviceRecord& record : readAll()) result.push_back(nameOf(record));
    return result;
}

// The index the store gives is discarded; tests that check it call velmarComAddDevice themselves.
int16_t add(const std::string& name) {
    int32_t reserved = 0;
    return velmarComAddDevice(makeRecord(name), &reserved);
}

// The whole file as bytes, compared before and after a refused operation to show that it wrote
// nothing.
std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test gets its own temporary folder and points VELMARCOM_DB at it; since withStore reopens
// whenever the location changes, the process's one store follows each test to its fresh database.
// The members are initialised in declaration order, so dbPath can use the folder and the
// environment can use dbPath.
class StoreTest : public testing::Test {
protected:
    TempFolder folder;
    // The folder that holds the database does not exist yet: the store makes it.
    std::string dbPath = folder.file("store/devices.db");
    ScopedEnv db{"VELMARCOM_DB", dbPath};
};

// Even a read opens in write mode and so creates both the missing folder and the database file.
TEST_F(StoreTest, EmptyStoreHasNoDeviceAndMakesItsFolder) {
    DeviceRecord record{};
    EXPECT_EQ(velmarComGetDevice(0, &record), VELMARCOM_NO_DEVICE);
    EXPECT_TRUE(fs::exists(dbPath));
}

// The order of calls of each command, and the indexes the store gives afterwards.
struct Sequence {
    const char* name;
    std::vector<std::string> adds;
    // Indexes refer to the store as it is after each earlier delete, not to the original
    // positions.
    std::vector<int32_t> deletes;  // run after the adds, in order
    std::vector<std::string> addsAfter;
    // The names in index order once every step has run.
    std::vector<std::string> expected;
};

// Lets GoogleTest print a case by its name in failure messages rather than as a byte dump.
void PrintTo(const Sequence& s, std::ostream* os) { *os << s.name; }

class StoreSequenceTest : public StoreTest, public testing::WithParamInterface<Sequence> {};

// Besides the names, each record's DeviceIndex must equal its position: in DeleteFirst, B comes
// back at 0 and C at 1.
TEST_P(StoreSequenceTest, IndexesStayGapFree) {
    const Sequence& s = GetParam();
    for (const std::string& name : s.adds) ASSERT_EQ(add(name), VELMARCOM_OK);
    for (int32_t index : s.deletes) ASSERT_EQ(velmarComDeleteDevice(index), VELMARCOM_OK);
    for (const std::string& name : s.addsAfter) ASSERT_EQ(add(name), VELMARCOM_OK);

    EXPECT_EQ(names(), s.expected);
    const std::vector<DeviceRecord> devices = readAll();
    for (std::size_t i = 0; i < devices.size(); ++i) EXPECT_EQ(devices[i].DeviceIndex, int32_t(i));
}

// RepeatedDeleteAtZero traces a shifting front: A B C D, three deletes at 0 leave D, then E
// appends to give D E. ModifyMovesDeviceToEnd models a change as a delete plus an append.
INSTANTIATE_TEST_SUITE_P(
    Commands, StoreSequenceTest,
    testing::Values(
        Sequence{"AddAppends", {"A", "B", "C"}, {}, {}, {"A", "B", "C"}},
        Sequence{"DeleteFirst", {"A", "B", "C"}, {0}, {}, {"B", "C"}},
        Sequence{"DeleteMiddle", {"A", "B", "C"}, {1}, {}, {"A", "C"}},
        Sequence{"DeleteLast", {"A", "B", "C"}, {2}, {}, {"A", "B"}},
        Sequence{"DeleteAll", {"A", "B"}, {1, 0}, {}, {}},
        Sequence{"ModifyMovesDeviceToEnd", {"A", "B", "C"}, {1}, {"B2"}, {"A", "C", "B2"}},
        Sequence{"AddAfterDeletingLast", {"A", "B"}, {1}, {"C"}, {"A", "C"}},
        Sequence{"RepeatedDeleteAtZero", {"A", "B", "C", "D"}, {0, 0, 0}, {"E"}, {"D", "E"}}),
    [](const testing::TestParamInfo<Sequence>& param) { return std::string(param.param.name); });

TEST_F(StoreTest, RecordComesBackByteForByte) {
    // A 49-character name, with store bytes behind its NUL; every other byte set too.
    const std::string name(49, 'N');
    DeviceRecord sent = makeRecord(name);
    // Ignored by the store: the record comes back with index 1, its rank.
    sent.DeviceIndex = 77;  // the store decides the index
    int32_t reserved = 0;
    ASSERT_EQ(velmarComAddDevice(makeRecord("first"), &reserved), VELMARCOM_OK);
    EXPECT_EQ(reserved, 0);
    ASSERT_EQ(velmarComAddDevice(sent, &reserved), VELMARCOM_OK);
    EXPECT_EQ(reserved, 1);

    DeviceRecord back;
    // Filled with a non-zero pattern so that any byte the get failed to write shows up in the
    // comparison below.
    std::memset(&back, 0xEE, sizeof back);
    ASSERT_EQ(velmarComGetDevice(1, &back), VELMARCOM_OK);
    EXPECT_EQ(back.DeviceIndex, 1);
    EXPECT_EQ(nameOf(back), name);
    // Copied across so that the comparison excludes only DeviceIndex, the one field the store sets
    // itself.
    back.DeviceIndex = sent.DeviceIndex;
    EXPECT_EQ(std::memcmp(&back, &sent, sizeof sent), 0);
}

TEST_F(StoreTest, AddAcceptsANullReserved) {
    EXPECT_EQ(velmarComAddDevice(makeRecord("A"), nullptr), VELMARCOM_OK);
    EXPECT_EQ(names(), std::vector<std::string>{"A"});
}

// Replacing B at 1 gives A C B2 with the new device at index 2; a second replace, with a null
// index pointer, moves A to the end as A2.
TEST_F(StoreTest, ReplaceMovesTheDeviceToTheEndWithEveryByte) {
    for (const char* name : {"A", "B", "C"}) ASSERT_EQ(add(name), VELMARCOM_OK);
    const DeviceRecord sent = makeRecord("B2");
    int32_t newIndex = -1;
    ASSERT_EQ(velmarComReplaceDevice(1, sent, &newIndex), VELMARCOM_OK);
    EXPECT_EQ(newIndex, 2);
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "C", "B2"}));
    DeviceRecord back{};
    ASSERT_EQ(velmarComGetDevice(2, &back), VELMARCOM_OK);
    back.DeviceIndex = sent.DeviceIndex;
    EXPECT_EQ(std::memcmp(&back, &sent, sizeof sent), 0);
    EXPECT_EQ(velmarComReplaceDevice(0, makeRecord("A2"), nullptr), VELMARCOM_OK);
    EXPECT_EQ(names(), (std::vector<std::string>{"C", "B2", "A2"}));
}

TEST_F(StoreTest, SetChangesExactlyItsFourBytes) {
    const struct {
        const char* key;
        std::size_t offset;
        int32_t value;
    } cases[] = {
        {"ioPortAddress", 4, 0x300},       {"ioPortCount", 8, 0},
        {"MemoryAddress", 12, 0xD4000},    {"MemoryCount", 16, 2048},
        {"ResetPortAddress", 56, -1},      {"ResetPortCount", 60, 1},
    };
    ASSERT_EQ(add("before"), VELMARCOM_OK);
    ASSERT_EQ(add("target"), VELMARCOM_OK);
    ASSERT_EQ(add("after"), VELMARCOM_OK);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const std::vector<DeviceRecord> old = readAll();
        ASSERT_EQ(velmarComSetDeviceAttribute(1, c.key, c.value), VELMARCOM_OK);
        const std::vector<DeviceRecord> now = readAll();
        ASSERT_EQ(now.size(), 3u);
        EXPECT_EQ(std::memcmp(&now[0], &old[0], sizeof(DeviceRecord)), 0);
        EXPECT_EQ(std::memcmp(&now[2], &old[2], sizeof(DeviceRecord)), 0);
        DeviceRecord expected = old[1];
        // The expected record is the old one with the value written at the stated offset, so the
        // test also pins each key to its place: MemoryCount at 16 takes 2048, and ResetPortAddress
        // at 56 takes -1, setting all four of its bytes.
        std::memcpy(reinterpret_cast<char*>(&expected) + c.offset, &c.value, sizeof c.value);
        EXPECT_EQ(std::memcmp(&now[1], &expected, sizeof expected), 0);
    }
}

// The calls run as the array is initialised, all before the second readAll, so any change made by
// any of them would show there.
TEST_F(StoreTest, BadArgumentsAreRefusedAndChangeNothing) {
    ASSERT_EQ(add("A"), VELMARCOM_OK);
    ASSERT_EQ(add("B"), VELMARCOM_OK);
    const std::vector<DeviceRecord> before = readAll();
    DeviceRecord record{};
    const struct {
        const char* what;
        int16_t status;
        int16_t expected;
    } cases[] = {
        {"get null record", velmarComGetDevice(0, nullptr), VELMARCOM_NULL_ARGUMENT},
        {"get negative", velmarComGetDevice(-1, &record), VELMARCOM_NO_DEVICE},
        {"get past end", velmarComGetDevice(2, &record), VELMARCOM_NO_DEVICE},
        {"get far past end", velmarComGetDevice(INT32_MAX, &record), VELMARCOM_NO_DEVICE},
        {"delete negative", velmarComDeleteDevice(INT32_MIN), VELMARCOM_NO_DEVICE},
        {"delete past end", velmarComDeleteDevice(2), VELMARCOM_NO_DEVICE},
        {"set null key", velmarComSetDeviceAttribute(0, nullptr, 1), VELMARCOM_NULL_ARGUMENT},
        {"set empty key", velmarComSetDeviceAttribute(0, "", 1), VELMARCOM_UNKNOWN_KEY},
        {"set key of other case", velmarComSetDeviceAttribute(0, "ioportaddress", 1),
         VELMARCOM_UNKNOWN_KEY},
        {"set key with tail", velmarComSetDeviceAttribute(0, "ioPortCount ", 1),
         VELMARCOM_UNKNOWN_KEY},
        {"set non-numeric field", velmarComSetDeviceAttribute(0, "CardType", 1),
         VELMARCOM_UNKNOWN_KEY},
        {"set past end", velmarComSetDeviceAttribute(2, "ioPortCount", 1), VELMARCOM_NO_DEVICE},
        {"set negative", velmarComSetDeviceAttribute(-5, "ioPortCount", 1), VELMARCOM_NO_DEVICE},
        {"replace past end", velmarComReplaceDevice(2, makeRecord("X"), nullptr), VELMARCOM_NO_DEVICE},
        {"replace negative", velmarComReplaceDevice(-1, makeRecord("X"), nullptr), VELMARCOM_NO_DEVICE},
    };
    // Keys are checked before indexes, so the key cases use index 0, which exists, and still must
    // fail on the key alone.
    for (const auto& c : cases) EXPECT_EQ(c.status, c.expected) << c.what;
    const std::vector<DeviceRecord> after = readAll();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(std::memcmp(&after[i], &before[i], sizeof(DeviceRecord)), 0) << "device " << i;
}

// Each file that is not a usable store is refused by every operation, and left as it was.
struct BadDatabase {
    const char* name;
    void (*make)(const std::string& path);
    int16_t expected;
};

void makeFolder(const std::string& path) { fs::create_directories(path); }
// Puts a plain file where the store's folder should be, so the folder cannot be made and the open
// fails.
void makeUnderAFile(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path().parent_path());
    std::ofstream(fs::path(path).parent_path()) << "a file, not a folder";
}
// 4096 copies of one byte: a file that is not an SQLite database at all.
void makeGarbage(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << std::string(4096, '\x5A');
}
// ASSERT in a void helper returns only from the helper; the test then goes on with whatever file
// was made.
void makeSqlite(const std::string& path, const char* sql) {
    fs::create_directories(fs::path(path).parent_path());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}
void makeOtherProgramsDb(const std::string& path) {
    makeSqlite(path, "CREATE TABLE notes(text TEXT); INSERT INTO notes VALUES ('mine');");
}
// A database with a device table but a higher user_version, to be refused as a newer schema and
// not altered.
void makeNewerStore(const std::string& path) {
    makeSqlite(path,
               "CREATE TABLE device(id INTEGER PRIMARY KEY, record BLOB); PRAGMA user_version = 2;");
}

void PrintTo(const BadDatabase& b, std::ostream* os) { *os << b.name; }

class BadDatabaseTest : public StoreTest, public testing::WithParamInterface<BadDatabase> {};

// Every failure closes the store, so each operation opens the file again and must refuse it again,
// each time leaving its bytes as they were.
TEST_P(BadDatabaseTest, EveryOperationRefuses) {
    GetParam().make(dbPath);
    const std::string before = fs::is_regular_file(dbPath) ? fileBytes(dbPath) : std::string();
    DeviceRecord record{};
    const int16_t expected = GetParam().expected;
    EXPECT_EQ(velmarComGetDevice(0, &record), expected);
    // A refusal must carry words, taken from the database, that say what went wrong.
    EXPECT_NE(std::string(velmarComLastErrorMessage()), "");
    EXPECT_EQ(add("A"), expected);
    EXPECT_EQ(velmarComDeleteDevice(0), expected);
    EXPECT_EQ(velmarComSetDeviceAttribute(0, "ioPortCount", 1), expected);
    // Only files are compared; the folder cases leave no file at the database's location.
    if (fs::is_regular_file(dbPath)) {
        EXPECT_EQ(fileBytes(dbPath), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadDatabaseTest,
    testing::Values(BadDatabase{"PathIsAFolder", makeFolder, VELMARCOM_CANNOT_OPEN},
                    BadDatabase{"FolderCannotBeMade", makeUnderAFile, VELMARCOM_CANNOT_OPEN},
                    BadDatabase{"Garbage", makeGarbage, VELMARCOM_NOT_A_STORE},
                    BadDatabase{"OtherProgramsDatabase", makeOtherProgramsDb, VELMARCOM_NOT_A_STORE},
                    BadDatabase{"NewerVersion", makeNewerStore, VELMARCOM_NEWER_SCHEMA}),
    [](const testing::TestParamInfo<BadDatabase>& param) { return std::string(param.param.name); });

// The failed get closed the store, so once the bad file is gone the next add opens afresh and
// creates a new database.
TEST_F(StoreTest, RepairedDatabaseIsUsedAgain) {
    makeGarbage(dbPath);
    DeviceRecord record{};
    ASSERT_EQ(velmarComGetDevice(0, &record), VELMARCOM_NOT_A_STORE);
    fs::remove(dbPath);
    EXPECT_EQ(add("A"), VELMARCOM_OK);
    EXPECT_EQ(names(), std::vector<std::string>{"A"});
}

// A copy of the store tool with its library, in `folder`, for a user who may not reach
// the build tree; empty when some folder above `folder` keeps other users out.
std::string storeToolFor(const fs::path& folder) {
    // Walks from the folder's parent up to the root; any folder that others cannot enter would
    // keep the other user from reaching the copy.
    for (fs::path up = folder.parent_path(); !up.empty(); up = up.parent_path()) {
        if ((fs::status(up).permissions() & fs::perms::others_exec) == fs::perms::none) return {};
        // The root's parent is itself, so the loop stops here rather than repeating forever.
        if (up == up.root_path()) break;
    }
    const fs::path tool = folder / "tool";
    fs::create_directory(tool);
    // The tool and its library are copied side by side, then opened to others for reading and
    // executing.
    fs::copy_file(STORE_TOOL, tool / "store_tool");
    fs::copy_file(VELMARCOM_LIBRARY, tool / fs::path(VELMARCOM_LIBRARY).filename());
    const auto readable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec;
    for (const auto& entry : fs::directory_iterator(tool)) fs::permissions(entry.path(), readable);
    fs::permissions(tool, readable);
    return (tool / "store_tool").string();
}

TEST_F(StoreTest, StoreThatCannotBeWrittenRefusesAChange) {
    ASSERT_EQ(add("A"), VELMARCOM_OK);
    // Another user may read the folder and the file but write neither.
    fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read |
                                       fs::perms::others_exec);
    // Others may read and enter the store's folder but not write it, so no new file can be made
    // beside the database.
    fs::permissions(fs::path(dbPath).parent_path(), fs::perms::owner_all | fs::perms::others_read |
                                                        fs::perms::others_exec);
    // The database and any of its write-ahead-log and shared-memory files present are readable by
    // others but writable only by the owner.
    for (const char* suffix : {"", "-wal", "-shm"})
        if (fs::exists(dbPath + suffix))
            fs::permissions(dbPath + suffix, fs::perms::owner_read | fs::perms::owner_write |
                                                 fs::perms::others_read);
    // Root writes whatever the permissions say: it runs the tool as nobody, from a copy
    // that nobody can reach wherever the build tree lies.
    const uid_t nobody = 65534;
    const bool root = getuid() == 0;
    std::string tool = STORE_TOOL;
    if (root) {
        tool = storeToolFor(folder.path());
        if (tool.empty())
            GTEST_SKIP() << "another user cannot enter " << folder.path().parent_path()
                         << ", so the store cannot be shown to one";
    } else {
        // Not root: the owner itself loses write access to the database file.
        fs::permissions(dbPath, fs::perms::owner_read);
    }
    // The sanitizers' suppressions file lies in the checkout, which nobody may not read.
    std::optional<ScopedEnv> noLeakCheck;
    // Switched off only for the run as another user, which cannot read the sanitizers'
    // suppressions.
    if (root) noLeakCheck.emplace("LSAN_OPTIONS", "detect_leaks=0");
    const ProgramRun run = runProgram({tool, "add", "1", "B"}, -1, root ? std::optional<uid_t>(nobody) : std::nullopt);
    // Skipped, rather than failed, when this machine cannot run the tool as that user at all.
    if (root && (run.exitCode == kCannotBecomeUser || run.exitCode == velmar::test::kCannotStart))
        GTEST_SKIP() << "the tool cannot run as user " << nobody << " here (exit " << run.exitCode << ")";
    // The tool reports the write failure as exit 1 with the status it got, and the device list is
    // unchanged.
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.out, "add status " + std::to_string(VELMARCOM_WRITE_FAILED) + "\n");
    EXPECT_EQ(names(), std::vector<std::string>{"A"});
}

TEST_F(StoreTest, LocationFollowsTheDataHome) {
    const struct {
        const char* name;
        std::optional<std::string> dataHome;
        std::string home;
        std::string expected;
    } cases[] = {
        {"absolute XDG_DATA_HOME", folder.file("xdg"), folder.file("home1"),
         folder.file("xdg/velmar/devices.db")},
        {"relative XDG_DATA_HOME is ignored", std::string("relative"), folder.file("home2"),
         folder.file("home2/.local/share/velmar/devices.db")},
        {"empty XDG_DATA_HOME", std::string(), folder.file("home3"),
         folder.file("home3/.local/share/velmar/devices.db")},
        {"unset XDG_DATA_HOME", std::nullopt, folder.file("home4"),
         folder.file("home4/.local/share/velmar/devices.db")},
    };
    // The explicit location is removed, so the path comes from XDG_DATA_HOME or HOME alone.
    ScopedEnv noExplicit("VELMARCOM_DB", std::nullopt);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv home("HOME", c.home);
        ScopedEnv dataHome("XDG_DATA_HOME", c.dataHome);
        // Each case points at a new location, so the store reopens there and creates the folders;
        // names() showing only this case's device shows that the database is new.
        ASSERT_EQ(add(c.name), VELMARCOM_OK);
        EXPECT_TRUE(fs::exists(c.expected));
        EXPECT_EQ(names(), std::vector<std::string>{c.name});
    }
}

// Another process writes between two of this process's gets, and each get sees the change at once,
// without any call to reload.
TEST_F(StoreTest, ChangesByAnotherProgramAreSeenAtOnce) {
    ASSERT_EQ(add("A"), VELMARCOM_OK);
    ASSERT_EQ(add("B"), VELMARCOM_OK);
    ASSERT_EQ(names(), (std::vector<std::string>{"A", "B"}));
    // The tool's device names are its tag, a dash and a count from 0, so one add of X makes X-0.
    ASSERT_EQ(runProgram({STORE_TOOL, "add", "1", "X"}).exitCode, 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "B", "X-0"}));
    ASSERT_EQ(runProgram({STORE_TOOL, "delete", "0"}).exitCode, 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"B", "X-0"}));
    DeviceRecord record{};
    // After the delete only two devices remain, so index 2 is now past the end.
    EXPECT_EQ(velmarComGetDevice(2, &record), VELMARCOM_NO_DEVICE);
}

// Two processes add at once to a store that neither has yet created, so creating it races too;
// nothing may be lost or duplicated.
TEST_F(StoreTest, TwoProcessesAddingAtOnceLoseNothing) {
    constexpr int kEach = 60;
    // Both start on a store that does not exist yet.
    std::vector<pid_t> writers;
    const std::string count = std::to_string(kEach);
    for (const char* tag : {"P", "Q"}) {
        const pid_t pid = fork();
        if (pid == 0) {
            const char* argv[] = {STORE_TOOL, "add", count.c_str(), tag, nullptr};
            execv(argv[0], const_cast<char**>(argv));
            // Reached only when execv fails; _exit keeps the child out of the test's code, and the
            // non-zero exit fails the check below.
            _exit(127);
        }
        writers.push_back(pid);
    }
    for (pid_t pid : writers) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<std::string> got = names();
    // Each writer adds 60 devices, so 120 must be present.
    ASSERT_EQ(got.size(), 2u * kEach);
    std::sort(got.begin(), got.end());
    std::vector<std::string> expected;
    for (const char* tag : {"P", "Q"})
        for (int i = 0; i < kEach; ++i) expected.push_back(std::string(tag) + "-" + std::to_string(i));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    // Each process's devices keep their order.
    std::vector<std::string> inOrder = names();
    // Devices of the two writers may interleave, but each writer's own devices must appear in the
    // order it added them.
    for (const char* tag : {"P", "Q"}) {
        int next = 0;
        for (const std::string& name : inOrder)
            if (name.rfind(std::string(tag) + "-", 0) == 0) {
                EXPECT_EQ(name, tag + ("-" + std::to_string(next++)));
            }
    }
}

// Starts the store tool's writer `mode`, waits (at most a minute) until it reports its first
// operation done, lets it work `delayMs` more, kills it and returns how many operations it
// reported as done (0 when it reported none in the minute).
long killWriterAfter(const char* mode, int delayMs) {
    int out[2];
    if (pipe(out) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        // The child's standard output goes into the pipe, where the parent reads the tool's
        // progress lines.
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        velmar::test::execProgram({STORE_TOOL, mode});
    }
    // The parent closes its write end, so once the child dies, reads reach end of file rather than
    // waiting.
    close(out[1]);
    std::string text;
    char buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    pollfd p{out[0], POLLIN, 0};
    // Stops at the first complete line, at the deadline or on a poll error; the one-second poll
    // timeout lets the deadline be checked each second.
    while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline &&
           ::poll(&p, 1, 1000) >= 0) {
        if ((p.revents & (POLLIN | POLLHUP)) == 0) continue;
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, size_t(n));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    // SIGKILL gives the tool no chance to finish or clean up, so it may die in the middle of a
    // transaction.
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // Drains what the child wrote before it died; with the write end closed, read returns 0 at the
    // end.
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    close(out[0]);
    // The last complete line is the last operation that returned.
    const std::size_t end = text.rfind('\n');
    if (end == std::string::npos) return 0;
    const std::size_t start = end == 0 ? std::string::npos : text.rfind('\n', end - 1);
    return std::stol(text.substr(start == std::string::npos ? 0 : start + 1)) + 1;
}

// Adds and deletes; replaces (which another program must see as the old device or the
// new one, never neither and never both).
TEST_F(StoreTest, WriterKilledAtAnyInstantLeavesASoundStore) {
    using velmarcom::test::ChurnStep;
    const struct {
        const char* mode;
        ChurnStep (*step)(long);
        int32_t devicesBefore;
    } writers[] = {
        {"churn", velmarcom::test::churnStep, 0},
        {"replace", velmarcom::test::replaceStep, velmarcom::test::kReplacedDevices},
    };
    for (const auto& writer : writers) {
        // The delays spread the kill over different moments of the writer's work.
        for (int delayMs : {0, 5, 23, 61, 137, 290}) {
            SCOPED_TRACE(std::string(writer.mode) + " killed " + std::to_string(delayMs) + " ms after its first operation");
            // Each kill gets its own database file, so one run's damage cannot hide in another's.
            const std::string path = folder.file(std::string(writer.mode) + "-" + std::to_string(delayMs) + ".db");
            ScopedEnv killedDb("VELMARCOM_DB", path);
            std::deque<std::string> before;
            // The replace writer needs kReplacedDevices devices to exist first; they go in through
            // the library.
            for (int32_t i = 0; i < writer.devicesBefore; ++i) {
                before.push_back("before-" + std::to_string(i));
                ASSERT_EQ(add(before.back()), VELMARCOM_OK);
            }
            // Killed in the midst of its work, never before it began.
            const long done = killWriterAfter(writer.mode, delayMs);
            ASSERT_GE(done, 1);

            // A separate raw connection runs SQLite's integrity check, apart from the library's
            // own open store.
            sqlite3* raw = nullptr;
            ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
            std::string integrity;
            // The callback joins every row it is given, so only a sound database yields exactly
            // "ok".
            sqlite3_exec(
                raw, "PRAGMA integrity_check",
                [](void* result, int, char** values, char**) {
                    *static_cast<std::string*>(result) += values[0] ? values[0] : "";
                    return 0;
                },
                &integrity, nullptr);
            sqlite3_close(raw);
            EXPECT_EQ(integrity, "ok");

            // Every operation that returned is there; the one under way is whole or absent.
            const std::vector<std::string> got = names();
            // The model after `done` operations, and after one more, the operation that may have
            // committed before the kill without being reported. For churn with done 4: churn-0 and
            // churn-1 are added, churn-0 deleted, churn-3 added, giving churn-1 churn-3; the next
            // step adds churn-4.
            const auto returned = velmarcom::test::namesAfter(writer.step, done, before);
            const auto withNext = velmarcom::test::namesAfter(writer.step, done + 1, before);
            const std::vector<std::string> a(returned.begin(), returned.end());
            const std::vector<std::string> b(withNext.begin(), withNext.end());
            // Records how many operations returned in the test's XML report, so the spread over
            // the delays can be seen.
            RecordProperty(std::string(writer.mode) + "-returned-" + std::to_string(delayMs), std::to_string(done));
            EXPECT_TRUE(got == a || got == b) << done << " operations returned, store holds "
                                              << got.size() << " devices";
        }
    }
}

}  // namespace
