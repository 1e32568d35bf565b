/*
 * Binds the MQTT options of serve to MqttOptions as raw strings, then judges and converts them.
 * After parsing, checkMqttOptions returns the first fault as a usage message, reading the broker
 * URL, outbox limit and refresh period along the way. outboxLimitOf, refreshUsOf and topicHostName
 * turn the same strings into working values with defaults, and readPasswordFile loads the
 * password.
 */
#include "mqtt_options.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>

#include <CLI/CLI.hpp>
#include <velmar/tools/input_file.h>

#include "mqtt_topics.h"

namespace velmar::serve::mqtt {

namespace {

// The digits must fill the whole text, so "12x", " 12" and "+12" fail, and from_chars flags a
// value too large for size_t; "0" and anything over kMaxOutboxLimit fail the range check.
std::optional<std::size_t> readLimit(std::string_view text) {
    std::size_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    if (value < 1 || value > kMaxOutboxLimit) return std::nullopt;
    return value;
}

// SECONDS as a decimal number (at most 6 places after the point), 0 to kMaxRefreshSeconds,
// in microseconds.
std::optional<int64_t> readRefreshUs(std::string_view text) {
    // The whole part needs one to six digits and the fraction at most six, and a point needs
    // digits on both sides, so ".5", "1.", "1.2.3" and "-1" all fail.
    const auto point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view part = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    if (whole.empty() || whole.size() > 6 || part.size() > 6 || (point != std::string_view::npos && part.empty()) ||
        whole.find_first_not_of("0123456789") != std::string_view::npos ||
        part.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    int64_t us = 0;
    for (const char c : whole) us = us * 10 + (c - '0');
    us *= 1000000;
    // Each fraction digit is worth a tenth of the one before, starting at 100000 microseconds:
    // "1.25" gives 1000000 + 200000 + 50000 = 1250000. Six whole digits keep the sum far inside
    // int64_t.
    int64_t scale = 100000;
    for (const char c : part) {
        us += (c - '0') * scale;
        scale /= 10;
    }
    // The bound is checked after conversion, so 86400 passes and 86400.000001 fails.
    if (us > kMaxRefreshSeconds * 1000000) return std::nullopt;
    return us;
}

bool startsWithCaseless(std::string_view text, std::string_view start) {
    return text.size() >= start.size() &&
           std::equal(start.begin(), start.end(), text.begin(),
                      [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? char(b - 'A' + 'a') : b); });
}

}  // namespace

// The parser writes into o's fields, so o must outlive parsing; the values are judged later by
// checkMqttOptions.
void addMqttOptions(CLI::App& serve, MqttOptions& o) {
    serve.add_option("--mqtt", o.url, "publish to the MQTT broker at mqtt://HOST[:PORT] or mqtts://HOST[:PORT] (TLS)")
        ->option_text("URL");
    serve.add_option("--mqtt-user", o.user, "the user name the broker knows")->option_text("NAME");
    serve.add_option("--mqtt-password-file", o.passwordFile, "the password: the first line of FILE")
        ->option_text("FILE");
    serve.add_option("--mqtt-ca", o.caFile, "the certificate authority the broker's certificate is checked with")
        ->option_text("FILE");
    serve.add_option("--mqtt-cert", o.certFile, "a client certificate for TLS (with --mqtt-key)")->option_text("FILE");
    serve.add_option("--mqtt-key", o.keyFile, "the client certificate's key (with --mqtt-cert)")->option_text("FILE");
    serve.add_option("--mqtt-outbox", o.outbox,
                     "where messages wait for the broker (default $XDG_STATE_HOME/velmar/mqtt-outbox)")
        ->option_text("DIR");
    serve.add_option("--mqtt-outbox-limit", o.outboxLimit,
                     "the most messages waiting; the oldest are dropped beyond it (default 100000)")
        ->option_text("N");
    serve.add_option("--mqtt-refresh", o.refresh,
                     "a point or status that did not change is published again after SECONDS (default 60; 0: every poll)")
        ->option_text("SECONDS");
    serve.add_option("--mqtt-topic-prefix", o.topicPrefix, "the topics' first levels (default velmar)")
        ->option_text("P");
    serve.add_option("--mqtt-host-name", o.hostName, "the HOST level of the topics (default the host name)")
        ->option_text("NAME");
}

std::optional<BrokerAddress> readBrokerUrl(std::string_view url, std::string& error) {
    BrokerAddress address;
    std::string_view rest;
    if (startsWithCaseless(url, "mqtt://")) {
        rest = url.substr(7);
        address.port = 1883;
    } else if (startsWithCaseless(url, "mqtts://")) {
        rest = url.substr(8);
        address.port = 8883;
        address.tls = true;
    } else {
        error = "\"" + std::string(url) + "\" is not mqtt://HOST[:PORT] or mqtts://HOST[:PORT]";
        return std::nullopt;
    }
    std::string_view portText;
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) {
            error = "the IPv6 address has no closing ']'";
            return std::nullopt;
        }
        address.host = std::string(rest.substr(1, close - 1));
        rest = rest.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') {
            error = "only a port may follow the host: \"" + std::string(rest) + "\"";
            return std::nullopt;
        }
        if (!rest.empty()) portText = rest.substr(1);
        if (rest.size() == 1) portText = "";
        if (!rest.empty() && portText.empty()) {
            error = "the port is empty";
            return std::nullopt;
        }
    } else {
        const auto colon = rest.find(':');
        address.host = std::string(rest.substr(0, colon));
        if (colon != std::string_view::npos) {
            portText = rest.substr(colon + 1);
            if (portText.empty()) {
                error = "the port is empty";
                return std::nullopt;
            }
        }
    }
    if (address.host.empty()) {
        error = "the host is missing: mqtt://HOST[:PORT]";
        return std::nullopt;
    }
    if (address.host.find_first_of("/@?#[] \t") != std::string::npos) {
        error = "\"" + address.host + "\" is not a host name: only mqtt://HOST[:PORT], nothing else";
        return std::nullopt;
    }
    if (!portText.empty()) {
        int port = 0;
        const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
        // from_chars takes no '+' or blanks; a '-' parses but then fails the range check.
        if (ec != std::errc{} || end != portText.data() + portText.size() || port < 1 || port > 65535) {
            error = "the port \"" + std::string(portText) + "\" is not a number from 1 to 65535";
            return std::nullopt;
        }
        address.port = port;
    }
    return address;
}

