// Lists of numbers on the command line: "1,2,,4" read by the text boxes' number rule
// (blanks ignored, "&H" hexadecimal, halves to even), missing entries 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmar::cli {

// `count` numbers from `text`; none, with the reason in `error`, when the text has more
// entries than that or one does not fit 32 bits. `option` names the option in the reason.
std::optional<std::vector<int32_t>> readNumberList(const std::string& text, std::size_t count,
                                                   const std::string& option, std::string& error);

// One number by the same rule.
std::optional<int32_t> readNumberOption(const std::string& text, const std::string& option, std::string& error);

// A time-out in seconds by the same rule, as a single-precision float above 0.
std::optional<float> readTimeOut(const std::string& text, std::string& error);

}  // namespace velmar::cli
