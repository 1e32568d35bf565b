/*
 * Implements `velmar scan`. For each baud rate, message format and verification asked for, runScan
 * opens the port once, sends the read-points command to every address in the ranges, and closes
 * the port. Each answer other than a time-out goes to ScanReport as a table row or a JSON line as
 * it arrives. Meanwhile a progress bar on standard error counts the commands sent. Unless a
 * time-out is given, each command's time-out is derived from the longest exchange at that baud
 * rate. addScanCommand keeps the raw option texts in a shared ScanTexts, and readScan checks and
 * converts them into ScanOptions only when the subcommand runs.
 */
#include "scan_command.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <ostream>
#include <string>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>
#include <velmar/err/status_table.h>
#include <velmar/proto/bauds.h>
#include <velmar/proto/frame.h>

#include "command_table.h"
#include "scan_progress.h"
#include "traffic_record.h"
#include "velmarnrd.h"

namespace velmar::cli {
namespace {

// Tavix command 2 reads the 16 points of a brain and changes nothing (docs/protocol.md).
constexpr int32_t kReadPoints = 2;

// Any code other than CRC16 is named "checksum 256".
const char* verifyName(int32_t verify) { return verify == VELMARNRD_VERIFICATION_CRC16 ? "CRC16" : "checksum 256"; }

std::string formatText(int32_t format) {
    const auto known = velmarnrd::formatFromCode(format);
    // A code that formatFromCode does not know prints as its number followed by "?".
    return std::to_string(format) + " " + (known ? velmarnrd::formatName(*known) : "?");
}

// The answers as they come: a table with its heading, or one JSON object a line.
class ScanReport {
public:
    ScanReport(std::ostream& out, bool json) : out_(out), json_(json) {
        // The heading's columns line up with the field widths of the snprintf in hit.
        if (!json_) out_ << "address  format    verification      baud  round trip  status\n";
    }

    void hit(const ScanHit& h) {
        ++answered_;
        // Each answer is a complete JSON object on its own line, stamped with the time it was
        // reported.
        if (json_) {
            out_ << nlohmann::json{{"time", traffic::isoTime(traffic::wallClockUs())},
                                   {"address", h.address},
                                   {"format", h.format},
                                   {"verify", h.verify},
                                   {"baud", h.baud},
                                   {"status", h.status},
                                   {"text", velmarerr::statusWords(h.status)},
                                   {"rtt_us", h.roundTripUs}}
                        .dump()
                 << '\n';
        } else {
            char line[160];
            // The field widths are minimums, so a longer value widens its column rather than being
            // cut, unless the whole line passes 160 bytes.
            std::snprintf(line, sizeof line, "%7d  %-8s  %-14s  %6d  %7lld us  ", h.address, formatText(h.format).c_str(),
                          (std::to_string(h.verify) + " " + verifyName(h.verify)).c_str(), h.baud,
                          static_cast<long long>(h.roundTripUs));
            out_ << line << h.status << " (" << velmarerr::statusWords(h.status) << ")\n";
        }
        out_.flush();  // a long scan's reader sees each brain as it is found
    }

