#include "mqtt_publisher.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <variant>

#include <velmar/tools/input_file.h>

#include "mqtt_outbox.h"
#include "mqtt_payloads.h"
#include "mqtt_reporting.h"
#include "mqtt_tls_files.h"
#include "mqtt_topics.h"
#include "traffic_record.h"
#include "velmarnrd.h"

namespace velmar::serve::mqtt {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::size_t kMaxQueuedEvents = 65536;  // exchanges waiting for the publisher's thread
// Messages sent and not yet acknowledged. The client library walks all of them for each
// acknowledgement: a wider window costs more CPU for each message than it gains on a
// broker nearby.
constexpr std::size_t kWindow = 64;
constexpr int kKeepAliveSeconds = 10;
constexpr milliseconds kFirstRetry{100};
constexpr milliseconds kLastRetry{5000};
constexpr milliseconds kStopTime{3000};      // a clean stop's longest wait for the broker
constexpr milliseconds kOfflineTime{1000};   // of which this much is kept for "offline"
constexpr milliseconds kHeadInterval{100};   // how often the outbox's head is written
// How long an exchange may wait for the publisher's thread. The lines do not wake it for
// each exchange (hundreds a second): it takes what came at this pace, or at once when
// kWakeBatch exchanges wait, or for a write's result, a configuration or a stop.
constexpr milliseconds kEventDelay{20};
constexpr std::size_t kWakeBatch = 256;
constexpr milliseconds kSecond{1000};        // statistics, outbox counts, the outbox synced
constexpr int kStrayAnswersPerSecond = 10;  // set messages for no device or point, answered
constexpr milliseconds kStrayLogInterval{10000};
constexpr char kOnline[] = "online";
constexpr char kOffline[] = "offline";

// A publish that failed for the message itself, not for the connection.
bool neverSendable(int rc) {
    return rc == MOSQ_ERR_INVAL || rc == MOSQ_ERR_PAYLOAD_SIZE || rc == MOSQ_ERR_MALFORMED_UTF8 ||
           rc == MOSQ_ERR_QOS_NOT_SUPPORTED || rc == MOSQ_ERR_OVERSIZE_PACKET;
}

void initLibrary() {
    static const int done = [] { return mosquitto_lib_init(); }();
    (void)done;
}

struct Settings {
    BrokerAddress broker;
    std::string url;
    std::string user;
    std::optional<std::string> password;
    std::string caFile;
    std::string certFile;
    std::string keyFile;
    int64_t refreshUs = 0;  // 0: every value of every poll
};

// A device as the configuration names it, found by its topic below .../point/.
struct Device {
    std::string line;
    int32_t address = 0;
    bool writable = false;
};

struct DeviceState {
    DeviceStatistics statistics;
    bool changed = false;
    std::array<LastReport, 16> points;  // what each point's topic last published
    LastReport status;
};

using Event = std::variant<ExchangeEvent, WriteEvent, cli::ServeConfig>;

class Publisher final : public ServeSink {
public:
    Publisher(Settings settings, Topics topics, PointWriter& writer, std::unique_ptr<Outbox> outbox, MqttLog log)
        : settings_(std::move(settings)), topics_(std::move(topics)), writer_(writer), outbox_(std::move(outbox)),
          log_(std::move(log)), run_(traffic::isoTime(traffic::wallClockUs())) {}
    ~Publisher() override {
        stop();
        if (wake_ >= 0) ::close(wake_);
    }
    Publisher(const Publisher&) = delete;
    Publisher& operator=(const Publisher&) = delete;

    bool start(std::string& error);

    void configured(const cli::ServeConfig& config) override { enqueue(config, true); }
    void exchanged(const ExchangeEvent& event) override { enqueue(event, false); }
    void wrote(const WriteEvent& event) override { enqueue(event, true); }
    void stopping() override { stop(); }

