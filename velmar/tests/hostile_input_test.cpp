// velmar given what a user may give it by mistake: folders, /dev/null, missing, empty,
// unreadable and binary files in place of every file it reads, and an output it cannot
// write. Each gives one clear line and a failure, never an abort or a success.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "program_run.h"
#include "temp_folder.h"

namespace velmar::cli {
namespace {

using test::ProgramRun;
using test::runProgram;
using velmar::test::ScopedEnv;
using velmar::test::TempFolder;

namespace fs = std::filesystem;

class HostileInputTest : public testing::Test {
protected:
    HostileInputTest() {
        fs::create_directory(folder.file("folder"));
        std::ofstream(folder.file("empty"));
        std::ofstream binary(folder.file("binary"), std::ios::binary);
        for (int i = 0; i < 4096; ++i) binary.put(static_cast<char>((i * 37) ^ (i >> 3)));
        binary.close();
        std::ofstream(folder.file("unreadable")) << "{}";
        ::chmod(folder.file("unreadable").c_str(), 0);
    }
    ProgramRun velmar(std::vector<std::string> args, int stdoutFd = -1) {
        args.insert(args.begin(), VELMAR_PROGRAM);
        return runProgram(std::move(args), stdoutFd);
    }
    // The inputs, by name: a path for each.
    std::vector<std::pair<std::string, std::string>> inputs() const {
        std::vector<std::pair<std::string, std::string>> all{{"folder", folder.file("folder")},
                                                             {"/dev/null", "/dev/null"},
                                                             {"missing", folder.file("missing")},
                                                             {"empty", folder.file("empty")},
                                                             {"binary", folder.file("binary")}};
        // The superuser reads any file: the case says nothing then.
        if (::geteuid() != 0) all.emplace_back("unreadable", folder.file("unreadable"));
        return all;
    }

    TempFolder folder;
    ScopedEnv db{"VELMARCOM_DB", folder.file("devices.db")};
    ScopedEnv config{"XDG_CONFIG_HOME", folder.file("config")};
};

void expectOneLineAndFailure(const ProgramRun& run) {
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.err.rfind("velmar: ", 0), 0u) << run.err;
}

TEST_F(HostileInputTest, EveryFileArgumentGivesOneLineAndExitOne) {
    const struct {
        std::vector<std::string> args;  // FILE stands for the input
        std::vector<std::string> succeeds;  // the inputs for which success is right
    } commands[] = {
        {{"store", "import", "FILE"}, {}},
        // An empty capture is what `trace -w` writes when nothing came.
        {{"trace", "-r", "FILE"}, {"/dev/null", "empty"}},
        {{"sniff", "FILE"}, {}},
        {{"tavix", "--port", "FILE", "--timeout", "0.2"}, {}},
        {{"nimbal", "--port", "FILE", "--timeout", "0.2"}, {}},
    };
    for (const auto& c : commands) {
        for (const auto& [name, path] : inputs()) {
            SCOPED_TRACE(c.args[0] + " " + c.args[1] + " with " + name);
            std::vector<std::string> args = c.args;
            std::replace(args.begin(), args.end(), std::string("FILE"), path);
            const ProgramRun run = velmar(args);
            if (std::find(c.succeeds.begin(), c.succeeds.end(), name) != c.succeeds.end()) {
                EXPECT_EQ(run.exitCode, 0) << run.err;
                EXPECT_EQ(run.err, "");
            } else {
                expectOneLineAndFailure(run);
            }
        }
    }
}

// The ports file and the store's database are inputs too, named by where they live.
TEST_F(HostileInputTest, PortsFileAndStoreInPlaceOfTheirFiles) {
    fs::create_directories(folder.file("config/velmar"));
    const std::string portsFile = folder.file("config/velmar/ports.conf");
    for (const auto& [name, path] : inputs()) {
        SCOPED_TRACE(name);
        fs::remove_all(portsFile);
        std::error_code ec;
        fs::create_symlink(path, portsFile, ec);
        ASSERT_FALSE(ec);
        ProgramRun run = velmar({"ports"});
        // No ports file maps nothing, and an empty one too.
        if (name == "missing" || name == "empty") {
            EXPECT_EQ(run.exitCode, 0) << run.err;
        } else {
            expectOneLineAndFailure(run);
        }
        fs::remove_all(portsFile);

        // The store: only a file that is no database at all is refused; a missing or empty
        // one holds no devices.
        ScopedEnv store("VELMARCOM_DB", path);
        for (const char* command : {"list", "check"}) {
            run = velmar({"store", command});
            if (name == "missing" || name == "empty" || name == "/dev/null") {
                EXPECT_EQ(run.exitCode, 0) << command << ": " << run.err;
            } else {
                EXPECT_EQ(run.exitCode, 1) << command;
                EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            }
        }
        EXPECT_FALSE(name == "missing" && fs::exists(path)) << "reading the store made it";
    }
}

// An output that cannot be written is a failure with the system's reason; a reader that
// goes away ends a stream of records quietly.
TEST_F(HostileInputTest, OutputThatCannotBeWritten) {
    // A capture of many records, so that its output does not fit a pipe's buffer.
    const std::string capture = folder.file("capture.jsonl");
    {
        std::ofstream out(capture);
        for (int i = 0; i < 3000; ++i)
            out << R"({"time":"2026-12-13T15:20:01.000000Z","program":"velmar","pid":1,"port":"COM1","device":"/dev/ttyS0","format":"tavix","direction":"tx","attempt":1,"bytes":"","skipped":0,"verification":null,"kind":null,"sequence":null,"address":null,"command":null,"values":null,"status":null,"rtt_us":null,"dropped":0})"
                << '\n';
    }
    std::ofstream(folder.file("config/velmar/ports.conf"));
    const std::vector<std::vector<std::string>> commands = {
        {"trace", "-r", capture}, {"store", "export", "-"}, {"ports"}, {"--help"}, {"tavix", "--help"}};
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0]);
        const ProgramRun run = velmar(args, full);
        expectOneLineAndFailure(run);
        EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
    }
    ::close(full);

    // A pipe whose reader is gone before anything is written.
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    ::close(pipeEnds[0]);
    ProgramRun run = velmar({"store", "export", "-"}, pipeEnds[1]);
    expectOneLineAndFailure(run);
    EXPECT_NE(run.err.find("Broken pipe"), std::string::npos) << run.err;
    run = velmar({"trace", "-r", capture}, pipeEnds[1]);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    ::close(pipeEnds[1]);
}

}  // namespace
}  // namespace velmar::cli
