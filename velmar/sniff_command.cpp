#include "sniff_command.h"

#include <poll.h>
#include <time.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <vector>

#include "line_reader.h"
#include "stream_decoder.h"

namespace velmar::cli {
namespace {

int64_t wallClockUs() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return int64_t{now.tv_sec} * 1'000'000 + now.tv_nsec / 1000;
}

}  // namespace

int runSniff(const SniffOptions& o, std::ostream& out, std::ostream& err) {
    RecordOutput output(out, err, o.json, o.filter);
    std::string error;
    if (o.saveFile && !output.saveTo(*o.saveFile, error)) {
        err << "velmar: " << error << '\n';
        return 1;
    }
    StopSignals stop;
    traffic::LineReader line;
    if (stop.fd() < 0) {
        err << "velmar: " << std::strerror(errno) << '\n';
        return 1;
    }
    if (!line.open(o.device, o.baud, error)) {
        err << "velmar: " << error << '\n';
        return 1;
    }
    err << "velmar: reading " << o.device << " at " << o.baud << " baud, never writing to it\n";
    err.flush();

    traffic::StreamDecoder decoder({o.device, o.device, o.format});
    std::vector<traffic::Record> records;
    int status = 0;
    uint8_t buffer[4096];
    for (bool running = true; running;) {
        pollfd fds[2] = {{line.fd(), POLLIN, 0}, {stop.fd(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            err << "velmar: " << std::strerror(errno) << '\n';
            status = 1;
            break;
        }
        if ((fds[1].revents & POLLIN) != 0) running = false;
        if (fds[0].revents == 0) continue;
        std::size_t count = 0;
        records.clear();
        // What has arrived is read even when a stop came with it.
        switch (line.read(buffer, sizeof buffer, 0, count, error)) {
        case traffic::LineReader::Read::Data: decoder.feed(buffer, count, wallClockUs(), records); break;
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
        if (!output.flush(error)) {
            err << "velmar: " << error << '\n';
            return 1;
        }
    }
    // What is left: bytes that made no frame yet, and whatever the line still holds.
    records.clear();
    for (std::size_t count = 0;
         line.read(buffer, sizeof buffer, 0, count, error) == traffic::LineReader::Read::Data;)
        decoder.feed(buffer, count, wallClockUs(), records);
    decoder.finish(wallClockUs(), records);
    output.add(records);
    if (!output.flush(error)) {
        err << "velmar: " << error << '\n';
        return 1;
    }
    return status;
}

}  // namespace velmar::cli