    bool connected() const { return connected_; }
    std::size_t queued() const { return queued_; }
    std::size_t topicsKept() const { return topicsKept_; }

private:
    template <class T>
    void enqueue(const T& event, bool always);
    void stop();
    void run();
    void takeEvents();
    void handle(const ExchangeEvent& event);
    void handle(const WriteEvent& event);
    void handle(const cli::ServeConfig& config);
    void push(std::string topic, std::string payload, bool retained);
    Stamp stamp(const std::string& topic, int64_t wallUs);
    void publishStatistics();
    void publishOutboxCounts(bool always);
    void flushOutbox(bool sync);

    mosquitto* makeClient(std::string& error);
    void connect();
    void dropConnection();
    void sendWindow();
    int publishNow(const std::string& topic, const std::string& payload, bool retained);
    void pollOnce(milliseconds timeout);
    void say(const std::string& line);

    static void onConnect(mosquitto*, void* self, int rc) { static_cast<Publisher*>(self)->connected(rc); }
    static void onDisconnect(mosquitto*, void* self, int) { static_cast<Publisher*>(self)->lost_ = true; }
    static void onPublish(mosquitto*, void* self, int mid) { static_cast<Publisher*>(self)->acknowledged(mid); }
    static void onMessage(mosquitto*, void* self, const mosquitto_message* m) {
        static_cast<Publisher*>(self)->received(*m);
    }
    static void onLog(mosquitto* client, void* self, int level, const char* line) {
        if (level == MOSQ_LOG_ERR && line != nullptr) static_cast<Publisher*>(self)->libraryFault(client, line);
    }
    void connected(int rc);
    void libraryFault(mosquitto* client, std::string_view line);
    bool namesBroker(const STACK_OF(X509) * chain) const;
    void acknowledged(int mid);
    void subscribe(const std::string& filter);
    void received(const mosquitto_message& message);
    void refuseStray(const std::string& resultTopic, const std::string& why);
    void reportStrays(Clock::time_point now);

    const Settings settings_;
    const Topics topics_;
    PointWriter& writer_;
    std::unique_ptr<Outbox> outbox_;
    const MqttLog log_;
    const std::string run_;

    // Shared with the lines' threads.
    std::mutex mutex_;
    std::deque<Event> events_;
    uint64_t lostEvents_ = 0;
    int wake_ = -1;
    std::atomic<bool> stopAsked_{false};
    std::atomic<bool> connected_{false};
    std::atomic<std::size_t> queued_{0};
    std::atomic<std::size_t> topicsKept_{0};
    std::once_flag stopped_;
    std::thread thread_;

    // The publisher's thread's own.
    mosquitto* client_ = nullptr;
    int protocol_ = MQTT_PROTOCOL_V5;  // 3.1.1 once a broker refused 5
    bool lost_ = false;
    bool attemptTold_ = false;  // why the connection under way failed was told
    std::string tlsFault_;      // why TLS failed on the connection under way, if it did
    Clock::time_point retryAt_{};
    milliseconds retryAfter_ = kFirstRetry;
    uint64_t nextToSend_ = 0;
    std::unordered_map<int, uint64_t> inFlight_;  // message id -> outbox index
    int offlineMid_ = -1;
    bool offlineAcknowledged_ = false;
    std::unordered_map<std::string, uint64_t> seq_;
    std::map<std::pair<std::string, int32_t>, DeviceState> devices_;
    std::unordered_map<std::string, Device> byTopic_;  // device(line, address) + "/point/"
    std::set<std::string> filters_;                     // the set topics subscribed
    uint64_t writeIds_ = 0;
    uint64_t countsPublished_ = UINT64_MAX;             // dropped + lost when last published
    // Set messages for a device or point the configuration does not have: counted, a few
    // answered each second, told in one line at most every kStrayLogInterval.
    uint64_t strays_ = 0;
    uint64_t straysTold_ = 0;
    std::string lastStray_;
    Clock::time_point strayLogAt_{};
    Clock::time_point straySecond_{};
    int strayAnswers_ = 0;
    std::string lastSaid_;
};

template <class T>
void Publisher::enqueue(const T& event, bool always) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        if (!always && events_.size() >= kMaxQueuedEvents) {
            ++lostEvents_;
            return;
        }
        events_.emplace_back(event);
        wake = always || events_.size() == kWakeBatch;
    }
    if (wake) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
    }
}

