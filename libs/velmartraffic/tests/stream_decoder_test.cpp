// Decoding a line's raw bytes into records: every format and direction, fixed or found by
// the start characters; frames in pieces, noise, bad checks and malformed frames; round trips
// paired by sequence; and bounded memory whatever arrives.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <velmar/proto/frame.h>
#include "sample_frame.h"
#include "stream_decoder.h"
#include "velmarnrd.h"
#include "wrong_check.h"

namespace velmar::traffic {
namespace {

using velmarnrd::Format;
using velmarnrd::Frame;
using velmarnrd::Kind;
using velmarnrd::Verify;
using Bytes = std::vector<uint8_t>;

using velmarnrd::kFormats;
using velmarnrd::test::frameOf;
using velmarnrd::test::withWrongCheck;

// Takes the left operand by value and appends the right one, so the tests can build a line by
// concatenating frames and noise without changing any named piece.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Copies the string's characters without a terminating zero, so escapes such as "\x7f" or "\r\n"
// become exactly those bytes.
Bytes text(const std::string& s) { return {s.begin(), s.end()}; }
Bytes encoded(const Frame& f, Format format) { return velmarnrd::encodeFrame(f, format); }

// Fixes only the format (none lets the decoder find it from each frame's start characters). The
// last two fields are 0 and none here; the timed test below sets them to a 10000 baud line and a
// silence gap. With these values a record's time is the time of the feed that brought its first
// byte.
StreamDecoder::Options options(std::optional<Format> format) { return {"COM3", "/dev/ttyUSB1", format, 0, std::nullopt}; }

// Feeds `pieces`, the n-th at time 1000 * (n + 1); then finishes at time 999000.
std::vector<Record> decode(std::optional<Format> format, const std::vector<Bytes>& pieces, bool finish = true) {
    // A fresh decoder for each call, so no partial frame or awaited command carries over from one
    // case to the next.
    StreamDecoder decoder(options(format));
    std::vector<Record> out;
    int64_t time = 0;
    for (const Bytes& piece : pieces) decoder.feed(piece.data(), piece.size(), time += 1000, out);
    // Tests that look at a line feed arriving later pass finish = false, so that nothing left
    // pending becomes an extra record at the end.
    if (finish) decoder.finish(999000, out);
    return out;
}

// The same record but for its time.
void expectSameFrame(const Record& a, const Record& b) {
    // Leaves out timeUs and rttUs as well as the port and device fields. Records decoded from the
    // same bytes split into different feeds can then be compared even though their times differ.
    EXPECT_EQ(a.format, b.format);
    EXPECT_EQ(a.direction, b.direction);
    EXPECT_EQ(a.bytes, b.bytes);
    EXPECT_EQ(a.skipped, b.skipped);
    EXPECT_EQ(a.verification, b.verification);
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.sequence, b.sequence);
    EXPECT_EQ(a.address, b.address);
    EXPECT_EQ(a.command, b.command);
    EXPECT_EQ(a.values, b.values);
    EXPECT_EQ(a.status, b.status);
}

// Every format, four kinds and both ways of choosing the format: fixed by the options, or none so
// that the decoder must recognise the frame from its start characters.
TEST(StreamDecoderTest, EachFormatAndDirectionFixedOrFound) {
    const struct {
        Kind kind;
        // Holds the command for the two command kinds and the status for the two answer kinds.
        // INT32_MIN and -6 check that negative and extreme values survive encoding and decoding.
        int32_t commandOrStatus;
        Verify verify;
        Direction direction;
    } cases[] = {
        {Kind::TavixCommand, INT32_MIN, Verify::Crc16, Direction::Tx},
        {Kind::TavixAnswer, 0, Verify::Checksum256, Direction::Rx},
        {Kind::NimbalCommand, 7, Verify::Checksum256, Direction::Tx},
        {Kind::NimbalAnswer, -6, Verify::Crc16, Direction::Rx},
    };
    for (const Format format : kFormats) {
        for (const auto& c : cases) {
            for (const std::optional<Format> fixed : {std::optional<Format>(format), std::optional<Format>()}) {
                SCOPED_TRACE(std::string(formatName(format)) + " " + static_cast<char>(c.kind) +
                             (fixed ? " fixed" : " found"));
                // The sequence 0xA7 (167) has its top bit set, and the address -2 is negative.
                // Decoding must return both exactly as frameOf set them.
                const Frame sent = frameOf(c.kind, 0xA7, -2, c.commandOrStatus, c.verify);
                const std::vector<Record> got = decode(fixed, {encoded(sent, format)});
                ASSERT_EQ(got.size(), 1u);
                const Record& r = got[0];
                // 1000 is the time decode gives the first and only feed.
                EXPECT_EQ(r.timeUs, 1000);
                // Bytes decoded from a line carry no program or process id; only the port and
                // device from the options are filled in.
                EXPECT_FALSE(r.program.has_value());
                EXPECT_FALSE(r.pid.has_value());
                EXPECT_EQ(r.port, "COM3");
                EXPECT_EQ(r.device, "/dev/ttyUSB1");
                EXPECT_EQ(r.format, format);
                EXPECT_EQ(r.attempt, 0);
                EXPECT_EQ(r.direction, c.direction);
                EXPECT_EQ(r.bytes, encoded(sent, format));
                EXPECT_EQ(r.skipped, 0u);
                EXPECT_EQ(r.verification, Verification::Ok);
                EXPECT_EQ(r.kind, c.kind);
                EXPECT_EQ(r.sequence, 0xA7);
                EXPECT_EQ(r.address, -2);
                EXPECT_EQ(r.values, sent.values);
                if (c.direction == Direction::Tx) {
                    EXPECT_EQ(r.command, c.commandOrStatus);
                    EXPECT_FALSE(r.status.has_value());
                } else {
                    EXPECT_FALSE(r.command.has_value());
                    EXPECT_EQ(r.status, c.commandOrStatus);
                }
                // One frame alone can't make a round trip. Only an answer that follows its command
                // gets an rttUs.
                EXPECT_FALSE(r.rttUs.has_value()) << "no command came before";
            }
        }
    }
}

// The protocol lets readers take numbers spelled otherwise than writers spell them (leading
// zeros, "-0"): such a frame verifies, reads as its numbers say, and keeps its bytes as they came.
TEST(StreamDecoderTest, NumbersSpelledOtherwiseStillVerify) {
    const struct {
        const char* frame;
        Kind kind;
        int sequence;
        int32_t address;
        int32_t commandOrStatus;
    } cases[] = {
        {"#n,S,7,1,3,-0*95\r\n", Kind::NimbalAnswer, 7, 1, 3},
        {"#n,S,007,1,3,0*C8\r\n", Kind::NimbalAnswer, 7, 1, 3},
        {"#n,S,7,1,-0,0*92\r\n", Kind::NimbalAnswer, 7, 1, 0},
        {"$N,S,7,-01,2,0*A4\r\n", Kind::NimbalCommand, 7, -1, 2},
    };
    // Each spelling is decoded both with the format fixed to Tavix and with the format found.
    // r.bytes is compared with the input text, not with a re-encoding.
    for (const auto& c : cases) {
        for (const std::optional<Format> fixed : {std::optional<Format>(Format::Tavix), std::optional<Format>()}) {
            SCOPED_TRACE(std::string(c.frame) + (fixed ? " fixed" : " found"));
            const std::vector<Record> got = decode(fixed, {text(c.frame)});
            ASSERT_EQ(got.size(), 1u);
            const Record& r = got[0];
            EXPECT_EQ(r.verification, Verification::Ok);
            EXPECT_EQ(r.bytes, text(c.frame));
            EXPECT_EQ(r.kind, c.kind);
            EXPECT_EQ(r.sequence, c.sequence);
            EXPECT_EQ(r.address, c.address);
            EXPECT_TRUE(r.values.empty());
            // Commands report the number through command and answers through status; the other
            // field is not compared here.
            if (c.kind == Kind::NimbalCommand) EXPECT_EQ(r.command, c.commandOrStatus);
            else EXPECT_EQ(r.status, c.commandOrStatus);
        }
    }
}

// A command, noise, its answer, and another command and answer, as a line carries them.
Bytes conversation(Format format) {
    // The three noise bytes "zz\x7f" sit between the first command and its answer, so the second
    // record of the whole line must count exactly 3 skipped bytes. The two pairs use sequences 1
    // and 2 at address 5.
    return encoded(frameOf(Kind::TavixCommand, 1, 5, 2), format) + text("zz\x7f") +
           encoded(frameOf(Kind::TavixAnswer, 1, 5, 0), format) +
           encoded(frameOf(Kind::NimbalCommand, 2, 5, 1, Verify::Checksum256), format) +
           encoded(frameOf(Kind::NimbalAnswer, 2, 5, -5, Verify::Checksum256), format);
}

TEST(StreamDecoderTest, FramesSplitAtEveryByteDecodeAsWhole) {
    for (const Format format : kFormats) {
        for (const std::optional<Format> fixed : {std::optional<Format>(format), std::optional<Format>()}) {
            SCOPED_TRACE(std::string(formatName(format)) + (fixed ? " fixed" : " found"));
            const Bytes line = conversation(format);
            const std::vector<Record> whole = decode(fixed, {line});
            ASSERT_EQ(whole.size(), 4u);
            EXPECT_EQ(whole[1].skipped, 3u);
            // Every split point that leaves both pieces non-empty. The bytes are fed as two feeds,
            // at times 1000 and 2000.
            for (std::size_t split = 1; split < line.size(); ++split) {
                SCOPED_TRACE(split);
                const std::vector<Record> got = decode(fixed, {Bytes(line.begin(), line.begin() + split),
                                                               Bytes(line.begin() + split, line.end())});
                ASSERT_EQ(got.size(), whole.size());
                // end walks the line's offsets. Each record starts after the previous record's end
                // plus its own skipped bytes, so start and end give the offsets of the frame in
                // the line.
                std::size_t end = 0;
                for (std::size_t i = 0; i < got.size(); ++i) {
                    // The Tavix format's line feed may come in the next feed: then it is in no record.
                    Record expected = whole[i];
                    const std::size_t start = end + whole[i].skipped;
                    end = start + whole[i].bytes.size();
                    // end - 1 is the offset of the frame's line feed. When the split falls exactly
                    // there, the feed ends on the carriage return and the record goes out without
                    // the line feed. The next feed's line feed is then taken up silently: the next
                    // record's skipped count is unchanged. For example, a frame at offsets 0..29
                    // split at 29 gives a 29-byte record.
                    if (format == Format::Tavix && end - 1 == split) expected.bytes.pop_back();
                    expectSameFrame(got[i], expected);
                    // A frame's time is that of the feed that brought its first byte.
                    EXPECT_EQ(got[i].timeUs, start < split ? 1000 : 2000);
                }
            }
            // One byte a feed.
            std::vector<Bytes> bytes;
            // Each byte in its own feed, so every Tavix frame's line feed comes in the feed after
            // its carriage return. Every Tavix record then lacks its last byte. ASCII frames end
            // at the carriage return, and binary frames have no line end, so their records are
            // whole.
            for (const uint8_t b : line) bytes.push_back({b});
            const std::vector<Record> single = decode(fixed, bytes);
            ASSERT_EQ(single.size(), whole.size());
            for (std::size_t i = 0; i < single.size(); ++i) {
                Record expected = whole[i];
                if (format == Format::Tavix) expected.bytes.pop_back();
                expectSameFrame(single[i], expected);
            }
        }
    }
}

// Each noise pattern is placed once before the command and twice between the command and the
// answer. The counts must come out as one noise length and two noise lengths, in both fixed and
// found mode. No byte of a frame may be counted as noise, and no noise byte may be taken into a
// frame.
TEST(StreamDecoderTest, NoiseBetweenFramesIsCounted) {
    const struct {
        const char* name;
        Format format;
        Bytes noise;
    } cases[] = {
        {"no start byte", Format::Binary, text("abc\r\n\xff")},
        {"start bytes without a header", Format::Binary, Bytes{0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0x01, 'Z', 0x7F}},
        {"start byte and kind, no verification", Format::Binary, Bytes{0x01, 'T', 'X', 0x01}},
        {"ASCII: binary bytes", Format::Ascii, Bytes{0x01, 'T', 'C', 0x00, 0xFF}},
        {"ASCII: lower-case text", Format::Ascii, text("tc07\n")},
        {"Tavix: text", Format::Tavix, text("hello, world\n")},
    };
    for (const auto& c : cases) {
        for (const std::optional<Format> fixed : {std::optional<Format>(c.format), std::optional<Format>()}) {
            SCOPED_TRACE(std::string(c.name) + (fixed ? " fixed" : " found"));
            // Command and answer share sequence 9 and address 1, so they also make a pair,
            // although only the bytes and skipped counts are checked.
            const Bytes command = encoded(frameOf(Kind::TavixCommand, 9, 1, 2), c.format);
            const Bytes answer = encoded(frameOf(Kind::TavixAnswer, 9, 1, 0), c.format);
            const std::vector<Record> got = decode(fixed, {c.noise + command + c.noise + c.noise + answer});
            ASSERT_EQ(got.size(), 2u);
            EXPECT_EQ(got[0].skipped, c.noise.size());
            EXPECT_EQ(got[0].bytes, command);
            EXPECT_EQ(got[1].skipped, 2 * c.noise.size());
            EXPECT_EQ(got[1].bytes, answer);
        }
    }
}

// A frame whose check is wrong is still one record of exactly its bytes, with verification Bad.
// Its kind, sequence, address and values are still read from it.
TEST(StreamDecoderTest, BadCheckKeepsWhatWasRead) {
    for (const Format format : kFormats) {
        for (const Kind kind : {Kind::NimbalCommand, Kind::NimbalAnswer}) {
            SCOPED_TRACE(std::string(formatName(format)) + static_cast<char>(kind));
            // Answers are built with status 0 and commands with command 1. The checks below show
            // that a bad check replaces an answer's status with VELMARNRD_VERIFY_FAILED, while a
            // command keeps its command and gets no status.
            const Frame f = frameOf(kind, 200, 77, velmarnrd::isAnswer(kind) ? 0 : 1);
            const Bytes bad = withWrongCheck(encoded(f, format), format);
            const std::vector<Record> got = decode(std::nullopt, {bad});
            ASSERT_EQ(got.size(), 1u);
            const Record& r = got[0];
            EXPECT_EQ(r.verification, Verification::Bad);
            EXPECT_EQ(r.bytes, bad);
            EXPECT_EQ(r.kind, kind);
            EXPECT_EQ(r.sequence, 200);
            EXPECT_EQ(r.address, 77);
            EXPECT_EQ(r.values, f.values);
            if (velmarnrd::isAnswer(kind)) {
                EXPECT_EQ(r.direction, Direction::Rx);
                EXPECT_EQ(r.status, VELMARNRD_VERIFY_FAILED);
            } else {
                EXPECT_EQ(r.direction, Direction::Tx);
                EXPECT_EQ(r.command, 1);
                EXPECT_FALSE(r.status.has_value());
            }
        }
    }
    // A text frame whose fields cannot be read past its address: no values, no command.
    const std::vector<Record> got = decode(Format::Ascii, {text(">NC07000000010000\r")});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].verification, Verification::Bad);
    EXPECT_EQ(got[0].sequence, 7);
    EXPECT_EQ(got[0].address, 1);
    EXPECT_FALSE(got[0].command.has_value());
}

