/*
 * Turns the text of a points file into a table from address to points. parsePoints refuses blank
 * text and text holding a NUL byte. It then parses JSON with a callback that checks the top
 * object's keys as they are read, and afterwards checks the shape and each list. readPointsFile
 * reads the file, capped at kMaxPointsFileBytes, and hands its bytes to parsePoints. On failure
 * there is no table, and the message is in the caller's error string.
 */
#include "points_file.h"

#include <algorithm>
#include <charconv>
#include <set>

#include <nlohmann/json.hpp>
#include <velmar/proto/frame.h>
#include <velmar/tools/input_file.h>

#include "json_depth.h"
#include "json_error.h"

namespace velmarbrain {
namespace {

using nlohmann::json;

std::string jsonText(std::string_view text) { return json(std::string(text)).dump(-1, ' ', true, json::error_handler_t::replace); }

// A point that is not one, as a message shows it: a number, true, false or null as it is; a
// text, list or object by its kind only (it may be long).
std::string shownPoint(const json& v) {
    if (v.is_string()) return "a text";
    if (v.is_array()) return "a list";
    if (v.is_object()) return "an object";
    // Anything else dumps short, e.g. 2.5 as 2.5 and true as true; an integer reaching here is out
    // of range, such as 3000000000.
    return v.dump();
}

// Told when the document parses but its top value is not an object, e.g. [1, 2] or "5".
constexpr const char* kShape = "is not a JSON object of addresses and their points, such as {\"5\": [1, 2, 3]}";

}  // namespace

std::optional<int32_t> parseAddress(std::string_view text) {
    const char* first = text.data();
    const char* last = first + text.size();
    // Empty text, or a first character other than '-' or a digit, gives none; so " 5" and "+5" are
    // refused.
    if (first == last || (*first != '-' && (*first < '0' || *first > '9'))) return std::nullopt;
    int32_t value = 0;
    const auto [end, failed] = std::from_chars(first, last, value);
    // A value past int32_t, such as "2147483648", fails with result_out_of_range, and trailing
    // characters, as in "5x", leave end before last; both give none. Leading zeros pass: "007"
    // gives 7.
    if (failed != std::errc() || end != last) return std::nullopt;
    return value;
}

std::optional<PointsTable> parsePoints(std::string_view text, std::string& error) {
    // Blank text, including none at all, is told as empty rather than as a JSON error.
    if (std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; })) {
        error = "is empty";
        return std::nullopt;
    }
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        error = "is not text: it holds a NUL byte at offset " + std::to_string(nul);
        return std::nullopt;
    }
    // The reader folds a key given twice into one: the keys of the top object are looked at
    // as they are read.
    std::set<int32_t> seen;
    std::string keyError;
    // Only the top object's keys (depth 1) are checked, and only until the first bad one, so the
    // message names the first bad key in file order. Returning true keeps every value, so a later
    // syntax error still ends the parse and is told first.
    const json::parser_callback_t onEvent = [&](int depth, json::parse_event_t event, json& parsed) {
        if (event != json::parse_event_t::key || depth != 1 || !keyError.empty()) return true;
        const std::string& key = parsed.get_ref<const std::string&>();
        const std::optional<int32_t> address = parseAddress(key);
        // "7" and "007" are two keys of the parsed object but one address, 7; the set tells the
        // second as given twice.
        if (!address)
            keyError = jsonText(key) + " is not an address (a decimal number from -2147483648 to 2147483647)";
        else if (!seen.insert(*address).second)
            keyError = "address " + std::to_string(*address) + " is given twice";
        return true;
    };
    json document;
    try {
        document = parseBoundedJson(text, onEvent);
    } catch (const json::exception& e) {
        error = "is not JSON: " + jsonErrorText(e.what());
        return std::nullopt;
    } catch (const JsonTooDeep& e) {
        error = std::string("is ") + e.what();
        return std::nullopt;
    }
    if (!document.is_object()) {
        error = kShape;
        return std::nullopt;
    }
    if (!keyError.empty()) {
        error = keyError;
        return std::nullopt;
    }
    PointsTable table;
    for (const auto& [key, list] : document.items()) {
        // Cannot be empty: a key that failed parseAddress would have set keyError, and that
        // returned above.
        const int32_t address = *parseAddress(key);
        const std::string which = "address " + std::to_string(address);
        if (!list.is_array()) {
            error = "the points of " + which + " are not a list of numbers";
            return std::nullopt;
        }
        // Fewer points than velmarnrd::kPoints are kept as given, not padded.
        if (list.size() > velmarnrd::kPoints) {
            error = which + " has " + std::to_string(list.size()) + " points; a brain has " +
                    std::to_string(velmarnrd::kPoints);
            return std::nullopt;
        }
        // The entry is made before the list is read, so {"5": []} yields address 5 with no points.
        std::vector<int32_t>& points = table[address];
        for (std::size_t i = 0; i < list.size(); ++i) {
            const json& v = list[i];
            const bool whole = v.is_number_integer();
            // Non-negative integers are stored unsigned and checked against INT32_MAX only,
            // negative ones against both ends; 3000000000 and 1.0 both fail.
            const bool fits = whole && (v.is_number_unsigned() ? v.get<uint64_t>() <= INT32_MAX
                                                               : v.get<int64_t>() >= INT32_MIN && v.get<int64_t>() <= INT32_MAX);
            if (!fits) {
                error = "point " + std::to_string(i) + " of " + which + " (" + shownPoint(v) +
                        ") is not a whole number from -2147483648 to 2147483647";
                return std::nullopt;
            }
            // The value fits int32_t here, so reading it as int64_t and narrowing is exact for
            // signed and unsigned storage.
            points.push_back(static_cast<int32_t>(v.get<int64_t>()));
        }
    }
    return table;
}

std::optional<PointsTable> readPointsFile(const std::string& path, std::string& error) {
    std::string text;
    if (!velmar::tools::readInputFile(path, text, error, kMaxPointsFileBytes)) {
        // The caller names the file: the reason alone.
        const std::string prefix = velmar::tools::cannotReadPrefix(path);
        // Kept as it is when it does not start with the prefix.
        if (error.rfind(prefix, 0) == 0) error.erase(0, prefix.size());
        return std::nullopt;
    }
    return parsePoints(text, error);
}

}  // namespace velmarbrain
