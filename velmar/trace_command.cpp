/*
 * Implements the trace command, which either prints a capture file or listens live for the
 * driver's traffic until SIGINT or SIGTERM. In both modes records pass through RecordOutput. Its
 * add filters them, prints each as text or a JSON line, and queues them for any capture. Its flush
 * writes that queue and reports records dropped by senders. StopSignals must exist before the
 * listener opens so that no stop is missed, and its destructor drains pending stops before
 * restoring the signal mask. Saving to "-" makes standard output carry the capture alone, with no
 * printed lines.
 */
#include "trace_command.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <ostream>

#include <CLI/CLI.hpp>
#include <velmar/err/status_table.h>
#include <velmar/proto/port_name.h>
#include <velmar/tools/input_file.h>

#include "capture_reader.h"
#include "command_table.h"
#include "option_numbers.h"
#include "traffic_listener.h"

namespace velmar::cli {
namespace {

using traffic::Direction;
using traffic::Record;
using traffic::Verification;

// Datagrams read at a time before what they hold is printed.
constexpr std::size_t kDatagramsAtOnce = 64;

// "+1.000250" or "-0.000100".
std::string delta(int64_t us) {
    const char sign = us < 0 ? '-' : '+';
    // The magnitude is negated in unsigned arithmetic so the most negative int64_t does not
    // overflow; -100 gives 100, printed as "-0.000100", and 1000250 prints as "+1.000250".
    const uint64_t magnitude = us < 0 ? 0 - static_cast<uint64_t>(us) : static_cast<uint64_t>(us);
    char text[48];
    // 48 bytes hold the sign, up to 20 digits of seconds, the dot, six digits and the terminator.
    std::snprintf(text, sizeof text, "%c%" PRIu64 ".%06" PRIu64, sign, magnitude / 1000000, magnitude % 1000000);
    return text;
}

// An empty optional prints as "-", otherwise the value goes through std::to_string.
template <typename T>
std::string orDash(const std::optional<T>& value) {
    return value ? std::to_string(*value) : "-";
}

}  // namespace

// Reads the verification letter straight from the raw frame, with the format taken from the record
// or guessed from its first byte. A Tavix frame needs more than 3 bytes and the others more than
// 2; a shorter frame, or one with no kind or no bytes, yields nullopt.
std::optional<velmarnrd::Verify> frameVerification(const Record& r) {
    if (!r.kind || r.bytes.empty()) return std::nullopt;
    // Binary and ASCII: start, kind, verification; the Tavix format: start, kind, comma, verification.
    const std::optional<velmarnrd::Format> format = r.format ? r.format : velmarnrd::formatStartingWith(r.bytes[0]);
    const std::size_t at = format == velmarnrd::Format::Tavix ? 3 : 2;
    return r.bytes.size() > at ? velmarnrd::verifyFromLetter(r.bytes[at]) : std::nullopt;
}

// Exact text matches first. Otherwise both names are parsed and compared, so a record whose port
// fails to parse never matches.
bool samePort(const std::string& record, const std::string& wanted) {
    if (record == wanted) return true;
    const std::optional<velmarnrd::PortName> a = velmarnrd::parsePortName(record);
    return a && a == velmarnrd::parsePortName(wanted);
}

// Every filter that is set must hold. The address and verification filters reject only records
// that carry the field, so a record with no address or no readable verification letter passes. The
// port filter also accepts the record's device.
bool RecordFilter::passes(const Record& r) const {
    if (port && !samePort(r.port, *port) && r.device != *port) return false;
    if (program && r.program != *program) return false;
    if (address && r.address && *r.address != *address) return false;
    if (verify) {
        const std::optional<velmarnrd::Verify> carried = frameVerification(r);
        if (carried && *carried != *verify) return false;
    }
    return true;
}

// The delta is measured from the previously printed record. The first line has no previous value
// and shows "+0.000000".
std::string recordText(const Record& r, std::optional<int64_t> previousUs) {
    std::string line = traffic::localTimeOfDay(r.timeUs);
    line += ' ';
    line += delta(previousUs ? r.timeUs - *previousUs : 0);
    line += ' ';
    line += r.program ? *r.program : "-";
    line += '[' + orDash(r.pid) + "]/" + r.port;
    line += r.direction == Direction::Tx ? " -> " : " <- ";
    line += r.kind ? velmarnrd::kindLetter(*r.kind) : '-';
    line += " seq " + orDash(r.sequence) + " addr " + orDash(r.address);
    if (r.command) line += " command " + std::to_string(*r.command);
    if (r.status) line += " status " + std::to_string(*r.status) + " (" + velmarerr::statusWords(*r.status) + ")";
    switch (r.verification) {
    case Verification::Ok: line += " OK"; break;
    case Verification::Bad: line += " BAD"; break;
    case Verification::None: line += " -"; break;
    }
    if (r.rttUs) line += " rtt " + std::to_string(*r.rttUs) + "us";
    if (r.attempt > 0) line += " attempt " + std::to_string(r.attempt);
    if (r.skipped > 0) line += " skipped " + std::to_string(r.skipped);
    line += ' ';
    line += r.bytes.empty() ? "-" : traffic::hexBytes(r.bytes);
    return line;
}

RecordOutput::RecordOutput(std::ostream& out, std::ostream& err, bool json, RecordFilter filter)
    : out_(out), err_(err), json_(json), filter_(std::move(filter)) {}

// With "-" the capture writer's opening bytes go to out_ at once, and later records are appended
// through the same writer. Otherwise a file is opened and stopFd is handed to that open; runTrace
// treats a failed open while a stop is pending as a stop, not an error.
bool RecordOutput::saveTo(const std::string& path, bool pcapng, std::string& error, int stopFd) {
    const traffic::CaptureForm form = traffic::captureFormFor(path, pcapng);
    capturePath_ = path;
    if (path == "-") {
        // Through the program's own output, whose failures (a reader gone) it already tells.
        toOutput_.emplace(form);
        line_.clear();
        toOutput_->start(line_);
        out_ << line_;
        return true;
    }
    if (!capture_.open(path, form, error, stopFd)) {
        error = "cannot write " + path + ": " + error;
        return false;
    }
    return true;
}

// Drop counts are summed for every record, even those the filter rejects. previousUs_ advances
// only for printed records, so deltas stay between consecutive printed lines.
void RecordOutput::add(const std::vector<Record>& records) {
    for (const Record& r : records) {
        dropped_ += r.dropped;
        if (!filter_.passes(r)) continue;
        if (capture_.isOpen() || toOutput_) toSave_.push_back(r);
        if (toOutput_) continue;  // standard output carries the capture alone
        if (json_) {
            line_.clear();
            traffic::appendRecordLine(line_, r);
            out_ << line_;
        } else {
            out_ << recordText(r, previousUs_) << '\n';
        }
        previousUs_ = r.timeUs;
    }
}

// The queue is cleared whether or not the capture took it all, so unsaved records are never
// retried. When the output stream fails, false comes back with error empty, and failedFlush then
// prints nothing. Drops are told only after the output flushed, then reset so none is told twice.
bool RecordOutput::flush(std::string& error) {
    error.clear();
    std::string unsaved;  // why the capture could not take them all
    if (toOutput_) {
        line_.clear();
        for (const Record& r : toSave_)
            if (!toOutput_->append(line_, r, unsaved)) break;
        out_ << line_;
    } else if (!toSave_.empty()) {
        capture_.write(toSave_, unsaved);
    }
    toSave_.clear();
    if (!out_.flush()) return false;  // said by the program once it ends, with the system's reason
    if (dropped_ > 0) {
        err_ << "velmar: " << dropped_ << " records dropped by the senders\n";
        err_.flush();
        dropped_ = 0;
    }
    if (!unsaved.empty()) {
        error = "cannot write " + capturePath_ + ": " + unsaved;
        return false;
    }
    return true;
}

// Says why a flush failed, when that is not the output's own failure.
int failedFlush(const std::string& error, std::ostream& err) {
    if (!error.empty()) err << "velmar: " << error << '\n';
    return 1;
}

// Blocks both stop signals, saving the old mask, so they queue on the signalfd instead of killing
// the process. fd_ stays negative if signalfd fails, and runTrace checks that through fd().
StopSignals::StopSignals() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    sigprocmask(SIG_BLOCK, &stop, &oldMask_);
    fd_ = signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK);
}

