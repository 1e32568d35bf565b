/*
 * Reads a serial line without ever writing to it, decodes the bytes of both directions into
 * records, and prints or saves them until a stop signal, a hang-up or a read error. runSniff sets
 * up the stop signals, then opens the line, and only then creates the capture file. It then polls
 * the line and the stop descriptor together. Before returning, it drains what the line still holds
 * and lets the decoder finish its partial frames. addSniffCommand keeps the option texts in a
 * shared struct and turns them into SniffOptions only when the command runs, so every bad value
 * becomes a usage error.
 */
#include "sniff_command.h"

#include <poll.h>
#include <time.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <ostream>
#include <vector>

#include <CLI/CLI.hpp>
#include <velmar/proto/bauds.h>

#include "command_table.h"
#include "line_reader.h"
#include "option_numbers.h"
#include "stream_decoder.h"

namespace velmar::cli {

int runSniff(const SniffOptions& o, std::ostream& out, std::ostream& err) {
    // RecordOutput applies the address and verification filter and chooses JSON or text for every
    // record printed or saved.
    RecordOutput output(out, err, o.json, o.filter);
    std::string error;
    StopSignals stop;
    traffic::LineReader line;
    // A negative descriptor means the stop signals could not be set up, and errno holds the
    // reason.
    if (stop.fd() < 0) {
        err << "velmar: " << std::strerror(errno) << '\n';
        return 1;
    }
    if (!line.open(o.device, o.baud, error)) {
        err << "velmar: " << error << '\n';
        return 1;
    }
    // Made anew only once the line opened: a device that cannot be read leaves an older capture be.
    if (o.saveFile && !output.saveTo(*o.saveFile, o.pcapng, error, stop.fd())) {
        // A stop that came while the capture file was being made gets its own report instead of
        // the write error.
        if (stop.came()) return stoppedBeforeCapture(*o.saveFile, err);
        err << "velmar: " << error << '\n';
        return 1;
    }
    // This goes to `err`, so `out` carries only records.
    err << "velmar: reading " << o.device << " at " << o.baud << " baud, never writing to it\n";
    err.flush();

    const std::optional<double> gapMs = o.gapMs ? std::optional<double>(*o.gapMs) : std::nullopt;
    // gapUs derives the end-of-frame silence in microseconds from `--gap` or from the baud rate;
    // at 19200 baud, 3.5 characters of 10 bits each is 35 / 19200 s, about 1.823 ms.
    traffic::StreamDecoder decoder({o.device, o.device, o.format, o.baud, traffic::StreamDecoder::gapUs(gapMs, o.baud)});
    std::vector<traffic::Record> records;
    int status = 0;
    uint8_t buffer[4096];
    for (bool running = true; running;) {
        pollfd fds[2] = {{line.fd(), POLLIN, 0}, {stop.fd(), POLLIN, 0}};
        // The poll has no timeout, so the loop sleeps until line data or a stop arrives.
        if (::poll(fds, 2, -1) < 0) {
            // A signal that interrupts poll is retried; a stop signal then shows up on the stop
            // descriptor.
            if (errno == EINTR) continue;
            err << "velmar: " << std::strerror(errno) << '\n';
            status = 1;
            break;
        }
        // A stop only ends the loop after this pass, so data that came with it is still read
        // below.
        if ((fds[1].revents & POLLIN) != 0) running = false;
        // When only the stop descriptor is ready, the read is skipped, and running is already
        // false.
        if (fds[0].revents == 0) continue;
        std::size_t count = 0;
        // Records are cleared every pass, so output.add receives only the records decoded in this
        // pass.
        records.clear();
        // What has arrived is read even when a stop came with it.
        switch (line.read(buffer, sizeof buffer, 0, count, error)) {
        // Bytes are stamped with the wall clock when they are read; the decoder uses these times
        // to find gaps.
        case traffic::LineReader::Read::Data: decoder.feed(buffer, count, traffic::wallClockUs(), records); break;
        case traffic::LineReader::Read::Nothing: break;
        case traffic::LineReader::Read::HungUp:
            err << "velmar: " << o.device << " hung up\n";
            running = false;
            break;
        case traffic::LineReader::Read::Failed:
            err << "velmar: " << error << '\n';
            status = 1;
            running = false;
            break;
        }
        output.add(records);
        // Records are flushed on every pass; a failed flush ends the run at once with
        // failedFlush's status.
        if (!output.flush(error)) return failedFlush(error, err);
    }
    // What is left: bytes that made no frame yet, and whatever the line still holds.
    records.clear();
    // The timeout of 0 drains only what the line already holds, and stops at the first read that
    // returns no data.
    for (std::size_t count = 0;
         line.read(buffer, sizeof buffer, 0, count, error) == traffic::LineReader::Read::Data;)
        decoder.feed(buffer, count, traffic::wallClockUs(), records);
    // finish emits the bytes that made no frame yet, so nothing read is lost.
    decoder.finish(traffic::wallClockUs(), records);
    output.add(records);
    if (!output.flush(error)) return failedFlush(error, err);
    // The status is 1 after a poll or read failure, and 0 after a stop or a hang-up.
    return status;
}

CommandAction addSniffCommand(CLI::App& app) {
    struct Texts {
        SniffOptions options;
        std::optional<std::string> address;
        std::optional<std::string> baud;
        std::optional<std::string> format;
        std::optional<std::string> verify;
        std::optional<std::string> gap;
    };
    // The texts live in a shared struct because CLI11 fills them during parsing and the returned
    // action reads them later.
    auto t = std::make_shared<Texts>();
    CLI::App* sub = app.add_subcommand("sniff", "the traffic on a line from a listen-only adapter or a tap");
    sub->add_option("DEVICE", t->options.device, "the serial device to read (never written to)")->required();
    sub->add_option("--baud", t->baud, "baud rate (default 19200)")->type_name("N");
    sub->add_option("--format", t->format,
                    "message format: 1 binary, 10 ASCII, 11 Tavix (default: each frame's start says)")
        ->type_name("CODE");
    sub->add_option("--verify", t->verify,
                    "only frames of this data verification: 4 checksum 256, 5 CRC16 (default: all)")
        ->type_name("CODE");
    sub->add_flag("--json", t->options.json, "print each record as its JSON line");
    addCaptureOptions(*sub, t->options.saveFile, t->options.pcapng);
    sub->add_option("--address", t->address, "only frames of this address")->type_name("N");
    sub->add_option("--gap", t->gap,
                    "silence in milliseconds that ends a frame or noise (default 3.5 characters' time at the baud "
                    "rate, 10 bits a character: 1.823 at 19200)")
        ->type_name("MS");
    return {sub,
            [t] {
                SniffOptions& o = t->options;
                std::string error;
                if (!readAddressFilter(t->address, o.filter, error)) return usageError(error);
                // The helper returns nullopt both when the option is absent and when its text is
                // not a number; it is only called when the text is present, so nullopt there means
                // `error` is set.
                const auto code = [&](const std::optional<std::string>& text, const char* option) {
                    return text ? readNumberOption(*text, option, error) : std::nullopt;
                };
                if (t->baud) {
                    const std::optional<int32_t> baud = code(t->baud, "--baud");
                    if (!baud) return usageError(error);
                    // A number that parses but is not a baud rate the driver supports is still
                    // refused.
                    if (!velmarnrd::supportedBaud(*baud))
                        return usageError("--baud: " + std::to_string(*baud) + " is not a baud rate of the driver");
                    o.baud = *baud;
                }
                if (t->format) {
                    const std::optional<int32_t> format = code(t->format, "--format");
                    if (!format) return usageError(error);
                    // formatFromCode returns nothing for any code other than 1, 10 or 11, and that
                    // is reported here.
                    o.format = velmarnrd::formatFromCode(*format);
                    if (!o.format) return usageError("--format: 1 binary, 10 ASCII or 11 Tavix");
                }
                if (t->verify) {
                    const std::optional<int32_t> verify = code(t->verify, "--verify");
                    if (!verify) return usageError(error);
                    o.filter.verify = velmarnrd::verifyFromCode(*verify);
                    if (!o.filter.verify) return usageError("--verify: 4 checksum 256 or 5 CRC16");
                }
                if (t->gap) {
                    // `--gap` is read as a decimal number of milliseconds, with kMaxGapMs as its
                    // upper bound.
                    o.gapMs = readDecimalOption(*t->gap, "--gap", static_cast<float>(traffic::StreamDecoder::kMaxGapMs),
                                                "milliseconds", error);
                    if (!o.gapMs) return usageError(error);
                }
                return runSniff(o, std::cout, std::cerr);
            },
            true};
}

}  // namespace velmar::cli
