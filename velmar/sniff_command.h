// `velmar sniff DEVICE`: the traffic on a serial line read from a listen-only adapter or a
// tap, both directions decoded from the raw bytes, printed as `velmar trace` prints the
// driver's (the program and its process id unknown). The line is never written to.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

#include <velmar/proto/bauds.h>
#include <velmar/proto/frame.h>
#include "trace_command.h"

namespace velmar::cli {

struct SniffOptions {
    std::string device;
    int32_t baud = velmarnrd::kSniffDefaultBaud;
    std::optional<velmarnrd::Format> format;  // none: found from each frame's start character
    bool json = false;
    std::optional<std::string> saveFile;  // -w: also save the records there
    bool pcapng = false;                  // --pcapng: save them as pcapng whatever the name
    RecordFilter filter;                  // its verification letter from --verify
    // The silence that ends a frame or noise; none: 3.5 characters' time at the baud rate.
    std::optional<float> gapMs;
};

// Reads until SIGINT, SIGTERM or the line's hang-up and prints the records to `out`, what
// went wrong to `err`. The exit status: 0, or 1 when the line cannot be read or the capture
// cannot be written.
int runSniff(const SniffOptions& options, std::ostream& out, std::ostream& err);

}  // namespace velmar::cli
