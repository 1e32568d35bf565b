// What the MQTT publisher writes and reads without a broker: topic levels, payloads, set
// messages and the options.
#include <gtest/gtest.h>

#include <fstream>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <velmar/err/status_table.h>

#include "mqtt_options.h"
#include "mqtt_payloads.h"
#include "mqtt_reporting.h"
#include "mqtt_topics.h"
#include "temp_folder.h"


namespace velmar::serve::mqtt {
namespace {

// topicLevel percent-escapes each byte outside letters, digits and '-', '.', '_', so '/', '+',
// '#', '$', space and each UTF-8 byte become %XX and a name can never add a level or a wildcard.
// Because '%' itself becomes "%25", "a%2Fb" turns into "a%252Fb" and cannot meet "a/b", which
// becomes "a%2Fb". The empty name maps to a lone "%": every escaped name has two hex digits after
// each '%', so this level is still non-empty and unlike any other.
TEST(MqttTopics, NamesOfAnyBytesStayOneLevelAndDistinct) {
    const struct {
        const char* name;
        const char* level;
    } cases[] = {
        {"north", "north"},
        {"gw-1.plant_a", "gw-1.plant_a"},
        {"a/b", "a%2Fb"},
        {"+", "%2B"},
        {"#", "%23"},
        {"$SYS", "%24SYS"},
        {"50%", "50%25"},
        {"a%2Fb", "a%252Fb"},  // not the same level as "a/b"
        {"", "%"},
        {"h\xC3\xA9 x", "h%C3%A9%20x"},
    };
    for (const auto& c : cases) EXPECT_EQ(topicLevel(c.name), c.level) << c.name;

    // The prefix's own '/' stays a separator, while the host name "gw/1#" becomes the single level
    // "gw%2F1%23" after it; line and address follow as their own levels.
    const Topics topics("site/velmar", "gw/1#");
    EXPECT_EQ(topics.hostStatus(), "site/velmar/gw%2F1%23/status");
    EXPECT_EQ(topics.outbox(), "site/velmar/gw%2F1%23/outbox");
    // The address is written in decimal with its sign, so -1 gives the level "-1".
    EXPECT_EQ(topics.point("north", -1, 15), "site/velmar/gw%2F1%23/north/-1/point/15");
    EXPECT_EQ(topics.pointSet("north", 5, 2), "site/velmar/gw%2F1%23/north/5/point/2/set");
    EXPECT_EQ(topics.pointResult("north", 5, 2), "site/velmar/gw%2F1%23/north/5/point/2/result");
    EXPECT_EQ(topics.deviceStatus("north", 5), "site/velmar/gw%2F1%23/north/5/status");
    EXPECT_EQ(topics.statistics("north", 5), "site/velmar/gw%2F1%23/north/5/statistics");
    // The point level is a literal '+' here, the only unescaped wildcard these builders write, so
    // one subscription covers every point's set topic of one device.
    EXPECT_EQ(topics.setFilter("north", 5), "site/velmar/gw%2F1%23/north/5/point/+/set");
}

// setPoint reads what follows ".../point/". It takes only "N/set" with N written plainly from 0 to
// 15. A leading zero ("03"), a sign, an empty or non-digit level, a value above 15 (16, 100),
// another last level or a missing "/set" all give nullopt.
TEST(MqttTopics, SetTopicPoints) {
    const struct {
        const char* rest;
        std::optional<int32_t> point;
    } cases[] = {{"0/set", 0},          {"15/set", 15},         {"16/set", std::nullopt}, {"03/set", std::nullopt},
                 {"/set", std::nullopt}, {"x/set", std::nullopt}, {"3/result", std::nullopt}, {"3", std::nullopt},
                 {"-1/set", std::nullopt}, {"100/set", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(Topics::setPoint(c.rest), c.point) << c.rest;
}

// prefixFault returns words naming the first fault, or nullopt for a usable prefix. The cases
// cover an empty prefix, an empty level from a leading, trailing or doubled '/', a '+' or '#'
// anywhere, a leading '$', and bytes that are NUL or not valid UTF-8.
TEST(MqttTopics, PrefixFaults) {
    const struct {
        std::string prefix;
        const char* fault;  // nullptr: good
    } cases[] = {{"velmar", nullptr},      {"site/velmar", nullptr},   {"", "empty"},
                 {"/velmar", "empty level"}, {"velmar/", "empty level"}, {"a//b", "empty level"},
                 {"a/+/b", "wildcard"},   {"a#", "wildcard"},         {"$SYS/x", "'$'"},
                 {std::string("a\0b", 3), "UTF-8"}, {"a\xFF", "UTF-8"}};
    // The NUL case is built as a 3-byte std::string. A plain literal would end at the NUL and test
    // only "a".
    for (const auto& c : cases) {
        const auto fault = prefixFault(c.prefix);
        // gtest evaluates the streamed message only when the expectation fails, so *fault is read
        // only when fault holds a value.
        if (c.fault == nullptr)
            EXPECT_FALSE(fault) << c.prefix << ": " << *fault;
        else
            EXPECT_TRUE(fault && fault->find(c.fault) != std::string::npos) << c.prefix << ": " << fault.value_or("good");
    }
}

// answered() builds an exchange that got a reply: status 0, sixteen values that are all zero
// except value 3 at -7, and points {3} naming the one point whose payload the next test builds.
ExchangeEvent answered() {
    ExchangeEvent e;
    e.line = "north";
    e.address = 5;
    e.poll = 1;
    e.command = 2;
    e.status = 0;
    e.attempts = 2;
    e.roundTripUs = 1234;
    e.wallUs = 1797264001123456;  // 2026-12-14T16:00:01.123456Z
    e.values.assign(16, 0);
    e.values[3] = -7;
    e.points = {3};
    return e;
}

// "seq" and "run" come from the Stamp, 41 and its run string. Each payload below is parsed back
// with nlohmann::json so that fields are checked by name and not by text order.
TEST(MqttPayloads, FieldsOfEachPayload) {
    const Stamp stamp{1797264001123456, 41, "2026-12-13T15:00:00.000000Z"};
    const ExchangeEvent e = answered();

    // The value is passed apart from the event, so the caller picks which of the sixteen values
    // goes into this point's payload.
    const auto point = nlohmann::json::parse(pointPayload(stamp, e, -7));
    EXPECT_EQ(point["time"], "2026-12-14T16:00:01.123456Z");
    EXPECT_EQ(point["seq"], 41);
    EXPECT_EQ(point["run"], "2026-12-13T15:00:00.000000Z");
    EXPECT_EQ(point["value"], -7);
    EXPECT_EQ(point["poll"], 1);
    EXPECT_EQ(point["command"], 2);

    // A copy with status -27. Its payload pairs the number with statusWords' text for it and
    // carries attempts and the round trip unchanged.
    ExchangeEvent timedOut = e;
    timedOut.status = -27;
    const auto status = nlohmann::json::parse(deviceStatusPayload(stamp, timedOut));
    EXPECT_EQ(status["status"], -27);
    EXPECT_EQ(status["text"], velmarerr::statusWords(-27));
    EXPECT_EQ(status["attempts"], 2);
    EXPECT_EQ(status["round_trip_us"], 1234);

    // Three round trips give "exchanges" 3, and the two with status 0 give "ok" 2. With those ok
    // samples at 100 and 300 µs, the median reads 100 and the 99th percentile 300. timeOuts and
    // retries are set directly and come out as "time_outs" and "retries".
    DeviceStatistics statistics;
    statistics.roundTrips.add(0, 1, 100);
    statistics.roundTrips.add(0, 2, 300);
    statistics.roundTrips.add(-27, 3, 0);
    statistics.timeOuts = 1;
    statistics.retries = 3;
    const auto s = nlohmann::json::parse(statisticsPayload(stamp, statistics));
    EXPECT_EQ(s["exchanges"], 3);
    EXPECT_EQ(s["ok"], 2);
    EXPECT_EQ(s["time_outs"], 1);
    EXPECT_EQ(s["retries"], 3);
    EXPECT_EQ(s["round_trip_median_us"], 100);
    EXPECT_EQ(s["round_trip_p99_us"], 300);

    // A write that ran reports the request's value with its status and that status's words, and
    // has no "refused" key.
    WriteEvent sent;
    sent.request = WriteRequest{"north", 5, 2, 99, 1};
    sent.status = 0;
    const auto result = nlohmann::json::parse(writeResultPayload(stamp, sent));
    EXPECT_EQ(result["value"], 99);
    EXPECT_EQ(result["status"], 0);
    EXPECT_EQ(result["text"], velmarerr::statusWords(0));
    EXPECT_FALSE(result.contains("refused"));

    // A refused write keeps the requested value and its words under "refused", but has no
    // "status", since nothing ran.
    WriteEvent refused = sent;
    refused.refused = "the device is not writable";
    const auto refusal = nlohmann::json::parse(writeResultPayload(stamp, refused));
    EXPECT_EQ(refusal["refused"], "the device is not writable");
    EXPECT_EQ(refusal["value"], 99);
    EXPECT_FALSE(refusal.contains("status"));

    // Words with quotes, back slashes and control characters stay one JSON string.
    const std::string why = "a \"quoted\" \\path\\\n\t\x01\x1f\x7f end";
    // Parsing with exceptions off turns malformed JSON into a discarded value, so the is_object
    // assertion fails here instead of a throw ending the test. A nullopt value leaves out the
    // "value" key entirely.
    const auto odd = nlohmann::json::parse(refusalPayload(stamp, std::nullopt, why), nullptr, false);
    ASSERT_TRUE(odd.is_object());
    EXPECT_EQ(odd["refused"], why);
    EXPECT_FALSE(odd.contains("value"));
    EXPECT_EQ(odd["seq"], 41);

    // The outbox payload carries the two counts given, queued first and dropped second.
    const auto outbox = nlohmann::json::parse(outboxPayload(stamp, 10, 3));
    EXPECT_EQ(outbox["queued"], 10);
    EXPECT_EQ(outbox["dropped"], 3);
}

// readSetPayload returns either the int32 value or the words of a refusal. It takes a plain
// decimal with an optional sign and surrounding whitespace, or a JSON object whose "value" is a
// whole number; extra keys such as "note" are ignored. "2147483648" is one above INT32_MAX and
// gets "32 bits". "[1]" is valid JSON but not an object, so it falls to the decimal refusal. The
// 2-byte "1\0" is refused, so a trailing NUL is not taken as the end of the text.
TEST(MqttPayloads, SetMessages) {
    const struct {
        std::string payload;
        std::optional<int32_t> value;
        const char* why;  // words of the refusal
    } cases[] = {
        {"42", 42, nullptr},
        {" -7\n", -7, nullptr},
        {"+3", 3, nullptr},
        {"2147483647", 2147483647, nullptr},
        {"-2147483648", INT32_MIN, nullptr},
        {R"({"value": 12})", 12, nullptr},
        {R"({"value": -2147483648, "note": "x"})", INT32_MIN, nullptr},
        {"", std::nullopt, "empty"},
        {"   ", std::nullopt, "empty"},
        {"2147483648", std::nullopt, "32 bits"},
        {"-99999999999999999999999", std::nullopt, "32 bits"},
        {"0x10", std::nullopt, "decimal"},
        {"1.5", std::nullopt, "decimal"},
        {"12abc", std::nullopt, "decimal"},
        {"-", std::nullopt, "decimal"},
        {std::string("1\0", 2), std::nullopt, "decimal"},
        {"{broken", std::nullopt, "not valid JSON"},
        {R"({"val": 1})", std::nullopt, "no \"value\""},
        {R"([1])", std::nullopt, "decimal"},
        {R"({"value": "1"})", std::nullopt, "whole number"},
        {R"({"value": 1.5})", std::nullopt, "whole number"},
        {R"({"value": 4294967295})", std::nullopt, "32 bits"},
        {R"({"value": -2147483649})", std::nullopt, "32 bits"},
    };
    for (const auto& c : cases) {
        const auto read = readSetPayload(c.payload);
        if (c.value) {
            // The message after << reads the string alternative. It runs only when the assertion
            // fails, that is when read holds the refusal.
            ASSERT_TRUE(std::holds_alternative<int32_t>(read)) << c.payload << ": " << std::get<std::string>(read);
            EXPECT_EQ(std::get<int32_t>(read), *c.value) << c.payload;
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string>(read)) << c.payload;
            EXPECT_NE(std::get<std::string>(read).find(c.why), std::string::npos)
                << c.payload << ": " << std::get<std::string>(read);
        }
    }
}

TEST(MqttOptions, BadCombinationsAreUsageErrors) {
    // with() copies the options out after applying the change, so each case in the table holds a
    // value of its own.
    const auto with = [](auto change) {
        MqttOptions o;
        o.url = "mqtt://broker";
        change(o);
        return o;
    };
    const struct {
        MqttOptions options;
        const char* words;  // nullptr: good
    } cases[] = {
        {MqttOptions{}, nullptr},
        {with([](MqttOptions&) {}), nullptr},
        {with([](MqttOptions& o) { o.url = "mqtts://[::1]:9000"; o.caFile = "ca.pem"; o.certFile = "c"; o.keyFile = "k"; }), nullptr},
        {with([](MqttOptions& o) { o.url.clear(); o.user = "u"; }), "--mqtt-user needs --mqtt"},
        {with([](MqttOptions& o) { o.url.clear(); o.outbox = "/tmp/x"; }), "--mqtt-outbox needs --mqtt"},
        {with([](MqttOptions& o) { o.url = "tcp://broker"; }), "--mqtt: \"tcp://broker\" is not mqtt://HOST"},
        {with([](MqttOptions& o) { o.url = "broker:1883"; }), "is not mqtt://HOST"},
        {with([](MqttOptions& o) { o.url = "mqtt://"; }), "--mqtt: the host is missing"},
        {with([](MqttOptions& o) { o.url = "mqtt://:1883"; }), "the host is missing"},
        {with([](MqttOptions& o) { o.url = "mqtt://broker:"; }), "the port is empty"},
        {with([](MqttOptions& o) { o.url = "mqtt://broker:0"; }), "from 1 to 65535"},
        {with([](MqttOptions& o) { o.url = "mqtt://broker:65536"; }), "from 1 to 65535"},
        {with([](MqttOptions& o) { o.url = "mqtt://broker:18x"; }), "from 1 to 65535"},
        {with([](MqttOptions& o) { o.url = "mqtt://broker/topic"; }), "is not a host name"},
        {with([](MqttOptions& o) { o.url = "mqtt://user@broker"; }), "is not a host name"},
        {with([](MqttOptions& o) { o.url = "mqtt://[::1"; }), "no closing ']'"},
        {with([](MqttOptions& o) { o.url = "mqtt://[::1]x"; }), "only a port may follow"},
        {with([](MqttOptions& o) { o.caFile = "ca.pem"; }), "--mqtt-ca needs an mqtts:// URL"},
        {with([](MqttOptions& o) { o.url = "mqtts://b"; o.certFile = "c"; }), "--mqtt-cert and --mqtt-key go together"},
        {with([](MqttOptions& o) { o.url = "mqtts://b"; o.keyFile = "k"; }), "--mqtt-cert and --mqtt-key go together"},
        {with([](MqttOptions& o) { o.passwordFile = "pw"; }), "--mqtt-password-file needs --mqtt-user"},
        {with([](MqttOptions& o) { o.outboxLimit = "0"; }), "--mqtt-outbox-limit: \"0\" is not a number from 1"},
        {with([](MqttOptions& o) { o.outboxLimit = "-5"; }), "--mqtt-outbox-limit"},
        {with([](MqttOptions& o) { o.outboxLimit = "1e3"; }), "--mqtt-outbox-limit"},
        {with([](MqttOptions& o) { o.outboxLimit = "100000001"; }), "--mqtt-outbox-limit"},
        {with([](MqttOptions& o) { o.url.clear(); o.refresh = "5"; }), "--mqtt-refresh needs --mqtt"},
        {with([](MqttOptions& o) { o.refresh = "0"; }), nullptr},
        {with([](MqttOptions& o) { o.refresh = "0.25"; }), nullptr},
        {with([](MqttOptions& o) { o.refresh = "86400"; }), nullptr},
        {with([](MqttOptions& o) { o.refresh = "86400.000001"; }), "--mqtt-refresh: \"86400.000001\" is not a number"},
        {with([](MqttOptions& o) { o.refresh = "-1"; }), "--mqtt-refresh"},
        {with([](MqttOptions& o) { o.refresh = "1."; }), "--mqtt-refresh"},
        {with([](MqttOptions& o) { o.refresh = ".5"; }), "--mqtt-refresh"},
        {with([](MqttOptions& o) { o.refresh = "1e3"; }), "--mqtt-refresh"},
        {with([](MqttOptions& o) { o.refresh = "0.0000001"; }), "--mqtt-refresh"},
        {with([](MqttOptions& o) { o.refresh = "99999999999999999999"; }), "--mqtt-refresh"},
        {with([](MqttOptions& o) { o.topicPrefix = "a/#"; }), "--mqtt-topic-prefix: it holds a wildcard"},
        {with([](MqttOptions& o) { o.topicPrefix = ""; }), "--mqtt-topic-prefix: it is empty"},
        {with([](MqttOptions& o) { o.hostName = ""; }), "--mqtt-host-name: it is empty"},
    };
    for (const auto& c : cases) {
        const auto fault = checkMqttOptions(c.options);
        if (c.words == nullptr)
            EXPECT_FALSE(fault) << c.options.url << ": " << *fault;
        else
            EXPECT_TRUE(fault && fault->find(c.words) != std::string::npos)
                << c.options.url << ": " << fault.value_or("accepted");
    }
    // The scheme is matched without regard to case ("MQTTS"). The brackets around an IPv6 host are
    // taken off, and an mqtts URL with no port gets 8883.
    std::string error;
    const auto tls = readBrokerUrl("MQTTS://[fe80::1]", error);
    ASSERT_TRUE(tls);
    EXPECT_EQ(tls->host, "fe80::1");
    EXPECT_EQ(tls->port, 8883);
    EXPECT_TRUE(tls->tls);
}

// refreshUsOf turns the refresh text into microseconds. Empty text and unreadable text ("bad")
// both give the 60-second value, so checkMqttOptions is where such text must be refused.
// "2.000001" traces to 2 s plus 1 µs, 2000001.
TEST(MqttOptions, RefreshInMicroseconds) {
    const struct {
        const char* text;
        int64_t us;
    } cases[] = {{"", 60000000}, {"0", 0}, {"0.5", 500000}, {"2.000001", 2000001}, {"90", 90000000}, {"bad", 60000000}};
    for (const auto& c : cases) {
        MqttOptions o;
        o.refresh = c.text;
        EXPECT_EQ(refreshUsOf(o), c.us) << c.text;
    }
}

// One topic's values in turn: which are published.
TEST(MqttReporting, ChangesFirstValuesAndRefreshesArePublished) {
    // Wall times are in microseconds, so kSecond is 1000000.
    constexpr int64_t kSecond = 1000000;
    // reportDue says whether a value is published and updates last. A first value and any change
    // publish and restart the refresh. An unchanged value publishes once at least refreshUs have
    // passed since the last one published: 10 s − 1 µs does not, exactly 10 s does. Refresh 0
    // publishes everything. A wall time earlier than the last published one publishes and becomes
    // the new base: 1 s after 5 s publishes, then 2 s does not. Values are compared in full 64
    // bits: 1<<40 and 0 have equal low 32 bits yet count as a change.
    const struct {
        const char* what;
        int64_t refreshUs;
        std::vector<std::pair<int64_t, int64_t>> values;  // value, wallUs
        std::vector<bool> published;
    } cases[] = {
        {"the first value, then only changes", 60 * kSecond,
         {{7, 0}, {7, 1}, {7, 2}, {8, 3}, {8, 4}, {7, 5}}, {true, false, false, true, false, true}},
        {"an unchanged value again after the refresh", 10 * kSecond,
         {{7, 0}, {7, 10 * kSecond - 1}, {7, 10 * kSecond}, {7, 15 * kSecond}, {7, 20 * kSecond}},
         {true, false, true, false, true}},
        {"a change starts the refresh again", 10 * kSecond,
         {{7, 0}, {8, 6 * kSecond}, {8, 10 * kSecond}, {8, 16 * kSecond}}, {true, true, false, true}},
        {"refresh 0: every value", 0, {{7, 0}, {7, 0}, {7, 1}, {8, 2}}, {true, true, true, true}},
        {"a clock that went back", 10 * kSecond, {{7, 5 * kSecond}, {7, 6 * kSecond}, {7, kSecond}, {7, 2 * kSecond}},
         {true, false, true, false}},
        {"values beyond 32 bits apart", 60 * kSecond, {{int64_t(1) << 40, 0}, {0, 1}}, {true, true}},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty LastReport, so its first value is always published.
        LastReport last;
        std::vector<bool> published;
        for (const auto& [value, wallUs] : c.values) published.push_back(reportDue(last, value, wallUs, c.refreshUs));
        EXPECT_EQ(published, c.published) << c.what;
    }
}

// readPasswordFile returns the first line without its "\n" or "\r\n", ignoring any later lines,
// and a file with no newline at all is read whole. An empty first line and /dev/null both give
// "first line is empty". A missing path and a folder both give "cannot read". Every error begins
// with the option's name.
TEST(MqttOptions, PasswordFile) {
    test::TempFolder folder;
    const auto write = [&](const std::string& name, const std::string& text) {
        // The stream is binary so that "\r\n" reaches the file as written.
        std::ofstream(folder.file(name), std::ios::binary) << text;
        return folder.file(name);
    };
    std::string error;
    EXPECT_EQ(readPasswordFile(write("good", "s3cret pass\nsecond line\n"), error), "s3cret pass");
    EXPECT_EQ(readPasswordFile(write("crlf", "s3cret\r\n"), error), "s3cret");
    EXPECT_EQ(readPasswordFile(write("bare", "s3cret"), error), "s3cret");
    const struct {
        std::string path;
        const char* words;
    } bad[] = {{write("empty", ""), "first line is empty"},
               {write("blank", "\nsecond\n"), "first line is empty"},
               {folder.file("missing"), "cannot read"},
               {folder.path().string(), "cannot read"},
               {"/dev/null", "first line is empty"}};
    for (const auto& c : bad) {
        // error is cleared each round, so the finds below see only this path's words.
        error.clear();
        EXPECT_FALSE(readPasswordFile(c.path, error)) << c.path;
        EXPECT_NE(error.find("--mqtt-password-file: "), std::string::npos) << error;
        EXPECT_NE(error.find(c.words), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace velmar::serve::mqtt