// A zero timeout makes this a check that never waits. It is false when there is no descriptor.
bool StopSignals::came() const {
    pollfd ready{fd_, POLLIN, 0};
    return fd_ >= 0 && ::poll(&ready, 1, 0) > 0;
}

// A stop during the wait for a reader is a normal end, so this returns 0.
int stoppedBeforeCapture(const std::string& path, std::ostream& err) {
    err << "velmar: stopped before anyone read " << path << '\n';
    return 0;
}

StopSignals::~StopSignals() {
    if (fd_ >= 0) {
        // Taken, so that the stop that ended the wait does not end the program once unblocked.
        signalfd_siginfo info{};
        while (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        }
        ::close(fd_);
    }
    // The old mask is restored only after the drain, so no queued stop is delivered afterwards.
    sigprocmask(SIG_SETMASK, &oldMask_, nullptr);
}

namespace {

// Records a flush of the output at a time, while a long capture is read: a reader that went
// away, or a full disk, ends it early.
constexpr uint64_t kRecordsAFlush = 1024;

// The capture at `path`, already checked to be one that can be read. A record that cannot be
// read ends it, told after the records before it.
int readCapture(const std::string& path, RecordOutput& output, std::ostream& err) {
    traffic::CaptureReader reader;
    std::string error;
    if (!reader.open(path, error)) {
        err << "velmar: " << error << '\n';
        return 1;
    }
    Record record;
    traffic::CaptureReader::Step step;
    // Each record is added alone, and every 1024th triggers a flush; the loop ends on the first
    // step that is not a record.
    for (uint64_t count = 0; (step = reader.next(record, error)) == traffic::CaptureReader::Step::Record;) {
        output.add({record});
        // A reader that went away, or a full disk, ends a long capture early.
        if (++count % kRecordsAFlush == 0 && !output.flush(error)) return failedFlush(error, err);
    }
    // Any step other than End is a read error. Records before it are flushed first, and that
    // flush's own error is ignored so the read error is what gets told.
    if (step != traffic::CaptureReader::Step::End) {
        std::string ignored;
        output.flush(ignored);
        err << "velmar: " << error << '\n';
        return 1;
    }
    if (!output.flush(error)) return failedFlush(error, err);
    return 0;
}

}  // namespace