// A frame that starts like a text frame but can't be parsed still becomes one record. The record
// has verification None, no kind and no sequence, and its direction is taken from the start.
// Answers get the status VELMARNRD_MALFORMED and commands get none. The two leading dots count as
// 2 skipped bytes. The valid answer after it must decode with nothing skipped, so the malformed
// record ends exactly where the next frame begins.
TEST(StreamDecoderTest, MalformedTextFramesAreRecordsWithoutFields) {
    const struct {
        const char* name;
        Format format;
        Bytes bytes;
        Direction direction;
        std::optional<int> status;
    } cases[] = {
        {"answer of bytes no frame holds", Format::Tavix, Bytes{'#', 'Z', 'Z', 'Z', '?', '!', 0xFF, 0x00, '\r', '\n'},
         Direction::Rx, VELMARNRD_MALFORMED},
        {"ASCII answer of another kind", Format::Ascii, text("<TC0700000001000010\r"), Direction::Rx,
         VELMARNRD_MALFORMED},
        {"ASCII command too short", Format::Ascii, text(">T\r"), Direction::Tx, std::nullopt},
        {"Tavix command without its check", Format::Tavix, text("$T,S,1,5,2,0\r\n"), Direction::Tx, std::nullopt},
    };
    for (const auto& c : cases) {
        for (const std::optional<Format> fixed : {std::optional<Format>(c.format), std::optional<Format>()}) {
            SCOPED_TRACE(std::string(c.name) + (fixed ? " fixed" : " found"));
            // Sequence 3 and address 3. Only its bytes and its zero skipped count are checked.
            const Bytes next = encoded(frameOf(Kind::TavixAnswer, 3, 3, 0), c.format);
            const std::vector<Record> got = decode(fixed, {text("..") + c.bytes + next});
            ASSERT_EQ(got.size(), 2u);
            const Record& r = got[0];
            EXPECT_EQ(r.bytes, c.bytes);
            EXPECT_EQ(r.skipped, 2u);
            EXPECT_EQ(r.direction, c.direction);
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.verification, Verification::None);
            EXPECT_FALSE(r.kind.has_value());
            EXPECT_FALSE(r.sequence.has_value());
            EXPECT_EQ(r.format, c.format);
            EXPECT_EQ(got[1].bytes, next) << "the reading goes on after it";
            EXPECT_EQ(got[1].skipped, 0u);
        }
    }
}

