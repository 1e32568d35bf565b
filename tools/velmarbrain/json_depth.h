// JSON the brain reads from outside (control requests, the points file) nests at most
// kMaxJsonDepth deep. A deeper document is refused while it is read, before any code that
// walks a document (dump(), a copy) could run out of stack on it.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velmarbrain {

inline constexpr int kMaxJsonDepth = 32;

struct JsonTooDeep : std::runtime_error {
    JsonTooDeep() : std::runtime_error("nested deeper than " + std::to_string(kMaxJsonDepth) + " levels") {}
};

// The document in `text`, each event passed to `onEvent` too when it is given. Throws
// nlohmann::json::exception when it is not JSON, JsonTooDeep when it nests too deep.
inline nlohmann::json parseBoundedJson(std::string_view text, const nlohmann::json::parser_callback_t& onEvent = nullptr) {
    using nlohmann::json;
    const json::parser_callback_t bounded = [&](int depth, json::parse_event_t event, json& parsed) {
        // `depth` is that of the object or list that starts: the top one is at 0.
        if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
            depth >= kMaxJsonDepth)
            throw JsonTooDeep();
        return onEvent ? onEvent(depth, event, parsed) : true;
    };
    return json::parse(text.begin(), text.end(), bounded);
}

}  // namespace velmarbrain
