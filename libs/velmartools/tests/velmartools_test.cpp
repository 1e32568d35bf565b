// The tools library through its C interface only, against the real thing: records of real
// exchanges with the simulated brain, captures that velmar wrote, a port store in a temporary
// folder, and what velmar prints for the same traffic, store and poll.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "brain_process.h"
#include "device_records.h"
#include "program_run.h"
#include "temp_folder.h"
#include "velmarcom.h"
#include "velmarerr.h"
#include "velmarnrd.h"
#include "velmartools.h"

namespace {

using velmar::cli::test::ProgramRun;
using velmar::cli::test::runProgram;
using velmar::test::device;
using velmar::test::ScopedEnv;
using velmar::test::TempFolder;
using velmarnrd::test::BrainProcess;

// Runs the velmar program at VELMAR_PROGRAM with args, so a test can compare the library with what
// velmar does for the same input.
ProgramRun velmar(std::vector<std::string> args) {
    args.insert(args.begin(), VELMAR_PROGRAM);
    return runProgram(std::move(args));
}

// Splits text into lines without their line feeds; a final line feed adds no empty line.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Joins lines, each followed by a line feed: the form velmar prints and a JSONL capture holds.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + '\n';
    return text;
}

// Every line of the capture at `path`, until its end or a failure; `status` is how it ended,
// and `reason` the message of a failure.
std::vector<std::string> captureLines(const std::string& path, int16_t& status, std::string& reason) {
    std::vector<std::string> lines;
    int32_t handle = 0;
    status = velmarToolsCaptureOpen(path.c_str(), &handle);
    // A failed open gives no lines and leaves reason as it was.
    if (status != 0) return lines;
    const char* line = nullptr;
    while ((status = velmarToolsCaptureNext(handle, &line)) == 0) lines.emplace_back(line);
    // Read before the close, because the close is a guarded call and clears this thread's message.
    reason = velmarToolsLastErrorMessage();
    EXPECT_EQ(velmarToolsCaptureClose(handle), 0);
    return lines;
}

// One Tavix read from the brain at `device`, through the driver, which publishes its frames.
int16_t readFromBrain(const std::string& device) {
    int32_t port = 0;
    const int16_t opened = velmarNrdPortOpenDevice(&port, device.c_str(), 19200, 5.0f, 1, VELMARNRD_FORMAT_BINARY,
                                                   VELMARNRD_VERIFICATION_CRC16);
    if (opened != 0) return opened;
    std::array<int32_t, 16> positions{}, info{};
    std::array<int32_t, 2> modifiers{};
    const int16_t status = SendTavix(port, 5, 2, positions.data(), modifiers.data(), info.data());
    // The port is closed whether or not the read succeeded; the read's status is what gets
    // returned.
    velmarNrdPortClose(port);
    return status;
}

// Each test gets a temporary folder that holds both the runtime folder, where traces make their
// sockets, and the port store.
class ToolsTest : public testing::Test {
protected:
    TempFolder folder;
    ScopedEnv runtime{"XDG_RUNTIME_DIR", folder.path().string()};
    ScopedEnv store{"VELMARCOM_DB", folder.file("devices.db")};
};