// Each step is one feed at its own time. rttUs is the answer's time minus its command's time. For
// example, 1500 - 1000 = 500 in order, and 2200 - 1000 = 1200 for the first command when it is
// answered last. Pairing needs the same sequence, the same address and the answer kind of the
// command's protocol. The first answer uses up the command, so a second answer gets none. A
// repeated sequence pairs with the latest command (3500 - 3000 = 500). A clock set back gives 0,
// not 4000 - 5000 = -1000.
TEST(StreamDecoderTest, AnswersPairWithTheirCommandBySequenceAndAddress) {
    // Each step: a frame fed at a time, and the round trip its record should carry.
    struct Step {
        Frame frame;
        int64_t timeUs;
        std::optional<int64_t> rttUs;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"answered in order",
         {{frameOf(Kind::TavixCommand, 7, 5, 2), 1000, {}}, {frameOf(Kind::TavixAnswer, 7, 5, 0), 1500, 500}}},
        {"two awaited, answered in reverse",
         {{frameOf(Kind::TavixCommand, 7, 5, 2), 1000, {}},
          {frameOf(Kind::TavixCommand, 8, 5, 2), 2000, {}},
          {frameOf(Kind::TavixAnswer, 8, 5, 0), 2100, 100},
          {frameOf(Kind::TavixAnswer, 7, 5, 0), 2200, 1200}}},
        {"a second answer to one command",
         {{frameOf(Kind::TavixCommand, 7, 5, 2), 1000, {}},
          {frameOf(Kind::TavixAnswer, 7, 5, 0), 1100, 100},
          {frameOf(Kind::TavixAnswer, 7, 5, 0), 1200, {}}}},
        {"an answer no command asked for",
         {{frameOf(Kind::TavixCommand, 7, 5, 2), 1000, {}}, {frameOf(Kind::TavixAnswer, 6, 5, 0), 1100, {}}}},
        {"an answer from another address",
         {{frameOf(Kind::TavixCommand, 7, 5, 2), 1000, {}}, {frameOf(Kind::TavixAnswer, 7, 6, 0), 1100, {}}}},
        {"an answer of the other protocol",
         {{frameOf(Kind::TavixCommand, 7, 5, 2), 1000, {}}, {frameOf(Kind::NimbalAnswer, 7, 5, 0), 1100, {}}}},
        {"the same sequence again: the latest command",
         {{frameOf(Kind::NimbalCommand, 7, 5, 2), 1000, {}},
          {frameOf(Kind::NimbalCommand, 7, 5, 2), 3000, {}},
          {frameOf(Kind::NimbalAnswer, 7, 5, 0), 3500, 500},
          {frameOf(Kind::NimbalAnswer, 7, 5, 0), 3600, {}}}},
        {"a clock set back", {{frameOf(Kind::TavixCommand, 7, 5, 2), 5000, {}}, {frameOf(Kind::TavixAnswer, 7, 5, 0), 4000, 0}}},
    };
    // A new decoder for each format and case, so awaited commands from one case can't pair with
    // answers from another. No finish is called, since every step is a whole frame.
    for (const Format format : kFormats) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(formatName(format)) + ": " + c.name);
            StreamDecoder decoder(options(format));
            std::vector<Record> got;
            for (const Step& s : c.steps) {
                const Bytes bytes = encoded(s.frame, format);
                decoder.feed(bytes.data(), bytes.size(), s.timeUs, got);
            }
            ASSERT_EQ(got.size(), c.steps.size());
            for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].rttUs, c.steps[i].rttUs) << i;
        }
    }
    // A command with a bad check is answered too (the brain says -2): still paired.
    StreamDecoder decoder(options(Format::Binary));
    std::vector<Record> got;
    const Bytes command = withWrongCheck(encoded(frameOf(Kind::TavixCommand, 4, 4, 2), Format::Binary), Format::Binary);
    const Bytes answer = encoded(frameOf(Kind::TavixAnswer, 4, 4, -2), Format::Binary);
    decoder.feed(command.data(), command.size(), 100, got);
    decoder.feed(answer.data(), answer.size(), 300, got);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].status, -2);
    // 300 - 100: a command with verification Bad is still awaited and pairs like a good one.
    EXPECT_EQ(got[1].rttUs, 200);
}

