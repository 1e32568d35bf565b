// The command line: velmarmonitor [--sniff DEVICE] [--baud N] [--format N] [--no-listen] [--record FILE]
//                                 [--plots] [CAPTURE]
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "sniff_settings.h"

namespace velmar::monitor {

struct MonitorOptions {
    bool listen = true;                  // the live traffic of this user's programs
    std::optional<SniffSettings> sniff;  // a device to read as well
    std::optional<QString> capture;      // a capture file to open first
    std::optional<QString> record;       // a capture file to write every frame to as it comes
    bool plots = false;                  // the plots open from the start
};

enum class OptionsOutcome {
    Run,
    Exit,   // --help or --version: `text` goes to standard output, exit status 0
    Usage,  // a usage error: `text` goes to standard error, exit status 2
};

// Reads `arguments` (the program's name first). `text` holds the help, the version, or the
// error naming the option with the usage.
OptionsOutcome parseMonitorOptions(const QStringList& arguments, MonitorOptions& options, QString& text);

}  // namespace velmar::monitor
