// The MQTT publisher against a real mosquitto on the loopback address, watched by a
// subscriber of the test's own: what it publishes, an outage of the broker, the outbox's
// limit and restarts, the last will, writes, and logging in.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>
#include <velmar/err/status_table.h>

#include "background_program.h"
#include "mosquitto_broker.h"
#include "metrics_registry.h"
#include "mqtt_outbox.h"
#include "mqtt_publisher.h"
#include "mqtt_subscriber.h"
#include "program_run.h"
#include "serve_service.h"
#include "temp_folder.h"

namespace velmar::serve::mqtt {
namespace {

using test::MqttMessage;

// A host name that holds MQTT's separator and wildcards: they must not break the layout.
constexpr const char* kHost = "rig/1+#";
// kHost as one escaped level under "velmar": '/' becomes %2F, '+' becomes %2B and '#' becomes %23.
const std::string kRoot = "velmar/rig%2F1%2B%23";
const std::string kDevice = kRoot + "/north/5";

// The locks let the test take copies of what was recorded while the publisher may still be adding
// to it.
class RecordingWriter final : public PointWriter {
public:
    void requestWrite(const WriteRequest& request) override {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    void refuseWrite(const WriteRequest& request, const std::string& why) override {
        std::lock_guard lock(mutex_);
        refusals_.push_back({request, why});
    }
    // The copy is returned so that the caller can go through it without holding the lock.
    std::vector<WriteRequest> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::vector<std::pair<WriteRequest, std::string>> refusals() {
        std::lock_guard lock(mutex_);
        return refusals_;
    }

private:
    std::mutex mutex_;
    std::vector<WriteRequest> requests_;
    std::vector<std::pair<WriteRequest, std::string>> refusals_;
};

// Waits (at most a minute) until `done`.
bool waitUntil(const std::function<bool()>& done) {
    // 6000 rounds of 10 ms give about a minute, and done() is asked once more after the last
    // sleep.
    for (int i = 0; i < 6000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// Exceptions are off, so a payload that is not JSON, such as "online", becomes a discarded value
// instead of throwing.
nlohmann::json json(const MqttMessage& m) { return nlohmann::json::parse(m.payload, nullptr, false); }

std::vector<MqttMessage> on(const std::vector<MqttMessage>& messages, const std::string& topic) {
    std::vector<MqttMessage> found;
    for (const MqttMessage& m : messages)
        if (m.topic == topic) found.push_back(m);
    return found;
}

// The highest seq that came on `topic`, 0 when none.
uint64_t lastSeq(const std::vector<MqttMessage>& messages, const std::string& topic) {
    uint64_t last = 0;
    // get<uint64_t> throws on a message without a numeric "seq", so this is only used on topics
    // whose payloads all carry one.
    for (const MqttMessage& m : on(messages, topic)) last = std::max(last, json(m)["seq"].get<uint64_t>());
    return last;
}

// Where a topic's messages, as they first came, skip or go back: a message seen again
// (QoS 1 may send one twice) is allowed, one missing or late is not. Retained messages
// replayed at a subscription are left out. Each topic's seqs must run from `first`.
std::string orderFaults(const std::vector<MqttMessage>& messages, uint64_t first = 1) {
    // Trace with first = 1: a topic's highest starts at 0. Seq 1 is accepted, a second 1 is
    // skipped as a repeat, and 3 then adds "topic: 3 after 1" and makes 3 the highest, so a later
    // 2 is also skipped.
    std::map<std::string, uint64_t> highest;
    std::string faults;
    for (const MqttMessage& m : messages) {
        if (m.retained) continue;
        const auto j = json(m);
        // Payloads with no seq, such as the host's "online", are not counted.
        if (!j.is_object() || !j.contains("seq")) continue;
        const uint64_t seq = j["seq"];
        // try_emplace sets first − 1 only the first time a topic is seen, and leaves its highest
        // alone afterwards.
        auto [it, fresh] = highest.try_emplace(m.topic, first - 1);
        if (seq <= it->second) continue;
        if (seq != it->second + 1)
            faults += m.topic + ": " + std::to_string(seq) + " after " + std::to_string(it->second) + "\n";
        it->second = seq;
    }
    return faults;
}

// Device 5 is writable and device 6 is not. The set test relies on the difference: only writable
// devices' set topics get subscribed.
cli::ServeConfig config() {
    cli::ServeConfig c;
    cli::ServeLine line;
    line.name = "north";
    cli::ServeDevice writable;
    writable.address = 5;
    writable.writable = true;
    cli::ServeDevice readOnly;
    readOnly.address = 6;
    line.devices = {writable, readOnly};
    c.lines.push_back(line);
    return c;
}

// Value i of exchange n is n*100 + i, so exchange 1 gives point 0 the value 100 and point 3 the
// value 103. Round trip and wall time also grow with n, so each exchange can be told apart in a
// payload.
ExchangeEvent exchange(int n, std::vector<int32_t> points = {0, 3}) {
    ExchangeEvent e;
    e.line = "north";
    e.address = 5;
    e.command = 2;
    e.attempts = 1;
    e.roundTripUs = 800 + n;
    e.wallUs = 1797264001000000 + n;
    for (int i = 0; i < 16; ++i) e.values.push_back(n * 100 + i);
    e.points = std::move(points);
    return e;
}

class MqttPublisherTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without the broker program the test is skipped rather than failed.
        if (!test::haveMosquitto()) GTEST_SKIP() << "no mosquitto at " << test::kMosquitto << " (scripts/setup installs it)";
    }

    // The outbox name is an argument so that two publishers in one test can each get a folder of
    // their own.
    MqttOptions options(const std::string& url, const std::string& outbox = "outbox") {
        MqttOptions o;
        o.url = url;
        o.outbox = temp.file(outbox);
        o.hostName = kHost;
        return o;
    }
    std::unique_ptr<ServeSink> start(const MqttOptions& o) { return start(o, writer); }
    std::unique_ptr<ServeSink> start(const MqttOptions& o, PointWriter& to) {
        std::string error;
        // The log callback may run while the test reads the log, so both sides take logMutex.
        auto sink = startMqttPublisher(o, to, error, [this](const std::string& line) {
            std::lock_guard lock(logMutex);
            log.push_back(line);
        });
        EXPECT_TRUE(sink) << error;
        return sink;
    }
    std::string logText() {
        std::lock_guard lock(logMutex);
        std::string all;
        for (const std::string& line : log) all += line + "\n";
        return all;
    }
    bool logged(const std::string& words) {
        std::lock_guard lock(logMutex);
        for (const std::string& line : log)
            if (line.find(words) != std::string::npos) return true;
        return false;
    }

    test::TempFolder temp;
    RecordingWriter writer;
    std::mutex logMutex;
    std::vector<std::string> log;
};

TEST_F(MqttPublisherTest, ExchangesArriveOnTheirTopicsRetainedWithTheirFields) {
    test::MosquittoBroker broker(temp.path().string());
    ASSERT_TRUE(broker.start()) << broker.log();
    // The watcher subscribes before the publisher starts, so every live message is seen as it is
    // published, not only the retained last ones.
    test::MqttSubscriber watcher(broker.port(), {kRoot + "/#"});
    ASSERT_TRUE(watcher.waitSubscribed());
    auto publisher = start(options(broker.url()));
    ASSERT_TRUE(publisher);
    publisher->configured(config());
    publisher->exchanged(exchange(1));
    ExchangeEvent timedOut = exchange(2);
    timedOut.status = -27;
    timedOut.values.clear();
    timedOut.attempts = 3;
    timedOut.roundTripUs = 0;
    publisher->exchanged(timedOut);

    // Statistics that count 2 exchanges mean the second exchange has been handled, so the messages
    // of both are in.
    ASSERT_TRUE(watcher.waitFor([](const auto& got) {
        for (const MqttMessage& m : on(got, kDevice + "/statistics"))
            if (json(m)["exchanges"] == 2) return true;
        return false;
    }));
    const auto got = watcher.messages();
    EXPECT_EQ(orderFaults(got), "");

    const auto point0 = on(got, kDevice + "/point/0");
    ASSERT_EQ(point0.size(), 1u);  // the time-out has no values
    EXPECT_EQ(json(point0[0])["value"], 100);
    EXPECT_EQ(json(point0[0])["seq"], 1);
    EXPECT_EQ(json(point0[0])["time"], "2026-12-14T16:00:01.000001Z");
    EXPECT_EQ(json(point0[0])["command"], 2);
    ASSERT_EQ(on(got, kDevice + "/point/3").size(), 1u);
    EXPECT_EQ(json(on(got, kDevice + "/point/3")[0])["value"], 103);
    EXPECT_TRUE(on(got, kDevice + "/point/1").empty());  // not among the poll's points

    const auto status = on(got, kDevice + "/status");
    ASSERT_EQ(status.size(), 2u);
    EXPECT_EQ(json(status[0])["status"], 0);
    EXPECT_EQ(json(status[1])["status"], -27);
    EXPECT_EQ(json(status[1])["text"], velmarerr::statusWords(-27));
    // Seq 2 on this topic, though it is the first status message with -27: seq counts the messages
    // of each topic separately.
    EXPECT_EQ(json(status[1])["seq"], 2);
    EXPECT_EQ(json(status[1])["attempts"], 3);

    // Retries are 0 for the exchange with one attempt plus 2 for the one with three. The median
    // equals the answered exchange's round trip, 800 + 1.
    const auto statistics = json(on(got, kDevice + "/statistics").back());
    EXPECT_EQ(statistics["ok"], 1);
    EXPECT_EQ(statistics["time_outs"], 1);
    EXPECT_EQ(statistics["retries"], 2);
    EXPECT_EQ(statistics["round_trip_median_us"], 801);

    // A reader that comes later gets the last of each from the broker: they are retained.
    test::MqttSubscriber later(broker.port(), {kRoot + "/#"});
    const std::vector<std::string> retained = {kRoot + "/status", kDevice + "/point/0", kDevice + "/point/3",
                                               kDevice + "/status", kDevice + "/statistics"};
    ASSERT_TRUE(later.waitFor([&](const auto& all) {
        for (const std::string& topic : retained) {
            const auto m = on(all, topic);
            if (m.empty() || !m.back().retained) return false;
        }
        return true;
    }));
    // The host status is plain text, not JSON.
    EXPECT_EQ(on(later.messages(), kRoot + "/status").back().payload, "online");
    EXPECT_EQ(json(on(later.messages(), kDevice + "/status").back())["status"], -27);
}

// Points and statuses by exception: a change, a first value and a refresh are published,
// an unchanged value before its refresh is not; each topic's seq still runs without a gap.
// The refresh counts on the exchanges' own times, so the events here set them.
TEST_F(MqttPublisherTest, PointsAndStatusesArePublishedWhenTheyChangeAndAtTheRefresh) {
    test::MosquittoBroker broker(temp.path().string());
    ASSERT_TRUE(broker.start()) << broker.log();
    test::MqttSubscriber watcher(broker.port(), {kRoot + "/#"});
    ASSERT_TRUE(watcher.waitSubscribed());
    MqttOptions o = options(broker.url());
    o.refresh = "10";
    auto publisher = start(o);
    ASSERT_TRUE(publisher);
    publisher->configured(config());

    constexpr int64_t kStart = 1797264001000000;
    const struct {
        double seconds;  // after kStart
        int16_t status;
        int32_t point0, point3;
    } exchanges[] = {
        {0, 0, 1, 5},      // first values: point/0, point/3, status
        {1, 0, 1, 6},      // point/3 changed
        {2, -27, 0, 0},    // status changed (no values)
        {3, 0, 1, 6},      // status changed; the values did not
        {10.5, 0, 1, 6},   // point/0 refreshed (10.5 s after its last); point/3 and the status not yet
        {11, 0, 1, 6},     // point/3 refreshed (10 s after its last)
        {12, 0, 1, 6},     // nothing: the status's last was 9 s ago
    };
    for (const auto& x : exchanges) {
        ExchangeEvent e = exchange(1);
        // Seconds become microseconds after kStart, so 10.5 gives 10500000.
        e.wallUs = kStart + int64_t(x.seconds * 1e6);
        e.status = x.status;
        // A failed exchange carries no values, so it leaves the point topics untouched and cannot
        // count as a change for them.
        if (x.status != 0) {
            e.values.clear();
        } else {
            e.values[0] = x.point0;
            e.values[3] = x.point3;
        }
        publisher->exchanged(e);
    }
    // Waiting until the statistics count all seven exchanges makes sure the last exchange was
    // handled before the checks.
    const int count = int(std::size(exchanges));
    ASSERT_TRUE(watcher.waitFor([&](const auto& got) {
        for (const MqttMessage& m : on(got, kDevice + "/statistics"))
            if (json(m)["exchanges"] == count) return true;
        return false;
    }));
    const auto got = watcher.messages();
    EXPECT_EQ(orderFaults(got), "");
    const auto seen = [&](const std::string& topic, const std::string& field) {
        std::vector<std::pair<int64_t, std::string>> all;  // field, time
        for (const MqttMessage& m : on(got, topic)) all.emplace_back(json(m)[field].get<int64_t>(), json(m)["time"]);
        return all;
    };
    using Seen = std::vector<std::pair<int64_t, std::string>>;
    // Point 0 holds 1 through every answered exchange, so after the first only the refresh at 10.5
    // s publishes it.
    EXPECT_EQ(seen(kDevice + "/point/0", "value"),
              (Seen{{1, "2026-12-14T16:00:01.000000Z"}, {1, "2026-12-14T16:00:11.500000Z"}}));
    // Point 3 changes to 6 at 1 s, so its refresh is due at 11 s, not at 10.5 s.
    EXPECT_EQ(seen(kDevice + "/point/3", "value"), (Seen{{5, "2026-12-14T16:00:01.000000Z"},
                                                         {6, "2026-12-14T16:00:02.000000Z"},
                                                         {6, "2026-12-14T16:00:12.000000Z"}}));
    // The status changes at 2 s and back at 3 s. From 3 s, 10.5, 11 and 12 s are only 7.5, 8 and 9
    // s later, all before the 10-second refresh.
    EXPECT_EQ(seen(kDevice + "/status", "status"), (Seen{{0, "2026-12-14T16:00:01.000000Z"},
                                                         {-27, "2026-12-14T16:00:03.000000Z"},
                                                         {0, "2026-12-14T16:00:04.000000Z"}}));
    // Seq 3 after seven exchanges: seq counts the messages published on a topic, not the
    // exchanges.
    EXPECT_EQ(lastSeq(got, kDevice + "/point/3"), 3u);
}

TEST_F(MqttPublisherTest, ABrokerOutageLosesAndReordersNothing) {
    test::MosquittoBroker broker(temp.path().string());
    ASSERT_TRUE(broker.start()) << broker.log();
    // A session the broker keeps (and saves when it stops): what it took for the watcher
    // while the watcher was away still comes.
    test::MqttSubscriber watcher(broker.port(), {kRoot + "/#"}, "watcher");
    ASSERT_TRUE(watcher.waitSubscribed());
    MqttOptions o = options(broker.url());
    o.refresh = "0";  // every topic on every exchange: the status too
    auto publisher = start(o);
    ASSERT_TRUE(publisher);
    publisher->configured(config());
    // Waiting for the connection makes the first 100 exchanges go out live, before the broker
    // stops.
    ASSERT_TRUE(waitUntil([&] { return mqttConnected(*publisher); }));

    int n = 0;
    while (n < 100) publisher->exchanged(exchange(++n));
    ASSERT_TRUE(broker.stop());
    // The publisher must have seen the outage before the next exchanges, or some of them could be
    // taken as sent.
    ASSERT_TRUE(waitUntil([&] { return !mqttConnected(*publisher); }));
    while (n < 300) publisher->exchanged(exchange(++n));
    // Refresh 0 publishes point/0, point/3 and the status for every exchange, so 200 exchanges
    // while offline queue at least 600 messages.
    ASSERT_TRUE(waitUntil([&] { return mqttQueued(*publisher) >= 600; }));
    ASSERT_TRUE(broker.start()) << broker.log();
    while (n < 400) publisher->exchanged(exchange(++n));

    // All three topics reaching seq 400 means no exchange from before, during or after the outage
    // was lost.
    ASSERT_TRUE(watcher.waitFor([](const auto& got) {
        return lastSeq(got, kDevice + "/point/0") == 400 && lastSeq(got, kDevice + "/point/3") == 400 &&
               lastSeq(got, kDevice + "/status") == 400;
    })) << lastSeq(watcher.messages(), kDevice + "/point/0") << " queued " << mqttQueued(*publisher) << "\n"
        << logText();
    EXPECT_EQ(orderFaults(watcher.messages()), "");
    // Once everything is delivered, the outbox drains to nothing.
    EXPECT_TRUE(waitUntil([&] { return mqttQueued(*publisher) == 0; }));
}

TEST_F(MqttPublisherTest, AFullOutboxDropsTheOldestCountsThemAndOutlivesTheService) {
    test::MosquittoBroker broker(temp.path().string());  // not started yet
    MqttOptions o = options(broker.url());
    o.outboxLimit = "20";
    std::string run;
    {
        auto first = start(o);
        ASSERT_TRUE(first);
        for (int n = 1; n <= 100; ++n) first->exchanged(exchange(n, {0}));
        // With no broker to send to, stopping() leaves the queue at its limit of 20 rather than
        // waiting for one.
        first->stopping();
        EXPECT_EQ(mqttQueued(*first), 20u);
    }

    ASSERT_TRUE(broker.start()) << broker.log();
    test::MqttSubscriber watcher(broker.port(), {kRoot + "/#"});
    ASSERT_TRUE(watcher.waitSubscribed());
    // The second run opens the same outbox folder and sends what the first one left in it.
    auto second = start(o);
    ASSERT_TRUE(second);
    ASSERT_TRUE(watcher.waitFor([](const auto& got) {
        return lastSeq(got, kDevice + "/point/0") == 100 && !on(got, kRoot + "/outbox").empty();
    })) << lastSeq(watcher.messages(), kDevice + "/point/0") << " queued " << mqttQueued(*second) << "\n"
        << logText();
    const auto got = watcher.messages();
    // The newest of the first run came, in order, without a gap: the oldest were dropped.
    const auto points = on(got, kDevice + "/point/0");
    ASSERT_FALSE(points.empty());
    // The first point/0 seq that arrives is above 1 because the oldest were dropped. orderFaults
    // is then started from that seq, so the rest must follow it without a gap.
    const uint64_t oldest = json(points.front())["seq"];
    EXPECT_GT(oldest, 1u);
    EXPECT_EQ(orderFaults(points, oldest), "");
    // Every point message kept in the outbox belongs to the first run, so all of them share its
    // "run" string.
    for (const MqttMessage& m : points) EXPECT_EQ(json(m)["run"], json(points.front())["run"]);
    const auto counts = json(on(got, kRoot + "/outbox").front());
    // Every message of the first run came or is counted, the one the count itself pushed
    // out included: 100 changed points, the first status (it never changed) and the
    // statistics.
    const std::string firstRun = json(points.front())["run"];
    std::size_t came = 0;
    for (const MqttMessage& m : got) {
        const auto payload = json(m);
        if (m.topic != kRoot + "/outbox" && payload.is_object() && payload.value("run", "") == firstRun) ++came;
    }
    // 102 is 100 point/0 messages, since each exchange changes value 0 (n*100), plus 1 status and
    // 1 statistics message.
    EXPECT_EQ(came + counts["dropped"].get<uint64_t>(), 102u) << came << " came";
}

TEST_F(MqttPublisherTest, OfflineAfterAKillByTheWillAndAfterACleanStopByThePublisher) {
    test::MosquittoBroker broker(temp.path().string());
    ASSERT_TRUE(broker.start()) << broker.log();
    test::MqttSubscriber watcher(broker.port(), {"velmar/#"});
    ASSERT_TRUE(watcher.waitSubscribed());
    const auto said = [&](const std::string& topic, const std::string& payload) {
        return watcher.waitFor([&](const auto& got) {
            const auto m = on(got, topic);
            return !m.empty() && m.back().payload == payload;
        });
    };

    // The child runs as its own process with host name "child", so its topics are under
    // "velmar/child" and apart from kRoot.
    test::BackgroundProgram child({MQTT_PUBLISHER_CHILD, broker.url(), temp.file("child-outbox"), "child"},
                                  temp.path().string(), "child");
    ASSERT_TRUE(said("velmar/child/status", "online")) << child.err();
    ASSERT_TRUE(watcher.waitFor([](const auto& got) { return !on(got, "velmar/child/north/5/point/0").empty(); }));
    // The child never stops on its own. The "offline" that follows can only be the last will it
    // left with the broker when it connected.
    EXPECT_EQ(child.stop(SIGKILL), 128 + SIGKILL);
    EXPECT_TRUE(said("velmar/child/status", "offline"));

    auto publisher = start(options(broker.url()));
    ASSERT_TRUE(publisher);
    ASSERT_TRUE(said(kRoot + "/status", "online"));
    for (int n = 1; n <= 50; ++n) publisher->exchanged(exchange(n));
    // A clean stop publishes "offline" itself, and the loop below checks that it comes after the
    // last queued point.
    publisher->stopping();
    ASSERT_TRUE(said(kRoot + "/status", "offline"));
    // Everything queued went out before "offline".
    const auto got = watcher.messages();
    // Both indices keep the last match in arrival order. Since the host's "online" came first, 0
    // here means the message was not found.
    std::size_t lastPoint = 0, offline = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (got[i].topic == kDevice + "/point/3" && json(got[i])["seq"] == 50) lastPoint = i;
        if (got[i].topic == kRoot + "/status" && got[i].payload == "offline") offline = i;
    }
    EXPECT_GT(lastPoint, 0u);
    EXPECT_GT(offline, lastPoint);
    EXPECT_EQ(mqttQueued(*publisher), 0u);
}

TEST_F(MqttPublisherTest, SetMessagesOfWritableDevicesBecomeWritesOrRefusals) {
    test::MosquittoBroker broker(temp.path().string());
    ASSERT_TRUE(broker.start()) << broker.log();
    test::MqttSubscriber watcher(broker.port(), {kRoot + "/#"});
    ASSERT_TRUE(watcher.waitSubscribed());
    // Kept by the broker from before the service started: never written.
    watcher.publish(kDevice + "/point/4/set", "3", true);
    ASSERT_TRUE(watcher.waitFor([](const auto& got) { return !on(got, kDevice + "/point/4/set").empty(); }));

    auto publisher = start(options(broker.url()));
    ASSERT_TRUE(publisher);
    publisher->configured(config());
    // The outbox's counts come after the subscriptions, on the same connection.
    ASSERT_TRUE(watcher.waitFor([](const auto& got) { return !on(got, kRoot + "/outbox").empty(); }));

    // Device 6 is not writable: its set topics are not subscribed, so this reaches nobody.
    watcher.publish(kRoot + "/north/6/point/1/set", "5");
    const struct {
        const char* payload;
        const char* why;
    } bad[] = {{" ", "empty"},
               {"abc", "neither a decimal number"},
               {"0x10", "neither a decimal number"},
               {"99999999999", "32 bits"},
               {"{\"value\": \"x\"}", "whole number"},
               {"{\"val\": 1}", "no \"value\""},
               {"{broken", "not valid JSON"}};
    // Seven bad payloads for point 2 give seven refusals, in the order they were sent.
    for (const auto& c : bad) watcher.publish(kDevice + "/point/2/set", c.payload);
    // Published with the retain flag while the service listens: the broker keeps it, and
    // would give it again at the next connection.
    watcher.publish(kDevice + "/point/7/set", "9", true);
    // Empty messages, retained ones among them, clear what the broker kept: no write, no answer.
    watcher.publish(kDevice + "/point/7/set", "", true);
    // The empty retained publications at point 7 and point 4 clear what the broker kept for them;
    // the later subscriber checks that.
    watcher.publish(kDevice + "/point/4/set", "", true);
    watcher.publish(kDevice + "/point/2/set", "");
    watcher.publish(kDevice + "/point/2/set", "42");
    watcher.publish(kDevice + "/point/2/set", "{\"value\": -7}");

    // Only 42 and the JSON -7 reach the writer; every other set is refused or ignored.
    ASSERT_TRUE(waitUntil([&] { return writer.requests().size() >= 2; }));
    const auto requests = writer.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& [r, value] : {std::pair{requests[0], 42}, std::pair{requests[1], -7}}) {
        EXPECT_EQ(r.line, "north");
        EXPECT_EQ(r.address, 5);
        EXPECT_EQ(r.point, 2);
        EXPECT_EQ(r.value, value);
    }
    // Each request gets an id of its own, even for the same point.
    EXPECT_NE(requests[0].id, requests[1].id);