bool Publisher::start(std::string& error) {
    initLibrary();
    // The TLS files and the settings are tried once here, so that a bad one stops the start.
    mosquitto* trial = makeClient(error);
    if (trial == nullptr) return false;
    mosquitto_destroy(trial);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) {
        error = std::string("cannot make an event descriptor: ") + std::strerror(errno);
        return false;
    }
    thread_ = std::thread([this] { run(); });
    return true;
}

void Publisher::stop() {
    std::call_once(stopped_, [this] {
        stopAsked_ = true;
        if (wake_ >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
        }
        if (thread_.joinable()) thread_.join();
    });
}

void Publisher::say(const std::string& line) {
    if (line == lastSaid_) return;
    lastSaid_ = line;
    if (log_) log_(line);
}

mosquitto* Publisher::makeClient(std::string& error) {
    mosquitto* client = mosquitto_new(nullptr, true, this);
    if (client == nullptr) {
        error = std::string("cannot make an MQTT client: ") + std::strerror(errno);
        return nullptr;
    }
    const auto fail = [&](const std::string& what, int rc) {
        error = what + ": " + mosquitto_strerror(rc);
        mosquitto_destroy(client);
        return nullptr;
    };
    // MQTT 5, so that a set message's retain flag says whether the broker kept it.
    mosquitto_int_option(client, MOSQ_OPT_PROTOCOL_VERSION, protocol_);
    mosquitto_max_inflight_messages_set(client, kWindow + 64);
    const std::string will = topics_.hostStatus();
    if (int rc = mosquitto_will_set(client, will.c_str(), int(std::strlen(kOffline)), kOffline, 1, true))
        return fail("--mqtt-topic-prefix: the last will cannot be set", rc);
    if (!settings_.user.empty())
        if (int rc = mosquitto_username_pw_set(client, settings_.user.c_str(),
                                               settings_.password ? settings_.password->c_str() : nullptr))
            return fail("--mqtt-user", rc);
    if (settings_.broker.tls) {
        const char* ca = settings_.caFile.empty() ? nullptr : settings_.caFile.c_str();
        const char* caFolder = ca == nullptr ? "/etc/ssl/certs" : nullptr;
        const char* cert = settings_.certFile.empty() ? nullptr : settings_.certFile.c_str();
        const char* key = settings_.keyFile.empty() ? nullptr : settings_.keyFile.c_str();
        if (int rc = mosquitto_tls_set(client, ca, caFolder, cert, key, nullptr))
            return fail("--mqtt-ca, --mqtt-cert, --mqtt-key: TLS cannot be set up", rc);
    }
    mosquitto_connect_callback_set(client, onConnect);
    mosquitto_disconnect_callback_set(client, onDisconnect);
    mosquitto_publish_callback_set(client, onPublish);
    mosquitto_message_callback_set(client, onMessage);
    mosquitto_log_callback_set(client, onLog);
    return client;
}

void Publisher::connect() {
    std::string error;
    client_ = makeClient(error);
    if (client_ == nullptr) {
        say(error);
        retryAt_ = Clock::now() + retryAfter_;
        return;
    }
    lost_ = false;
    attemptTold_ = false;
    tlsFault_.clear();
    const int rc = mosquitto_connect_async(client_, settings_.broker.host.c_str(), settings_.broker.port,
                                           kKeepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        // A TLS handshake may fail here or later, as the broker's answer comes, and a broker
        // may end the connection here or later: told in the same words either way
        // (dropConnection), so that a failure that stays is told once.
        const int cause = errno;
        const bool ended = rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_PROTOCOL ||
                           (rc == MOSQ_ERR_ERRNO && (cause == EPROTO || cause == ECONNRESET || cause == EPIPE));
        if (tlsFault_.empty() && !ended) {
            say("cannot reach " + settings_.url + ": " +
                (rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(cause)) : mosquitto_strerror(rc)));
            attemptTold_ = true;
        }
        dropConnection();
    }
}

