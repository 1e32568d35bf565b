// Runs a program to its end, with its standard output and error captured.
#pragma once

#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "exec_program.h"

namespace velmar::cli::test {

struct ProgramRun {
    int exitCode = -1;  // 128 + signal when killed
    std::string out;
    std::string err;
};

// The exit code of a program runProgram could not run as the user asked for (one that
// cannot be started at all gives 127).
inline constexpr int kCannotBecomeUser = 126;

// With `stdoutFd` 0 or more, the program's standard output is that descriptor instead, and
// `out` stays empty. With `asUser`, the program runs as that user, in the group of the same
// number and none other (root's supplementary groups often hold group 0).
inline ProgramRun runProgram(std::vector<std::string> args, int stdoutFd = -1,
                             std::optional<uid_t> asUser = std::nullopt) {
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(stdoutFd >= 0 ? stdoutFd : out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
        if (asUser && (setgroups(0, nullptr) != 0 || setgid(*asUser) != 0 || setuid(*asUser) != 0))
            _exit(kCannotBecomeUser);
        velmar::test::execProgram(std::move(args));
    }
    close(out[1]);
    close(err[1]);
    ProgramRun run;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    while (open > 0 && poll(fds, 2, 120000) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? run.out : run.err).append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    for (const pollfd& fd : fds)
        if (fd.fd >= 0) close(fd.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// Runs a program in a process group of its own with its standard output captured; once it has
// printed `lines` lines, sends the group `signal` `times` times (as a terminal's Ctrl+C and
// `timeout` send it), then reads on to the program's end. A program that ends before is
// killed, and what it printed returned.
inline ProgramRun interruptAfterLines(std::vector<std::string> args, std::size_t lines, int signal, int times = 1) {
    int out[2];
    if (pipe(out) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        velmar::test::execProgram(std::move(args));
    }
    setpgid(pid, pid);
    close(out[1]);
    ProgramRun run;
    char buffer[4096];
    bool printed = true;
    while (printed && static_cast<std::size_t>(std::count(run.out.begin(), run.out.end(), '\n')) < lines) {
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n > 0) run.out.append(buffer, static_cast<std::size_t>(n));
        printed = n > 0;
    }
    for (int i = 0; i < times; ++i) kill(-pid, printed ? signal : SIGKILL);
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) run.out.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// A program's output as its lines, without their line feeds.
inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace velmar::cli::test