// Live records of a real exchange, then captures of them in both forms as velmar writes and
// reads them.
TEST_F(ToolsTest, TraceGivesTheExchangesRecordsAndCapturesGiveThemBack) {
    int32_t trace = 0;
    ASSERT_EQ(velmarToolsTraceOpen(&trace), 0) << velmarToolsLastErrorMessage();
    const char* line = nullptr;
    EXPECT_EQ(velmarToolsTraceNext(trace, 0, &line), VELMARTOOLS_END);  // nothing was sent yet

    BrainProcess brain;
    // The read sends one command and receives one answer, and the open trace is expected to
    // receive both as records.
    ASSERT_EQ(readFromBrain(brain.path()), 0);
    std::vector<std::string> lines;
    for (int i = 0; i < 2; ++i) {
        // A long wait per line, in case the exchange is slow; the call returns as soon as a line
        // arrives.
        ASSERT_EQ(velmarToolsTraceNext(trace, 20000, &line), 0) << velmarToolsLastErrorMessage();
        lines.emplace_back(line);
    }
    EXPECT_EQ(velmarToolsTraceNext(trace, 20, &line), VELMARTOOLS_END);  // one command, one answer
    EXPECT_EQ(velmarToolsTraceClose(trace), 0);
    // After the close, the number is no longer in the trace table.
    EXPECT_EQ(velmarToolsTraceNext(trace, 0, &line), VELMARTOOLS_BAD_HANDLE);

    // The command comes first (tx), then the answer (rx).
    const char* directions[] = {"tx", "rx"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        EXPECT_EQ(lines[i].find('\n'), std::string::npos);
        const nlohmann::json record = nlohmann::json::parse(lines[i]);
        EXPECT_EQ(record["direction"], directions[i]);
        // The program and pid are this test process's own, since the driver sent the frames from
        // here.
        EXPECT_EQ(record["program"], "velmartools_tests");
        EXPECT_EQ(record["pid"], ::getpid());
        EXPECT_EQ(record["device"], brain.path());
        EXPECT_EQ(record["address"], 5);
    }
    // The answer's status 0 shows the read succeeded.
    EXPECT_EQ(nlohmann::json::parse(lines[1])["status"], 0);

    // velmar reads the lines as its own, prints them the same with --json, and saves them as
    // pcapng; the capture in either form gives the same lines back.
    const std::string jsonl = folder.file("exchange.jsonl");
    const std::string pcapng = folder.file("exchange.pcapng");
    writeFile(jsonl, joined(lines));
    // velmar reads the JSONL and, with --json, prints every record back as the very same line.
    const ProgramRun printed = velmar({"trace", "-r", jsonl, "--json"});
    EXPECT_EQ(printed.exitCode, 0) << printed.err;
    EXPECT_EQ(printed.out, joined(lines));
    const ProgramRun saved = velmar({"trace", "-r", jsonl, "-w", pcapng});
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    // Both forms must give back identical lines and end with VELMARTOOLS_END and an empty message.
    for (const std::string& path : {jsonl, pcapng}) {
        SCOPED_TRACE(path);
        int16_t status = 0;
        std::string reason;
        EXPECT_EQ(captureLines(path, status, reason), lines);
        EXPECT_EQ(status, VELMARTOOLS_END);
        EXPECT_EQ(reason, "");
    }
}

// A capture that holds what is no record ends there with the reason velmar gives, naming the
// line or packet; the records before it come first.
TEST_F(ToolsTest, BadCaptureEndsWithVelmarsReason) {
    // One valid tx record line, the starting point for the bad captures below.
    const std::string record =
        R"({"time":"2026-12-13T15:00:01.123456Z","program":"tavixuser","pid":42,"port":"COM1","device":"/dev/ttyUSB0","format":"binary","direction":"tx","attempt":1,"bytes":"0154","skipped":0,"verification":"ok","kind":"T","sequence":7,"address":5,"command":2,"values":[1,-2],"status":null,"rtt_us":null,"dropped":0})";
    const std::string good = folder.file("good.jsonl");
    writeFile(good, record + "\n");
    const std::string pcapng = folder.file("good.pcapng");
    ASSERT_EQ(velmar({"trace", "-r", good, "-w", pcapng}).exitCode, 0);
    std::ifstream in(pcapng, std::ios::binary);
    const std::string pcapngBytes((std::istreambuf_iterator<char>(in)), {});
    // The pcapng written from the good record, with the first "VLMR" changed, so its one packet is
    // not taken as a velmar record.
    std::string foreignPacket = pcapngBytes;  // its packet no velmar record
    ASSERT_NE(foreignPacket.find("VLMR"), std::string::npos);
    foreignPacket[foreignPacket.find("VLMR")] = 'X';

    const struct {
        const char* name;
        std::string bytes;
        std::size_t records;  // given before the failure
        int16_t status;
        const char* names;  // what the reason names
    } cases[] = {
        {"a line that is no JSON", record + "\n\n" + "{\"time\": 3\n", 1, VELMARTOOLS_BAD_RECORD, "line 3"},
        {"a line that is no record", "\r\n" + record + "\r\n[1, 2]", 1, VELMARTOOLS_BAD_RECORD, "line 3"},
        {"a packet that is no record", foreignPacket, 0, VELMARTOOLS_BAD_RECORD, "packet 1"},
        {"pcapng cut short", pcapngBytes.substr(0, pcapngBytes.size() - 5), 0, VELMARTOOLS_BAD_RECORD, "is cut short"},
    };
    // Each case rewrites the same file. The records before the bad one still come out, and velmar
    // trace -r must fail with exactly the library's reason.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file("bad.cap");
        writeFile(path, c.bytes);
        int16_t status = 0;
        std::string reason;
        EXPECT_EQ(captureLines(path, status, reason).size(), c.records);
        EXPECT_EQ(status, c.status);
        EXPECT_NE(reason.find(c.names), std::string::npos) << reason;
        const ProgramRun run = velmar({"trace", "-r", path});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "velmar: " + reason + "\n");
    }

    int32_t handle = 0;
    // A missing file and a folder are both refused at open, and the handle stays 0.
    EXPECT_EQ(velmarToolsCaptureOpen(folder.file("missing.jsonl").c_str(), &handle), VELMARTOOLS_CANNOT_READ);
    EXPECT_EQ(velmarToolsCaptureOpen(folder.path().c_str(), &handle), VELMARTOOLS_CANNOT_READ);
    EXPECT_NE(std::string(velmarToolsLastErrorMessage()).find("it is a folder"), std::string::npos);
    EXPECT_EQ(handle, 0);
}

