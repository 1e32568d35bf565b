// velmar: the Velmar utilities on the command line. Subcommands:
//   tavix, nimbal   one exchange with a brain, or a poll (--repeat)
//   ports           the ports the driver reaches, and the machine's serial devices
//   store           the port store: list, export, import, check
//   trace           the driver's traffic of every program, live, or a capture read back
//   sniff           the traffic on a line, decoded from a listen-only adapter or a tap
//   scan            which brains answer on a line, at which format, verification and baud rate
//   serve           polls the brains of many lines for the exporters (metrics, MQTT)
// Exit status: 0 success, 1 a failed exchange or operation (or output that could not be
// written), 2 a usage error.
#include <signal.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "command_table.h"
#include "output_buffer.h"

namespace {

// Standard output through an OutputBuffer while it lives.
class StandardOutput {
public:
    StandardOutput() : original_(std::cout.rdbuf(&buffer_)) {}
    ~StandardOutput() {
        std::cout.flush();
        std::cout.rdbuf(original_);
    }
    StandardOutput(const StandardOutput&) = delete;
    StandardOutput& operator=(const StandardOutput&) = delete;
    int error() const { return buffer_.error(); }

private:
    velmar::cli::OutputBuffer buffer_{STDOUT_FILENO};
    std::streambuf* original_;
};

// The output that could not be written (a full disk, a reader gone) is an error, said once.
int checkedOutput(const StandardOutput& output, int status, bool endsQuietlyWithoutReader) {
    std::cout.flush();
    const int error = output.error();
    if (error == 0) return status;
    if (error == EPIPE && endsQuietlyWithoutReader) return 0;  // as a stream's reader that stopped reading wants
    std::cerr << "velmar: the output cannot be written: " << std::strerror(error) << '\n';
    return velmar::cli::kFailed;
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that goes away is an error to report (or, for a stream, the end), not a signal.
    ::signal(SIGPIPE, SIG_IGN);
    const StandardOutput output;

    CLI::App app{"The Velmar utilities on the command line: exchanges with brains on serial lines."};
    app.name("velmar");
    app.set_version_flag("--version", std::string("velmar ") + VELMAR_VERSION);
    app.require_subcommand(1);

    std::vector<velmar::cli::CommandAction> actions;
    for (const velmar::cli::AddCommand add : velmar::cli::commandTable()) actions.push_back(add(app));

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return checkedOutput(output, app.exit(e), false);  // --help, --version
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return velmar::cli::kUsageError;
    }
    for (const velmar::cli::CommandAction& action : actions)
        if (action.command->parsed()) return checkedOutput(output, action.run(), action.endsQuietlyWithoutReader);
    return velmar::cli::kUsageError;
}
