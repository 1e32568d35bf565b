#include "mqtt_payloads.h"

#include <charconv>
#include <limits>

#include <nlohmann/json.hpp>
#include <velmar/err/status_table.h>

#include "traffic_record.h"

namespace velmar::serve::mqtt {

namespace {

nlohmann::json stamped(const Stamp& stamp) {
    return nlohmann::json{{"time", traffic::isoTime(stamp.wallUs)}, {"seq", stamp.seq}, {"run", stamp.run}};
}

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n";
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

std::string pointPayload(const Stamp& stamp, const ExchangeEvent& event, int32_t value) {
    nlohmann::json j = stamped(stamp);
    j["value"] = value;
    j["poll"] = event.poll;
    j["command"] = event.command;
    return j.dump();
}

std::string deviceStatusPayload(const Stamp& stamp, const ExchangeEvent& event) {
    nlohmann::json j = stamped(stamp);
    j["status"] = event.status;
    j["text"] = velmarerr::statusWords(event.status);
    j["poll"] = event.poll;
    j["command"] = event.command;
    j["attempts"] = event.attempts;
    j["round_trip_us"] = event.roundTripUs;
    return j.dump();
}

std::string statisticsPayload(const Stamp& stamp, const DeviceStatistics& statistics) {
    const tools::RoundTripStats& r = statistics.roundTrips;
    nlohmann::json j = stamped(stamp);
    j["exchanges"] = r.exchanges();
    j["ok"] = r.ok();
    j["time_outs"] = statistics.timeOuts;
    j["retries"] = statistics.retries;
    j["round_trip_median_us"] = r.percentileUs(0.5);
    j["round_trip_p99_us"] = r.percentileUs(0.99);
    return j.dump();
}

std::string writeResultPayload(const Stamp& stamp, const WriteEvent& event) {
    if (!event.refused.empty()) return refusalPayload(stamp, event.request.value, event.refused);
    nlohmann::json j = stamped(stamp);
    j["value"] = event.request.value;
    j["status"] = event.status;
    j["text"] = velmarerr::statusWords(event.status);
    return j.dump();
}

std::string refusalPayload(const Stamp& stamp, std::optional<int32_t> value, std::string_view why) {
    nlohmann::json j = stamped(stamp);
    if (value) j["value"] = *value;
    j["refused"] = why;
    return j.dump();
}

std::string outboxPayload(const Stamp& stamp, uint64_t queued, uint64_t dropped) {
    nlohmann::json j = stamped(stamp);
    j["queued"] = queued;
    j["dropped"] = dropped;
    return j.dump();
}

std::variant<int32_t, std::string> readSetPayload(std::string_view payload) {
    const std::string_view text = trimmed(payload);
    if (text.empty()) return std::string("the payload is empty: a number or {\"value\": N}");
    if (text.front() == '{') {
        const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
        if (j.is_discarded()) return std::string("the payload is not valid JSON");
        if (!j.is_object() || !j.contains("value")) return std::string("the JSON object has no \"value\"");
        const nlohmann::json& v = j["value"];
        if (!v.is_number_integer()) return std::string("\"value\" is not a whole number");
        if (v.is_number_unsigned() ? v.get<uint64_t>() > uint64_t(std::numeric_limits<int32_t>::max())
                                   : (v.get<int64_t>() < std::numeric_limits<int32_t>::min() ||
                                      v.get<int64_t>() > std::numeric_limits<int32_t>::max()))
            return std::string("\"value\" does not fit in 32 bits");
        return static_cast<int32_t>(v.get<int64_t>());
    }
    const bool negative = text.front() == '-';
    const std::string_view digits = negative || text.front() == '+' ? text.substr(1) : text;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::string("the payload is neither a decimal number nor {\"value\": N}");
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc{} || end != digits.data() + digits.size()) value = std::numeric_limits<int64_t>::max();
    if (negative) value = -value;
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return std::string("the number does not fit in 32 bits");
    return static_cast<int32_t>(value);
}

}  // namespace velmar::serve::mqtt
