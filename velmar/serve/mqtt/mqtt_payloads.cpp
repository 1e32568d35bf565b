/*
 * Builds the JSON text of each payload the MQTT publisher sends, and reads the payload of a set
 * message. Each payload function starts a JsonObject, adds its fields in alphabetical key order,
 * and calls done() once to take the finished text. readSetPayload trims blanks first. It then
 * reads either a JSON object with nlohmann::json or a signed decimal number, and returns the
 * 32-bit value or the sentence that refuses it.
 */
#include "mqtt_payloads.h"

#include <charconv>
#include <concepts>
#include <limits>

#include <nlohmann/json.hpp>
#include <velmar/err/status_table.h>

#include "traffic_record.h"

namespace velmar::serve::mqtt {

namespace {

// A JSON object written straight into its text, without a document in between: the
// fields come in the order they are given (each payload gives them by name, in order).
// Keys are plain words; string values are escaped.
class JsonObject {
public:
    JsonObject() {
        text_.reserve(192);
        text_ += '{';
    }
    JsonObject& number(std::string_view key, std::integral auto value) {
        appendKey(key);
        // 24 characters hold any 64-bit integer: a sign plus up to 20 digits. So to_chars cannot
        // run out of room, and its ptr marks the end of the digits.
        char digits[24];
        text_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
        return *this;
    }
    JsonObject& string(std::string_view key, std::string_view value) {
        appendKey(key);
        appendString(value);
        return *this;
    }
    JsonObject& time(std::string_view key, int64_t wallUs) {
        appendKey(key);
        text_ += '"';
        text_ += traffic::isoTime(wallUs);
        text_ += '"';
        return *this;
    }
    // Moves the text out, so this is the last call on the object.
    std::string done() {
        text_ += '}';
        return std::move(text_);
    }

private:
    void appendKey(std::string_view key) {
        // A size above 1 means a field already follows the '{'. For example, "{" gets no comma,
        // but "{\"a\":1" does before the next key.
        if (text_.size() > 1) text_ += ',';
        text_ += '"';
        text_ += key;
        text_ += "\":";
    }
    void appendString(std::string_view value) {
        static constexpr char kHex[] = "0123456789abcdef";
        text_ += '"';
        for (const char ch : value) {
            const auto c = static_cast<unsigned char>(ch);
            switch (c) {
            case '"': text_ += "\\\""; break;
            case '\\': text_ += "\\\\"; break;
            case '\b': text_ += "\\b"; break;
            case '\f': text_ += "\\f"; break;
            case '\n': text_ += "\\n"; break;
            case '\r': text_ += "\\r"; break;
            case '\t': text_ += "\\t"; break;
            default:
                if (c < 0x20) {
                    text_ += "\\u00";
                    text_ += kHex[c >> 4];
                    text_ += kHex[c & 0xF];
                } else {
                    text_ += ch;
                }
            }
        }
        text_ += '"';
    }

