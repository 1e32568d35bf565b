#include "stream_decoder.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <velmar/proto/bauds.h>

#include "velmarnrd.h"

namespace velmar::traffic {
namespace {

using velmarnrd::Format;
using velmarnrd::Frame;
using velmarnrd::Kind;
using velmarnrd::Outcome;
using velmarnrd::ParseResult;

constexpr uint8_t kBinaryStart = 0x01;
constexpr uint8_t kCarriageReturn = '\r';
constexpr uint8_t kLineFeed = '\n';

// Whether a byte starts a frame of some format. Every byte of a line is asked, so the
// protocol's answer for each is taken once, into a table.
bool isStart(uint8_t byte) {
    static const std::array<bool, 256> starts = [] {
        std::array<bool, 256> table{};
        for (std::size_t b = 0; b < table.size(); ++b)
            table[b] = velmarnrd::formatStartingWith(static_cast<uint8_t>(b)).has_value();
        return table;
    }();
    return starts[byte];
}

bool isTavix(Kind kind) { return kind == Kind::TavixCommand || kind == Kind::TavixAnswer; }

// The direction of bytes that could not be read as a frame: their kind letter where it is
// (after a binary start byte), else their start character.
Direction directionOfUnread(const uint8_t* bytes, std::size_t size) {
    if (size == 0) return Direction::Rx;
    switch (bytes[0]) {
    case '>':
    case '$': return Direction::Tx;
    case kBinaryStart: {
        const auto kind = size > 1 ? velmarnrd::kindOfLetter(static_cast<char>(bytes[1])) : std::nullopt;
        return kind && !velmarnrd::isAnswer(*kind) ? Direction::Tx : Direction::Rx;
    }
    default: return Direction::Rx;
    }
}

// `consumed` bytes taken for noise: no frame.
ParseResult noise(std::size_t consumed) {
    ParseResult r;
    r.outcome = Outcome::Malformed;
    r.consumed = consumed;
    r.skipped = consumed;
    return r;
}

}  // namespace

StreamDecoder::StreamDecoder(Options options) : options_(std::move(options)) {}

int64_t StreamDecoder::characterUs(int32_t baud) {
    return baud > 0 ? (int64_t{velmarnrd::kBitsPerCharacter} * 1'000'000 + baud / 2) / baud : 0;
}

// 3.5 characters' time.
int64_t StreamDecoder::defaultGapUs(int32_t baud) {
    return baud > 0 ? (int64_t{velmarnrd::kBitsPerCharacter} * 3'500'000 + baud / 2) / baud : 0;
}

int64_t StreamDecoder::gapUs(std::optional<double> milliseconds, int32_t baud) {
    if (!milliseconds) return defaultGapUs(baud);
    return std::max<int64_t>(1, std::llround(*milliseconds * 1000.0));
}

void StreamDecoder::feed(const uint8_t* data, std::size_t size, int64_t timeUs, std::vector<Record>& out) {
    if (data == nullptr || size == 0) return;
    const int64_t charUs = characterUs(options_.baud);
    // The first byte came as many characters before the last as the wire took for them, but
    // not before the byte before it.
    int64_t firstUs = timeUs - static_cast<int64_t>(size - 1) * charUs;
    if (lastByteUs_) {
        firstUs = std::max(firstUs, std::min(*lastByteUs_ + charUs, timeUs));
        if (options_.gapUs && firstUs - charUs - *lastByteUs_ >= *options_.gapUs) endAtGap(out);
    }
    lastByteUs_ = std::min(firstUs + static_cast<int64_t>(size - 1) * charUs, timeUs);
    // In pieces, so that what is kept never grows with the size of one feed.
    for (std::size_t done = 0; done < size;) {
        const std::size_t piece = std::min(size - done, kMaxPendingBytes);
        append(data + done, piece, firstUs + static_cast<int64_t>(done) * charUs, timeUs);
        decode(out);
        done += piece;
    }
}

void StreamDecoder::append(const uint8_t* data, std::size_t size, int64_t firstUs, int64_t lastUs) {
    const int64_t charUs = characterUs(options_.baud);
    pending_.insert(pending_.end(), data, data + size);
    for (std::size_t i = 0; i < size; ++i)
        pendingUs_.push_back(std::min(firstUs + static_cast<int64_t>(i) * charUs, lastUs));
}

void StreamDecoder::dropPending(std::size_t count) {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
    pendingUs_.erase(pendingUs_.begin(), pendingUs_.begin() + static_cast<std::ptrdiff_t>(count));
}

StreamDecoder::Step StreamDecoder::step(const uint8_t* data, std::size_t size) const {
    if (options_.format) return {*options_.format, velmarnrd::parseFrame(data, size, *options_.format)};

    const uint8_t* const end = data + size;
    const uint8_t* const start = std::find_if(data, end, isStart);
    const std::size_t before = static_cast<std::size_t>(start - data);
    if (start == end) {
        ParseResult waiting = noise(size);
        waiting.outcome = Outcome::NeedMore;
        return {lastFormat_.value_or(Format::Binary), waiting};
    }
    const Format format = *velmarnrd::formatStartingWith(*start);
    if (format != Format::Binary) {
        // A text frame holds no start character before its carriage return.
        for (const uint8_t* p = start + 1; p != end && *p != kCarriageReturn; ++p)
            if (isStart(*p)) return {format, noise(before + 1)};
    }
    ParseResult parsed = velmarnrd::parseFrame(start, static_cast<std::size_t>(end - start), format);
    // Its own reader passed over this start: noise, and the next start decides anew.
    if (parsed.skipped > 0) return {format, noise(before + 1)};
    parsed.skipped += before;
    parsed.consumed += before;
    return {format, std::move(parsed)};
}

void StreamDecoder::decode(std::vector<Record>& out) {
    std::size_t at = 0;
    while (at < pending_.size()) {
        const uint8_t* data = pending_.data() + at;
        const std::size_t size = pending_.size() - at;
        if (lineFeedMayFollow_) {
            lineFeedMayFollow_ = false;
            if (data[0] == kLineFeed) {  // the end of the frame just read
                ++at;
                continue;
            }
        }
        const Step s = step(data, size);
        const ParseResult& parsed = s.parsed;
        const std::size_t from = at;
        noise_ += parsed.skipped;
        at += parsed.consumed;
        if (parsed.outcome == Outcome::NeedMore) break;
        if (parsed.consumed == parsed.skipped) continue;  // no frame, only noise
        addRecord(s, data + parsed.skipped, parsed.consumed - parsed.skipped, pendingUs_[from + parsed.skipped],
                  pendingUs_[at - 1], out);
    }
    dropPending(at);
    if (pending_.size() > kMaxPendingBytes) {
        // Longer than any frame: the oldest bytes cannot start one.
        const std::size_t excess = pending_.size() - kMaxPendingBytes;
        noise_ += excess;
        dropPending(excess);
    }
}

Record StreamDecoder::base(std::optional<Format> format, int64_t timeUs) const {
    Record r;
    r.timeUs = timeUs;
    r.port = options_.port;
    r.device = options_.device;
    r.format = format;
    r.attempt = 0;
    return r;
}

void StreamDecoder::addRecord(const Step& s, const uint8_t* frameBytes, std::size_t frameSize, int64_t firstUs,
                              int64_t lastUs, std::vector<Record>& out) {
    const ParseResult& parsed = s.parsed;
    const Frame& f = parsed.frame;
    Record r = base(s.format, firstUs);
    r.bytes.assign(frameBytes, frameBytes + frameSize);
    r.skipped = noise_;
    noise_ = 0;
    lastFormat_ = s.format;
    lineFeedMayFollow_ = s.format != Format::Binary && frameBytes[frameSize - 1] == kCarriageReturn;

    if (parsed.outcome == Outcome::Malformed) {
        r.direction = directionOfUnread(frameBytes, frameSize);
        r.verification = Verification::None;
        if (r.direction == Direction::Rx) r.status = VELMARNRD_MALFORMED;
        out.push_back(std::move(r));
        return;
    }

    const bool answer = velmarnrd::isAnswer(f.kind);
    const bool verified = parsed.outcome == Outcome::Complete;
    r.direction = answer ? Direction::Rx : Direction::Tx;
    r.verification = verified ? Verification::Ok : Verification::Bad;
    r.kind = f.kind;
    if (parsed.headerRead) {
        r.sequence = f.sequence;
        r.address = f.address;
    }
    // A badly checked text frame may have been read up to its address only: then it has no
    // values (a binary frame is always read whole).
    const bool fieldsRead = verified || (parsed.headerRead && (s.format == Format::Binary || !f.values.empty()));
    if (fieldsRead) {
        if (!answer) r.command = f.commandOrStatus;
        r.values = f.values;
    }
    if (answer) {
        r.status = verified ? f.commandOrStatus : VELMARNRD_VERIFY_FAILED;
        if (r.sequence) r.rttUs = roundTrip(isTavix(f.kind), *r.sequence, *r.address, lastUs);
    } else if (r.sequence) {
        await(isTavix(f.kind), *r.sequence, *r.address, firstUs);
    }
    out.push_back(std::move(r));
}

std::optional<int64_t> StreamDecoder::roundTrip(bool tavix, int sequence, int32_t address, int64_t timeUs) {
    const auto it = std::find_if(awaited_.rbegin(), awaited_.rend(), [&](const Awaited& a) {
        return a.tavix == tavix && a.sequence == sequence && a.address == address;
    });
    if (it == awaited_.rend()) return std::nullopt;
    // The wall clock may have been set back between the two.
    const int64_t rtt = std::max<int64_t>(0, timeUs - it->timeUs);
    awaited_.erase(std::next(it).base());
    return rtt;
}

void StreamDecoder::await(bool tavix, int sequence, int32_t address, int64_t timeUs) {
    // The latest command of a sequence and address is the one its answer answers.
    awaited_.erase(std::remove_if(awaited_.begin(), awaited_.end(),
                                  [&](const Awaited& a) {
                                      return a.tavix == tavix && a.sequence == sequence && a.address == address;
                                  }),
                   awaited_.end());
    if (awaited_.size() >= kMaxAwaitedCommands) awaited_.erase(awaited_.begin());
    awaited_.push_back({tavix, sequence, address, timeUs});
}

void StreamDecoder::cutShort(std::vector<Record>& out) {
    if (pending_.empty()) return;
    const std::optional<Format> format =
        options_.format ? options_.format : velmarnrd::formatStartingWith(pending_.front());
    Record r = base(format ? format : lastFormat_, pendingUs_.front());
    r.bytes = pending_;
    r.skipped = noise_;
    r.direction = directionOfUnread(pending_.data(), pending_.size());
    if (r.direction == Direction::Rx) r.status = VELMARNRD_MALFORMED;
    out.push_back(std::move(r));
    noise_ = 0;
    dropPending(pending_.size());
}

void StreamDecoder::endAtGap(std::vector<Record>& out) {
    if (pending_.size() >= 2 && velmarnrd::kindOfLetter(static_cast<char>(pending_[1]))) {
        cutShort(out);
    } else {
        noise_ += pending_.size();
        dropPending(pending_.size());
    }
    lineFeedMayFollow_ = false;
}

void StreamDecoder::finish(int64_t timeUs, std::vector<Record>& out) {
    if (!pending_.empty()) {
        cutShort(out);
    } else if (noise_ > 0) {
        Record r = base(options_.format ? options_.format : lastFormat_, timeUs);
        r.direction = Direction::Rx;
        r.skipped = noise_;
        out.push_back(std::move(r));
    }
    pending_.clear();
    pendingUs_.clear();
    lastByteUs_.reset();
    noise_ = 0;
    lineFeedMayFollow_ = false;
    lastFormat_.reset();
    awaited_.clear();
}

}  // namespace velmar::traffic