void Publisher::dropConnection() {
    if (client_ != nullptr) mosquitto_destroy(client_);
    client_ = nullptr;
    if (connected_)
        say("lost the connection to " + settings_.url + "; trying again");
    else if (!attemptTold_ && !tlsFault_.empty())
        say("cannot connect to " + settings_.url + ": " + tlsFault_ + "; trying again");
    else if (!attemptTold_)
        // Refused by the network later, or closed before the broker's answer: a service
        // that is not a broker, or one that drops the client. A TLS broker that asks for a
        // client certificate ends the connection so when it gets none or one it does not
        // trust.
        say("cannot connect to " + settings_.url + ": the connection ended before the broker accepted it" +
            (settings_.broker.tls ? std::string(settings_.certFile.empty()
                                                    ? " (a broker that asks for a client certificate: --mqtt-cert "
                                                      "and --mqtt-key)"
                                                    : " (or the broker did not trust the client certificate)")
                                  : std::string()) +
            "; trying again");
    connected_ = false;
    lost_ = false;
    inFlight_.clear();
    retryAt_ = Clock::now() + retryAfter_;
    retryAfter_ = std::min(retryAfter_ * 2, kLastRetry);
}

void Publisher::connected(int rc) {
    if (rc != 0) {
        if (protocol_ == MQTT_PROTOCOL_V5 && rc == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION) {
            protocol_ = MQTT_PROTOCOL_V311;
            say("the broker at " + settings_.url +
                " does not speak MQTT 5: using 3.1.1, where a set message published with the retain flag while "
                "connected is written");
        } else {
            say("the broker at " + settings_.url + " refused the connection: " +
                (protocol_ == MQTT_PROTOCOL_V5 ? mosquitto_reason_string(rc) : mosquitto_connack_string(rc)));
        }
        attemptTold_ = true;
        lost_ = true;
        return;
    }
    connected_ = true;
    retryAfter_ = kFirstRetry;
    // The library's log is read only for why a connection fails: once connected, it would
    // cost a formatted line for each message.
    mosquitto_log_callback_set(client_, nullptr);
    say("connected to " + settings_.url);
    publishNow(topics_.hostStatus(), kOnline, true);
    for (const std::string& filter : filters_) subscribe(filter);
    nextToSend_ = outbox_->head();
    publishOutboxCounts(true);
}

// The library tells TLS faults only in its log, while the connection is still there: the
// handshake's verdict on the broker's certificate is taken from it then.
void Publisher::libraryFault(mosquitto* client, std::string_view line) {
    if (!line.starts_with("OpenSSL Error") || !tlsFault_.empty()) return;
    const auto* tls = static_cast<const SSL*>(mosquitto_ssl_get(client));
    const long verdict = tls == nullptr ? X509_V_OK : SSL_get_verify_result(tls);
    if (verdict != X509_V_OK && !namesBroker(SSL_get_peer_cert_chain(tls))) {
        tlsFault_ = "the broker's certificate does not name " + settings_.broker.host;
        return;
    }
    if (verdict != X509_V_OK) {
        tlsFault_ = std::string("the broker's certificate is not trusted: ") + X509_verify_cert_error_string(verdict) +
                    (settings_.caFile.empty() ? " (checked with the system's authorities; --mqtt-ca names another)"
                                              : " (--mqtt-ca " + settings_.caFile + ")");
        return;
    }
    // "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed": its reason.
    const auto colon = line.rfind(':');
    const std::string_view reason = colon == std::string_view::npos ? line : line.substr(colon + 1);
    // An alert is the broker ending the connection (the client certificate it asks for is
    // missing or not trusted). It may come during the handshake or after it, with nothing
    // in the log, or the broker may close without one (an end of file): told as a
    // connection that ended (dropConnection), whichever.
    if (reason.find(" alert ") != std::string_view::npos || reason.find("unexpected eof") != std::string_view::npos)
        return;
    tlsFault_ = "TLS: " + std::string(reason);
}

