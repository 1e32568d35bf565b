/*
 * Holds the usage-error reporter and the table of subcommand adders that main() walks to register
 * every subcommand.
 */
#include "command_table.h"

#include <iostream>

namespace velmar::cli {

int usageError(const std::string& message) {
    std::cerr << "velmar: " << message << '\n';
    return kUsageError;
}

std::span<const AddCommand> commandTable() {
    // Static storage keeps the returned span valid after return; this order is the --help order.
    static constexpr AddCommand kCommands[] = {addTavixCommand, addNimbalCommand, addPortsCommand,
                                               addStoreCommand, addTraceCommand,  addSniffCommand,
                                               addScanCommand,  addServeCommand};
    return kCommands;
}

}  // namespace velmar::cli