    std::string text_;
};

// A text of blanks only gives an empty view. Otherwise the view runs from the first to the last
// non-blank, both included: "  12\n" gives first 2, last 3, length 2, so "12".
std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n";
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

std::string pointPayload(const Stamp& stamp, const ExchangeEvent& event, int32_t value) {
    return JsonObject()
        .number("command", event.command)
        .number("poll", event.poll)
        .string("run", stamp.run)
        .number("seq", stamp.seq)
        .time("time", stamp.wallUs)
        .number("value", value)
        .done();
}

std::string deviceStatusPayload(const Stamp& stamp, const ExchangeEvent& event) {
    return JsonObject()
        .number("attempts", event.attempts)
        .number("command", event.command)
        .number("poll", event.poll)
        .number("round_trip_us", event.roundTripUs)
        .string("run", stamp.run)
        .number("seq", stamp.seq)
        .number("status", event.status)
        .string("text", velmarerr::statusWords(event.status))
        .time("time", stamp.wallUs)
        .done();
}

std::string statisticsPayload(const Stamp& stamp, const DeviceStatistics& statistics) {
    const tools::RoundTripStats& r = statistics.roundTrips;
    return JsonObject()
        .number("exchanges", r.exchanges())
        .number("ok", r.ok())
        .number("retries", statistics.retries)
        .number("round_trip_median_us", r.percentileUs(0.5))
        .number("round_trip_p99_us", r.percentileUs(0.99))
        .string("run", stamp.run)
        .number("seq", stamp.seq)
        .time("time", stamp.wallUs)
        .number("time_outs", statistics.timeOuts)
        .done();
}

std::string writeResultPayload(const Stamp& stamp, const WriteEvent& event) {
    // A refused write is answered with the refusal's payload, carrying the request's value, and
    // never with a status.
    if (!event.refused.empty()) return refusalPayload(stamp, event.request.value, event.refused);
    return JsonObject()
        .string("run", stamp.run)
        .number("seq", stamp.seq)
        .number("status", event.status)
        .string("text", velmarerr::statusWords(event.status))
        .time("time", stamp.wallUs)
        .number("value", event.request.value)
        .done();
}

std::string refusalPayload(const Stamp& stamp, std::optional<int32_t> value, std::string_view why) {
    JsonObject j;
    j.string("refused", why).string("run", stamp.run).number("seq", stamp.seq).time("time", stamp.wallUs);
    // The value is left out when unknown, as for a stray set message, which passes nullopt.
    if (value) j.number("value", *value);
    return j.done();
}

std::string outboxPayload(const Stamp& stamp, uint64_t queued, uint64_t dropped) {
    return JsonObject()
        .number("dropped", dropped)
        .number("queued", queued)
        .string("run", stamp.run)
        .number("seq", stamp.seq)
        .time("time", stamp.wallUs)
        .done();
}

std::variant<int32_t, std::string> readSetPayload(std::string_view payload) {
    const std::string_view text = trimmed(payload);
    if (text.empty()) return std::string("the payload is empty: a number or {\"value\": N}");
    if (text.front() == '{') {
        // The third argument turns off exceptions: bad JSON gives a discarded value, tested next,
        // instead of throwing.
        const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
        if (j.is_discarded()) return std::string("the payload is not valid JSON");
        if (!j.is_object() || !j.contains("value")) return std::string("the JSON object has no \"value\"");
        const nlohmann::json& v = j["value"];
        if (!v.is_number_integer()) return std::string("\"value\" is not a whole number");
        // An unsigned number cannot be below zero, so it is checked against the upper bound only.
        // A signed one is checked against both bounds. Past this test the value fits, so
        // get<int64_t> below returns it exactly.
        if (v.is_number_unsigned() ? v.get<uint64_t>() > uint64_t(std::numeric_limits<int32_t>::max())
                                   : (v.get<int64_t>() < std::numeric_limits<int32_t>::min() ||
                                      v.get<int64_t>() > std::numeric_limits<int32_t>::max()))
            return std::string("\"value\" does not fit in 32 bits");
        return static_cast<int32_t>(v.get<int64_t>());
    }
    const bool negative = text.front() == '-';
    // A lone "+" or "-" leaves no digits and is refused just below.
    const std::string_view digits = negative || text.front() == '+' ? text.substr(1) : text;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::string("the payload is neither a decimal number nor {\"value\": N}");
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Since the characters are all digits, from_chars can fail here only on overflow, such as 30
    // digits. The value then saturates to the int64 maximum, so the range check refuses it instead
    // of passing a wrong number.
    if (ec != std::errc{} || end != digits.data() + digits.size()) value = std::numeric_limits<int64_t>::max();
    // Negating after reading lets "-2147483648" through: 2147483648 becomes the int32 minimum,
    // which fits.
    if (negative) value = -value;
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return std::string("the number does not fit in 32 bits");
    return static_cast<int32_t>(value);
}

}  // namespace velmar::serve::mqtt
