// velmar scan against the simulated brain answering only some addresses: what it finds, in
// a table and in JSON, and a scan stopped half-way.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "brain_process.h"
#include "exec_program.h"
#include "program_run.h"
#include "scan_command.h"

namespace velmar::cli {
namespace {

using test::ProgramRun;
using test::runProgram;
using velmarnrd::test::BrainProcess;

using test::linesOf;

ProgramRun velmar(std::vector<std::string> args) {
    args.insert(args.begin(), VELMAR_PROGRAM);
    return runProgram(std::move(args));
}

// address, format, verification, baud
using Found = std::tuple<int, int, int, int>;

// The scan finds the brain's addresses and no other, at every format and verification asked
// for (the brain answers in the command's own), and says what it sent.
TEST(ScanTest, FindsExactlyTheAddressesThatAnswer) {
    BrainProcess brain({"--addresses", "3,7-9"});
    // Time-outs long enough for a brain slowed by the sanitizers; few silent addresses.
    const ProgramRun run = velmar({"scan", "--port", brain.path(), "--addresses", "2-4,7-10", "--formats", "1,11",
                                   "--verify", "5,4", "--baud", "9600", "--timeout", "0.3", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");  // no progress bar on a pipe
    std::vector<std::string> printed = linesOf(run.out);
    ASSERT_FALSE(printed.empty());
    const auto summary = nlohmann::json::parse(printed.back());
    printed.pop_back();
    std::set<Found> found;
    for (const std::string& line : printed) {
        const auto hit = nlohmann::json::parse(line);
        EXPECT_EQ(hit["status"], 0) << line;
        EXPECT_EQ(hit["text"], "Success");
        EXPECT_TRUE(hit["rtt_us"].is_number_integer()) << line;
        found.emplace(hit["address"], hit["format"], hit["verify"], hit["baud"]);
    }
    std::set<Found> expected;
    for (int address : {3, 7, 8, 9})
        for (int format : {1, 11})
            for (int verify : {4, 5}) expected.emplace(address, format, verify, 9600);
    EXPECT_EQ(found, expected);
    EXPECT_EQ(printed.size(), expected.size());
    EXPECT_EQ(summary["sent"], 7 * 2 * 2);
    EXPECT_EQ(summary["planned"], 7 * 2 * 2);
    EXPECT_EQ(summary["answered"], expected.size());
    EXPECT_EQ(summary["interrupted"], false);

    // The table: a heading, a row for each answer, the summary.
    const ProgramRun table = velmar({"scan", "--port", brain.path(), "--addresses", "8", "--formats", "10",
                                     "--verify", "4", "--timeout", "0.3"});
    ASSERT_EQ(table.exitCode, 0) << table.err;
    const std::vector<std::string> rows = linesOf(table.out);
    ASSERT_EQ(rows.size(), 3u) << table.out;
    EXPECT_EQ(rows[0].rfind("address", 0), 0u) << rows[0];
    for (const char* field : {"      8  ", "10 ascii", "4 checksum 256", "19200", " us  0 (Success)"})
        EXPECT_NE(rows[1].find(field), std::string::npos) << field << " in " << rows[1];
    EXPECT_EQ(rows[2], "--- 1 of 1 commands sent, 1 answered");

    // A brain whose answers fail their check is found too, with what the driver made of them.
    BrainProcess garbled({"--addresses", "5", "--bad-verification"});
    const ProgramRun bad = velmar({"scan", "--port", garbled.path(), "--addresses", "5", "--formats", "1",
                                   "--verify", "5", "--timeout", "0.3", "--json"});
    ASSERT_EQ(bad.exitCode, 0) << bad.err;
    ASSERT_EQ(linesOf(bad.out).size(), 2u) << bad.out;
    EXPECT_EQ(nlohmann::json::parse(linesOf(bad.out)[0])["status"], -28);
}

// Stopped half-way, a scan prints what it found so far and how far it got, and exits as an
// interrupted poll or trace does.
TEST(ScanTest, InterruptedScanPrintsWhatItFound) {
    BrainProcess brain({"--addresses", "0"});
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        // Stopped once it has found the brain at address 0. The time-out is long enough for
        // a loaded machine: were the answer late, the scan would go on past every address.
        const ProgramRun run =
            test::interruptAfterLines({VELMAR_PROGRAM, "scan", "--port", brain.path(), "--addresses", "0-100000",
                                       "--formats", "1", "--verify", "5", "--timeout", "2", "--json"},
                                      1, signal);
        EXPECT_EQ(run.exitCode, 0);
        const std::vector<std::string> printed = linesOf(run.out);
        ASSERT_EQ(printed.size(), 2u) << run.out;
        EXPECT_EQ(nlohmann::json::parse(printed[0])["address"], 0);
        const auto summary = nlohmann::json::parse(printed[1]);
        EXPECT_EQ(summary["interrupted"], true);
        EXPECT_EQ(summary["answered"], 1);
        EXPECT_EQ(summary["planned"], 100001);
        EXPECT_LT(summary["sent"].get<int>(), 100001);
        EXPECT_GE(summary["sent"].get<int>(), 1);
    }
}

// The progress bar is drawn on a terminal, redrawn in place, with the time left.
TEST(ScanTest, ProgressBarOnATerminal) {
    BrainProcess brain({"--addresses", "1"});
    int master = -1;
    int follower = -1;
    ASSERT_EQ(openpty(&master, &follower, nullptr, nullptr, nullptr), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(follower, STDERR_FILENO);
        close(master);
        close(follower);
        velmar::test::execProgram({VELMAR_PROGRAM, "scan", "--port", brain.path(), "--addresses", "0-3", "--formats",
                                   "1", "--verify", "5", "--timeout", "0.05"});
    }
    close(follower);
    std::string shown;
    char buffer[4096];
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<std::size_t>(n));
    close(master);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(shown.find("\r["), std::string::npos) << shown;
    EXPECT_NE(shown.find("] 4/4  0:00 left"), std::string::npos) << shown;
    // Wiped at the end: the terminal's line is left empty.
    EXPECT_EQ(shown.substr(shown.size() - 4), "\r\x1b[K") << shown;
}

// A port that cannot be opened ends the scan at once, with the driver's reason.
TEST(ScanTest, PortThatCannotBeOpened) {
    const ProgramRun run = velmar({"scan", "--port", "/nonexistent/tty", "--addresses", "1-3"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("velmar: the port cannot be opened: status -20"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("--- 0 of 18 commands sent, 0 answered"), std::string::npos) << run.out;
}

TEST(ScanTest, DefaultTimeOutIsTheExchangesTimeOnTheWireAndAMargin) {
    // Command: binary 13 + 4 x 34 + check (2 or 1), ASCII 23 + 8 x 34 + check (4 or 2) + CR,
    // the Tavix format's "$T,C,255,-2147483648,2,34", ",0" 34 times, "*" + check (4 or 2), CR LF.
    // Answer: binary 11 + 4 x 16 + check, ASCII 19 + 8 x 16 + check + CR,
    // "#t,C,255,-2147483648,0,16", ",-2147483648" 16 times, "*" + check, CR LF. 10 bits a
    // character.
    const struct {
        int32_t baud;
        int32_t format;
        int32_t verify;
        double seconds;
    } cases[] = {
        {19200, 1, 5, (151 + 77) * 10 / 19200.0 + 0.05},   // 0.16875
        {9600, 1, 5, (151 + 77) * 10 / 9600.0 + 0.05},     // 0.2875
        {9600, 1, 4, (150 + 76) * 10 / 9600.0 + 0.05},     // 0.28542
        {19200, 10, 5, (300 + 152) * 10 / 19200.0 + 0.05}, // 0.28542
        {19200, 11, 5, (100 + 224) * 10 / 19200.0 + 0.05}, // 0.21875
        {115200, 11, 4, (98 + 222) * 10 / 115200.0 + 0.05},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.baud) + " format " + std::to_string(c.format) + " verify " + std::to_string(c.verify));
        EXPECT_NEAR(scanTimeOutSeconds(c.baud, c.format, c.verify), c.seconds, 1e-6);
    }
}

}  // namespace
}  // namespace velmar::cli
