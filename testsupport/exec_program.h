// In a forked child: replaces the process by the program args[0] with its arguments; exits
// with 127 when it cannot be started. The program is killed when the test that started it
// ends, however it ends: one left running would hold the test's output open and hang ctest.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace velmar::test {

// The exit code of a program that could not be started.
inline constexpr int kCannotStart = 127;

[[noreturn]] inline void execProgram(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    execv(argv[0], argv.data());
    _exit(kCannotStart);
}

}  // namespace velmar::test