// Faults come in a fixed order: options needing --mqtt, then the URL, TLS-only options, pairs,
// number formats, topic prefix and host name. Without --mqtt, the prefix and host name go
// unchecked.
std::optional<std::string> checkMqttOptions(const MqttOptions& o) {
    const auto needsUrl = [&](const char* option, const std::string& value) -> std::optional<std::string> {
        if (!value.empty() && o.url.empty()) return std::string(option) + " needs --mqtt";
        return std::nullopt;
    };
    for (const auto& [option, value] :
         {std::pair<const char*, const std::string*>{"--mqtt-user", &o.user}, {"--mqtt-password-file", &o.passwordFile},
          {"--mqtt-ca", &o.caFile}, {"--mqtt-cert", &o.certFile}, {"--mqtt-key", &o.keyFile},
          {"--mqtt-outbox", &o.outbox}, {"--mqtt-outbox-limit", &o.outboxLimit},
          {"--mqtt-refresh", &o.refresh}})
        if (auto fault = needsUrl(option, *value)) return fault;
    if (o.url.empty()) return std::nullopt;

    std::string error;
    const auto broker = readBrokerUrl(o.url, error);
    if (!broker) return "--mqtt: " + error;
    if (!broker->tls)
        for (const auto& [option, value] : {std::pair<const char*, const std::string*>{"--mqtt-ca", &o.caFile},
                                            {"--mqtt-cert", &o.certFile}, {"--mqtt-key", &o.keyFile}})
            if (!value->empty()) return std::string(option) + " needs an mqtts:// URL";
    if (o.certFile.empty() != o.keyFile.empty()) return std::string("--mqtt-cert and --mqtt-key go together");
    if (!o.passwordFile.empty() && o.user.empty()) return std::string("--mqtt-password-file needs --mqtt-user");
    if (!o.outboxLimit.empty() && !readLimit(o.outboxLimit))
        return "--mqtt-outbox-limit: \"" + o.outboxLimit + "\" is not a number from 1 to " +
               std::to_string(kMaxOutboxLimit);
    if (!o.refresh.empty() && !readRefreshUs(o.refresh))
        return "--mqtt-refresh: \"" + o.refresh + "\" is not a number of seconds from 0 to " +
               std::to_string(kMaxRefreshSeconds);
    if (auto fault = prefixFault(o.topicPrefix)) return "--mqtt-topic-prefix: " + *fault;
    if (o.hostName && o.hostName->empty()) return std::string("--mqtt-host-name: it is empty");
    return std::nullopt;
}

std::optional<std::string> readPasswordFile(const std::string& path, std::string& error) {
    std::string text;
    if (!tools::readInputFile(path, text, error, kMaxPasswordFileBytes)) {
        error = "--mqtt-password-file: " + error;
        return std::nullopt;
    }
    // The password runs up to the first newline, or is all of the text without one, minus one
    // trailing carriage return so CRLF files work: "s3\r\nx" gives "s3".
    std::string password = text.substr(0, text.find('\n'));
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (password.empty()) {
        error = "--mqtt-password-file: " + tools::cannotReadPrefix(path) + "its first line is empty";
        return std::nullopt;
    }
    return password;
}

std::string topicHostName(const MqttOptions& options) {
    if (options.hostName) return *options.hostName;
    char name[HOST_NAME_MAX + 1] = {};
    // gethostname gets one byte less than the zeroed buffer, so the last byte stays a terminator
    // even when the name is cut; a failure or an empty name gives "localhost".
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
    return name;
}

std::size_t outboxLimitOf(const MqttOptions& options) {
    // An empty or unreadable value gives the default here; reporting a bad one is left to
    // checkMqttOptions.
    if (options.outboxLimit.empty()) return kDefaultOutboxLimit;
    return readLimit(options.outboxLimit).value_or(kDefaultOutboxLimit);
}

int64_t refreshUsOf(const MqttOptions& options) {
    constexpr int64_t kDefault = kDefaultRefreshSeconds * 1000000;
    if (options.refresh.empty()) return kDefault;
    // "0" gives 0 and "2.5" gives 2500000.
    return readRefreshUs(options.refresh).value_or(kDefault);
}

}  // namespace velmar::serve::mqtt
