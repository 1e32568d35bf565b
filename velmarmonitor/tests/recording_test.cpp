// A recording end to end: the real velmarmonitor records what the driver exchanges with the
// simulated brain and is killed with SIGKILL while the traffic flows; its file, JSON lines or
// pcapng, then holds every frame of the traffic but the last moments, and reads back.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTest>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "brain_process.h"
#include "capture_file.h"
#include "exec_program.h"
#include "pcapng_reader.h"
#include "temp_folder.h"
#include "traffic_listener.h"
#include "velmarnrd.h"

namespace velmar::monitor {
namespace {

using velmar::test::ScopedEnv;
using velmar::test::TempFolder;
using velmarnrd::test::BrainProcess;

// Long enough for a loaded machine.
constexpr int kWaitMs = 60000;
// What a monitor killed at any instant may lose: the frames of its last moments (a record
// reaches it some milliseconds after its frame, more on a loaded machine, and waits for the
// next batch to be written).
constexpr int64_t kLostAtMostUs = 500'000;

int64_t nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The records in a recording so far: its lines, or in pcapng its velmar headers.
std::size_t recordsIn(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string mark = traffic::startsAsPcapng(content) ? "VLMR" : "\n";
    std::size_t found = 0;
    for (std::size_t at = content.find(mark); at != std::string::npos; at = content.find(mark, at + 1)) ++found;
    return found;
}

// A record as both monitors got it: what the senders dropped is each monitor's own.
std::string sameRecord(traffic::Record record) {
    record.dropped = 0;
    return traffic::recordLine(record);
}

class RecordingTest : public testing::TestWithParam<const char*> {};

TEST_P(RecordingTest, AMonitorKilledAtAnyInstantHasRecordedAllButItsLastMoments) {
    TempFolder folder;
    const std::string recording = folder.file(GetParam());
    ScopedEnv runtimeDir{"XDG_RUNTIME_DIR", folder.file("runtime")};
    ScopedEnv configDir{"XDG_CONFIG_HOME", folder.file("config")};
    std::filesystem::create_directories(folder.file("runtime"));

    const pid_t monitor = fork();
    ASSERT_GE(monitor, 0);
    if (monitor == 0) velmar::test::execProgram({VELMARMONITOR_PROGRAM, "--record", recording});
    // Killed however the test ends.
    struct Reaped {
        pid_t pid;
        ~Reaped() {
            if (pid <= 0) return;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } reaped{monitor};
    // The recording starts once the window listens.
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(recording); }, kWaitMs));

    // This test listens too, after the monitor: every record it gets was sent to the monitor.
    traffic::TrafficListener sent;
    std::string error;
    ASSERT_TRUE(sent.open(error)) << error;

    BrainProcess brain;
    std::atomic<bool> stop{false};
    std::thread traffic([&] {
        int32_t port = 0;
        if (velmarNrdPortOpenDevice(&port, brain.path().c_str(), 19200, 5.0f, 0, VELMARNRD_FORMAT_BINARY,
                                    VELMARNRD_VERIFICATION_CRC16) != 0)
            return;
        while (!stop) {
            std::array<int32_t, 16> positions{}, info{};
            std::array<int32_t, 2> modifiers{};
            SendTavix(port, 5, 2, positions.data(), modifiers.data(), info.data());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        velmarNrdPortClose(port);
    });
    std::vector<traffic::Record> records;
    // Killed once the file holds records and at least 100 were sent before the last moments.
    const auto sentBeforeLastMoments = [&] {
        const int64_t edgeUs = nowUs() - kLostAtMostUs;
        return std::count_if(records.begin(), records.end(),
                             [&](const traffic::Record& record) { return record.timeUs <= edgeUs; });
    };
    const bool recorded = QTest::qWaitFor(
        [&] {
            sent.receive(records);
            return recordsIn(recording) >= 200 && sentBeforeLastMoments() >= 100;
        },
        kWaitMs);
    const int64_t killedUs = nowUs();
    ::kill(monitor, SIGKILL);
    int status = 0;
    ::waitpid(monitor, &status, 0);
    reaped.pid = -1;
    stop = true;
    traffic.join();
    ASSERT_TRUE(recorded) << recordsIn(recording) << " records recorded";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the monitor ended before it was killed";
    // What was sent before the port closed has reached this test's socket.
    while (sent.wait(1000)) sent.receive(records);

    const auto capture = readCaptureFile(QString::fromStdString(recording), error);
    ASSERT_TRUE(capture.has_value()) << error;
    // Only the last line, or pcapng's last block, may be cut short.
    const std::size_t lines = recordsIn(recording);
    for (const SkippedLine& skipped : capture->skipped)
        EXPECT_EQ(skipped.line, lines) << "only the last line may be cut short: " << skipped.reason;
    EXPECT_TRUE(capture->unreadRest.empty() || capture->unreadRest.find("cut short") != std::string::npos)
        << capture->unreadRest;
    if (capture->pcapng) EXPECT_TRUE(capture->skipped.empty());
    std::set<std::string> inFile;
    for (const traffic::Record& record : capture->records) inFile.insert(sameRecord(record));

    std::size_t old = 0, missing = 0;
    for (const traffic::Record& record : records) {
        if (record.timeUs > killedUs - kLostAtMostUs) continue;
        ++old;
        if (inFile.count(sameRecord(record)) == 0 && ++missing <= 5)
            ADD_FAILURE() << "not recorded, " << (killedUs - record.timeUs) / 1000 << " ms before the kill: "
                          << traffic::recordLine(record);
    }
    EXPECT_EQ(missing, 0u) << "of " << old;
    EXPECT_GE(old, 100u);
    EXPECT_EQ(sent.counts().dropped, 0u);
}

INSTANTIATE_TEST_SUITE_P(JsonLinesAndPcapng, RecordingTest, testing::Values("recording.jsonl", "recording.pcapng"));

}  // namespace
}  // namespace velmar::monitor
