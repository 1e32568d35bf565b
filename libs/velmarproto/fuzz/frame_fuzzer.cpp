// libFuzzer target for reading frames, as bytes from a broken or rogue device arrive.
// On every input and format: no crash, no read or write out of bounds, no loop (each
// step consumes bytes until more are needed), and a complete frame written again reads
// back the same.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <velmar/proto/frame.h>

using velmarnrd::Format;
using velmarnrd::Outcome;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (Format format : {Format::Binary, Format::Ascii, Format::Tavix}) {
        std::size_t at = 0;
        std::size_t steps = 0;
        while (at <= size) {
            const velmarnrd::ParseResult r = velmarnrd::parseFrame(data + at, size - at, format);
            if (r.consumed > size - at) __builtin_trap();
            if (r.outcome == Outcome::NeedMore) break;
            if (r.consumed == 0) __builtin_trap();
            if (++steps > size) __builtin_trap();
            if (r.outcome == Outcome::Complete) {
                const std::vector<uint8_t> again = velmarnrd::encodeFrame(r.frame, format);
                const velmarnrd::ParseResult back = velmarnrd::parseFrame(again.data(), again.size(), format);
                if (back.outcome != Outcome::Complete || back.consumed != again.size() ||
                    back.frame.values != r.frame.values || back.frame.address != r.frame.address ||
                    back.frame.commandOrStatus != r.frame.commandOrStatus || back.frame.sequence != r.frame.sequence)
                    __builtin_trap();
            }
            at += r.consumed;
        }
    }
    return 0;
}