    void end(uint64_t sent, uint64_t planned, bool interrupted) {
        if (json_) {
            out_ << nlohmann::json{{"time", traffic::isoTime(traffic::wallClockUs())},
                                   {"sent", sent},
                                   {"planned", planned},
                                   {"answered", answered_},
                                   {"interrupted", interrupted}}
                        .dump()
                 << '\n';
        } else {
            // `sent` can fall short of `planned` when a signal, an I/O error, a failed open or a
            // failed output stream ends the scan early.
            out_ << "--- " << sent << " of " << planned << " commands sent, " << answered_ << " answered"
                 << (interrupted ? " (interrupted)" : "") << '\n';
        }
        out_.flush();
    }

private:
    std::ostream& out_;
    bool json_;
    uint64_t answered_ = 0;
};

// The longest frames of a scan's exchange in `format`: its command (sent with zeros, to an
// address and with a sequence at their widest) and an answer carrying 16 values at their widest.
std::size_t exchangeBytes(velmarnrd::Format format, velmarnrd::Verify verify) {
    velmarnrd::Frame command;
    command.kind = velmarnrd::Kind::TavixCommand;
    command.verify = verify;
    // The sequence, the address and the answer's values are set to their widest, so a format whose
    // frame length depends on the numbers is measured at its longest.
    command.sequence = UINT8_MAX;
    command.address = INT32_MIN;
    command.commandOrStatus = kReadPoints;
    command.values.assign(velmarnrd::kTavixCommandValues, 0);
    velmarnrd::Frame answer = command;
    answer.kind = velmarnrd::Kind::TavixAnswer;
    answer.commandOrStatus = 0;
    answer.values.assign(velmarnrd::kAnswerValues, INT32_MIN);
    // Both frames are counted, so the derived time-out covers the command going out and the answer
    // coming back.
    return velmarnrd::encodeFrame(command, format).size() + velmarnrd::encodeFrame(answer, format).size();
}

uint64_t addressCount(const std::vector<NumberRange>& ranges) {
    uint64_t count = 0;
    // int64_t keeps the difference from overflowing. The range INT32_MIN to INT32_MAX counts
    // 4294967296 addresses, and 0-255 counts 256.
    for (const NumberRange& r : ranges) count += static_cast<uint64_t>(int64_t{r.high} - r.low + 1);
    return count;
}

}  // namespace

float scanTimeOutSeconds(int32_t baud, int32_t format, int32_t verify) {
    const auto knownFormat = velmarnrd::formatFromCode(format);
    const auto knownVerify = velmarnrd::verifyFromCode(verify);
    // An unknown format or verification, or a baud rate of 0 or less, gets only the margin.
    if (!knownFormat || !knownVerify || baud <= 0) return kScanTimeOutMarginSeconds;
    const double bits = static_cast<double>(exchangeBytes(*knownFormat, *knownVerify) * velmarnrd::kBitsPerCharacter);
    // Time on the wire is bits over baud rate. A 60-byte exchange at 10 bits a character is 600
    // bits, which takes 0.0625 s at 9600 baud, and the margin is added to that.
    return static_cast<float>(bits / baud + kScanTimeOutMarginSeconds);
}

int runScan(const ScanOptions& o, std::ostream& out, std::ostream& err) {
    // Without --baud, one rate is scanned: the default for the chosen port.
    const std::vector<int32_t> bauds = o.bauds.empty() ? std::vector<int32_t>{defaultBaud(kTavixDefaults, o.port)} : o.bauds;
    // With the default texts (addresses 0-255, three formats, two verifications) and one baud
    // rate, this plans 256 × 3 × 2 = 1536 commands.
    const uint64_t planned = addressCount(o.addresses) * bauds.size() * o.formats.size() * o.verifies.size();
    ScanReport report(out, o.json);
    ProgressBar bar(err, planned, o.progress);
    uint64_t sent = 0;
    int status = 0;
    // One port at a time, with every address asked; false when the scan cannot go on.
    const auto scanPort = [&](int32_t baud, int32_t format, int32_t verify) {
        int32_t handle = 0;
        // A --timeout applies to every combination; otherwise each baud rate, format and
        // verification gets its own time-out.
        const float timeOut = o.timeOut ? *o.timeOut : scanTimeOutSeconds(baud, format, verify);
        const int16_t opened = openPort(o.port, baud, timeOut, 0, format, verify, handle);
        // Returning false here ends the whole scan, not only this combination.
        if (opened != 0) {
            bar.clear();
            tellOpenFailure(opened, err);
            return false;
        }
        bool goOn = true;
        for (const NumberRange& range : o.addresses) {
            // The address is int64_t, so ++address past a high end of INT32_MAX ends the loop
            // instead of overflowing.
            for (int64_t address = range.low; address <= range.high && goOn && !pollingStopped(); ++address) {
                int32_t positions[velmarnrd::kPoints] = {};
                int32_t modifiers[velmarnrd::kTavixModifiers] = {};
                int32_t info[velmarnrd::kPoints] = {};
                const auto target = static_cast<int32_t>(address);
                const int16_t answer = SendTavix(handle, target, kReadPoints, positions, modifiers, info);
                ++sent;
                // An I/O error stops the scan. A time-out means no answer at this address with
                // these settings and is neither shown nor counted as answered. Any other status,
                // an error status from the brain included, is reported as a hit.
                if (answer == VELMARNRD_IO_ERROR) {
                    bar.clear();
                    err << "velmar: " << velmarerr::statusWords(answer) << ": " << velmarNrdLastErrorMessage() << '\n';
                    goOn = false;
                } else if (answer != VELMARNRD_TIMEOUT) {
                    int64_t roundTripUs = 0;
                    velmarNrdLastExchange(handle, nullptr, &roundTripUs);
                    bar.clear();
                    report.hit({target, format, verify, baud, answer, roundTripUs});
                    // A failed output stream, for example when the reader is gone, stops the scan.
                    if (!out) goOn = false;  // nobody to tell
                }
                bar.show(sent);
            }
        }
        velmarNrdPortClose(handle);
        return goOn;
    };
    bool complete = true;
    for (const int32_t baud : bauds)
        for (const int32_t format : o.formats)
            for (const int32_t verify : o.verifies) {
                // `continue` rather than `break` lets all three nested loops run out without
                // sending anything once a combination has failed or polling was stopped.
                if (!complete || pollingStopped()) continue;
                if (!scanPort(baud, format, verify)) {
                    complete = false;
                    status = kFailed;
                }
            }
    bar.clear();
    // The scan is marked interrupted only when nothing failed and polling was stopped, so a
    // failure is never also shown as an interruption.
    report.end(sent, planned, status == 0 && pollingStopped());
    // A failed output stream makes the command fail even when every combination was scanned.
    return out ? status : kFailed;
}

// The options on the command line ------------------------------------------------------

namespace {

struct ScanTexts {
    std::string port = "TQ3:340";
    std::string addresses = "0-255";
    std::string formats = "1,10,11";
    std::string verifies = "4,5";
    std::optional<std::string> bauds;
    std::optional<std::string> timeOut;
    bool json = false;
};

// A list of single numbers, each one `valid` says is allowed (`allowed` says which), each
// taken once, in the order given.
bool readCodes(const std::string& text, const char* option, bool (*valid)(int32_t), const std::string& allowed,
               std::vector<int32_t>& codes, std::string& error) {
    // With ranges off, "10-11" is not split and is refused as no number.
    const auto read = readNumberRanges(text, option, false, error);
    if (!read) return false;
    codes.clear();
    for (const NumberRange& r : *read) {
        if (!valid(r.low)) {
            error = std::string(option) + ": " + std::to_string(r.low) + " is not allowed: " + allowed;
            return false;
        }
        // A repeated code is dropped and the first position is kept: "10,1,10" gives 10, 1.
        if (std::find(codes.begin(), codes.end(), r.low) == codes.end()) codes.push_back(r.low);
    }
    return true;
}

// Sorted, with overlapping and touching ranges joined, so that no address is asked twice.
std::vector<NumberRange> joined(std::vector<NumberRange> ranges) {
    // Sorting by low end lets one pass join the ranges: "10-20,5,15-30,21" becomes 5 and 10-30.
    std::sort(ranges.begin(), ranges.end(), [](const NumberRange& a, const NumberRange& b) { return a.low < b.low; });
    std::vector<NumberRange> result;
    for (const NumberRange& r : ranges) {
        // int64_t keeps high + 1 from overflowing when a range ends at INT32_MAX.
        if (!result.empty() && int64_t{r.low} <= int64_t{result.back().high} + 1)
            result.back().high = std::max(result.back().high, r.high);
        else
            result.push_back(r);
    }
    return result;
}

bool readScanTimeOut(const std::optional<std::string>& text, std::optional<float>& timeOut, std::string& error) {
    // Without --timeout, timeOut stays empty and runScan derives a time-out for each combination.
    if (!text) return true;
    float seconds = 0;
    if (!readTimeOutOption(text, seconds, error)) return false;
    timeOut = seconds;
    return true;
}

bool readScan(const ScanTexts& t, ScanOptions& o, std::string& error) {
    o.json = t.json;
    const std::optional<PortChoice> port = readPortChoice(t.port, error);
    if (!port) return false;
    o.port = *port;
    const auto addresses = readNumberRanges(t.addresses, "--addresses", true, error);
    if (!addresses) return false;
    o.addresses = joined(*addresses);
    const auto isBaud = [](int32_t baud) { return velmarnrd::supportedBaud(baud); };
    // `&&` stops at the first refused option, so `error` holds that option's reason. --baud is
    // read only when it was given.
    return readCodes(t.formats, "--formats", isFormatCode, kFormatCodes, o.formats, error) &&
           readCodes(t.verifies, "--verify", isVerifyCode, kVerifyCodes, o.verifies, error) &&
           (!t.bauds || readCodes(*t.bauds, "--baud", isBaud, "one of " + baudList(), o.bauds, error)) &&
           readScanTimeOut(t.timeOut, o.timeOut, error);
}

}  // namespace

CommandAction addScanCommand(CLI::App& app) {
    auto t = std::make_shared<ScanTexts>();
    CLI::App* sub = app.add_subcommand(
        "scan", "which brains answer on a line: every address, format, verification and baud rate asked for");
    sub->add_option("--port", t->port, "COM<n>, TQ3 <hexadecimal I/O address> (or TQ3:<address>), or a device path")
        ->type_name("PORT")
        ->capture_default_str();
    sub->add_option("--addresses", t->addresses, "addresses and ranges of them, such as 5,7,10-20")
        ->type_name("LIST")
        ->capture_default_str();
    sub->add_option("--formats", t->formats, "message formats: 1 binary, 10 ASCII, 11 Tavix")
        ->type_name("LIST")
        ->capture_default_str();
    sub->add_option("--verify", t->verifies, "data verifications: 4 checksum 256, 5 CRC16")
        ->type_name("LIST")
        ->capture_default_str();
    const std::string baudDefault = std::to_string(kTavixDefaults.tq3Baud);
    sub->add_option("--baud", t->bauds, "baud rates, from " + baudList() + " (default " + baudDefault + ")")
        ->type_name("LIST");
    char margin[16];
    std::snprintf(margin, sizeof margin, "%g", static_cast<double>(kScanTimeOutMarginSeconds));
    char example[16];
    // The help's example comes from scanTimeOutSeconds itself, so it follows the margin and the
    // frame lengths.
    std::snprintf(example, sizeof example, "%.3g",
                  static_cast<double>(
                      scanTimeOutSeconds(kTavixDefaults.tq3Baud, VELMARNRD_FORMAT_BINARY, VELMARNRD_VERIFICATION_CRC16)));
    sub->add_option("--timeout", t->timeOut,
                    std::string("time-out of each command in seconds, no retries (default: the command's and its "
                                "longest answer's time on the wire at the baud rate, 10 bits a character, plus ") +
                        margin + "; " + example + " for binary CRC16 at " + baudDefault + ")")
        ->type_name("SECONDS");
    sub->add_flag("--json", t->json, "print one JSON object a line");
    return {sub, [t] {
                ScanOptions options;
                std::string error;
                // Option texts are checked only when the subcommand runs, and a refusal is
                // reported before any port is opened.
                if (!readScan(*t, options, error)) return usageError(error);
                // The progress bar is drawn only when standard error is a terminal.
                options.progress = ::isatty(STDERR_FILENO) == 1;
                // Signals are hooked before the scan starts, so pollingStopped can end it between
                // commands.
                stopPollingOnSignals();
                return runScan(options, std::cout, std::cerr);
            }};
}

}  // namespace velmar::cli
