/*
 * Builds the topic names under PREFIX/HOST and reads the point back from a received set topic.
 * topicLevel escapes a host or line name into one level, prefixFault checks a prefix, and setPoint
 * parses the part of a topic after .../point/.
 */
#include "mqtt_topics.h"

#include <mosquitto.h>

namespace velmar::serve::mqtt {

namespace {

// Bytes of 0x80 and above are escaped too, so a non-ASCII name becomes several %XX groups.
bool keptAsIs(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}

}  // namespace

std::string topicLevel(std::string_view name) {
    // A lone "%" cannot come from a non-empty name, which gives only kept bytes and %XX triples.
    if (name.empty()) return "%";
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string level;
    level.reserve(name.size());
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (keptAsIs(c)) {
            level += ch;
        } else {
            level += '%';
            level += kHex[c >> 4];
            level += kHex[c & 0xF];
        }
    }
    return level;
}

std::optional<std::string> prefixFault(std::string_view prefix) {
    if (prefix.empty()) return "it is empty";
    if (prefix.front() == '$') return "it starts with '$', which the broker keeps for its own topics";
    if (prefix.front() == '/' || prefix.back() == '/' || prefix.find("//") != std::string_view::npos)
        return "it has an empty level";
    if (prefix.find_first_of("+#") != std::string_view::npos) return "it holds a wildcard ('+' or '#')";
    if (prefix.find('\0') != std::string_view::npos ||
        mosquitto_validate_utf8(prefix.data(), int(prefix.size())) != MOSQ_ERR_SUCCESS)
        return "it is not valid UTF-8 text";
    return std::nullopt;
}

Topics::Topics(std::string prefix, std::string_view host) : root_(std::move(prefix) + "/" + topicLevel(host)) {}

std::string Topics::device(std::string_view line, int32_t address) const {
    return root_ + "/" + topicLevel(line) + "/" + std::to_string(address);
}

std::string Topics::point(std::string_view line, int32_t address, int32_t point) const {
    return device(line, address) + "/point/" + std::to_string(point);
}

std::optional<int32_t> Topics::setPoint(std::string_view rest) {
    constexpr std::string_view kSet = "/set";
    // The rest must end in /set with at least one byte before it: "3/set" passes, "/set" does not.
    if (rest.size() <= kSet.size() || rest.substr(rest.size() - kSet.size()) != kSet) return std::nullopt;
    const std::string_view digits = rest.substr(0, rest.size() - kSet.size());
    // One or two digits without a leading zero, so "03/set" gives none and each point has one set
    // topic.
    if (digits.empty() || digits.size() > 2 || (digits.size() == 2 && digits[0] == '0')) return std::nullopt;
    int32_t n = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    // Two digits can reach 99; only 0 to 15 name a point, so "16/set" gives none.
    if (n > 15) return std::nullopt;
    return n;
}

}  // namespace velmar::serve::mqtt
