// velmar as the trace and sniff tests run it: to its end, or in the background until a signal
// stops it, its output and errors in files; a pseudo-terminal standing for the line it sniffs;
// and the files' contents.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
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
class Line {
public:
    void write(const std::vector<uint8_t>& bytes) const { pty_.write(bytes); }
    const std::string& path() const { return pty_.path(); }
    // Waits (at most a minute) until the reader has taken every byte written.
    bool drained() const { return pty_.drained(); }
    // The line's settings, as the reader set them.
    termios settings() const {
        termios t{};
        if (::tcgetattr(pty_.follower(), &t) != 0) throw std::runtime_error("tcgetattr");
        return t;
    }
    // What has come back to the test's end, without waiting: bytes the reader wrote to the
    // line, or the terminal echoed. Empty when a read finds nothing (EAGAIN).
    std::vector<uint8_t> cameBack() const {
        const int leader = pty_.leader();
        const int flags = ::fcntl(leader, F_GETFL);
        if (flags < 0 || ::fcntl(leader, F_SETFL, flags | O_NONBLOCK) != 0) throw std::runtime_error("fcntl");
        std::vector<uint8_t> bytes;
        uint8_t buffer[256];
        ssize_t n;
        while ((n = ::read(leader, buffer, sizeof buffer)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
        const int error = errno;
        ::fcntl(leader, F_SETFL, flags);
        if (n < 0 && error != EAGAIN) throw std::runtime_error(std::string("read: ") + std::strerror(error));
        return bytes;
    }

private:
    velmar::test::PseudoTerminal pty_;
};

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