// Exports the current store and fails the test on any status; returns an empty string when no
// document came.
std::string exported() {
    const char* document = nullptr;
    EXPECT_EQ(velmarToolsStoreExport(&document), 0) << velmarToolsLastErrorMessage();
    return document != nullptr ? document : "";
}

TEST_F(ToolsTest, StoreExportImportRoundTripAndRefusalsChangeNothing) {
    // Three distinct devices go into the store through the port library, so the export has
    // something to carry over.
    for (unsigned i = 0; i < 3; ++i) {
        int32_t index = 0;
        const DeviceRecord record = device("COM" + std::to_string(i + 1), 7, 0x300 + 8 * static_cast<int32_t>(i), 0, i);
        ASSERT_EQ(velmarComAddDevice(record, &index), 0);
    }
    const std::string document = exported();
    const ProgramRun byVelmar = velmar({"store", "export", "-"});
    EXPECT_EQ(byVelmar.exitCode, 0) << byVelmar.err;
    // The library's export is byte for byte what velmar store export writes to standard output.
    EXPECT_EQ(document, byVelmar.out);

    // Into an empty store elsewhere, in place of all: every byte comes back.
    {
        ScopedEnv other{"VELMARCOM_DB", folder.file("other.db")};
        ASSERT_EQ(velmarToolsStoreImport(document.c_str(), 1), 0) << velmarToolsLastErrorMessage();
        EXPECT_EQ(exported(), document);
        // A second import with replaceAll set gives the same document, so replace leaves no extra
        // devices.
        ASSERT_EQ(velmarToolsStoreImport(document.c_str(), 1), 0) << velmarToolsLastErrorMessage();
        EXPECT_EQ(exported(), document);  // replaced, not added
    }

    // Eleven devices: the three exported plus eight made here. Each new entry copies the first
    // one, puts the new record's bytes in as lowercase hex, and drops port_name.
    nlohmann::json eleven = nlohmann::json::parse(document);
    for (int i = 3; i < 11; ++i) {
        DeviceRecord extra = device("EXTRA" + std::to_string(i), 7, 0x400 + 8 * i, 0, static_cast<unsigned>(i));
        nlohmann::json entry = eleven["devices"][0];
        static const char digits[] = "0123456789abcdef";
        std::string hex;
        // Two hex digits per byte, high half first: a byte 0x3A becomes "3a".
        for (std::size_t b = 0; b < sizeof extra; ++b) {
            const auto byte = reinterpret_cast<const unsigned char*>(&extra)[b];
            hex += digits[byte >> 4];
            hex += digits[byte & 0xF];
        }
        entry["record"] = hex;
        entry.erase("port_name");
        eleven["devices"].push_back(entry);
    }
    nlohmann::json renamed = nlohmann::json::parse(document);
    // Changing one port_name makes it disagree with the name its record holds.
    renamed["devices"][1]["port_name"] = "COM9";
    // Every refusal must leave the store exactly as exported. The first case adds without replace,
    // so the new devices 3 to 5 clash with devices 0 to 2.
    const struct {
        const char* name;
        std::string document;
        int32_t replaceAll;
        int16_t status;
        std::string reason;  // the start of it
    } cases[] = {
        {"the same devices again", document, 0, VELMARTOOLS_DUPLICATE_DEVICE,
         "nothing imported: device 3 (COM1) has the name and port address of device 0 (COM1)"},
        {"not JSON", "{\"format\": ", 1, VELMARTOOLS_BAD_DOCUMENT,
         "nothing imported: the document is not JSON: line 1, column 12"},
        {"a name that is not its record's", renamed.dump(), 1, VELMARTOOLS_BAD_DOCUMENT,
         "nothing imported: device 1: its port_name is not the name its record holds"},
        {"eleven devices", eleven.dump(), 1, VELMARTOOLS_TOO_MANY_DEVICES,
         "nothing imported: the store would hold 11 devices, at most 10 are allowed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(velmarToolsStoreImport(c.document.c_str(), c.replaceAll), c.status);
        const std::string reason = velmarToolsLastErrorMessage();
        // Only the start of the reason is compared, so any detail after it may vary.
        EXPECT_EQ(reason.substr(0, c.reason.size()), c.reason);
        EXPECT_EQ(exported(), document);
        // velmar refuses it with the same words.
        const std::string file = folder.file("import.json");
        writeFile(file, c.document);
        std::vector<std::string> args{"store", "import", file};
        // --replace goes before the file, matching replaceAll 1.
        if (c.replaceAll != 0) args.insert(args.begin() + 2, "--replace");
        const ProgramRun run = velmar(args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "velmar: " + reason + "\n");
    }

    // A store that cannot be opened gives the store's own status.
    ScopedEnv unusable{"VELMARCOM_DB", folder.path().string()};
    // A start value that is not null, to show that a failed export clears the pointer.
    const char* none = "unchanged";
    EXPECT_EQ(velmarToolsStoreExport(&none), VELMARCOM_CANNOT_OPEN);  // a folder, not a database
    EXPECT_EQ(none, nullptr);
    // The message for this status names the store as unusable.
    EXPECT_NE(std::string(velmarToolsLastErrorMessage()).find("the port store cannot be used"), std::string::npos);
}

// Gets a summary and fails the test on any status; the text is copied before the handle can be
// freed.
std::string summary(int32_t handle, int32_t json) {
    const char* text = nullptr;
    EXPECT_EQ(velmarToolsStatsSummary(handle, json, &text), 0) << velmarToolsLastErrorMessage();
    return text != nullptr ? text : "";
}

// The statistics of a real poll as velmar printed them, and of pinned samples.
TEST_F(ToolsTest, StatsSummaryIsWhatVelmarPrints) {
    // The brain is started with --drop-first 1, and the poll allows one retry; the summary below
    // must then show exactly one retried success.
    BrainProcess brain({"--drop-first", "1"});
    const ProgramRun poll = velmar({"tavix", "--port", brain.path(), "--command", "2", "--retries", "1",
                                    "--timeout", "0.5", "--repeat", "5", "--interval", "0", "--json"});
    ASSERT_EQ(poll.exitCode, 0) << poll.err;
    const std::vector<std::string> lines = linesOf(poll.out);
    // Five exchange lines, then the summary line velmar prints last.
    ASSERT_EQ(lines.size(), 6u) << poll.out;
    int32_t handle = 0;
    ASSERT_EQ(velmarToolsStatsNew(&handle), 0);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const nlohmann::json e = nlohmann::json::parse(lines[i]);
        // A null rtt_us is passed as 0; add counts a round trip for every status except a
        // time-out.
        ASSERT_EQ(velmarToolsStatsAdd(handle, e["status"].get<int16_t>(), e["attempts"].get<int32_t>(),
                                      e["rtt_us"].is_null() ? 0 : e["rtt_us"].get<int64_t>()),
                  0);
    }
    nlohmann::json printed = nlohmann::json::parse(lines.back());
    nlohmann::json ours = nlohmann::json::parse(summary(handle, 1));
    EXPECT_EQ(ours["retried"], 1);
    // The two times differ, so both are dropped before the comparison.
    for (nlohmann::json* j : {&printed, &ours}) j->erase("time");
    EXPECT_EQ(ours, printed);
    EXPECT_EQ(velmarToolsStatsFree(handle), 0);

    // A success, one after a retry, a time-out (its round trip not counted) and a brain error.
    ASSERT_EQ(velmarToolsStatsNew(&handle), 0);
    // Three round trips are counted, 700, 900 and 500, but not the time-out's 123456. So min is
    // 500 and max is 900. The median rank is ceil(0.5 × 3) = 2, giving 700; the p99 rank is
    // ceil(0.99 × 3) = 3, giving 900.
    const struct {
        int16_t status;
        int32_t attempts;
        int64_t roundTripUs;
    } samples[] = {{0, 1, 700}, {0, 2, 900}, {VELMARNRD_TIMEOUT, 2, 123456}, {-6, 1, 500}};
    for (const auto& s : samples) ASSERT_EQ(velmarToolsStatsAdd(handle, s.status, s.attempts, s.roundTripUs), 0);
    // The failure map is ordered by status, so -27 is listed before -6.
    EXPECT_EQ(summary(handle, 0),
              "--- 4 exchanges, 2 ok (1 after a retry), 2 failed\n"
              "    status -27 (Time-out: no answer from the brain): 1\n"
              "    status -6 (Brain error: no I/O module at this position): 1\n"
              "round trip us (3 answered, 1 timed out): min 500, median 700, p99 900, max 900\n");
    ours = nlohmann::json::parse(summary(handle, 1));
    EXPECT_TRUE(ours["time"].is_string());
    ours.erase("time");
    EXPECT_EQ(ours, nlohmann::json::parse(R"({"exchanges":4,"ok":2,"retried":1,"failed":{"-27":1,"-6":1},)"
                                          R"("timeouts":1,"rtt_us":{"count":3,"min":500,"median":700,)"
                                          R"("p99":900,"max":900,"exact":true}})"));
    EXPECT_EQ(velmarToolsStatsFree(handle), 0);
}

