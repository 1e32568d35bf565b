// `velmar serve` as a user runs it: bad and good files, --check, the file's default place,
// the signals (reload, statistics, stop) and output that cannot be written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "background_program.h"
#include "brain_process.h"
#include "control_client.h"
#include "program_run.h"
#include "temp_folder.h"

namespace velmar::serve {
namespace {

using velmar::cli::test::ProgramRun;
using velmar::cli::test::runProgram;
using velmar::test::BackgroundProgram;

// Builds a file with one line named "a" on `port`, where each address is a tavix device polled
// with command 2 every 10 ms.
std::string lineFile(const std::string& port, const std::vector<int32_t>& addresses) {
    std::string text = "[[line]]\nname = \"a\"\nport = \"" + port + "\"\n";
    for (int32_t address : addresses)
        text += "[[line.device]]\naddress = " + std::to_string(address) +
                "\nprotocol = \"tavix\"\n[[line.device.poll]]\ncommand = 2\ninterval_ms = 10\n";
    return text;
}

class ServeCommandTest : public testing::Test {
protected:
    // The program's own path is put first as its argv[0].
    ProgramRun velmar(std::vector<std::string> args) {
        args.insert(args.begin(), VELMAR_PROGRAM);
        return runProgram(std::move(args));
    }
    std::string write(const std::string& name, const std::string& text) const {
        const std::string path = folder.file(name);
        // The file is truncated, so a rewrite of the same name replaces the old text entirely.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        return path;
    }
    // Waits (at most a minute) until the brain has received a command for `address` since
    // the last call.
    static bool commandArrives(velmarbrain::test::ControlClient& brain, int32_t address) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (std::chrono::steady_clock::now() < deadline) {
            // "clear" empties what the brain has received, so each check sees only commands that
            // arrived since the last one.
            const nlohmann::json received = brain.request({{"op", "received"}, {"clear", true}});
            for (const auto& command : received["commands"])
                if (command["address"] == address) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    velmar::test::TempFolder folder;
};

TEST_F(ServeCommandTest, FilesThatCannotBeUsedAndCheck) {
    const std::string good = write("good.toml", lineFile("COM1", {5}));
    const std::string bad =
        write("bad.toml", "[[line]]\nname = \"a\"\nport = \"COM1\"\ncolour = 1\n[[line.device]]\naddress = 5\n"
                          "protocol = \"tavix\"\n[[line.device.poll]]\ncommand = 2\ninterval_ms = 0\n");
    const std::string missing = folder.file("missing.toml");
    const std::string folderPath = folder.path().string();
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string out;
        // Each entry is matched only as a prefix of the error line, after "velmar serve: ".
        std::vector<std::string> errorLines;  // each a line's start, in order
    } cases[] = {
        {{"serve", "--config", bad}, 1, "", {bad + " line 4: line \"a\": colour: unknown key", bad + " line 10:"}},
        {{"serve", "--check", "--config", bad}, 1, "", {bad + " line 4:", bad + " line 10: line \"a\" device 5 poll 1: interval_ms"}},
        {{"serve", "--check", "--config", good}, 0, good + ": good\n", {}},
        {{"serve", "--config", folderPath}, 1, "", {"cannot read " + folderPath + ": "}},
        {{"serve", "--config", "/dev/null"}, 1, "", {"/dev/null line 1: line: at least one [[line]] is needed"}},
        {{"serve", "--config", missing}, 1, "", {"cannot read " + missing + ": "}},
        {{"serve", "--check", "--config", missing}, 1, "", {"cannot read " + missing + ": "}},
        {{"serve", "--interval", "5"}, 2, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const ProgramRun run = velmar(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_EQ(run.out, c.out);
        // Exit code 2 has no listed error lines, so its stderr is not checked.
        if (c.exitCode == 2) continue;
        const std::vector<std::string> lines = velmar::cli::test::linesOf(run.err);
        ASSERT_EQ(lines.size(), c.errorLines.size()) << run.err;
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].rfind("velmar serve: " + c.errorLines[i], 0), 0u) << lines[i];
    }
    // Every write to /dev/full fails with ENOSPC, so --check, which has to print "good", exits 1
    // and reports the failed output instead.
    const int devFull = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    const ProgramRun full = runProgram({VELMAR_PROGRAM, "serve", "--check", "--config", good}, devFull);
    ::close(devFull);
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_EQ(full.err, "velmar: the output cannot be written: No space left on device\n");
    // Checks that the help text lists the serve command.
    EXPECT_NE(velmar({"--help"}).out.find("serve"), std::string::npos);
}

TEST_F(ServeCommandTest, TheFileIsInTheUsersConfigurationFolder) {
    const std::string text = lineFile("COM1", {5});
    std::filesystem::create_directories(folder.path() / "xdg/velmar");
    std::filesystem::create_directories(folder.path() / "home/.config/velmar");
    // Both places get identical text, so only the printed path shows which file was read.
    write("xdg/velmar/serve.toml", text);
    write("home/.config/velmar/serve.toml", text);
    const velmar::test::ScopedEnv home("HOME", folder.file("home"));
    const struct {
        std::optional<std::string> xdg;
        std::string file;
    } cases[] = {
        {folder.file("xdg"), folder.file("xdg/velmar/serve.toml")},
        {std::nullopt, folder.file("home/.config/velmar/serve.toml")},
        {"relative/folder", folder.file("home/.config/velmar/serve.toml")},
    };
    for (const auto& c : cases) {
        const velmar::test::ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        const ProgramRun run = velmar({"serve", "--check"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, c.file + ": good\n");
    }
}

TEST_F(ServeCommandTest, ReloadsReportsAndStopsOnSignals) {
    const std::string control = folder.file("brain.sock");
    velmarnrd::test::BrainProcess brain({"--control", control});
    velmarbrain::test::ControlClient client(control);
    ASSERT_TRUE(client.connected());
    const std::string config = write("serve.toml", lineFile(brain.path(), {5}));
    BackgroundProgram serve({VELMAR_PROGRAM, "serve", "--config", config}, folder.path().string(), "serve");
    ASSERT_TRUE(serve.waitFor(serve.errPath(), "velmar serve: " + config + ": 1 lines, 1 devices\n")) << serve.err();
    // Waits for device 5 to be polled before any reload, so the later checks have a known starting
    // state.
    ASSERT_TRUE(commandArrives(client, 5));

    // A bad file leaves the running configuration: it polls on.
    write("serve.toml", "[[line]]\n");
    kill(serve.pid(), SIGHUP);
    ASSERT_TRUE(serve.waitFor(serve.errPath(), config + ": not reloaded: the running configuration stays\n"))
        << serve.err();
    EXPECT_NE(serve.err().find(config + " line 1: line #1: name: missing\n"), std::string::npos) << serve.err();
    // Commands for device 5 still arrive after the failed reload, which shows the old
    // configuration kept running.
    ASSERT_TRUE(commandArrives(client, 5));

    // A good one takes effect: the new device is polled.
    write("serve.toml", lineFile(brain.path(), {5, 8}));
    kill(serve.pid(), SIGHUP);
    ASSERT_TRUE(serve.waitFor(serve.errPath(), "velmar serve: " + config + ": reloaded")) << serve.err();
    // Device 8 exists only in the new file, so a command for it proves the reload took effect.
    ASSERT_TRUE(commandArrives(client, 8));

    kill(serve.pid(), SIGUSR1);
    // SIGUSR1 writes the statistics to stdout; the lateness line closes the block of each line, so
    // its presence means the printing has reached that point.
    ASSERT_TRUE(serve.waitFor(serve.outPath(), "line \"a\" lateness us (")) << serve.out();
    EXPECT_EQ(serve.stop(SIGTERM), 0) << serve.err();
    const std::string out = serve.out();
    // The statistics start with address 5's block; rfind finds address 8's block anywhere later in
    // the output.
    EXPECT_EQ(out.find("line \"a\" address 5\n--- "), 0u) << out;
    EXPECT_NE(out.rfind("line \"a\" address 8\n--- "), std::string::npos) << out;
    EXPECT_NE(out.find("round trip us ("), std::string::npos) << out;
}

TEST_F(ServeCommandTest, OutputThatCannotBeWrittenFailsTheStop) {
    velmarnrd::test::BrainProcess brain;
    const std::string config = write("serve.toml", lineFile(brain.path(), {5}));
    // sh receives the program as $0 and the config as $1 and execs serve with stdout sent to
    // /dev/full, so the program itself sees the failing output.
    BackgroundProgram serve({"/bin/sh", "-c", "exec \"$0\" serve --config \"$1\" > /dev/full", VELMAR_PROGRAM, config},
                            folder.path().string(), "serve");
    // Waits until the port is open, so the stop runs against a serve that is fully running.
    ASSERT_TRUE(serve.waitFor(serve.errPath(), "its port is open")) << serve.err();
    EXPECT_EQ(serve.stop(SIGTERM), 1);
    EXPECT_NE(serve.err().find("velmar: the output cannot be written: No space left on device\n"), std::string::npos)
        << serve.err();
}

}  // namespace
}  // namespace velmar::serve