// The order matters. The input file is checked, then -r and -w must differ, and only then is the
// capture created, so a bad -r never empties an existing -w file.
int runTrace(const TraceOptions& o, std::ostream& out, std::ostream& err) {
    RecordOutput output(out, err, o.json, o.filter);
    std::string error;
    // A capture read is checked before the one written is made anew, and is never that one.
    std::error_code same;
    if (o.readFile && !tools::checkInputFile(*o.readFile, error)) {
        err << "velmar: " << error << '\n';
        return 1;
    }
    // The error_code form returns false without throwing when the save file does not exist yet.
    if (o.readFile && o.saveFile && std::filesystem::equivalent(*o.readFile, *o.saveFile, same)) {
        err << "velmar: -r and -w name the same file, " << *o.saveFile << '\n';
        return 1;
    }
    if (o.readFile) {
        if (o.saveFile && !output.saveTo(*o.saveFile, o.pcapng, error)) {
            err << "velmar: " << error << '\n';
            return 1;
        }
        return readCapture(*o.readFile, output, err);
    }

    // Blocked before the socket exists: a stop that comes once it does is never missed.
    StopSignals stop;
    traffic::TrafficListener listener;
    // errno can only come from signalfd here: with a bad descriptor the short-circuit skips
    // listener.open.
    if (stop.fd() < 0 || !listener.open(error)) {
        err << "velmar: cannot listen for traffic: " << (stop.fd() < 0 ? std::strerror(errno) : error) << '\n';
        return 1;
    }
    // Made anew only once the listener opened: one that cannot leaves an older capture be.
    if (o.saveFile && !output.saveTo(*o.saveFile, o.pcapng, error, stop.fd())) {
        if (stop.came()) return stoppedBeforeCapture(*o.saveFile, err);
        err << "velmar: " << error << '\n';
        return 1;
    }
    err << "velmar: listening at " << listener.path() << '\n';
    err.flush();

    int status = 0;
    std::vector<Record> records;
    // Takes up to limit datagrams, prints them, adds the listener's untold drops and flushes. It
    // returns false once a flush failed, which is already reported.
    const auto takeWaiting = [&](std::size_t limit) {
        records.clear();
        listener.receive(records, limit);
        output.add(records);
        output.addDropped(listener.takeUntold());
        if (!output.flush(error)) {
            failedFlush(error, err);
            return false;
        }
        return true;
    };
    for (bool running = true; running;) {
        pollfd fds[2] = {{listener.fd(), POLLIN, 0}, {stop.fd(), POLLIN, 0}};
        // Waits with no timeout, and an interrupted wait is simply retried.
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            err << "velmar: " << std::strerror(errno) << '\n';
            status = 1;
            break;
        }
        // A stop does not skip traffic that became ready in the same round; that is still taken
        // before the loop ends.
        if ((fds[1].revents & POLLIN) != 0) running = false;
        if ((fds[0].revents & POLLIN) != 0 && !takeWaiting(kDatagramsAtOnce)) {
            status = 1;
            break;
        }
    }
    // What arrived before the stop is still written out.
    if (status == 0 && !takeWaiting(SIZE_MAX)) status = 1;
    const traffic::TrafficListener::Counts counts = listener.counts();
    if (counts.rejected > 0) err << "velmar: " << counts.rejected << " datagrams refused (not from this user)\n";
    if (counts.unreadable > 0) err << "velmar: " << counts.unreadable << " lines received were no record\n";
    return status;
}