// Whatever a caller passes: a status, never a crash, and a text for every status.
TEST_F(ToolsTest, BadHandlesAndArgumentsGiveStatuses) {
    // A good stats handle, an open capture of an empty file, and a stats handle already freed, for
    // the cases below.
    int32_t stats = 0;
    int32_t capture = 0;
    ASSERT_EQ(velmarToolsStatsNew(&stats), 0);
    const std::string path = folder.file("empty.jsonl");
    writeFile(path, "");
    ASSERT_EQ(velmarToolsCaptureOpen(path.c_str(), &capture), 0);
    int32_t closed = 0;
    ASSERT_EQ(velmarToolsStatsNew(&closed), 0);
    ASSERT_EQ(velmarToolsStatsFree(closed), 0);

    const char* text = nullptr;
    using Call = std::function<int16_t()>;
    // Each bad call must return its status, leave a message, and have a status that
    // VelmarErrorAsString knows. A handle of the wrong kind is simply not in that kind's table.
    const struct {
        const char* name;
        Call call;
        int16_t status;
    } cases[] = {
        {"trace open, no handle", [] { return velmarToolsTraceOpen(nullptr); }, VELMARTOOLS_NULL_ARGUMENT},
        {"trace next, no handle", [&] { return velmarToolsTraceNext(0, 0, &text); }, VELMARTOOLS_BAD_HANDLE},
        {"trace next, a stats handle", [&] { return velmarToolsTraceNext(stats, 0, &text); }, VELMARTOOLS_BAD_HANDLE},
        {"trace next, negative wait", [&] { return velmarToolsTraceNext(stats, -1, &text); }, VELMARTOOLS_BAD_ARGUMENT},
        {"trace next, no line", [&] { return velmarToolsTraceNext(stats, 0, nullptr); }, VELMARTOOLS_NULL_ARGUMENT},
        {"trace close, never open", [] { return velmarToolsTraceClose(-5); }, VELMARTOOLS_BAD_HANDLE},
        {"capture open, no path", [&] { return velmarToolsCaptureOpen(nullptr, &capture); }, VELMARTOOLS_NULL_ARGUMENT},
        {"capture open, no handle", [&] { return velmarToolsCaptureOpen(path.c_str(), nullptr); },
         VELMARTOOLS_NULL_ARGUMENT},
        {"capture next, a stats handle", [&] { return velmarToolsCaptureNext(stats, &text); }, VELMARTOOLS_BAD_HANDLE},
        {"capture next, no line", [&] { return velmarToolsCaptureNext(capture, nullptr); }, VELMARTOOLS_NULL_ARGUMENT},
        {"capture close, a stats handle", [&] { return velmarToolsCaptureClose(stats); }, VELMARTOOLS_BAD_HANDLE},
        {"export, no place", [] { return velmarToolsStoreExport(nullptr); }, VELMARTOOLS_NULL_ARGUMENT},
        {"import, no document", [] { return velmarToolsStoreImport(nullptr, 0); }, VELMARTOOLS_NULL_ARGUMENT},
        {"stats new, no handle", [] { return velmarToolsStatsNew(nullptr); }, VELMARTOOLS_NULL_ARGUMENT},
        {"stats add, freed", [&] { return velmarToolsStatsAdd(closed, 0, 1, 5); }, VELMARTOOLS_BAD_HANDLE},
        {"stats add, a capture handle", [&] { return velmarToolsStatsAdd(capture, 0, 1, 5); }, VELMARTOOLS_BAD_HANDLE},
        {"stats add, negative attempts", [&] { return velmarToolsStatsAdd(stats, 0, -1, 5); }, VELMARTOOLS_BAD_ARGUMENT},
        {"stats add, negative round trip", [&] { return velmarToolsStatsAdd(stats, 0, 1, -5); },
         VELMARTOOLS_BAD_ARGUMENT},
        {"stats summary, no text", [&] { return velmarToolsStatsSummary(stats, 0, nullptr); },
         VELMARTOOLS_NULL_ARGUMENT},
        {"stats summary, INT32_MAX", [&] { return velmarToolsStatsSummary(INT32_MAX, 0, &text); },
         VELMARTOOLS_BAD_HANDLE},
        {"stats free, twice", [&] { return velmarToolsStatsFree(closed); }, VELMARTOOLS_BAD_HANDLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), c.status);
        EXPECT_STRNE(velmarToolsLastErrorMessage(), "");
        char words[256];
        EXPECT_EQ(VelmarErrorAsString(c.status, words, sizeof words, nullptr), VELMARERR_OK);
    }
    // The handles used wrongly are still good.
    EXPECT_EQ(velmarToolsCaptureNext(capture, &text), VELMARTOOLS_END);
    // A success clears the message the failed calls left.
    EXPECT_STREQ(velmarToolsLastErrorMessage(), "");
    EXPECT_EQ(velmarToolsCaptureClose(capture), 0);
    EXPECT_EQ(velmarToolsStatsFree(stats), 0);
}

