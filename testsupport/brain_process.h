// The simulated brain, run as its own process for one test: its terminal's path, and a
// clean stop when the test ends.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "exec_program.h"

namespace velmarnrd::test {

class BrainProcess {
public:
    explicit BrainProcess(const std::vector<std::string>& options = {}) {
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            std::vector<std::string> args{VELMARBRAIN};
            args.insert(args.end(), options.begin(), options.end());
            velmar::test::execProgram(std::move(args));
        }
        close(out[1]);
        // The first line it prints is its terminal.
        char c;
        pollfd p{out[0], POLLIN, 0};
        while (poll(&p, 1, 20000) > 0 && read(out[0], &c, 1) == 1 && c != '\n') path_ += c;
        close(out[0]);
        if (path_.empty()) throw std::runtime_error("velmarbrain did not start");
    }
    ~BrainProcess() { stop(); }
    BrainProcess(const BrainProcess&) = delete;
    BrainProcess& operator=(const BrainProcess&) = delete;

    const std::string& path() const { return path_; }

    // Sends SIGTERM and returns the exit code (or 128 + signal).
    int stop() {
        if (pid_ <= 0) return exitCode_;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return exitCode_;
    }

private:
    pid_t pid_ = -1;
    std::string path_;
    int exitCode_ = -1;
};

}  // namespace velmarnrd::test
