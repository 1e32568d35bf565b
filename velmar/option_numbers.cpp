/*
 * Reads command-line numbers strictly. readNumberOption turns one whole argument into a 32-bit
 * integer, and readNumberList and readNumberRanges split text at commas and pass each entry to it.
 * readDecimalOption checks a decimal by hand before converting it with strtod, and
 * readSecondsOption is that reader with the unit "seconds". Every reader trims only spaces and
 * tabs. On a refusal, each writes a reason starting with the option's name into `error` and
 * returns no value.
 */
#include "option_numbers.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace velmar::cli {
namespace {

// Only spaces and tabs count as blanks, so a newline or other whitespace stays in the text and
// later makes the entry no number.
std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // 99 is at least every base used here (8, 10 and 16), so any other character fails
    // readNumberOption's `digit >= base` test. readNumberRanges uses `< 16` to ask whether a
    // character is a digit of any base.
    return 99;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if ((text[i] | 0x20) != (prefix[i] | 0x20)) return false;
    return true;
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

std::optional<int32_t> readNumberOption(std::string_view text, const std::string& option, std::string& error) {
    std::string_view rest = trimmed(text);
    if (rest.empty()) {
        error = option + ": a number is needed";
        return std::nullopt;
    }
    // The sign comes before any prefix, so "-0x10" is -16, while "0x-10" leaves "-10" after the
    // prefix and is refused.
    const bool negative = rest.front() == '-';
    if (rest.front() == '-' || rest.front() == '+') rest.remove_prefix(1);
    int base = 10;
    for (const auto& [prefix, prefixBase] : {std::pair{"0x", 16}, std::pair{"&h", 16}, std::pair{"&o", 8}}) {
        if (startsWithIgnoringCase(rest, prefix)) {
            rest.remove_prefix(2);
            base = prefixBase;
            break;
        }
    }
    // A bare sign or prefix such as "-" or "&H" leaves no digits and is refused here.
    if (rest.empty()) {
        error = option + ": " + quoted(text) + " is no number (decimal, 0x or &H hexadecimal, &O octal)";
        return std::nullopt;
    }
    // Up to 33 bits are kept: enough to tell every value that fits from one that does not.
    constexpr int64_t kBeyond = int64_t{1} << 33;
    int64_t magnitude = 0;
    for (char c : rest) {
        const int digit = digitValue(c);
        if (digit >= base) {
            error = option + ": " + quoted(text) + " is no number (decimal, 0x or &H hexadecimal, &O octal)";
            return std::nullopt;
        }
        // Clamping at 2^33 keeps the product from overflowing on a long string of digits. It still
        // leaves every such value above UINT32_MAX, so the value is refused below.
        magnitude = std::min(magnitude * base + digit, kBeyond);
    }
    const int64_t value = negative ? -magnitude : magnitude;
    if (value >= INT32_MIN && value <= INT32_MAX) return static_cast<int32_t>(value);
    // A positive hexadecimal or octal value from 2^31 to 2^32-1 is taken as its bit pattern:
    // "0xFFFFFFFF" is 4294967295, cast through uint32_t to -1. The same value in decimal, or with
    // a minus sign, is refused.
    if (base != 10 && !negative && value <= int64_t{UINT32_MAX}) return static_cast<int32_t>(static_cast<uint32_t>(value));
    error = option + ": " + quoted(text) + " does not fit in 32 bits";
    return std::nullopt;
}

std::optional<std::vector<int32_t>> readNumberList(std::string_view text, std::size_t count,
                                                   const std::string& option, std::string& error) {
    std::vector<int32_t> values(count, 0);
    // An all-blank text gives all zeros rather than one empty entry.
    if (trimmed(text).empty()) return values;
    std::size_t index = 0;
    for (std::size_t at = 0;;) {
        const std::size_t comma = text.find(',', at);
        const std::string_view entry = text.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
        // This test runs before the entry is looked at, so any entry past `count` is refused, even
        // an empty one. With count 2, "1,2," fails on the empty third entry.
        if (index >= count) {
            error = option + ": more than " + std::to_string(count) + " values";
            return std::nullopt;
        }
        // A blank entry keeps its 0 but still advances the index: count 4 with "1,,4" gives 1, 0,
        // 4, 0.
        if (!trimmed(entry).empty()) {
            const std::optional<int32_t> value = readNumberOption(entry, option, error);
            if (!value) return std::nullopt;
            values[index] = *value;
        }
        ++index;
        if (comma == std::string_view::npos) break;
        at = comma + 1;
    }
    return values;
}

std::optional<std::vector<NumberRange>> readNumberRanges(std::string_view text, const std::string& option,
                                                         bool ranges, std::string& error) {
    std::vector<NumberRange> read;
    for (std::size_t at = 0;;) {
        const std::size_t comma = text.find(',', at);
        const std::string_view entry =
            trimmed(text.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
        // Unlike readNumberList, an empty entry is refused here, and so is an empty text.
        if (entry.empty()) {
            error = option + ": " + quoted(text) + " has an empty entry: numbers" + (ranges ? " or ranges" : "") +
                    " separated by commas are needed";
            return std::nullopt;
        }
        // The "-" that joins a range follows a digit (blanks between): "-5" is one number,
        // "-8--5" a range.
        std::size_t dash = std::string_view::npos;
        // `before` starts as a blank, so a leading "-" is a sign. Blanks do not update it, so "5 -
        // 9" is a range. Hexadecimal letters count as digits, so "0x1F-0x2F" splits after the F.
        char before = ' ';
        for (std::size_t i = 0; ranges && i < entry.size() && dash == std::string_view::npos; ++i) {
            if (entry[i] == '-' && digitValue(before) < 16) dash = i;
            if (entry[i] != ' ' && entry[i] != '\t') before = entry[i];
        }
        // With no dash, substr(0, npos) is the whole entry and `high` repeats `low`, so "7"
        // becomes the range 7 to 7.
        const std::optional<int32_t> low = readNumberOption(entry.substr(0, dash), option, error);
        if (!low) return std::nullopt;
        const std::optional<int32_t> high =
            dash == std::string_view::npos ? low : readNumberOption(entry.substr(dash + 1), option, error);
        if (!high) return std::nullopt;
        if (*high < *low) {
            error = option + ": " + quoted(entry) + " runs backwards";
            return std::nullopt;
        }
        read.push_back({*low, *high});
        if (comma == std::string_view::npos) return read;
        at = comma + 1;
    }
}

std::optional<float> readSecondsOption(std::string_view text, const std::string& option, float maxSeconds,
                                       std::string& error) {
    return readDecimalOption(text, option, maxSeconds, "seconds", error);
}

std::optional<float> readDecimalOption(std::string_view text, const std::string& option, float maxValue,
                                       const std::string& unit, std::string& error) {
    const std::string_view number = trimmed(text);
    // Digits with one period, and an exponent: no hexadecimal, no infinity, no NaN.
    std::size_t at = 0;
    std::size_t digits = 0;
    // Only a plus sign is skipped. "-1" finds no digits and is refused as no number, so a negative
    // value never reaches the range test.
    if (at < number.size() && number[at] == '+') ++at;
    const auto skipDigits = [&] {
        std::size_t n = 0;
        while (at < number.size() && number[at] >= '0' && number[at] <= '9') ++at, ++n;
        return n;
    };
    digits += skipDigits();
    // Digits before and after the period are counted together, so ".5" and "5." pass, while "."
    // alone is refused.
    if (at < number.size() && number[at] == '.') ++at, digits += skipDigits();
    bool wellFormed = digits > 0;
    if (wellFormed && at < number.size() && (number[at] == 'e' || number[at] == 'E')) {
        ++at;
        if (at < number.size() && (number[at] == '+' || number[at] == '-')) ++at;
        wellFormed = skipDigits() > 0;
    }
    const std::string range = unit + " above 0, at most " + std::to_string(static_cast<int>(maxValue));
    if (!wellFormed || at != number.size()) {
        error = option + ": " + quoted(text) + " is no number of " + range;
        return std::nullopt;
    }
    // strtod sees only text already checked, so its end pointer is not needed. The check also
    // keeps out forms strtod would accept, such as "inf", "nan" and "0x1p3".
    const double seconds = std::strtod(std::string(number).c_str(), nullptr);
    const auto single = static_cast<float>(seconds);
    // A text such as "1e-50" is above 0 as a double but rounds to 0 as a float, and is refused by
    // the last test. A value too large for a double becomes infinity and fails `seconds >
    // maxValue`.
    if (!(seconds > 0.0) || seconds > maxValue || !(single > 0.0f)) {
        error = option + ": " + quoted(text) + " is out of range: " + range;
        return std::nullopt;
    }
    return single;
}

}  // namespace velmar::cli
