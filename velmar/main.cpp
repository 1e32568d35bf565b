// velmar: the Velmar utilities on the command line. Subcommands:
//   tavix, nimbal   one exchange with a brain, or a poll (--repeat)
//   ports           the ports the driver reaches, and the machine's serial devices
//   store           the port store: list, export, import, check
//   trace           the driver's traffic of every program, live, or a capture read back
//   sniff           the traffic on a line, decoded from a listen-only adapter or a tap
// Exit status: 0 success, 1 a failed exchange or operation, 2 a usage error.
#include <signal.h>

#include <csignal>
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>

#include "exchange_command.h"
#include "number_list.h"
#include "ports_command.h"
#include <velmar/proto/bauds.h>
#include "sniff_command.h"
#include "store_command.h"
#include "trace_command.h"

namespace {

using namespace velmar::cli;

constexpr int kUsageError = 2;

// The options both exchange subcommands take, as text until they are read.
struct ExchangeTexts {
    std::string port = "TQ3:340";
    std::optional<std::string> baud;
    std::optional<std::string> timeOut;
    std::optional<std::string> retries;
    std::optional<std::string> format;
    std::optional<std::string> verify;
    std::string address = "0";
    std::string command = "0";
    std::string positions;
    std::string modifiers;
    std::string values;
    std::optional<long> repeat;
    long intervalMs = 1000;
    bool changesOnly = false;
    bool json = false;
};

CLI::App* addExchange(CLI::App& app, const char* name, const char* summary, const UtilityDefaults& defaults,
                      ExchangeTexts& t) {
    CLI::App* sub = app.add_subcommand(name, summary);
    sub->add_option("--port", t.port, "COM<n>, TQ3:<hexadecimal I/O address> or a device path")
        ->capture_default_str();
    const std::string baudDefault = std::to_string(defaults.tq3Baud) + " on a TQ3 port, " +
                                    std::to_string(defaults.comBaud) + " on another";
    sub->add_option("--baud", t.baud, "baud rate (default " + baudDefault + ")");
    sub->add_option("--timeout", t.timeOut, "time-out in seconds (default 1.0)");
    sub->add_option("--retries", t.retries, "further attempts after a failed one (default 1)");
    sub->add_option("--format", t.format,
                    "message format: 1 binary, 10 ASCII, 11 Tavix (default " + std::to_string(defaults.format) + ")");
    sub->add_option("--verify", t.verify,
                    "data verification: 4 checksum 256, 5 CRC16 (default " + std::to_string(defaults.verify) + ")");
    sub->add_option("--address", t.address, "the brain's address")->capture_default_str();
    sub->add_option("--command", t.command, "the command number")->capture_default_str();
    sub->add_option("--repeat", t.repeat, "poll: this many exchanges, 0 until interrupted; then statistics");
    sub->add_option("--interval", t.intervalMs, "poll: milliseconds between exchanges")->capture_default_str();
    sub->add_flag("--changes", t.changesOnly, "poll: print an exchange only when its answer changed");
    sub->add_flag("--json", t.json, "print one JSON object a line");
    return sub;
}

// Reads the texts into options; false, with the reason on standard error, when one is wrong.
bool readExchange(const ExchangeTexts& t, const UtilityDefaults& defaults, ExchangeOptions& o) {
    std::string error;
    const auto fail = [&error] {
        std::cerr << "velmar: " << error << '\n';
        return false;
    };
    o.defaults = defaults;
    o.timeOut = defaults.timeOut;
    o.retries = defaults.retries;
    o.format = defaults.format;
    o.verify = defaults.verify;
    const std::optional<PortChoice> port = readPortChoice(t.port, error);
    if (!port) return fail();
    o.port = *port;
    const auto number = [&](const std::optional<std::string>& text, const char* option, int32_t& target) {
        if (!text) return true;
        const std::optional<int32_t> value = readNumberOption(*text, option, error);
        if (value) target = *value;
        return value.has_value();
    };
    if (t.baud) {
        int32_t baud = 0;
        if (!number(t.baud, "--baud", baud)) return fail();
        o.baud = baud;
    }
    if (!number(t.retries, "--retries", o.retries) || !number(t.format, "--format", o.format) ||
        !number(t.verify, "--verify", o.verify) || !number(t.address, "--address", o.address) ||
        !number(t.command, "--command", o.command))
        return fail();
    if (t.timeOut) {
        const std::optional<float> seconds = readTimeOut(*t.timeOut, error);
        if (!seconds) return fail();
        o.timeOut = *seconds;
    }
    const auto list = [&](const std::string& text, std::size_t count, const char* option,
                          std::vector<int32_t>& target) {
        const auto values = readNumberList(text, count, option, error);
        if (values) target = *values;
        return values.has_value();
    };
    if (defaults.tavix) {
        if (!list(t.positions, 16, "--positions", o.positions) || !list(t.modifiers, 2, "--modifiers", o.modifiers) ||
            !list(t.values, 16, "--info", o.values))
            return fail();
    } else if (!list(t.positions, 2, "--positions", o.positions) || !list(t.values, 16, "--send", o.values)) {
        return fail();
    }
    if (t.repeat && *t.repeat < 0) {
        error = "--repeat: a count of 0 or more";
        return fail();
    }
    if (t.intervalMs < 0) {
        error = "--interval: milliseconds, 0 or more";
        return fail();
    }
    o.repeat = t.repeat;
    o.intervalMs = t.intervalMs;
    o.changesOnly = t.changesOnly;
    o.json = t.json;
    return true;
}

// The filters and settings of trace and sniff, as text until they are read.
struct TrafficTexts {
    std::optional<std::string> address;
    std::optional<std::string> baud;
    std::optional<std::string> format;
    std::optional<std::string> verify;
};

// Reads the texts into the options; false, with the reason on standard error, when one is wrong.
bool readTraffic(const TrafficTexts& t, RecordFilter& filter, SniffOptions* sniff) {
    std::string error;
    const auto fail = [&error] {
        std::cerr << "velmar: " << error << '\n';
        return false;
    };
    const auto number = [&error](const std::optional<std::string>& text, const char* option) {
        return text ? readNumberOption(*text, option, error) : std::nullopt;
    };
    if (t.address) {
        filter.address = number(t.address, "--address");
        if (!filter.address) return fail();
    }
    if (sniff == nullptr) return true;
    if (t.baud) {
        const std::optional<int32_t> baud = number(t.baud, "--baud");
        if (!baud) return fail();
        if (!velmarnrd::supportedBaud(*baud)) {
            error = "--baud: " + std::to_string(*baud) + " is not a baud rate of the driver";
            return fail();
        }
        sniff->baud = *baud;
    }
    if (t.format) {
        const std::optional<int32_t> code = number(t.format, "--format");
        if (!code) return fail();
        sniff->format = velmarnrd::formatFromCode(*code);
        if (!sniff->format) {
            error = "--format: 1 binary, 10 ASCII or 11 Tavix";
            return fail();
        }
    }
    if (t.verify) {
        const std::optional<int32_t> code = number(t.verify, "--verify");
        if (!code) return fail();
        const std::optional<velmarnrd::Verify> verify = velmarnrd::verifyFromCode(*code);
        if (!verify) {
            error = "--verify: 4 checksum 256 or 5 CRC16";
            return fail();
        }
        filter.verify = *verify == velmarnrd::Verify::Crc16 ? 'C' : 'S';
    }
    return true;
}

extern "C" void onInterrupt(int) { stopPolling(); }

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"The Velmar utilities on the command line: exchanges with brains on serial lines."};
    app.name("velmar");
    app.set_version_flag("--version", std::string("velmar ") + VELMAR_VERSION);
    app.require_subcommand(1);

    ExchangeTexts tavixTexts;
    CLI::App* tavix = addExchange(app, "tavix", "one Tavix command to a brain, or a poll", kTavixDefaults,
                                  tavixTexts);
    tavix->add_option("--positions", tavixTexts.positions, "16 positions, comma-separated (missing ones 0)");
    tavix->add_option("--modifiers", tavixTexts.modifiers, "2 modifiers, comma-separated");
    tavix->add_option("--info", tavixTexts.values, "16 info values, comma-separated");

    ExchangeTexts nimbalTexts;
    CLI::App* nimbal = addExchange(app, "nimbal", "one Nimbal I/O command to a brain, or a poll", kNimbalDefaults,
                                   nimbalTexts);
    nimbal->add_option("--positions", nimbalTexts.positions, "first point and count, comma-separated");
    nimbal->add_option("--send", nimbalTexts.values, "16 send values, comma-separated");

    PortsOptions portsOptions;
    CLI::App* ports = app.add_subcommand("ports", "the ports the driver reaches and the machine's serial devices");
    ports->add_flag("--json", portsOptions.json, "print one JSON object");
    ports->add_option("--sysfs", portsOptions.sysfsTty, "the kernel's tty classes")->capture_default_str();
    ports->add_option("--dev", portsOptions.devFolder, "the folder of the device files")->capture_default_str();

    CLI::App* store = app.add_subcommand("store", "the port store: list, export, import, check");
    store->require_subcommand(1);
    bool simple = false;
    CLI::App* list = store->add_subcommand("list", "the devices as velmarport's Advance view shows them");
    list->add_flag("--simple", simple, "only the port names, as the Simple view shows them");
    std::string exportFile;
    CLI::App* exportTo = store->add_subcommand("export", "every byte of every device into a JSON document");
    exportTo->add_option("FILE", exportFile, "the document, - for standard output")->required();
    std::string importFile;
    bool replaceAll = false;
    CLI::App* importFrom = store->add_subcommand("import", "the devices of a document, all or none");
    importFrom->add_option("FILE", importFile, "the document, - for standard input")->required();
    importFrom->add_flag("--replace", replaceAll, "in place of all the store's devices");
    CLI::App* check = store->add_subcommand("check", "the database's integrity and the duplicate rules");

    TraceOptions traceOptions;
    TrafficTexts traceTexts;
    CLI::App* trace = app.add_subcommand("trace", "the driver's traffic of every program, live, until interrupted");
    trace->add_flag("--json", traceOptions.json, "print each record as its JSON line");
    trace->add_option("-w,--write", traceOptions.saveFile, "also save the records to this capture file");
    trace->add_option("-r,--read", traceOptions.readFile, "print a capture file instead of listening");
    trace->add_option("--port", traceOptions.filter.port, "only this port (its name or device)");
    trace->add_option("--program", traceOptions.filter.program, "only this program");
    trace->add_option("--address", traceTexts.address, "only frames of this address");

    SniffOptions sniffOptions;
    TrafficTexts sniffTexts;
    CLI::App* sniff = app.add_subcommand("sniff", "the traffic on a line from a listen-only adapter or a tap");
    sniff->add_option("DEVICE", sniffOptions.device, "the serial device to read (never written to)")->required();
    sniff->add_option("--baud", sniffTexts.baud, "baud rate (default 19200)");
    sniff->add_option("--format", sniffTexts.format,
                      "message format: 1 binary, 10 ASCII, 11 Tavix (default: each frame's start says)");
    sniff->add_option("--verify", sniffTexts.verify,
                      "only frames of this data verification: 4 checksum 256, 5 CRC16 (default: all)");
    sniff->add_flag("--json", sniffOptions.json, "print each record as its JSON line");
    sniff->add_option("-w,--write", sniffOptions.saveFile, "also save the records to this capture file");
    sniff->add_option("--address", sniffTexts.address, "only frames of this address");

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);  // --help, --version
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return kUsageError;
    }

    if (ports->parsed()) return listPorts(portsOptions, std::cout);
    if (list->parsed()) return storeList(simple, std::cout, std::cerr);
    if (exportTo->parsed()) return storeExport(exportFile, std::cout, std::cerr);
    if (importFrom->parsed()) return storeImport(importFile, replaceAll, std::cin, std::cout, std::cerr);
    if (check->parsed()) return storeCheck(std::cout, std::cerr);
    // trace and sniff wait for SIGINT and SIGTERM along with their input (StopSignals).
    if (trace->parsed()) {
        if (!readTraffic(traceTexts, traceOptions.filter, nullptr)) return kUsageError;
        return runTrace(traceOptions, std::cout, std::cerr);
    }
    if (sniff->parsed()) {
        if (!readTraffic(sniffTexts, sniffOptions.filter, &sniffOptions)) return kUsageError;
        return runSniff(sniffOptions, std::cout, std::cerr);
    }

    for (auto [sub, texts, defaults] : {std::tuple{tavix, &tavixTexts, &kTavixDefaults},
                                        std::tuple{nimbal, &nimbalTexts, &kNimbalDefaults}}) {
        if (!sub->parsed()) continue;
        ExchangeOptions options;
        if (!readExchange(*texts, *defaults, options)) return kUsageError;
        if (options.repeat) {
            // The first Ctrl+C ends the poll after its exchange, with the statistics; a
            // second one (or one during a single exchange) ends the program at once.
            struct sigaction action {};
            action.sa_handler = onInterrupt;
            action.sa_flags = SA_RESETHAND;
            sigemptyset(&action.sa_mask);
            sigaction(SIGINT, &action, nullptr);
            sigaction(SIGTERM, &action, nullptr);
        }
        return runExchanges(options, std::cout, std::cerr);
    }
    return kUsageError;
}