// Whether the first certificate of `chain` (the broker's) names the URL's host: the
// library checks it so and leaves its own verdict unspecified.
bool Publisher::namesBroker(const STACK_OF(X509) * chain) const {
    X509* broker = chain == nullptr || sk_X509_num(chain) == 0 ? nullptr : sk_X509_value(chain, 0);
    if (broker == nullptr) return true;
    const std::string& host = settings_.broker.host;
    const int ip = X509_check_ip_asc(broker, host.c_str(), 0);
    return ip == 1 || (ip == -2 && X509_check_host(broker, host.c_str(), host.size(), 0, nullptr) == 1);
}

void Publisher::acknowledged(int mid) {
    if (const auto it = inFlight_.find(mid); it != inFlight_.end()) {
        outbox_->acknowledge(it->second);
        inFlight_.erase(it);
    } else if (mid == offlineMid_) {
        offlineAcknowledged_ = true;
    }
}

int Publisher::publishNow(const std::string& topic, const std::string& payload, bool retained) {
    int mid = -1;
    if (mosquitto_publish(client_, &mid, topic.c_str(), int(payload.size()), payload.data(), 1, retained) !=
        MOSQ_ERR_SUCCESS)
        return -1;
    return mid;
}

void Publisher::sendWindow() {
    nextToSend_ = std::max(nextToSend_, outbox_->head());
    while (inFlight_.size() < kWindow && nextToSend_ < outbox_->end()) {
        const OutboxMessage& m = outbox_->at(nextToSend_);
        int mid = 0;
        const int rc = mosquitto_publish(client_, &mid, m.topic.c_str(), int(m.payload.size()), m.payload.data(),
                                         m.qos, m.retained);
        if (rc != MOSQ_ERR_SUCCESS && !neverSendable(rc)) {
            lost_ = true;  // sent again, from the oldest not acknowledged, once connected
            return;
        }
        if (rc != MOSQ_ERR_SUCCESS || m.qos == 0) {
            // A message the broker can never take (its topic or size) would hold up all
            // behind it: it is said and passed.
            if (rc != MOSQ_ERR_SUCCESS) say("a message to " + m.topic + " cannot be sent: " + mosquitto_strerror(rc));
            outbox_->acknowledge(nextToSend_++);
            continue;
        }
        inFlight_[mid] = nextToSend_++;
    }
}

void Publisher::subscribe(const std::string& filter) {
    // Retain as published: a set message the broker kept comes with its retain flag, also
    // when it was published while the subscription stood.
    if (protocol_ == MQTT_PROTOCOL_V5)
        mosquitto_subscribe_v5(client_, nullptr, filter.c_str(), 1, MQTT_SUB_OPT_RETAIN_AS_PUBLISHED, nullptr);
    else
        mosquitto_subscribe(client_, nullptr, filter.c_str(), 1);
}

void Publisher::received(const mosquitto_message& message) {
    const std::string topic = message.topic == nullptr ? "" : message.topic;
    constexpr std::string_view kSet = "/set";
    const auto pointAt = topic.rfind("/point/");
    if (!topic.ends_with(kSet) || pointAt == std::string::npos) return;
    const std::string_view payload(static_cast<const char*>(message.payload),
                                   message.payload == nullptr ? 0 : std::size_t(message.payloadlen));
    // An empty message clears the one the broker kept on its topic: nothing to write.
    if (payload.empty()) return;
    const auto device = byTopic_.find(topic.substr(0, pointAt + 7));
    const auto point = Topics::setPoint(std::string_view(topic).substr(pointAt + 7));
    const std::string resultTopic = topic.substr(0, topic.size() - kSet.size()) + "/result";
    if (device == byTopic_.end()) {
        refuseStray(resultTopic, "no such device in the configuration");
        return;
    }
    if (!point) {
        refuseStray(resultTopic, "no such point: 0 to 15");
        return;
    }
    // The service refuses a device that is not writable; the others are refused here, and
    // the service tells every exporter, this one too (wrote()).
    WriteRequest request{device->second.line, device->second.address, *point, 0, ++writeIds_};
    const auto value = readSetPayload(payload);
    if (const auto* number = std::get_if<int32_t>(&value)) request.value = *number;
    if (message.retain) {
        // Kept by the broker, it would be written again at every connection.
        writer_.refuseWrite(request, "a retained set message is not written: publish it without the retain flag, "
                                     "and clear the kept one with an empty retained message");
        return;
    }
    if (const auto* why = std::get_if<std::string>(&value)) {
        writer_.refuseWrite(request, *why);
        return;
    }
    writer_.requestWrite(request);
}