    // Every refusal goes to the service, which tells every exporter; in the order they came.
    const auto refusals = writer.refusals();
    // One refusal for the retained set at point 4, the seven bad payloads, then the retained set
    // at point 7 with value 9.
    ASSERT_EQ(refusals.size(), std::size(bad) + 2);
    EXPECT_EQ(refusals.front().first.point, 4);
    EXPECT_NE(refusals.front().second.find("retained"), std::string::npos) << refusals.front().second;
    for (std::size_t i = 0; i < std::size(bad); ++i) {
        const auto& [r, why] = refusals[1 + i];
        EXPECT_EQ(r.line, "north");
        EXPECT_EQ(r.address, 5);
        EXPECT_EQ(r.point, 2);
        EXPECT_NE(why.find(bad[i].why), std::string::npos) << bad[i].payload << ": " << why;
    }
    EXPECT_EQ(refusals.back().first.point, 7);
    EXPECT_EQ(refusals.back().first.value, 9);
    EXPECT_NE(refusals.back().second.find("retained"), std::string::npos) << refusals.back().second;

    // The service's results of the two.
    WriteEvent sent{requests[0], "", 0, 1797264001000000, std::vector<int32_t>(16, 42)};
    WriteEvent refused{requests[1], "the service is stopping", 0, 1797264001000001, {}};
    publisher->wrote(sent);
    publisher->wrote(refused);

