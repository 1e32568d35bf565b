// Decodes the traffic of a line from its raw bytes alone, both directions: what a listen-only
// adapter or a tap receives. Commands become tx records and answers rx records; the time
// between a command and the answer of the same sequence is the answer's round trip. Nothing
// is trusted: any bytes may come.
//
// Each record is one frame, with the count of noise bytes before it in `skipped`:
//   - a whole, verified frame: verification "ok", its fields decoded;
//   - a whole frame whose check does not verify: verification "bad", the fields that could be
//     read (kind always; sequence and address when they could be read; command and values when
//     every field could be read);
//   - a text frame that cannot be read as a frame (a bad character, a wrong length): no
//     verification and no fields; its bytes are kept.
// The direction comes from the frame's kind, or, where the kind cannot be read, from its start
// character: '>' and '$' start commands (tx), '<' and '#' answers (rx); a binary frame's
// kind letter follows its start byte, and a binary frame without one is taken as rx.
// Commands (T, N) carry their command number; answers (t, n) a status: their own status
// field when verified, VELMARNRD_VERIFY_FAILED when the check is bad, VELMARNRD_MALFORMED
// when they cannot be read. program and pid are none, attempt 0.
//
// A frame's time is that of its first byte. A feed() gives the time its bytes were read; on a
// line of known baud rate each byte took a character's time (10 bits) on the wire, so the
// bytes of one feed are taken to have come one character apart, the last at the feed's time
// (never before the byte before them). An answer's round trip runs from the first byte of the
// latest command not answered yet of the same protocol (Tavix or Nimbal), sequence and address
// to the answer's last byte; none when there is no such command (an answer from another
// address, or one whose sequence could not be read).
//
// Silence ends a frame too (as on an RS-485 line, where a writer sends a frame without pause):
// with a gap set, a byte that comes after at least that much silence since the byte before it
// (the time between the two, less the byte's own character time) ends whatever came before
// it. Noise before it stays noise, counted in the next record's `skipped`; a frame begun and
// not complete is one record of a frame cut short, as at the end of the input (see finish());
// a line feed is no longer taken for the end of the text frame before it. The byte is then
// looked at afresh as a possible start of a frame.
//
// Without a fixed format, each start character chooses the format of the frame it starts.
// Start characters never occur inside a text frame, so a text start character followed by
// another start character (of any format) before its carriage return is taken for noise;
// so is a start byte the frame reader of its own format does not accept as a start.
//
// A line feed right after a text frame's carriage return belongs to that frame, also when it
// arrives in a later feed: it is then neither noise nor part of a record.
//
// Memory stays bounded whatever comes: the bytes kept between feeds are at most the longest
// frame (kMaxPendingBytes in any case), and at most kMaxAwaitedCommands commands wait for their
// answers (the oldest is forgotten first).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <velmar/proto/frame.h>
#include "traffic_record.h"

namespace velmar::traffic {

class StreamDecoder {
public:
    struct Options {
        std::string port;    // how records name the line
        std::string device;  // the device read
        // The message format; none: each frame's own start character says (0x01 binary,
        // '>' or '<' ASCII, '$' or '#' Tavix format).
        std::optional<velmarnrd::Format> format;
        // The line's baud rate, for the time a byte takes on the wire; 0: unknown, bytes take
        // no time.
        int32_t baud = 0;
        // The silence, in microseconds, that ends what came before it; none: silence ends
        // nothing.
        std::optional<int64_t> gapUs;
    };

    // A character's time on the wire at `baud` (velmarnrd::kBitsPerCharacter).
    static int64_t characterUs(int32_t baud);
    // The usual gap that ends a frame on a line: 3.5 characters' time.
    static int64_t defaultGapUs(int32_t baud);
    // The gap of a setting in milliseconds (at least a microsecond), or, with none, the usual.
    static int64_t gapUs(std::optional<double> milliseconds, int32_t baud);
    // The longest gap a setting may ask for: a minute.
    static constexpr double kMaxGapMs = 60000.0;

    static constexpr std::size_t kMaxPendingBytes = 4096;
    static constexpr std::size_t kMaxAwaitedCommands = 1024;

    explicit StreamDecoder(Options options);

    // Feeds bytes that arrived at `timeUs` (wall clock, microseconds); appends a record for
    // each whole frame they complete to `out`.
    void feed(const uint8_t* data, std::size_t size, int64_t timeUs, std::vector<Record>& out);
    // At the end of the input: the bytes left that make no frame, as one record, if any: the
    // start of a frame cut short (an answer's status VELMARNRD_MALFORMED), or, with no such
    // start, noise alone (no bytes, `skipped` its count, rx). The decoder starts afresh after.
    void finish(int64_t timeUs, std::vector<Record>& out);

    // The bytes kept for a frame not complete yet, and the commands waiting for an answer.
    std::size_t pendingBytes() const { return pending_.size(); }
    std::size_t awaitedCommands() const { return awaited_.size(); }

private:
    // A command not answered yet.
    struct Awaited {
        bool tavix;
        int sequence;
        int32_t address;
        int64_t timeUs;
    };

    // Decodes what `pending_` holds from its front; leaves what may still become a frame.
    void decode(std::vector<Record>& out);
    // Appends `size` bytes, the first at `firstUs` and each next one a character later, none
    // after `lastUs`.
    void append(const uint8_t* data, std::size_t size, int64_t firstUs, int64_t lastUs);
    // Drops the first `count` bytes kept.
    void dropPending(std::size_t count);
    // The bytes kept, if any, as one record of a frame cut short, at the time of its first byte.
    void cutShort(std::vector<Record>& out);
    // Silence came: what is kept ends, as a frame cut short once its kind letter is there, else
    // as noise.
    void endAtGap(std::vector<Record>& out);
    // The next step at `data`: the format it reads, and what it read (NeedMore: wait).
    struct Step {
        velmarnrd::Format format;
        velmarnrd::ParseResult parsed;
    };
    Step step(const uint8_t* data, std::size_t size) const;
    // `firstUs` and `lastUs`: the times of the frame's first and last bytes.
    void addRecord(const Step& step, const uint8_t* frameBytes, std::size_t frameSize, int64_t firstUs,
                   int64_t lastUs, std::vector<Record>& out);
    Record base(std::optional<velmarnrd::Format> format, int64_t timeUs) const;
    std::optional<int64_t> roundTrip(bool tavix, int sequence, int32_t address, int64_t timeUs);
    void await(bool tavix, int sequence, int32_t address, int64_t timeUs);

    Options options_;
    std::vector<uint8_t> pending_;
    std::vector<int64_t> pendingUs_;  // the time of each byte of pending_
    std::optional<int64_t> lastByteUs_;  // the time of the latest byte fed
    uint64_t noise_ = 0;           // noise bytes since the last record
    bool lineFeedMayFollow_ = false;  // the last record was a text frame ending in its carriage return
    std::optional<velmarnrd::Format> lastFormat_;
    std::vector<Awaited> awaited_;  // oldest first
};

}  // namespace velmar::traffic