// The topic of a set message for a device or point the configuration does not have is
// anyone's choice: its refusal keeps nothing per topic and does not go through the outbox
// (where it could push out what the lines published). It is sent at once without a seq,
// at QoS 0, a few a second; the rest are only counted.
void Publisher::refuseStray(const std::string& resultTopic, const std::string& why) {
    ++strays_;
    lastStray_ = resultTopic;
    const auto now = Clock::now();
    if (now - straySecond_ >= kSecond) {
        straySecond_ = now;
        strayAnswers_ = 0;
    }
    if (strayAnswers_ < kStrayAnswersPerSecond) {
        ++strayAnswers_;
        const std::string payload = refusalPayload(Stamp{traffic::wallClockUs(), 0, run_}, std::nullopt, why);
        mosquitto_publish(client_, nullptr, resultTopic.c_str(), int(payload.size()), payload.data(), 0, false);
    }
    reportStrays(now);
}

void Publisher::reportStrays(Clock::time_point now) {
    if (strays_ == straysTold_ || now < strayLogAt_) return;
    if (log_)
        log_("set messages refused for a device or point not in the configuration: " +
             std::to_string(strays_ - straysTold_) + ", the last on " + lastStray_);
    straysTold_ = strays_;
    strayLogAt_ = now + kStrayLogInterval;
}

Stamp Publisher::stamp(const std::string& topic, int64_t wallUs) { return Stamp{wallUs, ++seq_[topic], run_}; }

void Publisher::push(std::string topic, std::string payload, bool retained) {
    outbox_->push(OutboxMessage{std::move(topic), std::move(payload), retained, 1});
}

void Publisher::handle(const ExchangeEvent& e) {
    DeviceState& device = devices_[{e.line, e.address}];
    if (e.status == 0)
        for (const int32_t p : e.points) {
            if (p < 0 || std::size_t(p) >= e.values.size() || std::size_t(p) >= device.points.size()) continue;
            const int32_t value = e.values[std::size_t(p)];
            if (!reportDue(device.points[std::size_t(p)], value, e.wallUs, settings_.refreshUs)) continue;
            std::string topic = topics_.point(e.line, e.address, p);
            std::string payload = pointPayload(stamp(topic, e.wallUs), e, value);
            push(std::move(topic), std::move(payload), true);
        }
    if (reportDue(device.status, e.status, e.wallUs, settings_.refreshUs)) {
        std::string topic = topics_.deviceStatus(e.line, e.address);
        std::string payload = deviceStatusPayload(stamp(topic, e.wallUs), e);
        push(std::move(topic), std::move(payload), true);
    }

    device.statistics.roundTrips.add(e.status, e.attempts, uint64_t(std::max<int64_t>(e.roundTripUs, 0)));
    if (e.status == VELMARNRD_TIMEOUT) ++device.statistics.timeOuts;
    device.statistics.retries += uint64_t(std::max(e.attempts - 1, 0));
    device.changed = true;
}

void Publisher::handle(const WriteEvent& e) {
    const WriteRequest& r = e.request;
    std::string topic = topics_.pointResult(r.line, r.address, r.point);
    std::string payload = writeResultPayload(stamp(topic, e.wallUs), e);
    push(std::move(topic), std::move(payload), false);
}

void Publisher::handle(const cli::ServeConfig& config) {
    byTopic_.clear();
    std::set<std::string> filters;
    for (const cli::ServeLine& line : config.lines)
        for (const cli::ServeDevice& device : line.devices) {
            byTopic_[topics_.device(line.name, device.address) + "/point/"] =
                Device{line.name, device.address, device.writable};
            if (device.writable) filters.insert(topics_.setFilter(line.name, device.address));
        }
    if (connected_) {
        for (const std::string& old : filters_)
            if (!filters.contains(old)) mosquitto_unsubscribe(client_, nullptr, old.c_str());
        for (const std::string& filter : filters)
            if (!filters_.contains(filter)) subscribe(filter);
    }
    filters_ = std::move(filters);
}

