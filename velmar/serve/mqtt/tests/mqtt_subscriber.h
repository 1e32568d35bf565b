// The test's side of the broker: a libmosquitto client that subscribes to topic filters
// at QoS 1 and keeps every message it gets, with waits for what it got.
#pragma once

#include <mosquitto.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmar::test {

struct MqttMessage {
    std::string topic;
    std::string payload;
    bool retained = false;
};

class MqttSubscriber {
public:
    // `session`: a client id whose session the broker keeps across disconnections (clean
    // session off), the filters subscribed once; none: a clean session.
    MqttSubscriber(int port, std::vector<std::string> filters, std::optional<std::string> session = std::nullopt,
                   std::optional<std::pair<std::string, std::string>> login = std::nullopt)
        : filters_(std::move(filters)) {
        mosquitto_lib_init();
        client_ = mosquitto_new(session ? session->c_str() : nullptr, !session, this);
        if (login) mosquitto_username_pw_set(client_, login->first.c_str(), login->second.c_str());
        mosquitto_reconnect_delay_set(client_, 1, 1, false);
        mosquitto_connect_callback_set(client_, [](mosquitto* m, void* self, int rc) {
            auto* s = static_cast<MqttSubscriber*>(self);
            if (rc != 0 || s->subscribed_) return;
            s->subscribed_ = true;
            for (const std::string& f : s->filters_) mosquitto_subscribe(m, nullptr, f.c_str(), 1);
        });
        mosquitto_subscribe_callback_set(client_, [](mosquitto*, void* self, int, int, const int*) {
            auto* s = static_cast<MqttSubscriber*>(self);
            std::lock_guard lock(s->mutex_);
            ++s->acknowledgedSubscriptions_;
            s->changed_.notify_all();
        });
        mosquitto_message_callback_set(client_, [](mosquitto*, void* self, const mosquitto_message* m) {
            auto* s = static_cast<MqttSubscriber*>(self);
            std::lock_guard lock(s->mutex_);
            s->messages_.push_back(MqttMessage{m->topic, std::string(static_cast<const char*>(m->payload),
                                                                     std::size_t(m->payloadlen)),
                                               m->retain});
            s->changed_.notify_all();
        });
        mosquitto_connect_async(client_, "127.0.0.1", port, 30);
        mosquitto_loop_start(client_);
    }
    ~MqttSubscriber() {
        mosquitto_disconnect(client_);
        mosquitto_loop_stop(client_, false);
        mosquitto_destroy(client_);
    }
    MqttSubscriber(const MqttSubscriber&) = delete;
    MqttSubscriber& operator=(const MqttSubscriber&) = delete;

    // Waits (at most a minute) until the broker confirmed the subscriptions.
    bool waitSubscribed() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return acknowledgedSubscriptions_ >= filters_.size(); });
    }
    // Waits (at most a minute) until what came satisfies `done`.
    bool waitFor(const std::function<bool(const std::vector<MqttMessage>&)>& done) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return done(messages_); });
    }
    std::vector<MqttMessage> messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    void publish(const std::string& topic, const std::string& payload, bool retained = false) {
        mosquitto_publish(client_, nullptr, topic.c_str(), int(payload.size()), payload.data(), 1, retained);
    }

private:
    std::vector<std::string> filters_;
    mosquitto* client_ = nullptr;
    bool subscribed_ = false;  // on the loop's thread only
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t acknowledgedSubscriptions_ = 0;
    std::vector<MqttMessage> messages_;
};

}  // namespace velmar::test
