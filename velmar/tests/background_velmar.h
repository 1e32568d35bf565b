// velmar as the trace and sniff tests run it: to its end, or in the background until a signal
// stops it, its output and errors in files; a pseudo-terminal standing for the line it sniffs;
// and the files' contents.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "background_program.h"
#include "program_run.h"
#include "pseudo_terminal.h"
#include "temp_folder.h"

namespace velmar::cli::test {

using velmar::test::contentOf;

// velmar running in the background until a signal stops it, its output and errors going to
// files in `folder`.
class Background : public velmar::test::BackgroundProgram {
public:
    Background(std::vector<std::string> args, const std::string& folder, const std::string& name)
        : BackgroundProgram(withVelmar(std::move(args)), folder, name) {}

private:
    static std::vector<std::string> withVelmar(std::vector<std::string> args) {
        args.insert(args.begin(), VELMAR_PROGRAM);
        return args;
    }
};

// A pseudo-terminal standing for a line: the test writes to one end, sniff reads the other.
using Line = velmar::test::PseudoTerminal;

// A folder of the test's own, which is also where the monitors' sockets are, and velmar run to
// its end.
class VelmarRunTest : public testing::Test {
protected:
    ProgramRun velmar(std::vector<std::string> args) {
        args.insert(args.begin(), VELMAR_PROGRAM);
        return runProgram(std::move(args));
    }
    std::string file(const std::string& name) const { return folder.file(name); }
    void write(const std::string& name, const std::string& content) const {
        std::ofstream(file(name), std::ios::binary) << content;
    }

    velmar::test::TempFolder folder;
    velmar::test::ScopedEnv runtime{"XDG_RUNTIME_DIR", folder.path().string()};
};

}  // namespace velmar::cli::test