// Each noise pattern appears once before each of the four frames. Every record must count exactly
// the noise length as skipped. A false start that runs into a real frame must therefore give back
// every byte of that frame, and the frame's own start must be found again.
TEST(StreamDecoderTest, FormatFoundFromEachStartCharacter) {
    // Frames of all three formats one after the other, with noise holding start characters
    // that begin no frame.
    const Bytes binary = encoded(frameOf(Kind::NimbalCommand, 1, 1, 2), Format::Binary);
    const Bytes ascii = encoded(frameOf(Kind::TavixAnswer, 2, 1, 0), Format::Ascii);
    const Bytes tavix = encoded(frameOf(Kind::TavixCommand, 3, 1, 2, Verify::Checksum256), Format::Tavix);
    const struct {
        const char* name;
        Bytes noise;
    } cases[] = {
        {"none", {}},
        {"binary start bytes", Bytes{0x00, 0x01, 0x00, 0x01, 'Z'}},
        {"a text start running into the next frame", text("$T,S,1")},
        {"text starts of both formats", text("#<>$")},
        {"an ASCII start with a carriage return far away", text(">0123")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Record> got =
            decode(std::nullopt, {c.noise + binary + c.noise + ascii + c.noise + tavix + c.noise + binary});
        ASSERT_EQ(got.size(), 4u);
        const Bytes* expected[] = {&binary, &ascii, &tavix, &binary};
        const Format formats[] = {Format::Binary, Format::Ascii, Format::Tavix, Format::Binary};
        for (std::size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].bytes, *expected[i]);
            EXPECT_EQ(got[i].format, formats[i]);
            EXPECT_EQ(got[i].verification, Verification::Ok);
            EXPECT_EQ(got[i].skipped, c.noise.size());
        }
    }
}

