/*
 * Splits a frame's bytes into named parts and finds its check, for three wire formats: binary
 * frames by fixed offsets, Ascii text frames by fixed-width hexadecimal fields, and Tavix text
 * frames by commas. layoutOf takes the format it is given, or the one the first byte starts, and
 * hands the bytes to binaryLayout or textLayout. frameParts and frameCheck each run the whole
 * layout and keep one half of it. A layout stops at the first part the bytes cannot hold, so a
 * short or damaged frame still shows its leading parts.
 */
#include "frame_layout.h"

#include <algorithm>
#include <cstdio>

#include <velmar/proto/checks.h>


namespace velmar::monitor {
namespace {

using velmarnrd::Format;
using velmarnrd::Kind;
using velmarnrd::Verify;

// The parts in the order they sit in the bytes, and the check, none when it could not be located.
struct Layout {
    std::vector<FramePart> parts;
    std::optional<FrameCheck> check;
};

// Computes the check over the bytes in [from, to): CRC16 when the frame asks for it, otherwise the
// 256 checksum. Both layouts pass from = 1, so the start byte is never covered.
uint16_t computedCheck(Verify verify, const std::vector<uint8_t>& bytes, std::size_t from, std::size_t to) {
    const uint8_t* data = bytes.data() + from;
    return verify == Verify::Crc16 ? velmarnrd::crc16(data, to - from) : velmarnrd::checksum256(data, to - from);
}

// Reads the characters in [from, to) as a hexadecimal number, most significant digit first, in
// either case; none at the first character that is no digit, and 0 for an empty range. Example:
// "CA" gives 12, then 12 * 16 + 10 = 202 (0xCA).
std::optional<uint16_t> hexNumber(const std::vector<uint8_t>& bytes, std::size_t from, std::size_t to) {
    uint16_t value = 0;
    for (std::size_t i = from; i < to; ++i) {
        const uint8_t c = bytes[i];
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (digit < 0) return std::nullopt;
        value = static_cast<uint16_t>(value << 4 | digit);
    }
    return value;
}

// Answers carry a status where commands carry a command number, and the part is named to match.
const char* commandOrStatus(Kind kind) { return velmarnrd::isAnswer(kind) ? "Status" : "Command"; }

// Fields sit at fixed offsets: kind letter at 1, verification letter at 2, sequence at 3, a
// four-byte address at 4, then a command of four bytes or a status of two, a count byte, four
// bytes per value, and the check. For a command with 2 values the count is at 12, the values at 13
// and 17 and a CRC16 at 21 and 22, so 23 bytes are needed.
Layout binaryLayout(const std::vector<uint8_t>& b) {
    Layout out;
    // Adds a part that lies within the bytes; false when it does not.
    const auto add = [&](std::string name, std::size_t offset, std::size_t length) {
        if (offset + length > b.size()) return false;
        out.parts.push_back({std::move(name), {offset, length}});
        return true;
    };
    add("Start", 0, 1);
    // No offset past the two letters means anything until both are known, so otherwise only the
    // start is shown.
    if (b.size() < 3) return out;
    const auto kind = velmarnrd::kindOfLetter(static_cast<char>(b[1]));
    const auto verify = velmarnrd::verifyFromLetter(b[2]);
    if (!kind || !verify) return out;
    add("Kind", 1, 1);
    add("Verification", 2, 1);
    const std::size_t numberSize = velmarnrd::isAnswer(*kind) ? 2 : 4;
    const std::size_t countAt = 8 + numberSize;
    // Each add that fails ends the layout here: the parts found so far are returned, with no
    // check.
    if (!add("Sequence", 3, 1) || !add("Address", 4, 4) || !add(commandOrStatus(*kind), 8, numberSize) ||
        !add("Count", countAt, 1))
        return out;
    const std::size_t count = b[countAt];
    // A count beyond the protocol's maximum places neither values nor check.
    if (count > velmarnrd::kMaxValues) return out;
    const std::size_t valuesAt = countAt + 1;
    for (std::size_t i = 0; i < count; ++i)
        if (!add(valueName(*kind, i, count), valuesAt + 4 * i, 4)) return out;
    const std::size_t checkAt = valuesAt + 4 * count;
    const std::size_t checkSize = *verify == Verify::Crc16 ? 2 : 1;
    if (!add("Check", checkAt, checkSize)) return out;
    // A two-byte CRC is carried low byte first.
    const uint16_t carried = checkSize == 2 ? static_cast<uint16_t>(b[checkAt] | b[checkAt + 1] << 8) : b[checkAt];
    out.check = FrameCheck{*verify, {checkAt, checkSize}, carried, computedCheck(*verify, b, 1, checkAt)};
    return out;
}

// The verification letter follows the kind in Ascii (at 2) but comes after a comma in Tavix (at
// 3). The check is the hexadecimal characters right before the first CR: four for CRC16, two for
// the checksum.
Layout textLayout(const std::vector<uint8_t>& b, bool tavix) {
    Layout out;
    if (b.empty()) return out;
    out.parts.push_back({"Start", {0, 1}});
    const auto cr = std::find(b.begin(), b.end(), '\r');
    const std::size_t verifyAt = tavix ? 3 : 2;
    const auto kind = b.size() > 1 ? velmarnrd::kindOfLetter(static_cast<char>(b[1])) : std::nullopt;
    const auto verify = b.size() > verifyAt ? velmarnrd::verifyFromLetter(b[verifyAt]) : std::nullopt;
    if (kind) out.parts.push_back({"Kind", {1, 1}});
    if (verify) out.parts.push_back({"Verification", {verifyAt, 1}});
    // Without a CR or a known verification letter the check cannot be placed, so only the leading
    // parts are shown.
    if (cr == b.end() || !verify) return out;
    const auto end = static_cast<std::size_t>(cr - b.begin());
    // A LF right after the CR belongs to the end.
    const std::size_t endSize = end + 1 < b.size() && b[end + 1] == '\n' ? 2 : 1;
    const std::size_t checkSize = *verify == Verify::Crc16 ? 4 : 2;
    // The check is the last characters before the CR, after a '*' in the Tavix format.
    if (end < verifyAt + 1 + checkSize + (tavix ? 1 : 0) || (tavix && b[end - checkSize - 1] != '*')) return out;
    const std::size_t checkAt = end - checkSize;
    // The body, which the fields and the computed check cover, stops before the '*'.
    const std::size_t bodyEnd = tavix ? checkAt - 1 : checkAt;

    std::vector<FramePart> fields;
    // Without a known kind the third field is named Command.
    const char* names[] = {"Sequence", "Address", kind ? commandOrStatus(*kind) : "Command", "Count"};
    if (kind && !tavix) {
        // Ascii fields are fixed-width hexadecimal from 3: sequence 2, address 8, command 8 or
        // status 4, count 2, then 8 per value; for a command the values start at 3 + 2 + 8 + 8 + 2
        // = 23.
        const std::size_t numberSize = velmarnrd::isAnswer(*kind) ? 4 : 8;
        const std::size_t widths[] = {2, 8, numberSize, 2};
        std::size_t at = 3;
        // Only fields that end within the body are kept, stopping at the first that does not.
        for (std::size_t i = 0; i < 4 && at + widths[i] <= bodyEnd; at += widths[i], ++i)
            fields.push_back({names[i], {at, widths[i]}});
        // The count is read only once all four fields were found, from the two characters just
        // before `at`; one that is not hexadecimal gives no values.
        const std::size_t count = fields.size() == 4 ? hexNumber(b, at - 2, at).value_or(0) : 0;
        for (std::size_t i = 0; i < count && at + 8 <= bodyEnd; ++i, at += 8)
            fields.push_back({valueName(*kind, i, count), {at, 8}});
    } else if (kind && b[2] == ',' && b.size() > 4 && b[4] == ',') {
        // Fields separated by commas from the sequence on.
        std::vector<ByteSpan> tokens;
        // Each token runs up to the next comma or the body's end; a comma ending the body yields
        // one empty last token, and the loop ends once `at` passes bodyEnd.
        for (std::size_t at = 5; at <= bodyEnd;) {
            const auto comma = std::find(b.begin() + static_cast<std::ptrdiff_t>(at),
                                         b.begin() + static_cast<std::ptrdiff_t>(bodyEnd), ',');
            const auto stop = static_cast<std::size_t>(comma - b.begin());
            tokens.push_back({at, stop - at});
            at = stop + 1;
        }
        // Tokens after the first four are values; their number, not the frame's own count field,
        // is what valueName is given.
        const std::size_t count = tokens.size() > 4 ? tokens.size() - 4 : 0;
        for (std::size_t i = 0; i < tokens.size(); ++i)
            fields.push_back({i < 4 ? names[i] : valueName(*kind, i - 4, count), tokens[i]});
    }
    out.parts.insert(out.parts.end(), fields.begin(), fields.end());
    out.parts.push_back({"Check", {checkAt, checkSize}});
    out.parts.push_back({"End", {end, endSize}});
    // The carried check is none when its characters are not hexadecimal.
    out.check = FrameCheck{*verify, {checkAt, checkSize}, hexNumber(b, checkAt, end),
                           computedCheck(*verify, b, 1, bodyEnd)};
    return out;
}

Layout layoutOf(const std::vector<uint8_t>& bytes, std::optional<Format> format) {
    // Empty bytes, or a first byte that starts no format, give an empty layout.
    if (!format && !bytes.empty()) format = velmarnrd::formatStartingWith(bytes[0]);
    if (!format || bytes.empty()) return {};
    switch (*format) {
    case Format::Binary: return binaryLayout(bytes);
    case Format::Ascii: return textLayout(bytes, false);
    case Format::Tavix: return textLayout(bytes, true);
    }
    return {};
}

}  // namespace

// A kind's own names apply only when the count is exactly the one that kind carries: Tavix
// commands run modifiers, then kPoints positions, then infos; Nimbal commands open with two
// positions named for their roles; answers number each value as a point. Any other count falls
// through to "Value n".
std::string valueName(velmarnrd::Kind kind, std::size_t index, std::size_t count) {
    using velmarnrd::kPoints;
    const auto point = [](const char* what, std::size_t n) { return std::string(what) + ", point " + std::to_string(n); };
    switch (kind) {
    case velmarnrd::Kind::TavixCommand:
        if (count != velmarnrd::kTavixCommandValues) break;
        if (index < velmarnrd::kTavixModifiers) return "Modifier " + std::to_string(index);
        index -= velmarnrd::kTavixModifiers;
        return index < kPoints ? point("Position", index) : point("Info", index - kPoints);
    case velmarnrd::Kind::NimbalCommand:
        if (count != velmarnrd::kNimbalCommandValues) break;
        if (index == 0) return "Position 0 (first point)";
        if (index == 1) return "Position 1 (count)";
        return point("Send", index - velmarnrd::kNimbalPositions);
    case velmarnrd::Kind::TavixAnswer:
        if (count == velmarnrd::kAnswerValues) return point("Info", index);
        break;
    case velmarnrd::Kind::NimbalAnswer:
        if (count == velmarnrd::kAnswerValues) return point("Receive", index);
        break;
    }
    return "Value " + std::to_string(index);
}

std::vector<FramePart> frameParts(const std::vector<uint8_t>& bytes, std::optional<Format> format) {
    return layoutOf(bytes, format).parts;
}

std::optional<FrameCheck> frameCheck(const std::vector<uint8_t>& bytes, std::optional<Format> format) {
    return layoutOf(bytes, format).check;
}

// CRC16 values are written with four hexadecimal digits, checksums with at least two.
std::string checkText(Verify verify, uint16_t value) {
    char text[32];
    if (verify == Verify::Crc16) std::snprintf(text, sizeof text, "CRC16 0x%04X", value);
    else std::snprintf(text, sizeof text, "checksum 256 0x%02X", value);
    return text;
}

// The backslash itself is doubled, so every escape reads back one way; printable ASCII from 0x20
// to 0x7E stays as it is, and any other byte becomes \xHH.
std::string frameCharacters(const std::vector<uint8_t>& bytes) {
    std::string out;
    for (const uint8_t b : bytes) {
        if (b == '\r') out += "\\r";
        else if (b == '\n') out += "\\n";
        else if (b == '\\') out += "\\\\";
        else if (b >= 0x20 && b < 0x7F) out += static_cast<char>(b);
        else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", b);
            out += escape;
        }
    }
    return out;
}

}  // namespace velmar::monitor
