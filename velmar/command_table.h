// velmar's subcommands. Each one adds itself to the parser with its own options and gives
// the action to run when it was chosen; main() only parses and dispatches.
#pragma once

#include <functional>
#include <span>
#include <string>

namespace CLI {
class App;
}

namespace velmar::cli {

// Exit statuses: 0 success, 1 a failed exchange or operation, 2 a usage error.
inline constexpr int kFailed = 1;
inline constexpr int kUsageError = 2;

// Says "velmar: MESSAGE" on standard error; the usage error's exit status.
int usageError(const std::string& message);

struct CommandAction {
    CLI::App* command = nullptr;  // parsed() when it was chosen
    std::function<int()> run;
    // Whether a reader that went away (a closed pipe) ends the command quietly with exit
    // status 0, as for a command that shows a stream until interrupted.
    bool endsQuietlyWithoutReader = false;
};

using AddCommand = CommandAction (*)(CLI::App& app);

// In the order --help lists them.
std::span<const AddCommand> commandTable();

// The subcommands' own.
CommandAction addTavixCommand(CLI::App& app);
CommandAction addNimbalCommand(CLI::App& app);
CommandAction addPortsCommand(CLI::App& app);
CommandAction addStoreCommand(CLI::App& app);
CommandAction addTraceCommand(CLI::App& app);
CommandAction addSniffCommand(CLI::App& app);
CommandAction addScanCommand(CLI::App& app);
CommandAction addServeCommand(CLI::App& app);

}  // namespace velmar::cli
