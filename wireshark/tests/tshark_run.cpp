/*
 * Runs tshark with the project's Lua dissector on a capture and returns its `-T fields` output,
 * one line per packet.
 */
#include "tshark_run.h"

#include <unistd.h>

#include <sstream>

#include "program_run.h"

namespace velmar::wireshark::test {

// This only checks that the configured tshark path can be executed. It does not run it.
bool haveTshark() { return ::access(VELMAR_TSHARK, X_OK) == 0; }

std::vector<std::string> tsharkFields(const std::string& capture, const std::vector<std::string>& fields,
                                      const std::string& filter, std::string& error) {
    // `-2` makes two passes, `-n` turns off name resolution, and `-X lua_script:` loads the
    // dissector.
    std::vector<std::string> args{VELMAR_TSHARK, "-2", "-n", "-X", "lua_script:" VELMAR_DISSECTOR, "-r", capture,
                                  "-T", "fields", "-E", "aggregator=,"};
    for (const std::string& field : fields) {
        args.push_back("-e");
        args.push_back(field);
    }
    if (!filter.empty()) {
        args.push_back("-Y");
        args.push_back(filter);
    }
    const cli::test::ProgramRun run = cli::test::runProgram(args);
    std::vector<std::string> lines;
    // On failure the function returns an empty list. `error` is only ever assigned, never cleared,
    // so callers start it empty.
    if (run.exitCode != 0) {
        error = "tshark exited with " + std::to_string(run.exitCode) + ": " + run.err;
        return lines;
    }
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace velmar::wireshark::test
