// The MQTT options of `velmar serve`, as given and as checked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace CLI {
class App;
}

namespace velmar::serve::mqtt {

// As written on the command line; checkMqttOptions says whether they go together.
struct MqttOptions {
    std::string url;  // empty: no MQTT publisher
    std::string user;
    std::string passwordFile;
    std::string caFile;
    std::string certFile;
    std::string keyFile;
    std::string outbox;       // empty: defaultOutboxFolder()
    std::string outboxLimit;  // empty: kDefaultOutboxLimit
    std::string refresh;      // seconds; empty: kDefaultRefreshSeconds
    std::string topicPrefix = "velmar";
    std::optional<std::string> hostName;  // none: the machine's host name
};

inline constexpr std::size_t kDefaultOutboxLimit = 100000;
inline constexpr std::size_t kMaxOutboxLimit = 100000000;
inline constexpr std::size_t kMaxPasswordFileBytes = 64 * 1024;
inline constexpr int64_t kDefaultRefreshSeconds = 60;
inline constexpr int64_t kMaxRefreshSeconds = 86400;

// --mqtt URL, --mqtt-user, --mqtt-password-file, --mqtt-ca, --mqtt-cert, --mqtt-key,
// --mqtt-outbox, --mqtt-outbox-limit, --mqtt-refresh, --mqtt-topic-prefix, --mqtt-host-name.
void addMqttOptions(CLI::App& serve, MqttOptions& options);

// The usage error's words ("--mqtt: ..."), or none when the options are good.
std::optional<std::string> checkMqttOptions(const MqttOptions& options);

// mqtt://HOST[:PORT] (1883) or mqtts://HOST[:PORT] (8883, TLS); HOST may be [IPv6].
struct BrokerAddress {
    std::string host;
    int port = 0;
    bool tls = false;
};
// The address, or none with the reason in `error`.
std::optional<BrokerAddress> readBrokerUrl(std::string_view url, std::string& error);

// The first line of `path` (without its line end), or none with the reason in `error`: a
// missing, unreadable or empty file, a folder, a first line that is empty.
std::optional<std::string> readPasswordFile(const std::string& path, std::string& error);

// --mqtt-outbox-limit once checked, else the default.
std::size_t outboxLimitOf(const MqttOptions& options);

// --mqtt-refresh once checked, in microseconds, else the default's; 0: every poll.
int64_t refreshUsOf(const MqttOptions& options);

// The HOST level of the topics: the given name, else the machine's host name.
std::string topicHostName(const MqttOptions& options);

}  // namespace velmar::serve::mqtt
