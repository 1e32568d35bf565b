// Numbers on the command line. Stricter than the text boxes, which read the number a text
// starts with: a typo in an option must never reach a brain as another number, so the
// whole argument is the number or it is refused.
//
//   [+|-] decimal digits
//   [+|-] 0x or &H, then hexadecimal digits
//   [+|-] &O, then octal digits
//
// Blanks around the number are ignored; anything else left over, an empty value, or a
// value that does not fit in 32 bits is refused with a reason that names the option. A
// hexadecimal or octal value from 0x80000000 to 0xFFFFFFFF is the 32-bit pattern it writes
// (0xFFFFFFFF is -1), as the driver's fields hold it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmar::cli {

// One number; none, with the reason in `error`.
std::optional<int32_t> readNumberOption(std::string_view text, const std::string& option, std::string& error);

// Up to `count` numbers separated by commas ("1,2,,4": an empty entry is 0; missing
// entries at the end are 0; an empty text is all 0). None, with the reason, when there
// are more entries or one is no number.
std::optional<std::vector<int32_t>> readNumberList(std::string_view text, std::size_t count,
                                                   const std::string& option, std::string& error);

// Numbers and ranges of numbers separated by commas, each number as readNumberOption reads
// it: "5,7,10-20", "0x10-0x1F", "1,10,11". A range is two numbers joined by "-", both ends
// included; with `ranges` false only single numbers are taken. None, with the reason, for an
// empty text or entry, a range that runs backwards, or an entry that is no number.
struct NumberRange {
    int32_t low;
    int32_t high;
};
std::optional<std::vector<NumberRange>> readNumberRanges(std::string_view text, const std::string& option,
                                                         bool ranges, std::string& error);

// A decimal number of seconds ("0.5", "2", "1e-1"), above 0 and at most `maxSeconds`.
std::optional<float> readSecondsOption(std::string_view text, const std::string& option, float maxSeconds,
                                       std::string& error);
// The same for a number of another `unit` ("milliseconds"), named so in the reason.
std::optional<float> readDecimalOption(std::string_view text, const std::string& option, float maxValue,
                                       const std::string& unit, std::string& error);

}  // namespace velmar::cli