// decode is called without finish, so only the two whole frames become records. nextSkipped shows
// which line feeds are counted as noise. Only a single line feed right after the carriage return
// of a text frame is taken up without being counted, even when it comes in a later feed and the
// format is found. A second line feed, a line feed after another byte, and a line feed after a
// binary frame are all counted as noise.
TEST(StreamDecoderTest, LineFeedAfterTheCarriageReturnBelongsToTheFrame) {
    const Bytes tavix = encoded(frameOf(Kind::TavixCommand, 1, 1, 2), Format::Tavix);  // ends in CR LF
    // The Tavix frame without its final line feed, so that the feed ends on the carriage return.
    const Bytes tavixCr(tavix.begin(), tavix.end() - 1);
    const Bytes tavixNext = encoded(frameOf(Kind::TavixAnswer, 1, 1, 0), Format::Tavix);
    const Bytes ascii = encoded(frameOf(Kind::NimbalCommand, 1, 1, 2), Format::Ascii);  // ends in CR
    const Bytes asciiNext = encoded(frameOf(Kind::NimbalAnswer, 1, 1, 0), Format::Ascii);
    const Bytes binary = encoded(frameOf(Kind::NimbalCommand, 1, 1, 2), Format::Binary);
    const Bytes binaryNext = encoded(frameOf(Kind::NimbalAnswer, 1, 1, 0), Format::Binary);
    const struct {
        const char* name;
        std::optional<Format> format;
        std::vector<Bytes> pieces;
        uint64_t nextSkipped;
    } cases[] = {
        {"line feed in the next feed", Format::Tavix, {tavixCr, text("\n") + tavixNext}, 0},
        {"line feed alone in a feed", Format::Tavix, {tavixCr, text("\n"), tavixNext}, 0},
        {"found format, line feed later", std::nullopt, {tavixCr, text("\n"), tavixNext}, 0},
        {"ASCII frame, line feed later", Format::Ascii, {ascii, text("\n") + asciiNext}, 0},
        {"a second line feed is noise", Format::Tavix, {tavixCr, text("\n\n") + tavixNext}, 1},
        {"a line feed after another byte is noise", Format::Tavix, {tavixCr, text("x\n") + tavixNext}, 2},
        {"a line feed after a binary frame is noise", Format::Binary, {binary, text("\n") + binaryNext}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Record> got = decode(c.format, c.pieces, false);
        ASSERT_EQ(got.size(), 2u);
        // The first record is exactly the first feed: a line feed arriving later is never added to
        // a record that has already gone out.
        EXPECT_EQ(got[0].bytes, c.pieces[0]);
        EXPECT_EQ(got[1].verification, Verification::Ok);
        EXPECT_EQ(got[1].skipped, c.nextSkipped);
    }
}

// finish turns whatever is still pending into at most one record with verification None. A cut
// frame keeps its bytes and the noise before it. A cut answer gets the status VELMARNRD_MALFORMED
// and a cut command gets no status. Noise alone becomes a record with no bytes and only a skipped
// count, with direction Rx. With no input at all, there is no record.
TEST(StreamDecoderTest, WhatIsLeftAtTheEndIsOneRecord) {
    const Bytes command = encoded(frameOf(Kind::NimbalCommand, 1, 1, 2), Format::Binary);
    const Bytes answer = encoded(frameOf(Kind::TavixAnswer, 1, 1, 0), Format::Tavix);
    const struct {
        const char* name;
        Bytes input;
        std::optional<Direction> direction;  // none: no record
        std::optional<int> status;
        std::size_t bytes;
        uint64_t skipped;
    } cases[] = {
        {"nothing", {}, std::nullopt, std::nullopt, 0, 0},
        {"half a command", text("ab") + Bytes(command.begin(), command.begin() + 20), Direction::Tx, std::nullopt,
         20, 2},
        {"half an answer", Bytes(answer.begin(), answer.begin() + 20), Direction::Rx, VELMARNRD_MALFORMED, 20, 0},
        {"noise alone", text("xyz"), Direction::Rx, std::nullopt, 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamDecoder decoder(options(std::nullopt));
        std::vector<Record> got;
        decoder.feed(c.input.data(), c.input.size(), 10, got);
        // Without a silence gap, a frame cut short stays pending after the feed. Nothing is sent
        // out until finish.
        EXPECT_TRUE(got.empty());
        decoder.finish(20, got);
        ASSERT_EQ(got.size(), c.direction ? 1u : 0u);
        if (!c.direction) continue;
        EXPECT_EQ(got[0].direction, *c.direction);
        EXPECT_EQ(got[0].status, c.status);
        EXPECT_EQ(got[0].bytes.size(), c.bytes);
        EXPECT_EQ(got[0].skipped, c.skipped);
        EXPECT_EQ(got[0].verification, Verification::None);
        // A frame cut short has the time of its first byte; noise alone that of the end.
        EXPECT_EQ(got[0].timeUs, c.bytes > 0 ? 10 : 20);
        // Afresh after the end.
        got.clear();
        // After finish the decoder starts from nothing, so a whole command fed next has no skipped
        // bytes left over from before.
        decoder.feed(command.data(), command.size(), 30, got);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].skipped, 0u);
    }
}

