// velmar as the trace and sniff tests run it: to its end, or in the background until a signal
// stops it, its output and errors in files; a pseudo-terminal standing for the line it sniffs;
// and the files' contents.
#pragma once

#include <fcntl.h>
#include <pty.h>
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

#include "exec_program.h"
#include "program_run.h"
#include "temp_folder.h"

namespace velmar::cli::test {

inline std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// velmar running in the background until a signal stops it, its output and errors going to
// files in `folder`.
class Background {
public:
    Background(std::vector<std::string> args, const std::string& folder, const std::string& name)
        : out_(folder + "/" + name + ".out"), err_(folder + "/" + name + ".err") {
        args.insert(args.begin(), VELMAR_PROGRAM);
        // Emptied before it starts: what an earlier run left is not taken for its output.
        const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            velmar::test::execProgram(std::move(args));
        }
        ::close(out);
        ::close(err);
    }
    ~Background() {
        if (pid_ > 0 && kill(pid_, SIGKILL) == 0) waitpid(pid_, nullptr, 0);
    }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    // Waits (at most a minute, for a loaded machine) until `file` holds `text`, `count` times.
    bool waitFor(const std::string& file, const std::string& text, std::size_t count = 1) const {
        for (int i = 0; i < 3000; ++i) {
            const std::string content = contentOf(file);
            std::size_t found = 0;
            for (std::size_t at = content.find(text); at != std::string::npos; at = content.find(text, at + 1))
                ++found;
            if (found >= count) return true;
            if (waitpid(pid_, nullptr, WNOHANG) != 0) return false;  // it has ended
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Sends `signal` and waits for the end: the exit code, or 128 + the signal that ended it.
    int stop(int signal) {
        kill(pid_, signal);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    pid_t pid() const { return pid_; }
    const std::string& outPath() const { return out_; }
    const std::string& errPath() const { return err_; }
    std::string out() const { return contentOf(out_); }
    std::string err() const { return contentOf(err_); }

private:
    std::string out_;
    std::string err_;
    pid_t pid_ = -1;
};

// A pseudo-terminal standing for a line: the test writes to one end, sniff reads the other.
class Line {
public:
    Line() {
        if (openpty(&master_, &follower_, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
        path_ = ttyname(follower_);
    }
    ~Line() {
        ::close(master_);
        ::close(follower_);
    }
    void write(const std::vector<uint8_t>& bytes) const {
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n <= 0) throw std::runtime_error("write");
            done += static_cast<std::size_t>(n);
        }
    }
    const std::string& path() const { return path_; }

private:
    int master_ = -1;
    int follower_ = -1;
    std::string path_;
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
