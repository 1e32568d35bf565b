// velmar's parts (number lists, ports, statistics) and the program itself against the
// simulated brain: exchanges, polls, JSON, and the exit status of each outcome.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "brain_process.h"
#include "exec_program.h"
#include "exchange_command.h"
#include "number_list.h"
#include "program_run.h"
#include "round_trip_stats.h"
#include "temp_folder.h"
#include "velmarnrd.h"

namespace velmar::cli {
namespace {

using test::ProgramRun;
using test::runProgram;
using velmarnrd::test::BrainProcess;

TEST(NumberListTest, ListsReadByTheTextBoxesRule) {
    const struct {
        const char* text;
        std::size_t count;
        std::vector<int32_t> values;  // empty: refused
        const char* error;
    } cases[] = {
        {"", 2, {0, 0}, ""},
        {"1,2", 2, {1, 2}, ""},
        {",7", 3, {0, 7, 0}, ""},
        {"&H1F, 2.5 ,3.5,-2.5", 4, {31, 2, 4, -2}, ""},
        {"1 2,x", 2, {12, 0}, ""},
        {"1,2,3", 2, {}, "--modifiers: more than 2 values"},
        {"1,99999999999", 2, {}, "--modifiers: \"99999999999\" does not fit in 32 bits"},
        {"2147483647.5", 1, {}, "--modifiers: \"2147483647.5\" does not fit in 32 bits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        const auto values = readNumberList(c.text, c.count, "--modifiers", error);
        if (c.values.empty()) {
            EXPECT_FALSE(values);
            EXPECT_EQ(error, c.error);
        } else {
            ASSERT_TRUE(values) << error;
            EXPECT_EQ(*values, c.values);
        }
    }
}

TEST(PortChoiceTest, PortsByNameAddressOrPath) {
    const struct {
        const char* text;
        bool valid;
        PortChoice::Kind kind;
        int32_t number;
    } cases[] = {
        {"COM1", true, PortChoice::Com, 1},   {"com12", true, PortChoice::Com, 12},
        {"TQ3:340", true, PortChoice::Tq3, 0x340}, {"tq3:2e8", true, PortChoice::Tq3, 0x2E8},
        {"/dev/ttyUSB0", true, PortChoice::Device, 0}, {"COM0", false, {}, 0},
        {"COM", false, {}, 0},                {"TQ3:xyz", false, {}, 0},
        {"ttyUSB0", false, {}, 0},            {"COM1x", false, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        const auto choice = readPortChoice(c.text, error);
        ASSERT_EQ(choice.has_value(), c.valid) << error;
        if (!c.valid) {
            EXPECT_EQ(error.rfind("--port: ", 0), 0u);
            continue;
        }
        EXPECT_EQ(choice->kind, c.kind);
        if (c.kind == PortChoice::Device)
            EXPECT_EQ(choice->device, c.text);
        else
            EXPECT_EQ(choice->number, c.number);
    }
}

TEST(RoundTripStatsTest, CountsAndPercentilesInConstantMemory) {
    RoundTripStats stats;
    for (uint64_t us = 1; us <= 100000; ++us) stats.add(us % 1000 == 0 ? VELMARNRD_TIMEOUT : 0, us);
    stats.add(-3, 7);
    EXPECT_EQ(stats.exchanges(), 100001u);
    EXPECT_EQ(stats.ok(), 99900u);
    EXPECT_EQ(stats.failed(), (std::map<int16_t, uint64_t>{{VELMARNRD_TIMEOUT, 100}, {-3, 1}}));
    EXPECT_EQ(stats.minUs(), 1u);
    EXPECT_EQ(stats.maxUs(), 100000u);
    // Within the histogram's resolution, 1/32 of the value.
    EXPECT_NEAR(static_cast<double>(stats.percentileUs(0.5)), 50000.0, 50000.0 / 32);
    EXPECT_NEAR(static_cast<double>(stats.percentileUs(0.99)), 99000.0, 99000.0 / 32);
    EXPECT_EQ(stats.percentileUs(1.0), 98304u);  // the last bucket's start, no more than the max
    // Small round trips are exact; a huge one is counted, not lost.
    RoundTripStats small;
    for (uint64_t us : {3, 5, 7}) small.add(0, us);
    small.add(0, UINT64_MAX);
    EXPECT_EQ(small.percentileUs(0.5), 5u);
    EXPECT_EQ(small.maxUs(), UINT64_MAX);
}

// The program, against a brain started with `options`.
class VelmarProgramTest : public testing::Test {
protected:
    ProgramRun velmar(std::vector<std::string> args) {
        args.insert(args.begin(), VELMAR_PROGRAM);
        return runProgram(std::move(args));
    }
    void start(const std::vector<std::string>& options = {}) { brain = std::make_unique<BrainProcess>(options); }
    std::unique_ptr<BrainProcess> brain;
};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

TEST_F(VelmarProgramTest, OneExchangePrintsTheStatusAndTheValues) {
    start();
    ProgramRun run = velmar({"tavix", "--port", brain->path(), "--address", "5", "--command", "1", "--positions",
                      "1,1,1", "--info", "10,-20,&H1F"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    run = velmar({"tavix", "--port", brain->path(), "--address", "5", "--command", "2", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto answer = nlohmann::json::parse(run.out);
    EXPECT_EQ(answer["status"], 0);
    EXPECT_EQ(answer["text"], "Success");
    EXPECT_EQ(answer["values"], (std::vector<int32_t>{10, -20, 31, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(answer["rtt_us"].is_number_unsigned());

    run = velmar({"nimbal", "--port", brain->path(), "--address", "5", "--command", "2", "--positions", "0,16"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.rfind("status 0 (Success), ", 0), 0u) << run.out;
    EXPECT_NE(run.out.find(" us: 10 -20 31 0 0 0 0 0 0 0 0 0 0 0 0 0\n"), std::string::npos) << run.out;
}

TEST_F(VelmarProgramTest, PollPrintsEachExchangeAndItsStatistics) {
    start();
    ProgramRun run = velmar({"tavix", "--port", brain->path(), "--command", "2", "--repeat", "20", "--interval", "0",
                      "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> printed = lines(run.out);
    ASSERT_EQ(printed.size(), 21u);
    const auto stats = nlohmann::json::parse(printed.back());
    EXPECT_EQ(stats["exchanges"], 20);
    EXPECT_EQ(stats["ok"], 20);
    EXPECT_TRUE(stats["failed"].empty());
    EXPECT_LE(stats["rtt_us"]["min"].get<uint64_t>(), stats["rtt_us"]["median"].get<uint64_t>());
    EXPECT_LE(stats["rtt_us"]["p99"].get<uint64_t>(), stats["rtt_us"]["max"].get<uint64_t>());

    // Only changes: the same answer twenty times is one line, then the statistics.
    run = velmar({"tavix", "--port", brain->path(), "--command", "2", "--repeat", "20", "--interval", "0",
                  "--changes"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> changes = lines(run.out);
    ASSERT_EQ(changes.size(), 3u) << run.out;
    EXPECT_EQ(changes[1], "--- 20 exchanges, 20 ok, 0 failed");
}

// A poll until interrupted ends at Ctrl+C with its statistics.
TEST_F(VelmarProgramTest, InterruptedPollEndsWithItsStatistics) {
    start();
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        velmar::test::execProgram({VELMAR_PROGRAM, "tavix", "--port", brain->path(), "--command", "2",
                                   "--repeat", "0", "--interval", "20", "--json"});
    }
    close(out[1]);
    // Whatever happens below, the poll does not outlive the test.
    const std::unique_ptr<void, std::function<void(void*)>> reaper(reinterpret_cast<void*>(1), [pid](void*) {
        if (kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
    });
    // Interrupted once it has made a few exchanges.
    std::string text;
    char buffer[4096];
    while (std::count(text.begin(), text.end(), '\n') < 3) {
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        text.append(buffer, static_cast<std::size_t>(n));
    }
    kill(pid, SIGINT);
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::vector<std::string> printed = lines(text);
    ASSERT_GE(printed.size(), 4u);
    const auto stats = nlohmann::json::parse(printed.back());
    EXPECT_EQ(stats["exchanges"], printed.size() - 1);
    EXPECT_EQ(stats["ok"], stats["exchanges"]);
}

TEST_F(VelmarProgramTest, FailuresGiveExitStatusOne) {
    const struct {
        std::vector<std::string> brainOptions;
        int16_t status;
    } cases[] = {
        {{"--silent"}, VELMARNRD_TIMEOUT},
        {{"--bad-verification"}, VELMARNRD_VERIFY_FAILED},
        {{"--brain-error", "-5"}, -5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.brainOptions[0]);
        start(c.brainOptions);
        const ProgramRun run = velmar({"tavix", "--port", brain->path(), "--command", "2", "--timeout", "0.3",
                                "--retries", "0", "--repeat", "2", "--interval", "0", "--json"});
        EXPECT_EQ(run.exitCode, 1) << run.err;
        const std::vector<std::string> printed = lines(run.out);
        ASSERT_EQ(printed.size(), 3u) << run.out;
        EXPECT_EQ(nlohmann::json::parse(printed[0])["status"], c.status);
        EXPECT_EQ(nlohmann::json::parse(printed[2])["failed"][std::to_string(c.status)], 2);
    }
    const ProgramRun missing = velmar({"tavix", "--port", "/nonexistent/tty"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("the port cannot be opened: status " + std::to_string(VELMARNRD_NO_SUCH_DEVICE)),
              std::string::npos)
        << missing.err;
}

TEST_F(VelmarProgramTest, UsageErrorsNameTheOptionAndGiveExitStatusTwo) {
    const struct {
        std::vector<std::string> args;
        const char* named;
    } cases[] = {
        {{"tavix", "--port", "COMX"}, "--port"},
        {{"tavix", "--info", "1,99999999999"}, "--info"},
        {{"tavix", "--positions", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17"}, "--positions"},
        {{"nimbal", "--positions", "1,2,3"}, "--positions"},
        {{"tavix", "--timeout", "0"}, "--timeout"},
        {{"tavix", "--address", "1E10"}, "--address"},
        {{"tavix", "--repeat", "-1"}, "--repeat"},
        {{"tavix", "--no-such-option"}, "--no-such-option"},
        {{}, "subcommand"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        const ProgramRun run = velmar(c.args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    }
    const ProgramRun version = velmar({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "velmar 1.0.0\n");
    const ProgramRun help = velmar({"tavix", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--repeat"), std::string::npos);
}

// velmar ports on a made-up machine: a sysfs tree with a USB adapter and a legacy port in a
// temporary folder, a ports file, and a variable.
TEST_F(VelmarProgramTest, PortsListsMappingsAndTheMachinesSerialDevices) {
    namespace fs = std::filesystem;
    velmar::test::TempFolder folder;
    const fs::path root = folder.path();
    const fs::path usbPort = root / "devices/usb1/1-1/1-1:1.0/ttyUSB0";
    fs::create_directories(usbPort);
    fs::create_directories(root / "bus/usb-serial/drivers/ftdi_sio");
    fs::create_directory_symlink(root / "bus/usb-serial/drivers/ftdi_sio", usbPort / "driver");
    const std::map<std::string, std::string> ids{{"idVendor", "0403"}, {"idProduct", "6001"},
                                                 {"manufacturer", "FTDI"}, {"product", "FT232R USB UART"},
                                                 {"serial", "A10K"}};
    for (const auto& [field, value] : ids) std::ofstream(root / "devices/usb1/1-1" / field) << value << "\n";
    fs::create_directories(root / "class/tty/ttyUSB0");
    fs::create_directory_symlink(usbPort, root / "class/tty/ttyUSB0/device");
    fs::create_directories(root / "devices/platform/serial8250/tty/ttyS4");
    fs::create_directories(root / "class/tty/ttyS4");
    fs::create_directory_symlink(root / "devices/platform/serial8250/tty/ttyS4", root / "class/tty/ttyS4/device");
    std::ofstream(root / "class/tty/ttyS4/port") << "0x340\n";
    fs::create_directories(root / "class/tty/tty0");  // a console: no device behind it
    fs::create_directories(root / "dev");
    std::ofstream(root / "dev/ttyUSB0") << "";
    fs::create_directories(root / "config/velmar");
    std::ofstream(root / "config/velmar/ports.conf") << "COM9 = " << (root / "dev/ttyUSB0").string() << "\n";
    velmar::test::ScopedEnv config("XDG_CONFIG_HOME", (root / "config").string());
    velmar::test::ScopedEnv com12("VELMAR_COM12", "/dev/ttyACM0");
    velmar::test::ScopedEnv com1("VELMAR_COM1", std::nullopt);
    velmar::test::ScopedEnv io340("VELMAR_IO_340", std::nullopt);

    const ProgramRun run = velmar({"ports", "--json", "--sysfs", (root / "class/tty").string(), "--dev",
                                   (root / "dev").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto listing = nlohmann::json::parse(run.out);
    std::map<std::string, nlohmann::json> ports;
    for (const auto& port : listing["ports"]) ports[port["port"]] = port;
    ASSERT_EQ(ports.count("COM9"), 1u);
    EXPECT_EQ(ports["COM9"]["device"], (root / "dev/ttyUSB0").string());
    EXPECT_EQ(ports["COM9"]["source"], "file");
    EXPECT_EQ(ports["COM9"]["may_open"], true);
    EXPECT_EQ(ports["COM12"]["source"], "variable");
    EXPECT_EQ(ports["COM1"]["source"], "default");
    EXPECT_EQ(ports["TQ3 340"]["device"], "/dev/ttyS4");  // found by its address in sysfs
    ASSERT_EQ(listing["devices"].size(), 2u) << run.out;
    const auto& usb = listing["devices"][1];
    EXPECT_EQ(usb["device"], (root / "dev/ttyUSB0").string());
    EXPECT_EQ(usb["driver"], "ftdi_sio");
    EXPECT_EQ(usb["usb"], nlohmann::json(ids));
    EXPECT_EQ(usb["may_open"], true);
    const auto& legacy = listing["devices"][0];
    EXPECT_EQ(legacy["io_port"], "0x340");
    EXPECT_EQ(legacy["may_open"], false);
    EXPECT_EQ(legacy["why_not"], "no such device");

    const ProgramRun text = velmar({"ports", "--sysfs", (root / "class/tty").string(), "--dev",
                                    (root / "dev").string()});
    EXPECT_NE(text.out.find(": driver ftdi_sio, USB 0403:6001, FTDI, FT232R USB UART, serial A10K; may be opened"),
              std::string::npos)
        << text.out;
}

}  // namespace
}  // namespace velmar::cli