// Handles are told apart across kinds; a kind whose handles run out says so, and a freed handle
// makes room again.
TEST_F(ToolsTest, HandlesRunOutByKindAndComeBack) {
    // Opens stats handles until the table is full. Each number must be new, and the 100000 bound
    // stops the loop if no limit is ever reached.
    std::set<int32_t> given;
    int32_t handle = 0;
    int16_t status = 0;
    while ((status = velmarToolsStatsNew(&handle)) == 0) {
        ASSERT_TRUE(given.insert(handle).second) << handle;
        ASSERT_LT(given.size(), 100000u);
    }
    EXPECT_EQ(status, VELMARTOOLS_TOO_MANY_HANDLES);
    // The failed open left the handle at 0.
    EXPECT_EQ(handle, 0);
    const std::string path = folder.file("empty.jsonl");
    writeFile(path, "");
    int32_t capture = 0;
    ASSERT_EQ(velmarToolsCaptureOpen(path.c_str(), &capture), 0);  // another kind has room
    // The capture's number comes from the shared count, so it differs from every stats handle.
    EXPECT_EQ(given.count(capture), 0u);
    EXPECT_EQ(velmarToolsCaptureClose(capture), 0);
    EXPECT_EQ(velmarToolsStatsFree(*given.begin()), 0);
    ASSERT_EQ(velmarToolsStatsNew(&handle), 0);
    EXPECT_EQ(given.count(handle), 0u);  // a freed number is not given again soon
    // The freed number is swapped for the new one, so every open handle is freed at the end.
    given.erase(given.begin());
    given.insert(handle);
    for (int32_t h : given) EXPECT_EQ(velmarToolsStatsFree(h), 0);
}

