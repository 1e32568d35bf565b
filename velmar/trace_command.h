// `velmar trace`: the traffic of every program that uses the driver, live, one line a frame
// (or one JSON record a line), as the monitors' socket receives it; or a capture file read
// back. What it prints and saves is shared with `velmar sniff`.
#pragma once

#include <signal.h>

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include <velmar/proto/frame.h>

#include "capture_writer.h"
#include "traffic_record.h"

namespace CLI {
class App;
}

namespace velmar::cli {

// Which records are shown and saved; an unset field lets every record through.
struct RecordFilter {
    std::optional<std::string> port;     // the port's name (any spelling of it) or its device
    std::optional<std::string> program;  // the sending program's name
    std::optional<int32_t> address;      // frames of this address
    std::optional<velmarnrd::Verify> verify;  // frames of this verification
    // Records of no frame (a time-out, bytes that are no frame) pass the address and
    // verification filters: they may belong to what is looked for.
    bool passes(const traffic::Record& record) const;
};

// -w FILE and --pcapng, the same on trace and sniff.
void addCaptureOptions(CLI::App& command, std::optional<std::string>& saveFile, bool& pcapng);

// The verification a frame's bytes carry, if they hold one.
std::optional<velmarnrd::Verify> frameVerification(const traffic::Record& record);

// --address of trace and sniff into `filter`; false, with the reason, when it is no number.
bool readAddressFilter(const std::optional<std::string>& text, RecordFilter& filter, std::string& error);

// A record as one line of text, without its line feed: local time with microseconds, the
// time since `previousUs` (the record before), program[pid]/port ("-" for what is unknown),
// -> for tx or <- for rx, kind, sequence, address, the command or the status with its words,
// the verification (OK, BAD or -), the round trip, the attempt and the noise skipped when
// known, and the bytes in hexadecimal.
std::string recordText(const traffic::Record& record, std::optional<int64_t> previousUs);

// Where records go: printed (text or JSON lines), saved to a capture (JSON lines or pcapng),
// and the drops the senders reported told on the error stream.
class RecordOutput {
public:
    RecordOutput(std::ostream& out, std::ostream& err, bool json, RecordFilter filter);

    // Also saves the records to `path` (made anew; "-": standard output, which then carries
    // the capture alone), in pcapng when its name ends in .pcapng or `pcapng` asks for it:
    // false, with the reason, if it cannot. A FIFO's reader is waited for until `stopFd`
    // (when not -1) is readable.
    bool saveTo(const std::string& path, bool pcapng, std::string& error, int stopFd = -1);
    void add(const std::vector<traffic::Record>& records);
    // Records the senders could not deliver that no record told of.
    void addDropped(uint64_t count) { dropped_ += count; }
    // Writes out what was added, the capture's part in whole blocks, and tells the drops
    // reported since the last flush. False when the output failed (`error` empty: the program
    // tells that, with the system's reason) or the capture could not be written (`error` says
    // so).
    bool flush(std::string& error);

private:
    std::ostream& out_;
    std::ostream& err_;
    bool json_;
    RecordFilter filter_;
    std::string capturePath_;
    traffic::CaptureWriter capture_;                     // a capture file
    std::optional<traffic::CaptureEncoder> toOutput_;    // or the capture on standard output
    std::vector<traffic::Record> toSave_;
    std::optional<int64_t> previousUs_;
    uint64_t dropped_ = 0;
    std::string line_;
};

// Says `error` of a failed flush on `err`, when it holds one; the exit status 1.
int failedFlush(const std::string& error, std::ostream& err);

// Stops on SIGINT or SIGTERM: while the object lives, the two signals are blocked and arrive
// as readable data on fd(), to be waited for along with the input. Those that came are taken
// when it goes, and the signal mask is put back.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    int fd() const { return fd_; }
    // Whether a stop came, without taking it.
    bool came() const;

private:
    int fd_ = -1;
    sigset_t oldMask_{};  // the signal mask before
};

// Tells that a stop came while a FIFO's reader was waited for: the program ends at once, as
// at any stop, with 0.
int stoppedBeforeCapture(const std::string& path, std::ostream& err);

struct TraceOptions {
    bool json = false;
    std::optional<std::string> saveFile;  // -w: also save the records there
    bool pcapng = false;                  // --pcapng: save them as pcapng whatever the name
    std::optional<std::string> readFile;  // -r: read a capture instead of listening
    RecordFilter filter;
};

// Listens until SIGINT or SIGTERM (or reads the capture, JSON lines or pcapng) and prints the records to `out`,
// what went wrong to `err`. The exit status: 0, or 1 when it cannot listen, a capture
// cannot be read or written, or a capture's line is no record.
int runTrace(const TraceOptions& options, std::ostream& out, std::ostream& err);

}  // namespace velmar::cli