void Publisher::takeEvents() {
    std::deque<Event> events;
    {
        std::lock_guard lock(mutex_);
        events.swap(events_);
    }
    for (const Event& event : events) std::visit([this](const auto& e) { handle(e); }, event);
}

void Publisher::publishStatistics() {
    const int64_t now = traffic::wallClockUs();
    for (auto& [key, device] : devices_) {
        if (!device.changed) continue;
        device.changed = false;
        std::string topic = topics_.statistics(key.first, key.second);
        std::string payload = statisticsPayload(stamp(topic, now), device.statistics);
        push(std::move(topic), std::move(payload), true);
    }
}

void Publisher::publishOutboxCounts(bool always) {
    uint64_t lost = 0;
    {
        std::lock_guard lock(mutex_);
        lost = lostEvents_;
    }
    const uint64_t dropped = outbox_->dropped() + lost;
    if (!connected_ || (!always && dropped == countsPublished_)) return;
    // In order behind what waits, like every message with a seq; only while connected, so
    // that an outage's drops do not queue counts that drop more.
    // A full queue drops its oldest for this message too: the count includes that drop, so
    // that it does not call for another count a second later, and that one for another.
    const uint64_t counted = dropped + (outbox_->full() ? 1 : 0);
    std::string topic = topics_.outbox();
    std::string payload = outboxPayload(stamp(topic, traffic::wallClockUs()), outbox_->size(), counted);
    push(std::move(topic), std::move(payload), true);
    countsPublished_ = counted;
}

void Publisher::flushOutbox(bool sync) {
    std::string error;
    if (sync ? outbox_->sync(error) : outbox_->flush(error))
        return;
    say(error);
}

void Publisher::pollOnce(milliseconds timeout) {
    pollfd fds[2] = {{wake_, POLLIN, 0}, {-1, 0, 0}};
    const int socket = client_ == nullptr ? -1 : mosquitto_socket(client_);
    if (socket >= 0) fds[1] = {socket, short(POLLIN | (mosquitto_want_write(client_) ? POLLOUT : 0)), 0};
    const int ready = ::poll(fds, socket >= 0 ? 2 : 1, int(timeout.count()));
    if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(wake_, &count, sizeof count);
    }
    if (client_ == nullptr) return;
    if (socket < 0) {
        lost_ = true;
    } else {
        int rc = MOSQ_ERR_SUCCESS;
        if ((fds[1].revents & (POLLIN | POLLERR | POLLHUP)) != 0) rc = mosquitto_loop_read(client_, 1);
        if (rc == MOSQ_ERR_SUCCESS && client_ != nullptr && mosquitto_want_write(client_))
            rc = mosquitto_loop_write(client_, 1);
        if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop_misc(client_);
        if (rc != MOSQ_ERR_SUCCESS) lost_ = true;
    }
    if (lost_) dropConnection();
}