// The one socket and count file a trace made in the traffic folder.
std::string traceSocket(const TempFolder& folder) {
    // The trace's socket is the .sock file in velmar/traffic under the runtime folder; empty when
    // there is none.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path() / "velmar" / "traffic"))
        if (entry.path().extension() == ".sock") return entry.path().string();
    return "";
}

// What velmar trace tells at its end, for what the senders told: the counts of the trace.
TEST_F(ToolsTest, TraceCountsAreWhatVelmarTellsOfTheSenders) {
    int32_t trace = 0;
    ASSERT_EQ(velmarToolsTraceOpen(&trace), 0);
    const std::string socketPath = traceSocket(folder);
    ASSERT_NE(socketPath, "");
    // Programs that ended tell the count file what they could not deliver; a datagram that is
    // no record comes too.
    {
        // The count file is the socket's path with its last 5 characters, ".sock", replaced by
        // ".missed". The two lines tell of 5 and 2 undelivered records, 7 in all.
        std::ofstream told(socketPath.substr(0, socketPath.size() - 5) + ".missed", std::ios::app);
        told << "4242 5\n4243 2\n";
    }
    const int sender = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    // A 9-byte datagram that is no record is counted as unreadable, not as refused.
    ASSERT_EQ(::sendto(sender, "no record", 9, 0, reinterpret_cast<const sockaddr*>(&address), sizeof address), 9);
    ::close(sender);

    int64_t dropped = -1, refused = -1, unreadable = -1;
    // The counts call receives first, so the datagram just sent is already counted.
    ASSERT_EQ(velmarToolsTraceCounts(trace, &dropped, &refused, &unreadable), 0);
    EXPECT_EQ(dropped, 7);
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(unreadable, 1);
    // Each pointer may be null.
    ASSERT_EQ(velmarToolsTraceCounts(trace, nullptr, nullptr, &unreadable), 0);
    EXPECT_EQ(unreadable, 1);
    ASSERT_EQ(velmarToolsTraceCounts(trace, &dropped, nullptr, nullptr), 0);
    EXPECT_EQ(dropped, 7);
    const char* line = nullptr;
    // The unreadable datagram left no record to hand out.
    EXPECT_EQ(velmarToolsTraceNext(trace, 0, &line), VELMARTOOLS_END);
    EXPECT_EQ(velmarToolsTraceClose(trace), 0);
    EXPECT_EQ(velmarToolsTraceCounts(trace, &dropped, &refused, &unreadable), VELMARTOOLS_BAD_HANDLE);
    // The counts were zeroed before the closed handle was refused.
    EXPECT_EQ(dropped, 0);
}