// Bytes that came at known times on a line of 10000 baud (a character takes 1 ms) where 5 ms of
// silence ends a frame: each frame is timed by its first byte, silence ends what came before
// it, and a round trip runs from a command's first byte to its answer's last.
TEST(StreamDecoderTest, TimedBytesAndTheSilenceBetweenFrames) {
    // The expected times below place the bytes of each read backwards from its read time, one
    // character apart. A read of n bytes at time t has its first byte at t - (n - 1) * kChar.
    constexpr int64_t kChar = 1000;
    constexpr int64_t kGap = 5 * kChar;
    constexpr int64_t kT = 1'000'000;
    constexpr int64_t kEnd = 10'000'000;
    const Bytes command = encoded(frameOf(Kind::TavixCommand, 7, 5, 2), Format::Binary);
    const Bytes answer = encoded(frameOf(Kind::TavixAnswer, 7, 5, 0), Format::Binary);
    const Bytes ascii = encoded(frameOf(Kind::NimbalCommand, 8, 5, 2), Format::Ascii);
    Bytes tavix = encoded(frameOf(Kind::TavixAnswer, 9, 5, 0), Format::Tavix);
    tavix.pop_back();  // its line feed comes later
    // A Tavix-format frame but for its start character.
    const Bytes tavixCommand = encoded(frameOf(Kind::TavixCommand, 10, 5, 2), Format::Tavix);
    const Bytes rest(tavixCommand.begin() + 1, tavixCommand.end());
    const auto n = [](const Bytes& b) { return static_cast<int64_t>(b.size()); };
    const auto head = [](const Bytes& b, std::size_t size) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(size)); };
    const auto tail = [](const Bytes& b, std::size_t from) { return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.end()); };
    struct Read {
        Bytes bytes;
        int64_t timeUs;
    };
    struct Want {
        std::optional<Kind> kind;
        Verification verification;
        std::size_t size;
        uint64_t skipped;
        int64_t timeUs;
        std::optional<int64_t> rttUs;
    };
    const Verification ok = Verification::Ok;
    const Verification none = Verification::None;
    // For the second case, the tail is read at cutAt + 4 ms, which puts its first byte at kT + 5
    // ms. That is one character after the head's last byte at kT, so the line was silent for 4 ms,
    // less than the 5 ms gap, and the two halves join.
    const int64_t cutAt = kT + (n(command) - 50) * kChar;  // the rest of the command, with no pause
    // The whole command read at this time has its first byte at kT + kChar + kGap. That leaves
    // exactly the 5 ms gap after the cut head, so the head becomes its own record with 50 bytes
    // and verification None.
    const int64_t again = kT + n(command) * kChar + kGap;   // the whole command after the gap
    const struct {
        const char* name;
        std::vector<Read> reads;
        std::vector<Want> records;  // after the end at kEnd
    } cases[] = {
        {"a frame in one read",
         {{command, kT}},
         {{Kind::TavixCommand, ok, command.size(), 0, kT - (n(command) - 1) * kChar, {}}}},
        {"a frame in two reads with less silence than the gap between them",
         {{head(command, 50), kT}, {tail(command, 50), cutAt + 4 * kChar}},
         {{Kind::TavixCommand, ok, command.size(), 0, kT - 49 * kChar, {}}}},
        {"a frame cut by the gap, then one whole",
         {{head(command, 50), kT}, {command, again}},
         {{std::nullopt, none, 50, 0, kT - 49 * kChar, {}},
          {Kind::TavixCommand, ok, command.size(), 0, again - (n(command) - 1) * kChar, {}}}},
        // Without the gap, each start would take the bytes after it for its own: the kind and
        // verification with the answer's first bytes, and a frame's rest.
        {"a start without its kind before the gap is noise",
         {{Bytes{'Z', 0x01}, kT}, {text("tC") + answer, kT + (n(answer) + 2) * kChar + kGap}},
         {{Kind::TavixAnswer, ok, answer.size(), 4, kT + 3 * kChar + kGap, {}}}},
        {"text noise before the gap",
         {{text("Z$"), kT}, {rest + ascii, kT + (n(rest) + n(ascii)) * kChar + kGap}},
         {{Kind::NimbalCommand, ok, ascii.size(), rest.size() + 2, kT + (n(rest) + 1) * kChar + kGap, {}}}},
        {"a line feed after the gap is noise",
         {{tavix, kT}, {text("\n"), kT + 6 * kChar}},
         {{Kind::TavixAnswer, ok, tavix.size(), 0, kT - (n(tavix) - 1) * kChar, {}},
          {std::nullopt, none, 0, 1, kEnd, {}}}},
        {"a round trip from the command's first byte to the answer's last",
         {{command, kT}, {answer, kT + 100 * kChar}},
         {{Kind::TavixCommand, ok, command.size(), 0, kT - (n(command) - 1) * kChar, {}},
          {Kind::TavixAnswer, ok, answer.size(), 0, kT + (100 - n(answer) + 1) * kChar,
           100 * kChar + (n(command) - 1) * kChar}}},
        {"reads closer together than the wire carries their bytes",
         {{command, kT}, {answer, kT + 500}},
         {{Kind::TavixCommand, ok, command.size(), 0, kT - (n(command) - 1) * kChar, {}},
          {Kind::TavixAnswer, ok, answer.size(), 0, kT + 500, 500 + (n(command) - 1) * kChar}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 10000 baud and a 5 ms gap, with the format found. Each case uses a new decoder and ends
        // with finish at kEnd.
        StreamDecoder decoder({"COM3", "/dev/ttyUSB1", std::nullopt, 10000, kGap});
        std::vector<Record> got;
        // For "a start without its kind", 'Z' and the 0x01 before the gap and "tC" after it make 4
        // skipped bytes. The answer's first byte lands at kT + 3 ms + kGap. For "text noise", the
        // '$' is cut off by the gap, so the rest of that command has no start and all its bytes
        // are noise, rest.size() + 2 in all.
        for (const Read& r : c.reads) decoder.feed(r.bytes.data(), r.bytes.size(), r.timeUs, got);
        decoder.finish(kEnd, got);
        ASSERT_EQ(got.size(), c.records.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].kind, c.records[i].kind);
            EXPECT_EQ(got[i].verification, c.records[i].verification);
            EXPECT_EQ(got[i].bytes.size(), c.records[i].size);
            EXPECT_EQ(got[i].skipped, c.records[i].skipped);
            EXPECT_EQ(got[i].timeUs, c.records[i].timeUs);
            // The round trip runs from the command's first byte to the answer's last byte: 100 ms
            // + (n(command) - 1) ms. When reads come closer together than the wire could carry
            // their bytes, the answer is timed at its own read, kT + 500. It is not placed back
            // before the command's last byte.
            EXPECT_EQ(got[i].rttUs, c.records[i].rttUs);
        }
    }
    // Without the gap, the start of a frame cut short takes the next frame's bytes for its own.
    StreamDecoder decoder({"COM3", "/dev/ttyUSB1", std::nullopt, 10000, std::nullopt});
    std::vector<Record> got;
    const Bytes cut = head(command, 50);
    decoder.feed(cut.data(), cut.size(), kT, got);
    decoder.feed(command.data(), command.size(), again, got);
    decoder.finish(kEnd, got);
    EXPECT_TRUE(std::none_of(got.begin(), got.end(), [](const Record& r) { return r.verification == Verification::Ok; }));
    // 10000 baud gives 1000 µs per character, the kChar used above.
    EXPECT_EQ(StreamDecoder::characterUs(10000), kChar);
    EXPECT_EQ(StreamDecoder::defaultGapUs(19200), 1823);
    // With no gap given, gapUs falls back to defaultGapUs for the same baud rate.
    EXPECT_EQ(StreamDecoder::gapUs(std::nullopt, 19200), 1823);
    // A gap given in milliseconds: 2.5 becomes 2500 µs. 0.0001 ms would round to 0 µs, but gapUs
    // returns at least 1.
    EXPECT_EQ(StreamDecoder::gapUs(2.5, 19200), 2500);
    EXPECT_EQ(StreamDecoder::gapUs(0.0001, 19200), 1);  // never none at all
}

