/*
 * Turns a Frame into wire bytes in the binary, ASCII or Tavix format, and reads frames back from
 * received bytes. encodeFrame and parseFrame dispatch on the format. The binary path packs
 * little-endian fields after a 0x01 start byte. The two text paths share encodeText and parseText,
 * and differ in a TextFormat (start characters, ending, longest length) and in a body reader. Each
 * check covers the bytes after the start character up to the check, leaving out the Tavix '*'
 * separator. The parsers keep no state: a caller drops `consumed` bytes and calls again with what
 * remains.
 */
#include <velmar/proto/frame.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

#include <velmar/proto/checks.h>
#include "velmarnrd.h"

namespace velmarnrd {
namespace {

// The first byte of every binary frame; the same value can occur inside any field, which is why
// parseBinary tests each candidate before taking it.
constexpr uint8_t kBinaryStart = 0x01;

bool validKind(uint8_t c) { return kindOfLetter(static_cast<char>(c)).has_value(); }
bool validVerify(uint8_t c) { return verifyFromLetter(c).has_value(); }
// The parsers call this only after validVerify has accepted the letter.
Verify verifyOf(uint8_t c) { return verifyFromLetter(c).value_or(Verify::Checksum256); }
// CRC16 is sent as two bytes (four hex digits in text), the checksum as one byte (two digits).
std::size_t checkBytes(Verify v) { return v == Verify::Crc16 ? 2 : 1; }
// A binary frame's bytes before its values: start, kind, verification and sequence; the
// address; the command (4 bytes) or the status (2); the count of values.
std::size_t binaryHeaderBytes(Kind kind) { return 4 + 4 + (isAnswer(kind) ? 2 : 4) + 1; }

// Both checks come back as 16 bits; for a checksum only the low byte is written or compared, as
// checkBytes says.
uint16_t checkOf(Verify v, const uint8_t* data, std::size_t size) {
    return v == Verify::Crc16 ? crc16(data, size) : checksum256(data, size);
}

// Lowest byte first: 0x340 over 4 bytes gives 40 03 00 00.
void putLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The inverse of putLe; a 2-byte status is sign-extended by the caller, not here.
uint32_t getLe(const uint8_t* p, int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= static_cast<uint32_t>(p[i]) << (8 * i);
    return value;
}

// Fixed-width upper-case hex, most significant digit first, padded with zeros: putHex(out, 5, 2)
// appends "05".
void putHex(std::string& out, uint32_t value, int digits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (int i = digits - 1; i >= 0; --i) out += kDigits[(value >> (4 * i)) & 0xF];
}

// Accepts both cases; callers pass at most 8 digits, so no digit is shifted out of the 32 bits.
std::optional<uint32_t> getHex(std::string_view text) {
    uint32_t value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else return std::nullopt;
        value = (value << 4) | static_cast<uint32_t>(digit);
    }
    return value;
}

// An empty field, a leading '+', trailing characters, an overflow (from_chars reports it as an
// error) or a value outside [low, high] all give none; a leading '-' and leading zeros are
// accepted.
std::optional<long long> getDecimal(std::string_view text, long long low, long long high) {
    long long value = 0;
    if (text.empty() || text.front() == '+') return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

// Takes skipped before consumed, the reverse of ParseResult's field order.
ParseResult result(Outcome outcome, std::size_t skipped, std::size_t consumed, Frame frame = {},
                   bool headerRead = false) {
    return ParseResult{outcome, consumed, skipped, headerRead, std::move(frame)};
}

// --- binary -----------------------------------------------------------------------

std::vector<uint8_t> encodeBinary(const Frame& f) {
    std::vector<uint8_t> out;
    // The frame's whole length at once: a command of 34 values would otherwise grow six times.
    out.reserve(binaryHeaderBytes(f.kind) + 4 * f.values.size() + checkBytes(f.verify));
    out.insert(out.end(), {kBinaryStart, static_cast<uint8_t>(f.kind), static_cast<uint8_t>(verifyLetter(f.verify)),
                           f.sequence});
    putLe(out, static_cast<uint32_t>(f.address), 4);
    // An answer's status travels as its low 16 bits and parseBinary sign-extends them, so statuses
    // in the int16 range survive a round trip.
    putLe(out, static_cast<uint32_t>(f.commandOrStatus), isAnswer(f.kind) ? 2 : 4);
    // The count is a single byte.
    out.push_back(static_cast<uint8_t>(f.values.size()));
    for (int32_t v : f.values) putLe(out, static_cast<uint32_t>(v), 4);
    // The check spans the kind byte through the last value, not the start byte; parseBinary checks
    // the same span.
    const uint16_t check = checkOf(f.verify, out.data() + 1, out.size() - 1);
    putLe(out, check, static_cast<int>(checkBytes(f.verify)));
    return out;
}

ParseResult parseBinary(const uint8_t* data, std::size_t size) {
    // A start byte is also a common data byte: one not followed by a plausible header is
    // taken for noise and skipped.
    const uint8_t* start = data;
    // Each pass either returns or tests one candidate; a rejected candidate moves the search one
    // byte on, so the loop ends.
    for (;;) {
        start = std::find(start, data + size, kBinaryStart);
        const std::size_t left = static_cast<std::size_t>(data + size - start);
        // Fewer than 4 bytes cannot show the kind and verification letters, so the candidate and
        // what follows it are kept for the next call. With no start byte, start is at the end,
        // left is 0, and every byte is skipped.
        if (left < 4) {
            const std::size_t skipped = static_cast<std::size_t>(start - data);
            return result(Outcome::NeedMore, skipped, skipped);
        }
        if (validKind(start[1]) && validVerify(start[2])) {
            const std::size_t header = binaryHeaderBytes(static_cast<Kind>(start[1]));
            // A header still arriving is accepted for now, because its count cannot be judged yet;
            // a full header with a count above 34 is taken for noise.
            if (left < header || start[header - 1] <= kMaxValues) break;
        }
        ++start;
    }
    const std::size_t skipped = static_cast<std::size_t>(start - data);
    const std::size_t left = size - skipped;
    const Kind kind = static_cast<Kind>(start[1]);
    const std::size_t header = binaryHeaderBytes(kind);
    // The candidate passed on a partial header: wait for the rest without consuming it.
    if (left < header) return result(Outcome::NeedMore, skipped, skipped);
    const std::size_t count = start[header - 1];
    const Verify verify = verifyOf(start[2]);
    // A Nimbal command with 18 values and CRC16 is 13 + 72 + 2 = 87 bytes; an answer with 16
    // values and a checksum is 11 + 64 + 1 = 76.
    const std::size_t total = header + 4 * count + checkBytes(verify);
    if (left < total) return result(Outcome::NeedMore, skipped, skipped);

    Frame f;
    f.kind = kind;
    f.verify = verify;
    f.sequence = start[3];
    f.address = static_cast<int32_t>(getLe(start + 4, 4));
    // The status is read as int16, so 0xFFFF becomes -1.
    f.commandOrStatus = isAnswer(kind) ? static_cast<int16_t>(getLe(start + 8, 2))
                                       : static_cast<int32_t>(getLe(start + 8, 4));
    f.values.resize(count);
    for (std::size_t i = 0; i < count; ++i) f.values[i] = static_cast<int32_t>(getLe(start + header + 4 * i, 4));
    // Leaves out the start byte and the check.
    const std::size_t covered = total - 1 - checkBytes(verify);
    const uint32_t check = getLe(start + total - checkBytes(verify), static_cast<int>(checkBytes(verify)));
    const Outcome outcome = check == checkOf(verify, start + 1, covered) ? Outcome::Complete : Outcome::BadCheck;
    // A BadCheck frame is consumed whole and still carries its header and values, hence headerRead
    // is true either way.
    return result(outcome, skipped, skipped + total, std::move(f), true);
}

// --- the two text formats ------------------------------------------------------------

// How a text frame starts and ends, and its longest length from its start character to
// its carriage return (the longest frame a writer sends; a frame without a carriage
// return within it is given up).
struct TextFormat {
    char commandStart;
    char answerStart;
    std::string_view end;  // what writers send
    // Counted from the start character to the carriage return. A carriage return at or beyond this
    // offset, or none within this many bytes, gives the frame up.
    std::size_t longest;
};

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';

// start, kind, verification, sequence, address, command, count, values, check, CR
constexpr std::size_t kAsciiLongest = 1 + 1 + 1 + 2 + 8 + 8 + 2 + 8 * kMaxValues + 4 + 1;
// start, "K,V", ",255", ",-2147483648" (address and command), ",34", values, "*XXXX", CR
constexpr std::size_t kTavixLongest = 1 + 3 + 4 + 12 + 12 + 3 + 12 * kMaxValues + 5 + 1;

// The sums above give 300 bytes for ASCII and 449 for Tavix, a command of 34 values in each.
constexpr TextFormat kAsciiText{'>', '<', "\r", kAsciiLongest};
// Tavix writers add a line feed; parseText takes a line feed after the carriage return in either
// format when it has arrived.
constexpr TextFormat kTavixText{'$', '#', "\r\n", kTavixLongest};

// Kind, verification letter, sequence (2 hex digits), address (8), number (4 for an answer, 8 for
// a command), count (2), then 8 digits per value. There are no separators, so readAsciiBody finds
// each field by its offset.
std::string encodeAsciiBody(const Frame& f) {
    std::string body{static_cast<char>(f.kind), verifyLetter(f.verify)};
    putHex(body, f.sequence, 2);
    putHex(body, static_cast<uint32_t>(f.address), 8);
    // The status is cut to 16 bits for its 4 digits.
    if (isAnswer(f.kind))
        putHex(body, static_cast<uint16_t>(f.commandOrStatus), 4);
    else
        putHex(body, static_cast<uint32_t>(f.commandOrStatus), 8);
    putHex(body, static_cast<uint32_t>(f.values.size()), 2);
    for (int32_t v : f.values) putHex(body, static_cast<uint32_t>(v), 8);
    return body;
}

// Decimal fields joined by commas. Command 7 to address 100, sequence 5, CRC16 and no values gives
// "T,C,5,100,7,0"; negative numbers keep their minus sign.
std::string encodeTavixBody(const Frame& f) {
    std::string body{static_cast<char>(f.kind), ',', verifyLetter(f.verify)};
    for (long long v : {static_cast<long long>(f.sequence), static_cast<long long>(f.address),
                        static_cast<long long>(f.commandOrStatus), static_cast<long long>(f.values.size())})
        body += ',' + std::to_string(v);
    for (int32_t v : f.values) body += ',' + std::to_string(v);
    return body;
}

// A zero separator means none. The check covers the body only, not the start character or
// separator, and is written as 2 or 4 upper-case hex digits before the ending.
std::vector<uint8_t> encodeText(const Frame& f, const TextFormat& text, const std::string& body,
                                char separator) {
    std::string out(1, isAnswer(f.kind) ? text.answerStart : text.commandStart);
    out += body;
    if (separator != '\0') out += separator;
    const uint16_t check = checkOf(f.verify, reinterpret_cast<const uint8_t*>(body.data()), body.size());
    putHex(out, check, 2 * static_cast<int>(checkBytes(f.verify)));
    out += text.end;
    return {out.begin(), out.end()};
}

// How much of a text body could be read into a frame: none of it, the header up to the
// address (kind, verification, sequence, address), or every field.
enum class Read { Nothing, Header, Everything };

// The fields of an ASCII body (kind and verification already checked).
Read readAsciiBody(std::string_view body, bool answer, Frame& f) {
    // Too short to hold sequence and address, so nothing is read and a BadCheck reports no header.
    if (body.size() < 2 + 2 + 8) return Read::Nothing;
    const auto sequence = getHex(body.substr(2, 2));
    const auto address = getHex(body.substr(4, 8));
    if (!sequence || !address) return Read::Nothing;
    f.sequence = static_cast<uint8_t>(*sequence);
    f.address = static_cast<int32_t>(*address);

    const std::size_t numberDigits = answer ? 4 : 8;
    // A command has 2 + 2 + 8 + 8 + 2 = 22 characters before its values, so one with 16 values
    // must be exactly 22 + 128 = 150 long.
    const std::size_t header = 2 + 2 + 8 + numberDigits + 2;
    if (body.size() < header) return Read::Header;
    const auto number = getHex(body.substr(12, numberDigits));
    const auto count = getHex(body.substr(12 + numberDigits, 2));
    // Any failure from here on leaves sequence and address set but commandOrStatus and values
    // untouched, as Read::Header means.
    if (!number || !count || *count > kMaxValues || body.size() != header + 8 * *count) return Read::Header;
    std::vector<int32_t> values;
    for (std::size_t i = 0; i < *count; ++i) {
        const auto value = getHex(body.substr(header + 8 * i, 8));
        if (!value) return Read::Header;
        values.push_back(static_cast<int32_t>(*value));
    }
    // Sign-extends a 4-digit status, as parseBinary does.
    f.commandOrStatus = answer ? static_cast<int16_t>(*number) : static_cast<int32_t>(*number);
    f.values = std::move(values);
    return Read::Everything;
}

// The fields of a Tavix-format body: "K,V,seq,address,number,count,values...". The
// address counts as read when a comma ends it.
Read readTavixBody(std::string_view body, bool answer, Frame& f) {
    // Splits at every comma; a trailing comma adds an empty field, which never parses as a number.
    std::vector<std::string_view> fields;
    for (std::size_t from = 0;;) {
        const std::size_t comma = body.find(',', from);
        fields.push_back(body.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
        if (comma == std::string_view::npos) break;
        from = comma + 1;
    }
    // Five fields mean a comma follows the address. parseText has already checked the kind and
    // verification letters, so here they only need to be one character each.
    if (fields.size() < 5 || fields[0].size() != 1 || fields[1].size() != 1) return Read::Nothing;
    const auto sequence = getDecimal(fields[2], 0, 255);
    const auto address = getDecimal(fields[3], INT32_MIN, INT32_MAX);
    if (!sequence || !address) return Read::Nothing;
    f.sequence = static_cast<uint8_t>(*sequence);
    f.address = static_cast<int32_t>(*address);

    if (fields.size() < 6) return Read::Header;
    const auto number = answer ? getDecimal(fields[4], INT16_MIN, INT16_MAX)
                               : getDecimal(fields[4], INT32_MIN, INT32_MAX);
    const auto count = getDecimal(fields[5], 0, static_cast<long long>(kMaxValues));
    // The field count must match the stated count exactly: "T,C,5,100,7,2,10,-3" has 8 fields for
    // 2 values.
    if (!number || !count || fields.size() != 6 + static_cast<std::size_t>(*count)) return Read::Header;
    std::vector<int32_t> values;
    for (std::size_t i = 6; i < fields.size(); ++i) {
        const auto value = getDecimal(fields[i], INT32_MIN, INT32_MAX);
        if (!value) return Read::Header;
        values.push_back(static_cast<int32_t>(*value));
    }
    // An answer's status was bounded to the int16 range above, the same range the binary and ASCII
    // formats carry.
    f.commandOrStatus = static_cast<int32_t>(*number);
    f.values = std::move(values);
    return Read::Everything;
}

// A text frame runs from its start character to the first carriage return after it; a
// line feed right after that carriage return belongs to the frame when it has arrived.
ParseResult parseText(const uint8_t* data, std::size_t size, const TextFormat& text, bool tavix) {
    // Either start character of this format opens a frame; every byte before it is noise.
    const uint8_t* start = std::find_if(data, data + size, [&text](uint8_t c) {
        return c == static_cast<uint8_t>(text.commandStart) || c == static_cast<uint8_t>(text.answerStart);
    });
    const std::size_t skipped = static_cast<std::size_t>(start - data);
    const std::string_view rest(reinterpret_cast<const char*>(start), size - skipped);
    // Given up: the start character is taken for noise, and the search goes on after it.
    const auto giveUp = [skipped] { return result(Outcome::Malformed, skipped + 1, skipped + 1); };
    // With no start character rest is empty, so the NeedMore below consumes all the noise.
    const std::size_t endAt = rest.find(kCarriageReturn);
    if (endAt == std::string_view::npos) {
        // Giving up drops only the start character, so a real frame starting later in the same
        // bytes is found by the next call.
        if (rest.size() >= text.longest) return giveUp();
        return result(Outcome::NeedMore, skipped, skipped);
    }
    if (endAt >= text.longest) return giveUp();
    // When the carriage return is the last byte, a line feed arriving later is skipped as noise by
    // the next call.
    const bool lineFeed = endAt + 1 < rest.size() && rest[endAt + 1] == kLineFeed;
    const std::size_t consumed = skipped + endAt + 1 + (lineFeed ? 1 : 0);
    const auto malformed = [skipped, consumed] { return result(Outcome::Malformed, skipped, consumed); };

    // start, kind, [comma,] verification ... check
    const std::string_view line = rest.substr(1, endAt - 1);
    // The Tavix body has a comma between kind and verification.
    const std::size_t verifyAt = tavix ? 2 : 1;
    if (line.size() <= verifyAt || !validKind(static_cast<uint8_t>(line[0])) ||
        !validVerify(static_cast<uint8_t>(line[verifyAt])))
        return malformed();
    const Kind kind = static_cast<Kind>(line[0]);
    // The start character must agree with the kind: an answer kind after a command start, or the
    // reverse, is malformed.
    const bool answer = rest[0] == text.answerStart;
    if (answer != isAnswer(kind)) return malformed();
    const Verify verify = verifyOf(static_cast<uint8_t>(line[verifyAt]));
    const std::size_t checkDigits = 2 * checkBytes(verify);
    const std::size_t separator = tavix ? 1 : 0;
    // Leaves room for kind, verification, the Tavix comma and separator, and the check digits: 6
    // characters for an ASCII CRC16 frame, 8 for a Tavix one. The fields themselves are judged
    // later.
    if (line.size() < checkDigits + separator + verifyAt + 1) return malformed();
    const std::string_view body = line.substr(0, line.size() - checkDigits - separator);
    // In Tavix the character just before the check digits must be '*'.
    if (tavix && line[body.size()] != '*') return malformed();
    const auto check = getHex(line.substr(line.size() - checkDigits));
    if (!check) return malformed();

    Frame f;
    f.kind = kind;
    f.verify = verify;
    // The body is read before the check is judged, so that a BadCheck can still report sequence
    // and address.
    const Read read = tavix ? readTavixBody(body, answer, f) : readAsciiBody(body, answer, f);
    const bool verified =
        *check == checkOf(verify, reinterpret_cast<const uint8_t*>(body.data()), body.size());
    // A failed check wins over unreadable fields: such a frame is BadCheck, not Malformed.
    if (!verified) return result(Outcome::BadCheck, skipped, consumed, std::move(f), read != Read::Nothing);
    // A verified frame whose fields do not parse is Malformed, but it is still consumed whole.
    if (read != Read::Everything) return malformed();
    return result(Outcome::Complete, skipped, consumed, std::move(f), true);
}

}  // namespace

// Maps the driver's C header codes to formats; any other code gives none.
std::optional<Format> formatFromCode(int32_t code) {
    switch (code) {
    case VELMARNRD_FORMAT_BINARY: return Format::Binary;
    case VELMARNRD_FORMAT_ASCII: return Format::Ascii;
    case VELMARNRD_FORMAT_TAVIX: return Format::Tavix;
    default: return std::nullopt;
    }
}

// Every verification but CRC16 is written as 'S'.
char verifyLetter(Verify verify) { return verify == Verify::Crc16 ? 'C' : 'S'; }

std::optional<Verify> verifyFromLetter(uint8_t letter) {
    if (letter == 'C') return Verify::Crc16;
    if (letter == 'S') return Verify::Checksum256;
    return std::nullopt;
}

std::optional<Verify> verifyFromCode(int32_t code) {
    switch (code) {
    case VELMARNRD_VERIFICATION_CHECKSUM256: return Verify::Checksum256;
    case VELMARNRD_VERIFICATION_CRC16: return Verify::Crc16;
    default: return std::nullopt;
    }
}

bool isAnswer(Kind kind) { return kind == Kind::TavixAnswer || kind == Kind::NimbalAnswer; }

// The names formatNamed compares against exactly, so "Binary" names no format.
const char* formatName(Format format) {
    switch (format) {
    case Format::Binary: return "binary";
    case Format::Ascii: return "ascii";
    case Format::Tavix: return "tavix";
    }
    return "";
}

std::optional<Format> formatNamed(std::string_view name) {
    for (const Format format : kFormats)
        if (name == formatName(format)) return format;
    return std::nullopt;
}

const char* verifyName(Verify verify) { return verify == Verify::Crc16 ? "crc16" : "checksum256"; }

std::optional<Verify> verifyNamed(std::string_view name) {
    for (const Verify verify : kVerifies)
        if (name == verifyName(verify)) return verify;
    return std::nullopt;
}

// Tries the four kinds in turn; the parsers' validKind rests on this.
std::optional<Kind> kindOfLetter(char letter) {
    for (const Kind kind : kKinds)
        if (letter == kindLetter(kind)) return kind;
    return std::nullopt;
}

std::optional<Format> formatStartingWith(uint8_t byte) {
    if (byte == kBinaryStart) return Format::Binary;
    for (const auto& [format, text] : {std::pair{Format::Ascii, kAsciiText}, std::pair{Format::Tavix, kTavixText}})
        if (byte == static_cast<uint8_t>(text.commandStart) || byte == static_cast<uint8_t>(text.answerStart))
            return format;
    return std::nullopt;
}

// Only the text answer characters count; a binary frame's kind sits in its second byte, not in its
// start.
bool startsAnswer(uint8_t byte) {
    return byte == static_cast<uint8_t>(kAsciiText.answerStart) || byte == static_cast<uint8_t>(kTavixText.answerStart);
}

// A value outside the enum yields no bytes.
std::vector<uint8_t> encodeFrame(const Frame& frame, Format format) {
    switch (format) {
    case Format::Binary: return encodeBinary(frame);
    case Format::Ascii: return encodeText(frame, kAsciiText, encodeAsciiBody(frame), '\0');
    case Format::Tavix: return encodeText(frame, kTavixText, encodeTavixBody(frame), '*');
    }
    return {};
}

ParseResult parseFrame(const uint8_t* data, std::size_t size, Format format) {
    // Null or empty input consumes nothing; only NeedMore may consume 0 bytes.
    if (data == nullptr || size == 0) return result(Outcome::NeedMore, 0, 0);
    switch (format) {
    case Format::Binary: return parseBinary(data, size);
    case Format::Ascii: return parseText(data, size, kAsciiText, false);
    case Format::Tavix: return parseText(data, size, kTavixText, true);
    }
    // Reached only for a value outside the enum: the whole buffer is dropped as noise, so the
    // caller still advances.
    return result(Outcome::Malformed, size, size);
}

}  // namespace velmarnrd