// The state letter of a thread of this process ('S': asleep in a wait).
char threadState(pid_t tid) {
    // The state letter follows the last ')' and one space; rfind is used because the thread name
    // itself may hold ')'. '?' when the file could not be read.
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t end = text.rfind(')');
    return end == std::string::npos || end + 2 >= text.size() ? '?' : text[end + 2];
}

// A close from another thread ends a call that waits for records at once.
TEST_F(ToolsTest, CloseWakesATraceThatWaits) {
    int32_t trace = 0;
    ASSERT_EQ(velmarToolsTraceOpen(&trace), 0);
    // The waiter's thread id, so the test can see when it sleeps in poll.
    std::atomic<pid_t> waiter{0};
    // Far longer than the test may take, far shorter than a hang: a close that cannot wake the
    // wait makes it end with VELMARTOOLS_END instead.
    constexpr int32_t kWaitMs = 120000;
    auto next = std::async(std::launch::async, [&] {
        waiter = ::gettid();
        const char* line = nullptr;
        return velmarToolsTraceNext(trace, kWaitMs, &line);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waits until the waiter is asleep, so the close lands during the poll; after 60 s it closes
    // anyway.
    while ((waiter == 0 || threadState(waiter) != 'S') && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(velmarToolsTraceClose(trace), 0);
    // BAD_HANDLE rather than END shows that the close, not the long wait, ended the call.
    EXPECT_EQ(next.get(), VELMARTOOLS_BAD_HANDLE);
    // A second close finds nothing.
    EXPECT_EQ(velmarToolsTraceClose(trace), VELMARTOOLS_BAD_HANDLE);
}

// A capture's file is not passed on to programs the caller starts.
TEST_F(ToolsTest, ACapturesFileIsClosedOnExec) {
    const std::string path = folder.file("held.jsonl");
    writeFile(path, "");
    int32_t capture = 0;
    ASSERT_EQ(velmarToolsCaptureOpen(path.c_str(), &capture), 0);
    int found = 0;
    // Looks through this process's open descriptors for the ones that point at the capture file.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ignored;
        if (std::filesystem::read_symlink(entry.path(), ignored) != path) continue;
        ++found;
        const int fd = std::stoi(entry.path().filename().string());
        // FD_CLOEXEC set means a program started with exec does not inherit the descriptor.
        EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "descriptor " << fd;
    }
    // Exactly one descriptor is held for the capture.
    EXPECT_EQ(found, 1);
    EXPECT_EQ(velmarToolsCaptureClose(capture), 0);
}

// Port names as velmar's --port reads them, and its message for one that names no port.
TEST_F(ToolsTest, PortsAreReadAsVelmarReadsThem) {
    // Lowercase names are accepted, and TQ3 numbers are hexadecimal after a space or one colon. A
    // device must start with '/'. A bad name leaves kind and number 0 and device null.
    const struct {
        const char* text;
        int16_t status;
        int32_t kind;
        int32_t number;
        const char* device;
    } cases[] = {
        {"COM3", 0, VELMARTOOLS_PORT_COM, 3, ""},
        {"com12", 0, VELMARTOOLS_PORT_COM, 12, ""},
        {"TQ3 340", 0, VELMARTOOLS_PORT_TQ3, 0x340, ""},
        {"tq3:2e8", 0, VELMARTOOLS_PORT_TQ3, 0x2E8, ""},
        {"/dev/ttyUSB0", 0, VELMARTOOLS_PORT_DEVICE, 0, "/dev/ttyUSB0"},
        {"COM0", VELMARNRD_BAD_PORT_NAME, 0, 0, nullptr},
        {"TQ3::340", VELMARNRD_BAD_PORT_NAME, 0, 0, nullptr},
        {"ttyUSB0", VELMARNRD_BAD_PORT_NAME, 0, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Start values unlike any expected one, so every output is seen to be written.
        int32_t kind = -1, number = -1;
        const char* device = "unset";
        ASSERT_EQ(velmarToolsReadPort(c.text, &kind, &number, &device), c.status);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(number, c.number);
        if (c.device == nullptr) {
            EXPECT_EQ(device, nullptr);
            // The very words velmar says.
            const ProgramRun run = velmar({"tavix", "--port", c.text, "--address", "5", "--command", "2"});
            // velmar tavix with the same --port must print the very message the library left.
            EXPECT_NE(run.err.find(std::string("velmar: ") + velmarToolsLastErrorMessage() + "\n"), std::string::npos)
                << velmarToolsLastErrorMessage() << " / " << run.err;
        } else {
            EXPECT_STREQ(device, c.device);
        }
    }
    int32_t kind = 0;
    // Null places for number and device are allowed.
    EXPECT_EQ(velmarToolsReadPort("COM1", &kind, nullptr, nullptr), 0);
    EXPECT_EQ(kind, VELMARTOOLS_PORT_COM);
    EXPECT_EQ(velmarToolsReadPort(nullptr, &kind, nullptr, nullptr), VELMARTOOLS_NULL_ARGUMENT);
}

}  // namespace
