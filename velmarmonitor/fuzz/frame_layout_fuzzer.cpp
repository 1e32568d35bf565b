// libFuzzer target for the monitor's reading of a frame's fields and check from its bytes, as
// a capture or a sniffed line holds them. On every input and format: no crash, every part and
// the check within the bytes; and where the protocol's reader takes the whole input for one
// frame, the check read here verifies exactly when that reader says it does.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <velmar/proto/frame.h>

#include "frame_layout.h"

using velmarnrd::Format;
using velmarnrd::Outcome;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    for (const std::optional<Format> format :
         {std::optional<Format>(), std::optional(Format::Binary), std::optional(Format::Ascii), std::optional(Format::Tavix)}) {
        for (const auto& part : velmar::monitor::frameParts(bytes, format))
            if (part.bytes.offset + part.bytes.length > size) __builtin_trap();
        const auto check = velmar::monitor::frameCheck(bytes, format);
        if (check && check->bytes.offset + check->bytes.length > size) __builtin_trap();
        if (!format) continue;
        const velmarnrd::ParseResult read = velmarnrd::parseFrame(data, size, *format);
        if (read.consumed != size || read.skipped != 0) continue;
        if (read.outcome == Outcome::Complete && (!check || check->carried != check->computed)) __builtin_trap();
        if (read.outcome == Outcome::BadCheck && check && check->carried && check->carried == check->computed)
            __builtin_trap();
    }
    return 0;
}
