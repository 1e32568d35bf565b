// A program running in the background until a signal stops it, its output and errors going
// to files, with waits for what it writes there. It is killed when the object goes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "exec_program.h"

namespace velmar::test {

inline std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class BackgroundProgram {
public:
    // Runs `args` (the program first), its output and errors going to `<folder>/<name>.out` and
    // `.err`.
    BackgroundProgram(std::vector<std::string> args, const std::string& folder, const std::string& name)
        : out_(folder + "/" + name + ".out"), err_(folder + "/" + name + ".err") {
        // Emptied before it starts: what an earlier run left is not taken for its output.
        const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            execProgram(std::move(args));
        }
        ::close(out);
        ::close(err);
    }
    ~BackgroundProgram() {
        if (pid_ > 0 && kill(pid_, SIGKILL) == 0) waitpid(pid_, nullptr, 0);
    }
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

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
    // Sends `signal` and waits (at most a minute) for the end: the exit code, or 128 + the
    // signal that ended it; -1 when it has not ended (it is killed when this goes).
    int stop(int signal) {
        kill(pid_, signal);
        int status = 0;
        for (int i = 0; i < 3000; ++i) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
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

}  // namespace velmar::test
