// In a forked child: replaces the process by the program args[0] with its arguments; exits
// with 127 when it cannot be started.
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

namespace velmar::test {

[[noreturn]] inline void execProgram(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

}  // namespace velmar::test
