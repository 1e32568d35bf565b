/*
 * Turns option text into numbers with the shared number rule: each argument is widened byte by
 * byte to UTF-16 for readNumber, then narrowed to a 32-bit integer or a single-precision float.
 * Any error names the option and quotes the text. readNumberList splits on commas and reads each
 * entry as a separate option value.
 */
#include "number_list.h"

#include "number_text.h"

namespace velmar::cli {
namespace {

// An argument's bytes, one a character: the number rule reads only ASCII.
std::u16string wide(const std::string& text) {
    std::u16string result;
    for (unsigned char c : text) result += static_cast<char16_t>(c);
    return result;
}

}  // namespace

std::optional<int32_t> readNumberOption(const std::string& text, const std::string& option, std::string& error) {
    const std::optional<int32_t> value = toInt32(readNumber(wide(text)));
    if (!value) error = option + ": \"" + text + "\" does not fit in 32 bits";
    return value;
}

std::optional<float> readTimeOut(const std::string& text, std::string& error) {
    const std::optional<float> seconds = toSingle(readNumber(wide(text)));
    // !(x > 0) rejects zero, negatives and NaN alike.
    if (!seconds || !(*seconds > 0.0f)) {
        error = "--timeout: \"" + text + "\" is no time-out in seconds above 0";
        return std::nullopt;
    }
    return seconds;
}

std::optional<std::vector<int32_t>> readNumberList(const std::string& text, std::size_t count,
                                                   const std::string& option, std::string& error) {
    // Entries that are not listed stay 0; e.g. "5,6" with count 16 gives 5, 6 and fourteen zeros.
    std::vector<int32_t> values(count, 0);
    std::size_t at = 0;
    std::size_t index = 0;
    // Runs at least once even on empty text, so an empty entry is passed to readNumberOption; a
    // trailing comma likewise yields an empty last entry.
    while (at <= text.size()) {
        const std::size_t comma = text.find(',', at);
        const std::string entry = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        // Checked before reading, so count + 1 entries fail with the "more than" error.
        if (index >= count) {
            error = option + ": more than " + std::to_string(count) + " values";
            return std::nullopt;
        }
        const std::optional<int32_t> value = readNumberOption(entry, option, error);
        if (!value) return std::nullopt;
        values[index++] = *value;
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return values;
}

}  // namespace velmar::cli