void Publisher::run() {
    auto lastHead = Clock::now();
    auto lastSecond = Clock::now();
    std::optional<Clock::time_point> stopBy;
    while (true) {
        // Asked before the events are taken: every event that came before the stop is in
        // the outbox before the stop begins.
        const bool stopAsked = stopAsked_;
        takeEvents();
        const auto now = Clock::now();
        if (stopAsked && !stopBy) {
            stopBy = now + kStopTime;
            publishStatistics();
        }
        if (stopBy) {
            // What came is in the outbox; what the broker has not acknowledged by the
            // time left waits there for the next run.
            if (!connected_ || now >= *stopBy) break;
            if (offlineMid_ < 0 && (outbox_->size() == 0 || now >= *stopBy - kOfflineTime)) {
                offlineMid_ = publishNow(topics_.hostStatus(), kOffline, true);
                if (offlineMid_ < 0) break;
            }
            if (offlineAcknowledged_) break;
        }
        if (client_ == nullptr && !stopBy && now >= retryAt_) connect();
        if (connected_ && offlineMid_ < 0) sendWindow();
        if (now - lastSecond >= kSecond && !stopBy) {
            publishStatistics();
            publishOutboxCounts(false);
            reportStrays(now);
            flushOutbox(true);
            lastSecond = now;
        } else if (now - lastHead >= kHeadInterval) {
            flushOutbox(false);
            lastHead = now;
        }
        queued_ = outbox_->size();
        topicsKept_ = seq_.size();
        milliseconds timeout = kEventDelay;
        if (client_ == nullptr && !stopBy)
            timeout = std::clamp(std::chrono::duration_cast<milliseconds>(retryAt_ - now), milliseconds(1), timeout);
        if (stopBy) timeout = milliseconds(10);
        pollOnce(timeout);
    }
    if (client_ != nullptr) {
        if (connected_) {
            mosquitto_disconnect(client_);
            mosquitto_loop_write(client_, 1);
        }
        mosquitto_destroy(client_);
        client_ = nullptr;
        connected_ = false;
    }
    publishStatistics();  // into the outbox, for the next run
    flushOutbox(true);
    queued_ = outbox_->size();
}

}  // namespace

std::unique_ptr<ServeSink> startMqttPublisher(const MqttOptions& options, PointWriter& writer, std::string& error,
                                              MqttLog log) {
    if (auto fault = checkMqttOptions(options)) {
        error = *fault;
        return nullptr;
    }
    Settings settings;
    settings.url = options.url;
    const auto broker = readBrokerUrl(options.url, error);
    if (!broker) {
        error = "--mqtt: " + error;
        return nullptr;
    }
    settings.broker = *broker;
    settings.user = options.user;
    if (!options.passwordFile.empty()) {
        settings.password = readPasswordFile(options.passwordFile, error);
        if (!settings.password) return nullptr;
    }
    for (const auto& [option, file] : {std::pair<const char*, const std::string*>{"--mqtt-ca", &options.caFile},
                                       {"--mqtt-cert", &options.certFile}, {"--mqtt-key", &options.keyFile}})
        if (!file->empty() && !tools::checkInputFile(*file, error)) {
            error = std::string(option) + ": " + error;
            return nullptr;
        }
    if (auto fault = tlsFilesFault(options.caFile, options.certFile, options.keyFile)) {
        error = *fault;
        return nullptr;
    }
    settings.caFile = options.caFile;
    settings.certFile = options.certFile;
    settings.keyFile = options.keyFile;
    settings.refreshUs = refreshUsOf(options);
    const std::string folder = options.outbox.empty() ? defaultOutboxFolder() : options.outbox;
    auto outbox = Outbox::open(folder, outboxLimitOf(options), error);
    if (!outbox) {
        error = "--mqtt-outbox: " + error;
        return nullptr;
    }
    auto publisher = std::make_unique<Publisher>(std::move(settings), Topics(options.topicPrefix, topicHostName(options)),
                                                 writer, std::move(outbox), std::move(log));
    if (!publisher->start(error)) return nullptr;
    return publisher;
}

std::unique_ptr<ServeSink> startMqttPublisher(const MqttOptions& options, PointWriter& writer, std::string& error) {
    return startMqttPublisher(options, writer, error,
                              // One write a line: the lines' threads tell on standard error too.
                              [](const std::string& line) { std::cerr << "velmar serve: mqtt: " + line + "\n"; });
}

bool mqttConnected(const ServeSink& sink) {
    const auto* publisher = dynamic_cast<const Publisher*>(&sink);
    return publisher != nullptr && publisher->connected();
}

std::size_t mqttQueued(const ServeSink& sink) {
    const auto* publisher = dynamic_cast<const Publisher*>(&sink);
    return publisher == nullptr ? 0 : publisher->queued();
}

std::size_t mqttTopicsKept(const ServeSink& sink) {
    const auto* publisher = dynamic_cast<const Publisher*>(&sink);
    return publisher == nullptr ? 0 : publisher->topicsKept();
}

}  // namespace velmar::serve::mqtt
