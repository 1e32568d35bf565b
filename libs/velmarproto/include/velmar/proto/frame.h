// Frames on the wire (see docs/protocol.md): writing them, and reading them from a
// buffer of received bytes. Reading is a pure function of the bytes, so that any input,
// from a broken or rogue device too, can be fed to it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace velmarnrd {

enum class Format : int32_t { Binary = 1, Ascii = 10, Tavix = 11 };
enum class Verify : int32_t { Checksum256 = 4, Crc16 = 5 };
enum class Kind : char { TavixCommand = 'T', TavixAnswer = 't', NimbalCommand = 'N', NimbalAnswer = 'n' };
inline constexpr std::array kFormats{Format::Binary, Format::Ascii, Format::Tavix};
inline constexpr std::array kVerifies{Verify::Checksum256, Verify::Crc16};
inline constexpr std::array kKinds{Kind::TavixCommand, Kind::TavixAnswer, Kind::NimbalCommand, Kind::NimbalAnswer};

std::optional<Format> formatFromCode(int32_t code);
std::optional<Verify> verifyFromCode(int32_t code);
// The letter a frame carries for its verification ('C' CRC16, 'S' checksum 256), and back.
char verifyLetter(Verify verify);
std::optional<Verify> verifyFromLetter(uint8_t letter);
bool isAnswer(Kind kind);
// How records and texts name a format: "binary", "ascii" or "tavix"; and the format so named
// (exactly, in lower case).
const char* formatName(Format format);
std::optional<Format> formatNamed(std::string_view name);
// How texts name a verification: "checksum256" or "crc16"; and the verification so named
// (exactly, in lower case).
const char* verifyName(Verify verify);
std::optional<Verify> verifyNamed(std::string_view name);
// The letter that stands for a kind in a frame and in a record, and the kind a letter stands for.
inline char kindLetter(Kind kind) { return static_cast<char>(kind); }
std::optional<Kind> kindOfLetter(char letter);

// The format whose frames start with `byte` (0x01 binary, '>' or '<' ASCII, '$' or '#' the
// Tavix format), and whether it starts an answer ('<', '#'; a binary frame's kind tells).
std::optional<Format> formatStartingWith(uint8_t byte);
bool startsAnswer(uint8_t byte);

// How many values a frame of each kind carries (docs/protocol.md, "Frames"). A brain's module
// has 16 points: a Tavix command sends 2 modifiers, 16 positions and 16 info values; a Nimbal
// command the first point and the count (its 2 positions) and 16 send values; an answer
// with status 0 the 16 points.
inline constexpr std::size_t kPoints = 16;
inline constexpr std::size_t kTavixModifiers = 2;
inline constexpr std::size_t kNimbalPositions = 2;
inline constexpr std::size_t kTavixCommandValues = kTavixModifiers + 2 * kPoints;
inline constexpr std::size_t kNimbalCommandValues = kNimbalPositions + kPoints;
inline constexpr std::size_t kAnswerValues = kPoints;
// The most values any frame carries; a count above it is malformed.
inline constexpr std::size_t kMaxValues = kTavixCommandValues;
static_assert(kMaxValues == 34 && kNimbalCommandValues <= kMaxValues);

struct Frame {
    Kind kind = Kind::TavixCommand;
    Verify verify = Verify::Crc16;
    uint8_t sequence = 0;
    int32_t address = 0;
    int32_t commandOrStatus = 0;  // a command's number, or an answer's 16-bit status
    std::vector<int32_t> values;  // at most kMaxValues
};

std::vector<uint8_t> encodeFrame(const Frame& frame, Format format);

enum class Outcome {
    NeedMore,  // no complete frame yet
    Complete,
    BadCheck,   // a whole frame whose check does not verify (see headerRead)
    Malformed,  // bytes that cannot be a frame
};

struct ParseResult {
    Outcome outcome = Outcome::NeedMore;
    std::size_t consumed = 0;  // bytes to drop from the front of the buffer
    std::size_t skipped = 0;   // of those, the bytes that belong to no frame (line noise)
    bool headerRead = false;   // `frame` holds the kind, verification, sequence and address
    Frame frame;
};

// Looks for one frame of `format` at the front of `data`.
//
// Bytes before a start character are consumed and counted in `skipped`; so are, in the
// binary format, start bytes without a plausible header after them. A whole complete,
// badly checked or malformed frame is consumed after them (in the text formats up to and
// including its carriage return, and a line feed right after it when that has arrived);
// those frame bytes are not counted in `skipped`. When no frame is consumed, every
// consumed byte is skipped, `skipped == consumed`: for NeedMore (the bytes before a
// possible start), and for a Malformed text frame given up for having no carriage return
// within the longest frame's length (only its start character is consumed).
//
// `headerRead` is true for every Complete frame, for every BadCheck frame of the binary
// format, and for a BadCheck text frame whose sequence and address could be read;
// otherwise `frame` holds no more than a BadCheck frame's kind and verification.
// `consumed` is never more than `size`, and above 0 for every outcome but NeedMore.
ParseResult parseFrame(const uint8_t* data, std::size_t size, Format format);

}  // namespace velmarnrd