TEST(StreamDecoderTest, MemoryStaysBoundedWhateverArrives) {
    // Garbage without line feeds, so that every byte is accounted for: in a record or counted
    // as noise before one.
    std::mt19937 random(20261213);
    const uint8_t starts[] = {0x01, '>', '<', '$', '#', '\r', 'T', 'C', ','};
    Bytes garbage(1 << 20);
    for (uint8_t& b : garbage) {
        // About a quarter of the bytes come from the start-like characters, which keeps false
        // starts and half frames common. The rest are uniform bytes, with any line feed replaced
        // by 0.
        b = static_cast<uint8_t>(random() % 4 == 0 ? starts[random() % sizeof starts] : random() % 256);
        if (b == '\n') b = 0;
    }
    // The same garbage is decoded with the format found and with each format fixed.
    for (const std::optional<Format> format :
         {std::optional<Format>(), std::optional<Format>(Format::Binary), std::optional<Format>(Format::Ascii),
          std::optional<Format>(Format::Tavix)}) {
        SCOPED_TRACE(format ? formatName(*format) : "found");
        StreamDecoder decoder(options(format));
        std::vector<Record> got;
        uint64_t accounted = 0;
        for (std::size_t at = 0; at < garbage.size();) {
            // Feeds of 1 to 20000 bytes, the last one cut to what remains. Every feed is at time 1
            // and finish is at time 2.
            const std::size_t size = std::min<std::size_t>(garbage.size() - at, 1 + random() % 20000);
            decoder.feed(garbage.data() + at, size, 1, got);
            at += size;
            // The bounds are checked after every feed, not only at the end, so no feed can grow
            // the pending bytes or the awaited commands past their limits even for a moment.
            ASSERT_LE(decoder.pendingBytes(), StreamDecoder::kMaxPendingBytes);
            ASSERT_LE(decoder.awaitedCommands(), StreamDecoder::kMaxAwaitedCommands);
            // Each record adds its skipped count and its bytes. Records are cleared after
            // counting, so no byte is counted twice.
            for (const Record& r : got) accounted += r.skipped + r.bytes.size();
            got.clear();
        }
        decoder.finish(2, got);
        for (const Record& r : got) accounted += r.skipped + r.bytes.size();
        // The total must equal the input size. Every garbage byte is either inside exactly one
        // record or counted as noise before one.
        EXPECT_EQ(accounted, garbage.size());
    }

    // Commands never answered: the latest are remembered, the oldest forgotten.
    StreamDecoder decoder(options(Format::Binary));
    std::vector<Record> got;
    // Three times as many commands as the decoder keeps. Command i has address i and time i. Its
    // sequence is i cut to a byte, so sequences repeat above 255, but the addresses keep each
    // command distinct.
    const int commands = 3 * static_cast<int>(StreamDecoder::kMaxAwaitedCommands);
    for (int i = 0; i < commands; ++i) {
        const Bytes bytes = encoded(frameOf(Kind::TavixCommand, static_cast<uint8_t>(i), i, 2), Format::Binary);
        decoder.feed(bytes.data(), bytes.size(), i, got);
        ASSERT_LE(decoder.awaitedCommands(), StreamDecoder::kMaxAwaitedCommands);
    }
    got.clear();
    // Answers to the newest and the oldest command, both fed at time commands + 10.
    for (const int i : {commands - 1, 0}) {
        const Bytes bytes = encoded(frameOf(Kind::TavixAnswer, static_cast<uint8_t>(i), i, 0), Format::Binary);
        decoder.feed(bytes.data(), bytes.size(), commands + 10, got);
    }
    ASSERT_EQ(got.size(), 2u);
    // (commands + 10) - (commands - 1) = 11: the newest command is still awaited. The oldest was
    // dropped as later commands arrived, so its answer has no rttUs.
    EXPECT_EQ(got[0].rttUs, 11);
    EXPECT_FALSE(got[1].rttUs.has_value());
}

}  // namespace
}  // namespace velmar::traffic
