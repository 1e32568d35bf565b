// Finding frames: by bytes typed in hexadecimal or by text in any column; and pairing a command
// with its answer on the same line. No widgets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitor_frame.h"
#include "time_format.h"

namespace velmar::monitor {

// Bytes typed as pairs of hexadecimal digits, in either case, with or without blanks between
// the pairs: "01 0A ff", "010aFF". None for no bytes, a digit without its pair or any other
// character.
std::optional<std::vector<uint8_t>> hexPattern(std::string_view text);

struct FindQuery {
    enum class In { Text, Bytes };
    In in = In::Text;
    std::string text;            // In::Text: found in any column's text (the values and bytes
                                 // whole), letter case aside
    std::vector<uint8_t> bytes;  // In::Bytes: found anywhere in the frame's bytes
};

// Whether the frame holds what the query looks for; the time column as `time` shows it.
bool frameMatches(const Frame& frame, const FindQuery& query, const TimeFormat& time);

// The answer to the command at `command`: the first frame after it on the same line (program,
// process and port) that answers it (the answer kind of its protocol, its sequence and
// address), or that ended its attempt with no frame (a time-out); none once the line's next
// command came first, or for a frame that is no command.
std::optional<std::size_t> answerOf(const std::deque<Frame>& frames, std::size_t command);
// The command that the frame at `answer` answers: the latest one before it on the same line
// that it answers; for a time-out, the line's latest command. None for a frame sent to a brain.
std::optional<std::size_t> commandOf(const std::deque<Frame>& frames, std::size_t answer);

}  // namespace velmar::monitor