    const std::string results = kDevice + "/point/2/result";
    ASSERT_TRUE(watcher.waitFor([&](const auto& got) { return on(got, results).size() >= 2; }));
    const auto got = watcher.messages();
    const auto answers = on(got, results);
    ASSERT_EQ(answers.size(), 2u);
    const auto ok = json(answers[0]);
    EXPECT_EQ(ok["value"], 42);
    EXPECT_EQ(ok["status"], 0);
    EXPECT_FALSE(ok.contains("refused"));
    EXPECT_EQ(json(answers[1])["refused"], "the service is stopping");
    // Results are published without the retain flag.
    EXPECT_FALSE(answers[1].retained);
    EXPECT_EQ(orderFaults(got), "");
    // The set for device 6 went before the others: had it been taken, its refusal would be here.
    EXPECT_TRUE(on(got, kRoot + "/north/6/point/1/result").empty());
    // The retained sets were cleared: a new subscriber gets none.
    test::MqttSubscriber later(broker.port(), {kDevice + "/point/+/set", kRoot + "/status"});
    ASSERT_TRUE(later.waitFor([](const auto& all) { return !on(all, kRoot + "/status").empty(); }));
    EXPECT_EQ(later.messages().size(), 1u);
}

TEST_F(MqttPublisherTest, SetMessagesForNoPointAreAnsweredWithoutKeepingAnything) {
    test::MosquittoBroker broker(temp.path().string());
    ASSERT_TRUE(broker.start()) << broker.log();
    test::MqttSubscriber watcher(broker.port(), {kRoot + "/#"});
    ASSERT_TRUE(watcher.waitSubscribed());
    MqttOptions o = options(broker.url());
    auto publisher = start(o);
    ASSERT_TRUE(publisher);
    publisher->configured(config());
    ASSERT_TRUE(watcher.waitFor([](const auto& got) { return !on(got, kRoot + "/outbox").empty(); }));
    // The number of topics the publisher keeps, taken after startup, is the baseline for checking
    // that stray sets add none.
    const std::size_t kept = mqttTopicsKept(*publisher);

    constexpr int kStrays = 3000;
    // All these match the "point/+/set" filter. Even n give point 16 and above, odd n give a
    // non-numeric level "pN", so none names a configured point.
    for (int n = 0; n < kStrays; ++n)
        watcher.publish(kDevice + "/point/" + (n % 2 == 0 ? std::to_string(16 + n) : "p" + std::to_string(n)) + "/set",
                        "1");
    watcher.publish(kDevice + "/point/2/set", "5");  // taken after every one of them
    ASSERT_TRUE(waitUntil([&] { return writer.requests().size() == 1; }));
    EXPECT_TRUE(writer.refusals().empty());  // the service never hears of them
    // One exchange more: its status and, within a second, its statistics are the only topics
    // the publisher comes to keep.
    publisher->exchanged(exchange(1, {}));
    ASSERT_TRUE(watcher.waitFor([](const auto& got) {
        return !on(got, kDevice + "/status").empty() && !on(got, kDevice + "/statistics").empty();
    }));
    // The only growth is the status and statistics of the new exchange. The 3000 stray sets left
    // nothing behind.
    EXPECT_EQ(mqttTopicsKept(*publisher), kept + 2) << kept << " before";

    const auto got = watcher.messages();
    std::size_t answered = 0;
    for (const MqttMessage& m : got)
        if (m.topic.ends_with("/result")) {
            ++answered;
            // Answers to unknown points carry seq 0, outside the count of any kept topic.
            EXPECT_EQ(json(m)["seq"], 0) << m.topic;
            EXPECT_NE(json(m).value("refused", "").find("no such point"), std::string::npos) << m.payload;
        }
    EXPECT_GT(answered, 0u);
    // At least one stray gets an answer, but not every one does.
    EXPECT_LT(answered, std::size_t(kStrays));
    EXPECT_TRUE(logged("set messages refused for a device or point not in the configuration"));

    // None of them went through the outbox: what it ever held is counted by its index.
    publisher->stopping();
    publisher.reset();
    std::string error;
    // The outbox is reopened once the publisher is gone. An end() below 100 shows the thousands of
    // stray answers never passed through it.
    const auto outbox = Outbox::open(o.outbox, 1000, error);
    ASSERT_TRUE(outbox) << error;
    EXPECT_LT(outbox->end(), 100u);
}

TEST_F(MqttPublisherTest, RefusalsReachTheOtherExportersThroughTheService) {
    test::MosquittoBroker broker(temp.path().string());
    ASSERT_TRUE(broker.start()) << broker.log();
    test::MqttSubscriber watcher(broker.port(), {kRoot + "/#"});
    ASSERT_TRUE(watcher.waitSubscribed());
    // A service that was not started refuses every write itself, "stopping".
    ServeService service;
    MetricsRegistry metrics;
    service.addSink(metrics);
    // The service is the publisher's writer, so set messages go to the service and its refusals
    // reach every sink, including the metrics.
    auto publisher = start(options(broker.url()), service);
    ASSERT_TRUE(publisher);
    service.addSink(*publisher);
    metrics.configured(config());
    publisher->configured(config());
    ASSERT_TRUE(watcher.waitFor([](const auto& got) { return !on(got, kRoot + "/outbox").empty(); }));

    const struct {
        int point;
        const char* payload;
        bool retained;
        const char* why;
    } cases[] = {{1, "5", true, "retained"}, {2, "x", false, "neither a decimal number"},
                 {3, "3", false, "the service is stopping"}};
    for (const auto& c : cases) watcher.publish(kDevice + "/point/" + std::to_string(c.point) + "/set", c.payload, c.retained);
    // All three cases must count as refused writes for device 5: the retained one, the unreadable
    // one, and the one the service itself turns down.
    const std::string refused = R"(velmar_writes_total{line="north",address="5",result="refused"} )" +
                                std::to_string(std::size(cases)) + "\n";
    EXPECT_TRUE(waitUntil([&] { return metrics.render().find(refused) != std::string::npos; })) << metrics.render();
    for (const auto& c : cases) {
        const std::string topic = kDevice + "/point/" + std::to_string(c.point) + "/result";
        ASSERT_TRUE(watcher.waitFor([&](const auto& got) { return !on(got, topic).empty(); })) << topic;
        const auto j = json(on(watcher.messages(), topic).front());
        EXPECT_NE(j.value("refused", "").find(c.why), std::string::npos) << j;
        // Each result is the first message on its topic, so each has seq 1.
        EXPECT_EQ(j["seq"], 1) << j;
    }
}

TEST_F(MqttPublisherTest, LogsInWithAPasswordFileAndSaysWhenTheBrokerRefuses) {
    const std::string passwords = temp.file("passwd");
    const auto made = cli::test::runProgram({"/usr/bin/mosquitto_passwd", "-b", "-c", passwords, "meter", "s3cret"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    test::MosquittoBroker broker(temp.path().string(), "allow_anonymous false\npassword_file " + passwords + "\n");
    ASSERT_TRUE(broker.start()) << broker.log();
    // The watcher logs in with the same user, since the broker refuses anonymous clients.
    test::MqttSubscriber watcher(broker.port(), {"velmar/#"}, std::nullopt, std::pair{"meter", "s3cret"});
    ASSERT_TRUE(watcher.waitSubscribed());

    std::ofstream(temp.file("good")) << "s3cret\n";
    std::ofstream(temp.file("wrong")) << "n0pe\n";
    MqttOptions good = options(broker.url(), "good-outbox");
    good.user = "meter";
    good.passwordFile = temp.file("good");
    auto publisher = start(good);
    ASSERT_TRUE(publisher);
    EXPECT_TRUE(watcher.waitFor([](const auto& got) {
        const auto m = on(got, kRoot + "/status");
        return !m.empty() && m.back().payload == "online";
    }));

    MqttOptions wrong = options(broker.url(), "wrong-outbox");
    // A host name of its own keeps the refused publisher's topics apart from kRoot.
    wrong.hostName = "intruder";
    wrong.user = "meter";
    wrong.passwordFile = temp.file("wrong");
    auto refused = start(wrong);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(waitUntil([&] { return logged("refused the connection: Not authorized"); }));
    EXPECT_FALSE(mqttConnected(*refused));
    // No log line may contain either password, from the good file or the wrong one.
    std::lock_guard lock(logMutex);
    for (const std::string& line : log) {
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
        EXPECT_EQ(line.find("n0pe"), std::string::npos) << line;
    }
}

// startMqttPublisher refuses before it connects: each case returns null and leaves words in error
// that name the option at fault. Password and CA files that cannot be used, including an empty
// password file and a folder, give "cannot read"; outbox refusals are prefixed with
// "--mqtt-outbox: ".
TEST_F(MqttPublisherTest, StartRefusesFilesAndFoldersItCannotUse) {
    std::filesystem::create_directory(temp.file("real"));
    std::filesystem::create_directory_symlink(temp.file("real"), temp.file("link"));
    std::ofstream(temp.file("empty"));
    const auto with = [&](auto change) {
        MqttOptions o = options("mqtt://127.0.0.1:1");
        change(o);
        return o;
    };
    const struct {
        MqttOptions options;
        const char* words;
    } cases[] = {
        {with([&](MqttOptions& o) { o.user = "u"; o.passwordFile = temp.file("missing"); }), "--mqtt-password-file: cannot read"},
        {with([&](MqttOptions& o) { o.user = "u"; o.passwordFile = temp.file("empty"); }), "--mqtt-password-file: cannot read"},
        {with([&](MqttOptions& o) { o.user = "u"; o.passwordFile = temp.path().string(); }), "--mqtt-password-file: cannot read"},
        {with([&](MqttOptions& o) { o.outbox = temp.file("link"); }), "--mqtt-outbox: "},
        {with([&](MqttOptions& o) { o.outbox = "/dev/null"; }), "--mqtt-outbox: /dev/null is not a folder"},
        {with([&](MqttOptions& o) { o.url = "mqtts://127.0.0.1:1"; o.caFile = temp.file("missing"); }), "--mqtt-ca: cannot read"},
        {with([&](MqttOptions& o) { o.url = "mqtts://127.0.0.1:1"; o.caFile = temp.path().string(); }), "--mqtt-ca: cannot read"},
        {with([&](MqttOptions& o) { o.url = "ftp://x"; }), "--mqtt: "},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(startMqttPublisher(c.options, writer, error)) << c.words;
        EXPECT_NE(error.find(c.words), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace velmar::serve::mqtt
