/*
 * Builds a QCommandLineParser with help, version and the monitor's own options, parses the
 * arguments and checks them into a fresh MonitorOptions that reaches the caller only on Run. Help
 * and version give Exit with their text; any bad or misplaced value gives Usage, with an error
 * line followed by the whole help. Nothing here prints or exits: the caller does that from the
 * outcome and `text`.
 */
#include "monitor_options.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <velmar/proto/frame.h>

namespace velmar::monitor {
namespace {

// Base 10 only: "0x10", "0", a negative number, a blank or a number too large for int all give
// none.
std::optional<int32_t> positiveNumber(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok || value <= 0) return std::nullopt;
    return value;
}

}  // namespace

OptionsOutcome parseMonitorOptions(const QStringList& arguments, MonitorOptions& options, QString& text) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Shows the frames that programs exchange with brains through the Velmar driver, and the "
                       "frames on a sniffed serial line."));
    // Declared as plain options, so parse only records them and the checks below turn them into
    // Exit with the text.
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Print this help and end."));
    const QCommandLineOption versionOption({QStringLiteral("v"), QStringLiteral("version")},
                                           QStringLiteral("Print the version and end."));
    parser.addOption(helpOption);
    parser.addOption(versionOption);
    const QCommandLineOption sniff(QStringLiteral("sniff"), QStringLiteral("Also read and decode serial DEVICE."),
                                   QStringLiteral("DEVICE"));
    const QCommandLineOption baud(QStringLiteral("baud"),
                                  QStringLiteral("Baud rate of the sniffed device (default %1).")
                                      .arg(SniffSettings::kDefaultBaud),
                                  QStringLiteral("N"));
    const QCommandLineOption format(
        QStringLiteral("format"),
        QStringLiteral("Message format of the sniffed line: 1 binary, 10 ASCII, 11 Tavix (default: each frame's "
                       "start character says)."),
        QStringLiteral("N"));
    const QCommandLineOption noListen(QStringLiteral("no-listen"),
                                      QStringLiteral("Do not show the live traffic of this user's programs."));
    const QCommandLineOption record(
        QStringLiteral("record"),
        QStringLiteral("Write every frame to capture FILE as it comes (made anew), also while paused; in "
                       "pcapng when FILE ends in .pcapng."),
        QStringLiteral("FILE"));
    const QCommandLineOption plots(QStringLiteral("plots"),
                                   QStringLiteral("Open the plots: round trips, a point's value, frames per second."));
    // The help lists the options in the order they are added here.
    parser.addOptions({sniff, baud, format, noListen, record, plots});
    parser.addPositionalArgument(QStringLiteral("CAPTURE"), QStringLiteral("A capture file to open."),
                                 QStringLiteral("[CAPTURE]"));

    const auto help = [&parser] {
        // The usage names the program as users call it, however it was started.
        QString h = parser.helpText();
        // "Usage: " is 7 characters, so "Usage: /usr/bin/velmarmonitor [options]" becomes "Usage:
        // velmarmonitor [options]"; the text stays as it is unless the usage starts it and "
        // [options]" follows.
        const qsizetype from = h.indexOf(QStringLiteral("Usage: "));
        const qsizetype to = h.indexOf(QStringLiteral(" [options]"));
        if (from == 0 && to > from) h.replace(7, to - 7, QStringLiteral("velmarmonitor"));
        return h;
    };
    const auto usage = [&](const QString& error) {
        // The error line, a blank line, then the full help.
        text = QStringLiteral("velmarmonitor: %1\n\n%2").arg(error, help());
        return OptionsOutcome::Usage;
    };
    // An unknown option or one missing its value ends here with the parser's own error text.
    if (!parser.parse(arguments)) return usage(parser.errorText());
    // Help is checked before version, and both before any value, so "--help --baud x" still exits
    // with status 0 and the help.
    if (parser.isSet(helpOption)) {
        text = help();
        return OptionsOutcome::Exit;
    }
    if (parser.isSet(versionOption)) {
        text = QStringLiteral("velmarmonitor %1\n").arg(QCoreApplication::applicationVersion());
        return OptionsOutcome::Exit;
    }

    // Filled locally so that a usage error leaves the caller's options untouched.
    MonitorOptions read;
    read.listen = !parser.isSet(noListen);
    read.plots = parser.isSet(plots);
    if (parser.isSet(sniff)) {
        SniffSettings settings;
        settings.device = parser.value(sniff);
        // Catches an empty value such as "--sniff=".
        if (settings.device.isEmpty()) return usage(QStringLiteral("--sniff needs a device"));
        // Baud and format keep the SniffSettings defaults when not given.
        if (parser.isSet(baud)) {
            const auto n = positiveNumber(parser.value(baud));
            if (!n) return usage(QStringLiteral("--baud: '%1' is not a baud rate").arg(parser.value(baud)));
            settings.baud = *n;
        }
        if (parser.isSet(format)) {
            const auto n = positiveNumber(parser.value(format));
            // The number is checked for a known format, but the settings keep the number, not the
            // Format.
            if (!n || !velmarnrd::formatFromCode(*n))
                return usage(QStringLiteral("--format: '%1' is not 1, 10 or 11").arg(parser.value(format)));
            settings.format = *n;
        }
        read.sniff = settings;
    } else if (parser.isSet(baud) || parser.isSet(format)) {
        return usage(QStringLiteral("%1 is for a sniffed device: give --sniff DEVICE")
                         .arg(parser.isSet(baud) ? QStringLiteral("--baud") : QStringLiteral("--format")));
    }
    const QStringList operands = parser.positionalArguments();
    // Two files give "one capture file at most, not 2".
    if (operands.size() > 1) return usage(QStringLiteral("one capture file at most, not %1").arg(operands.size()));
    if (!operands.isEmpty()) read.capture = operands.front();
    if (parser.isSet(record)) {
        read.record = parser.value(record);
        if (read.record->isEmpty()) return usage(QStringLiteral("--record needs a file"));
    }
    options = read;
    return OptionsOutcome::Run;
}

}  // namespace velmar::monitor
