/*
 * Builds the tavix and nimbal subcommands and runs their exchanges with a brain. Each subcommand
 * keeps its options as text in a shared ExchangeTexts. When it is chosen, its action reads and
 * checks every setting into ExchangeOptions, and then runExchanges opens the port, loops over the
 * exchanges, prints each outcome and a poll's statistics, and closes the port. A poll stops
 * through the shared gStop flag, which stopPolling or the SIGINT/SIGTERM handler sets; the handler
 * also records the first stop's time in gFirstStopNs so that a second signal can be merged with
 * it. The two subcommands differ only in their UtilityDefaults, which choose the Tavix or the
 * Nimbal send path and its option lists.
 */
#include "exchange_command.h"

#include <signal.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <ostream>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>
#include <velmar/err/status_table.h>
#include <velmar/proto/bauds.h>
#include <velmar/proto/frame.h>
#include <velmar/proto/port_name.h>
#include <velmar/tools/poll_statistics.h>

#include "command_table.h"
#include "monotonic_clock.h"
#include "option_numbers.h"
#include <velmar/tools/round_trip_stats.h>
#include "traffic_record.h"
#include "velmarnrd.h"

namespace velmar::cli {

// Tavix: true selects SendTavix; 19200 baud on TQ3 and COM, a 1.0 s time-out, 1 retry, the Tavix
// format and checksum 256.
const UtilityDefaults kTavixDefaults{true, 19200, 19200, 1.0f, 1, VELMARNRD_FORMAT_TAVIX,
                                     VELMARNRD_VERIFICATION_CHECKSUM256};
// Nimbal uses the SendNIO path: 19200 baud on a TQ3 port but 115200 on a COM port or a device, the
// binary format and CRC16.
const UtilityDefaults kNimbalDefaults{false, 19200, 115200, 1.0f, 1, VELMARNRD_FORMAT_BINARY,
                                      VELMARNRD_VERIFICATION_CRC16};

namespace {

// Set once a poll must stop; it is read between exchanges and inside pause, and it is written from
// the signal handler.
std::atomic<bool> gStop{false};
// When the first stop signal came (CLOCK_MONOTONIC nanoseconds), 0 before one came.
std::atomic<int64_t> gFirstStopNs{0};

// Waits `ms` milliseconds, or until the poll is stopped.
void pause(long ms) {
    // Splits the milliseconds into seconds and nanoseconds, e.g. 1500 becomes {1, 500000000}.
    timespec left{ms / 1000, (ms % 1000) * 1000000};
    // When a signal interrupts nanosleep, it returns nonzero and leaves the remaining time in
    // left, so the loop sleeps the rest unless that signal set gStop.
    while (!gStop && nanosleep(&left, &left) != 0) {
    }
}

// With no --baud, defaultBaud picks the TQ3 or the COM rate from the utility's defaults.
int16_t open(const ExchangeOptions& o, int32_t& handle) {
    return openPort(o.port, o.baud.value_or(defaultBaud(o.defaults, o.port)), o.timeOut, o.retries, o.format,
                    o.verify, handle);
}

// One exchange; `answer` gets the 16 values that came back (or what was left there).
int16_t exchange(const ExchangeOptions& o, int32_t handle, std::vector<int32_t>& answer) {
    // Local copies, because the driver calls take non-const pointers and the options are const.
    std::vector<int32_t> positions = o.positions;
    if (o.defaults.tavix) {
        // For Tavix, answer starts as the info values to send and receives the reply in place, so
        // a failed exchange leaves those values there.
        answer = o.values;
        std::vector<int32_t> modifiers = o.modifiers;
        return SendTavix(handle, o.address, o.command, positions.data(), modifiers.data(), answer.data());
    }
    std::vector<int32_t> send = o.values;
    // Nimbal sends from a separate buffer and answers into 16 zeroed slots.
    answer.assign(16, 0);
    return SendNIO(handle, o.address, o.command, positions.data(), send.data(), answer.data());
}

// The result of one exchange as it is printed; values points at the caller's answer buffer, so it
// must be printed before the next exchange overwrites that buffer.
struct Outcome {
    int16_t status = 0;
    int32_t attempts = 0;
    uint64_t roundTripUs = 0;    // of the last attempt
    const std::vector<int32_t>* values = nullptr;  // only after a success
};

void printExchange(std::ostream& out, bool json, const Outcome& e) {
    // A time-out has no round trip to show, so rtt_us stays null and the text leaves out the
    // microseconds.
    const bool answered = e.status != VELMARNRD_TIMEOUT;
    if (json) {
        // Every key is present on each JSON line; values and rtt_us stay null unless they are
        // filled below.
        nlohmann::json line{{"time", traffic::isoTime(traffic::wallClockUs())},
                            {"status", e.status},
                            {"text", velmarerr::statusWords(e.status)},
                            {"values", nullptr},
                            {"attempts", e.attempts},
                            {"rtt_us", nullptr}};
        if (e.values != nullptr) line["values"] = *e.values;
        if (answered) line["rtt_us"] = e.roundTripUs;
        out << line.dump() << '\n';
        return;
    }
    out << "status " << e.status << " (" << velmarerr::statusWords(e.status) << ")";
    if (answered) out << ", " << e.roundTripUs << " us";
    // The attempt number is shown only when a retry was needed.
    if (e.attempts > 1) out << ", attempt " << e.attempts;
    if (e.values != nullptr) {
        out << ':';
        for (int32_t v : *e.values) out << ' ' << v;
    }
    out << '\n';
}

void printStatistics(std::ostream& out, bool json, const tools::RoundTripStats& stats) {
    if (json)
        out << tools::statisticsJson(stats, traffic::wallClockUs()) << '\n';
    else
        out << tools::statisticsText(stats);
}

// The first stop signal ends the poll after its exchange. A terminal's Ctrl+C and
// `timeout` may send a second one to the whole process group right after: one within a
// second of the first is taken for the same stop. A later one ends the program at once.
extern "C" void onStopSignal(int signal) {
    // first starts at 0; compare_exchange_strong stores now only while no stop has been recorded,
    // and otherwise loads the first stop's time into first.
    const int64_t now = monotonicNs();
    int64_t first = 0;
    if (gFirstStopNs.compare_exchange_strong(first, now)) {
        gStop = true;
        return;
    }
    // E.g. a second SIGINT 0.2 s after the first is ignored, while one 3 s later restores the
    // default action and raises the signal again, so the process ends by that signal.
    if (now - first <= 1'000'000'000) return;
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

}  // namespace

int16_t openPort(const PortChoice& port, int32_t baud, float timeOut, int32_t retries, int32_t format,
                 int32_t verify, int32_t& handle) {
    // COM and TQ3 ports pass a port number to the driver, a device passes its path; a kind that no
    // case handles yields VELMARNRD_NULL_ARGUMENT.
    switch (port.kind) {
    case PortChoice::Com:
        return velmarNrdPortOpenWinApi(&handle, port.number, baud, timeOut, retries, format, verify);
    case PortChoice::Tq3: return velmarNrdPortOpenTQ3(&handle, port.number, baud, timeOut, retries, format, verify);
    case PortChoice::Device:
        return velmarNrdPortOpenDevice(&handle, port.device.c_str(), baud, timeOut, retries, format, verify);
    }
    return VELMARNRD_NULL_ARGUMENT;
}

void tellOpenFailure(int16_t status, std::ostream& err) {
    err << "velmar: the port cannot be opened: status " << status << " (" << velmarerr::statusWords(status) << ")";
    // The driver's last error message is appended after the status only when it is not empty.
    const std::string why = velmarNrdLastErrorMessage();
    if (!why.empty()) err << ": " << why;
    err << '\n';
}

int32_t defaultBaud(const UtilityDefaults& defaults, const PortChoice& port) {
    return port.kind == PortChoice::Tq3 ? defaults.tq3Baud : defaults.comBaud;
}

std::string baudList() {
    std::string list;
    // The separator goes only before the second and later rates.
    for (int32_t baud : velmarnrd::kBaudRates) list += (list.empty() ? "" : ", ") + std::to_string(baud);
    return list;
}

bool isFormatCode(int32_t code) { return velmarnrd::formatFromCode(code).has_value(); }

bool isVerifyCode(int32_t code) { return velmarnrd::verifyFromCode(code).has_value(); }

bool readTimeOutOption(const std::optional<std::string>& text, float& seconds, std::string& error) {
    // With no --timeout, seconds keeps its default and the call succeeds; otherwise seconds
    // changes only when the text reads.
    if (!text) return true;
    const std::optional<float> read = readSecondsOption(*text, "--timeout", VELMARNRD_MAX_TIMEOUT_SECONDS, error);
    if (read) seconds = *read;
    return read.has_value();
}

void stopPolling() { gStop = true; }

bool pollingStopped() { return gStop; }

void stopPollingOnSignals() {
    // Only SIGINT and SIGTERM are caught, with an empty extra mask and no flags.
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

int runExchanges(const ExchangeOptions& o, std::ostream& out, std::ostream& err) {
    int32_t handle = 0;
    const int16_t opened = open(o, handle);
    if (opened != 0) {
        tellOpenFailure(opened, err);
        return 1;
    }
    tools::RoundTripStats stats;
    std::vector<int32_t> answer;
    // The last printed status and values, for --changes: an exchange is printed only when either
    // of them differs.
    std::optional<std::pair<int16_t, std::vector<int32_t>>> shown;
    const long count = o.repeat.value_or(1);
    // A count of 0 means no limit; e.g. --repeat 3 runs n = 0, 1, 2 unless gStop ends the loop
    // sooner.
    for (long n = 0; (count == 0 || n < count) && !gStop; ++n) {
        if (n > 0 && o.intervalMs > 0) pause(o.intervalMs);  // a sleep of 0 still costs the timer's slack
        // Checked again after the pause, so a stop that arrives during it ends the poll without
        // another exchange.
        if (gStop) break;
        Outcome e;
        e.status = exchange(o, handle, answer);
        int64_t roundTripUs = 0;
        // The driver reports the attempts and round trip of the exchange just made; a negative
        // time is clamped to 0 before the unsigned cast.
        velmarNrdLastExchange(handle, &e.attempts, &roundTripUs);
        e.roundTripUs = static_cast<uint64_t>(std::max<int64_t>(roundTripUs, 0));
        if (e.status == 0) e.values = &answer;
        stats.add(e.status, e.attempts, e.roundTripUs);
        // A failed exchange compares with an empty list, so two failures with the same status
        // count as unchanged.
        const std::vector<int32_t> values = e.status == 0 ? answer : std::vector<int32_t>();
        if (!o.changesOnly || !shown || shown->first != e.status || shown->second != values) {
            printExchange(out, o.json, e);
            if (o.repeat) out.flush();  // a poll's reader sees each exchange as it comes
            shown.emplace(e.status, values);
        }
        if (!out) break;  // the output cannot be written: polling on would be for nobody
    }
    // The port is closed before the statistics are printed; an output that failed skips them.
    velmarNrdPortClose(handle);
    if (o.repeat && out) printStatistics(out, o.json, stats);
    out.flush();
    // E.g. 10 exchanges with 9 of them ok give 1; an interrupted poll whose exchanges all
    // succeeded gives 0.
    return stats.ok() == stats.exchanges() ? 0 : 1;
}

// The options on the command line ------------------------------------------------------

namespace {

// The options of an exchange subcommand, as text until they are read.
struct ExchangeTexts {
    // These defaults show in --help through capture_default_str; the optional fields stay empty,
    // so readExchange can tell a given option from an absent one.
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
    std::optional<std::string> repeat;
    std::string interval = std::to_string(kDefaultIntervalMs);
    bool changesOnly = false;
    bool json = false;
};


// Every setting read and checked, before any port is opened; false, with the reason in
// `error`, when one is wrong.
bool readExchange(const ExchangeTexts& t, const UtilityDefaults& defaults, ExchangeOptions& o, std::string& error) {
    // Starts from the utility's defaults; each given option then overrides its field.
    o.defaults = defaults;
    o.timeOut = defaults.timeOut;
    o.retries = defaults.retries;
    o.format = defaults.format;
    o.verify = defaults.verify;
    const std::optional<PortChoice> port = readPortChoice(t.port, error);
    if (!port) return false;
    o.port = *port;
    // A number of the option, within [low, high] when `allowed` is given.
    const auto number = [&](const std::optional<std::string>& text, const char* option, int32_t& target,
                            const std::function<bool(int32_t)>& valid, const std::string& allowed) {
        // An absent option leaves target untouched and succeeds. A present one must read as a
        // 32-bit number and pass valid when valid is set; otherwise error gets, e.g., "--retries:
        // N is not allowed: from 0 to MAX".
        if (!text) return true;
        const std::optional<int32_t> value = readNumberOption(*text, option, error);
        if (!value) return false;
        if (valid && !valid(*value)) {
            error = std::string(option) + ": " + std::to_string(*value) + " is not allowed: " + allowed;
            return false;
        }
        target = *value;
        return true;
    };
    // Read into a local because o.baud is optional: it is set only when --baud is given, so
    // defaultBaud applies otherwise.
    int32_t baud = 0;
    if (!number(t.baud, "--baud", baud, velmarnrd::supportedBaud, "one of " + baudList()))
        return false;
    if (t.baud) o.baud = baud;
    // Builds a range check that includes both ends.
    const auto inRange = [](int32_t low, int32_t high) {
        return [low, high](int32_t value) { return value >= low && value <= high; };
    };
    // The chain stops at the first wrong option and leaves its reason in error; address and
    // command always have text, so they are always read, with no range check.
    if (!number(t.format, "--format", o.format, isFormatCode, kFormatCodes) ||
        !number(t.verify, "--verify", o.verify, isVerifyCode, kVerifyCodes) ||
        !number(t.retries, "--retries", o.retries, inRange(0, VELMARNRD_MAX_RETRIES),
                "from 0 to " + std::to_string(VELMARNRD_MAX_RETRIES)) ||
        !number(t.address, "--address", o.address, {}, {}) || !number(t.command, "--command", o.command, {}, {}))
        return false;
    if (!readTimeOutOption(t.timeOut, o.timeOut, error)) return false;
    int32_t repeat = 0;
    int32_t interval = 0;
    // A repeat of 0 passes and means until interrupted; interval always has text, which defaults
    // to kDefaultIntervalMs.
    if (!number(t.repeat, "--repeat", repeat, inRange(0, INT32_MAX), kRepeatWords) ||
        !number(t.interval, "--interval", interval, inRange(0, kMaxIntervalMs),
                std::string(kIntervalWords) + " " + std::to_string(kMaxIntervalMs)))
        return false;
    if (t.repeat) o.repeat = repeat;
    o.intervalMs = interval;
    // Reads a comma-separated list padded with zeros to count; target changes only when the list
    // reads.
    const auto list = [&](const std::string& text, std::size_t count, const char* option,
                          std::vector<int32_t>& target) {
        const auto values = readNumberList(text, count, option, error);
        if (values) target = *values;
        return values.has_value();
    };
    // Tavix takes 16 positions, 2 modifiers and 16 info values, Nimbal takes 2 positions and 16
    // send values, as exchange passes them to the driver.
    if (defaults.tavix) {
        if (!list(t.positions, 16, "--positions", o.positions) || !list(t.modifiers, 2, "--modifiers", o.modifiers) ||
            !list(t.values, 16, "--info", o.values))
            return false;
    } else if (!list(t.positions, 2, "--positions", o.positions) || !list(t.values, 16, "--send", o.values)) {
        return false;
    }
    o.changesOnly = t.changesOnly;
    o.json = t.json;
    return true;
}

CommandAction addExchange(CLI::App& app, const char* name, const char* summary, const UtilityDefaults& defaults) {
    // Shared, so the texts that CLI11 fills in while parsing outlive this function and reach the
    // action.
    auto t = std::make_shared<ExchangeTexts>();
    CLI::App* sub = app.add_subcommand(name, summary);
    sub->add_option("--port", t->port, "COM<n>, TQ3 <hexadecimal I/O address> (or TQ3:<address>), or a device path")
        ->type_name("PORT")
        ->capture_default_str();
    const std::string baudDefault = std::to_string(defaults.tq3Baud) + " on a TQ3 port, " +
                                    std::to_string(defaults.comBaud) + " on another";
    sub->add_option("--baud", t->baud, "baud rate: " + baudList() + " (default " + baudDefault + ")")->type_name("N");
    sub->add_option("--timeout", t->timeOut,
                    "time-out in seconds, at most " + std::to_string(VELMARNRD_MAX_TIMEOUT_SECONDS) + " (default 1.0)")
        ->type_name("SECONDS");
    sub->add_option("--retries", t->retries,
                    "further attempts after a failed one, 0 to " + std::to_string(VELMARNRD_MAX_RETRIES) +
                        " (default 1)")
        ->type_name("N");
    sub->add_option("--format", t->format,
                    "message format: 1 binary, 10 ASCII, 11 Tavix (default " + std::to_string(defaults.format) + ")")
        ->type_name("CODE");
    sub->add_option("--verify", t->verify,
                    "data verification: 4 checksum 256, 5 CRC16 (default " + std::to_string(defaults.verify) + ")")
        ->type_name("CODE");
    sub->add_option("--address", t->address, "the brain's address")->type_name("N")->capture_default_str();
    sub->add_option("--command", t->command, "the command number")->type_name("N")->capture_default_str();
    sub->add_option("--repeat", t->repeat, "poll: this many exchanges, 0 until interrupted; then statistics")
        ->type_name("N");
    sub->add_option("--interval", t->interval, "poll: milliseconds between exchanges")
        ->type_name("MS")
        ->capture_default_str();
    sub->add_flag("--changes", t->changesOnly, "poll: print an exchange only when its answer changed");
    sub->add_flag("--json", t->json, "print one JSON object a line");
    if (defaults.tavix) {
        sub->add_option("--positions", t->positions, "16 positions, comma-separated (missing ones 0)")->type_name("LIST");
        sub->add_option("--modifiers", t->modifiers, "2 modifiers, comma-separated")->type_name("LIST");
        sub->add_option("--info", t->values, "16 info values, comma-separated")->type_name("LIST");
    } else {
        sub->add_option("--positions", t->positions, "first point and count, comma-separated")->type_name("LIST");
        sub->add_option("--send", t->values, "16 send values, comma-separated")->type_name("LIST");
    }
    // defaults is captured by reference; both callers pass namespace-scope constants that outlive
    // the action. Signal handlers are installed only for a poll, so a single exchange still ends
    // at once on Ctrl+C.
    return {sub, [t, &defaults] {
                ExchangeOptions options;
                std::string error;
                if (!readExchange(*t, defaults, options, error)) return usageError(error);
                if (options.repeat) stopPollingOnSignals();
                return runExchanges(options, std::cout, std::cerr);
            }};
}

}  // namespace

CommandAction addTavixCommand(CLI::App& app) {
    return addExchange(app, "tavix", "one Tavix command to a brain, or a poll", kTavixDefaults);
}

CommandAction addNimbalCommand(CLI::App& app) {
    return addExchange(app, "nimbal", "one Nimbal I/O command to a brain, or a poll", kNimbalDefaults);
}

}  // namespace velmar::cli
