// libFuzzer target for decoding a line's raw bytes, as a tap may receive anything. The first
// byte chooses the format (fixed or found from the start characters), the second how the rest
// is cut into feeds. On every input: no crash, no read or write out of bounds; what is kept
// stays bounded; every byte is in a record or counted as noise, but for a text frame's line
// feed that arrives later; and a verified frame written again gives its bytes (or, for a text
// frame not spelled as writers spell it, such as "-0" or lower-case digits, bytes that read as
// the same frame). On a sample of the inputs (chosen by the input's hash, so that a finding
// reproduces), the checks that cost most as well: the feeds decode as the whole input in one
// feed does (the late line feeds then in no record), and every record reads back from its line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <velmar/proto/frame.h>
#include "record_reader.h"
#include "stream_decoder.h"
#include "traffic_record.h"

namespace {

using velmar::traffic::Record;
using velmar::traffic::StreamDecoder;
using velmarnrd::Format;

// In one feed (`cut` none), or in pieces of 1 to 64 bytes drawn from `cut`. With `gaps`, on a
// line of 19200 baud whose pieces come 0 to 4 ms apart, so that silence ends some of what
// they hold: the records then come in the order of their first bytes' times.
std::vector<Record> decode(std::optional<Format> format, const uint8_t* data, size_t size,
                           std::optional<unsigned> cut, bool gaps = false) {
    constexpr int32_t kBaud = 19200;
    StreamDecoder decoder({"COM1", "/dev/ttyS0", format, gaps ? kBaud : 0,
                           gaps ? std::optional<int64_t>(StreamDecoder::defaultGapUs(kBaud)) : std::nullopt});
    int64_t timeUs = 1;
    std::vector<Record> out;
    out.reserve(size / 16 + 4);
    for (size_t at = 0; at < size;) {
        size_t piece = size;
        if (cut) {
            *cut = *cut * 1103515245u + 12345u;
            piece = 1 + (*cut >> 16) % 64;
        }
        const size_t n = piece < size - at ? piece : size - at;
        if (gaps && cut) timeUs += (*cut >> 20) % 4000;
        decoder.feed(data + at, n, timeUs, out);
        at += n;
        if (decoder.pendingBytes() > StreamDecoder::kMaxPendingBytes ||
            decoder.awaitedCommands() > StreamDecoder::kMaxAwaitedCommands)
            __builtin_trap();
        for (const Record& r : out)
            if (r.bytes.empty()) __builtin_trap();  // only the end may give a record without bytes
        for (size_t i = 1; i < out.size(); ++i)
            if (out[i].timeUs < out[i - 1].timeUs) __builtin_trap();
    }
    decoder.finish(timeUs + 1, out);
    return out;
}

// The same bytes, or one of them with a line feed more at its end.
bool sameBesideALineFeed(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    const auto longer = [](const std::vector<uint8_t>& x, const std::vector<uint8_t>& y) {
        return x.size() == y.size() + 1 && x.back() == '\n' && std::equal(y.begin(), y.end(), x.begin());
    };
    return a == b || longer(a, b) || longer(b, a);
}

// One input in kPiecesSample is fed again in pieces, one in kLinesSample has its records read
// back from their lines (a multiple: those are fed in pieces too).
constexpr uint32_t kPiecesSample = 16;
constexpr uint32_t kLinesSample = 64;
static_assert(kLinesSample % kPiecesSample == 0);

// FNV-1a: the same input is always in the sample or never.
uint32_t hashOf(const uint8_t* data, size_t size) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
    return h;
}

// A verified frame written again in its format: its bytes, but for the end a text frame may
// have taken (a line feed after an ASCII frame, none after a Tavix frame). A text frame's
// numbers may be spelled in more than one way (leading zeros, "-0", digits in either case):
// written again, it then reads back as the same frame.
bool writesBack(const Record& r) {
    if (!r.format || !r.kind || !r.sequence || !r.address) return false;
    velmarnrd::Frame f;
    f.kind = *r.kind;
    f.sequence = static_cast<uint8_t>(*r.sequence);
    f.address = *r.address;
    f.commandOrStatus = r.command ? *r.command : r.status.value_or(0);
    f.values = r.values;
    for (const velmarnrd::Verify verify : {velmarnrd::Verify::Crc16, velmarnrd::Verify::Checksum256}) {
        f.verify = verify;
        std::vector<uint8_t> again = velmarnrd::encodeFrame(f, *r.format);
        if (again == r.bytes) return true;
        again.push_back('\n');
        if (again == r.bytes) return true;
        again.resize(again.size() - 2);
        if (again == r.bytes) return true;
    }
    if (*r.format == Format::Binary) return false;
    const velmarnrd::ParseResult read = velmarnrd::parseFrame(r.bytes.data(), r.bytes.size(), *r.format);
    if (read.outcome != velmarnrd::Outcome::Complete) return false;
    f.verify = read.frame.verify;
    const std::vector<uint8_t> again = velmarnrd::encodeFrame(f, *r.format);
    const velmarnrd::ParseResult back = velmarnrd::parseFrame(again.data(), again.size(), *r.format);
    return back.outcome == velmarnrd::Outcome::Complete && back.consumed == again.size() &&
           back.frame.kind == f.kind && back.frame.verify == f.verify && back.frame.sequence == f.sequence &&
           back.frame.address == f.address && back.frame.commandOrStatus == f.commandOrStatus &&
           back.frame.values == f.values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint32_t hash = hashOf(data, size);
    static constexpr std::optional<Format> kFormats[] = {std::nullopt, Format::Binary, Format::Ascii, Format::Tavix};
    const std::optional<Format> format = kFormats[data[0] % 4];
    const unsigned cut = data[1];
    data += 2;
    size -= 2;

    const std::vector<Record> whole = decode(format, data, size, std::nullopt);
    size_t accounted = 0;
    for (const Record& r : whole) {
        accounted += r.bytes.size() + r.skipped;
        if (r.verification == velmar::traffic::Verification::Ok && !writesBack(r)) __builtin_trap();
    }
    // Only line feeds after a text frame's carriage return are in no record, one per frame at most.
    if (accounted > size || size - accounted > whole.size()) __builtin_trap();
    if (hash % kPiecesSample != 0) return 0;

    const std::vector<Record> pieces = decode(format, data, size, cut);
    decode(format, data, size, cut, true);
    if (whole.size() != pieces.size()) __builtin_trap();
    std::string line;
    std::string error;
    for (size_t i = 0; i < whole.size(); ++i) {
        const Record& a = whole[i];
        const Record& b = pieces[i];
        if (!sameBesideALineFeed(a.bytes, b.bytes) || a.skipped != b.skipped || a.direction != b.direction ||
            a.format != b.format || a.verification != b.verification || a.kind != b.kind || a.sequence != b.sequence ||
            a.address != b.address || a.command != b.command || a.values != b.values || a.status != b.status ||
            a.rttUs != b.rttUs)
            __builtin_trap();
        if (hash % kLinesSample != 0) continue;
        line.clear();
        velmar::traffic::appendRecordLine(line, a);
        if (!velmar::traffic::readRecord(std::string_view(line).substr(0, line.size() - 1), error)) __builtin_trap();
    }
    return 0;
}