// Without --address the filter is left as it is. A bad number leaves the message from
// readNumberOption in error.
bool readAddressFilter(const std::optional<std::string>& text, RecordFilter& filter, std::string& error) {
    if (!text) return true;
    filter.address = readNumberOption(*text, "--address", error);
    return filter.address.has_value();
}

void addCaptureOptions(CLI::App& command, std::optional<std::string>& saveFile, bool& pcapng) {
    CLI::Option* write =
        command
            .add_option("-w,--write", saveFile,
                        "also save the records to this capture (pcapng for a name ending in .pcapng, else "
                        "JSON lines; - for standard output, then the capture alone)")
            ->type_name("FILE");
    // --pcapng is refused by the parser unless -w is also given.
    command.add_flag("--pcapng", pcapng, "save the capture (-w) as pcapng whatever its name")->needs(write);
}

CommandAction addTraceCommand(CLI::App& app) {
    struct Texts {
        TraceOptions options;
        std::optional<std::string> address;
    };
    // The parse targets live in shared storage captured by the action, so they outlive this
    // function until the command runs.
    auto t = std::make_shared<Texts>();
    CLI::App* sub = app.add_subcommand("trace", "the driver's traffic of every program, live, until interrupted");
    sub->add_flag("--json", t->options.json, "print each record as its JSON line");
    addCaptureOptions(*sub, t->options.saveFile, t->options.pcapng);
    sub->add_option("-r,--read", t->options.readFile, "print a capture file (JSON lines or pcapng) instead of listening")
        ->type_name("FILE");
    sub->add_option("--port", t->options.filter.port, "only this port (its name in any spelling, or its device)")
        ->type_name("PORT");
    sub->add_option("--program", t->options.filter.program, "only this program")->type_name("NAME");
    sub->add_option("--address", t->address, "only frames of this address")->type_name("N");
    return {sub,
            [t] {
                std::string error;
                // The address is parsed only when the command runs, so a bad value ends as a usage
                // error before any file is touched.
                if (!readAddressFilter(t->address, t->options.filter, error)) return usageError(error);
                return runTrace(t->options, std::cout, std::cerr);
            },
            true};
}

}  // namespace velmar::cli
