/*
 * Finds frames for the find bar and pairs commands with their answers. hexPattern turns typed
 * hexadecimal into bytes, and frameMatches looks for those bytes in a frame's raw bytes. For text,
 * frameMatches looks for a case-insensitive match in a frame's values, its hex and each cell.
 * answerOf searches forward and commandOf searches backward, both over the frames with the same
 * program, pid and port.
 */
#include "frame_find.h"

#include <algorithm>
#include <cctype>

#include "frame_text.h"

namespace velmar::monitor {
namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool containsFolded(const std::string& haystack, const std::string& needle) {
    const auto equal = [](char a, char b) {
        // Each byte is folded with std::tolower, so "STATUS" finds "status".
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(), equal) != haystack.end();
}

bool sameLine(const traffic::Record& a, const traffic::Record& b) {
    return a.program == b.program && a.pid == b.pid && a.port == b.port;
}

bool isCommand(const traffic::Record& r) {
    return r.direction == traffic::Direction::Tx && r.kind && !velmarnrd::isAnswer(*r.kind);
}

// Whether `answer` is the answer of its protocol to `command`, with its sequence and address.
bool answers(const traffic::Record& answer, const traffic::Record& command) {
    // This is called only with a command, whose kind is set; any kind other than TavixCommand
    // expects a Nimbal answer.
    const auto answerKind =
        *command.kind == velmarnrd::Kind::TavixCommand ? velmarnrd::Kind::TavixAnswer : velmarnrd::Kind::NimbalAnswer;
    return answer.direction == traffic::Direction::Rx && answer.kind == answerKind &&
           answer.sequence == command.sequence && answer.address == command.address;
}

// An answer that ended its attempt without a frame to read: a time-out, bytes that are no frame.
bool endsWithoutFrame(const traffic::Record& r) {
    return r.direction == traffic::Direction::Rx && !r.kind && r.status.has_value();
}

}  // namespace

std::optional<std::vector<uint8_t>> hexPattern(std::string_view text) {
    std::vector<uint8_t> bytes;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == '\t') {
            ++i;
            continue;
        }
        // A lone digit at the end, as in "01 0", makes the whole pattern none.
        if (i + 1 >= text.size()) return std::nullopt;
        const int high = hexDigit(text[i]);
        const int low = hexDigit(text[i + 1]);
        // The two digits of a pair must be adjacent: "0 1" fails because the space is no digit,
        // while "010A" reads as 01 0A.
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(high << 4 | low));
        i += 2;
    }
    if (bytes.empty()) return std::nullopt;
    return bytes;
}

bool frameMatches(const Frame& frame, const FindQuery& query, const TimeFormat& time) {
    if (query.in == FindQuery::In::Bytes) {
        const auto& bytes = frame.record.bytes;
        return !query.bytes.empty() &&
               std::search(bytes.begin(), bytes.end(), query.bytes.begin(), query.bytes.end()) != bytes.end();
    }
    if (query.text.empty()) return false;
    // The values and the bytes whole, where the table shows them cut.
    if (containsFolded(compactValues(frame.record.values), query.text) ||
        containsFolded(spacedHex(frame.record.bytes), query.text))
        return true;
    // Then each column is checked as the table writes it in the given time format, so a time can
    // be found as shown.
    for (int c = 0; c < kColumnCount; ++c)
        if (containsFolded(cellText(frame, static_cast<Column>(c), time), query.text)) return true;
    return false;
}

std::optional<std::size_t> answerOf(const std::deque<Frame>& frames, std::size_t command) {
    if (command >= frames.size() || !isCommand(frames[command].record)) return std::nullopt;
    const traffic::Record& c = frames[command].record;
    for (std::size_t i = command + 1; i < frames.size(); ++i) {
        const traffic::Record& r = frames[i].record;
        if (!sameLine(r, c)) continue;
        // A later command on the same line ends the search, and the earlier command gets no
        // answer.
        if (isCommand(r)) return std::nullopt;
        // The answer is the first record that matches, or the first received record that ended
        // without a frame.
        if (answers(r, c) || endsWithoutFrame(r)) return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> commandOf(const std::deque<Frame>& frames, std::size_t answer) {
    if (answer >= frames.size() || frames[answer].record.direction != traffic::Direction::Rx) return std::nullopt;
    const traffic::Record& a = frames[answer].record;
    // Walks back from answer - 1 to 0; the unsigned i-- > 0 form stops at 0 without wrapping.
    for (std::size_t i = answer; i-- > 0;) {
        const traffic::Record& r = frames[i].record;
        if (!sameLine(r, a) || !isCommand(r)) continue;
        // An answer that ended without a frame pairs with the nearest earlier command on its line;
        // any other answer needs the matching kind, sequence and address.
        if (endsWithoutFrame(a) || answers(a, r)) return i;
    }
    return std::nullopt;
}

}  // namespace velmar::monitor
