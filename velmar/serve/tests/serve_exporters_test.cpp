// `velmar serve` as a whole, with both exporters: a child process polling a real brain
// (velmarbrain on a pseudo-terminal), publishing to a real mosquitto on the loopback
// address and scraped over real HTTP. What it polls on the topics and in the metrics,
// writes through set messages, the last will, promtool on a scrape, clients that stall the
// metrics server, and exporter options that cannot work.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "background_program.h"
#include "brain_process.h"
#include "control_client.h"
#include "metrics_events.h"
#include "mosquitto_broker.h"
#include "mqtt_subscriber.h"
#include "program_run.h"
#include "serve_waits.h"
#include "temp_folder.h"

namespace velmar::serve {
namespace {

using test::eventually;
using test::sampleValue;
using velmar::test::BackgroundProgram;
using velmar::test::MqttMessage;

const std::string kRoot = "velmar/e2e";
const std::string kNorth = kRoot + "/north";

// Collects the payloads of the messages on `topic` that are not retained, in the order they came.
// Parsing with exceptions off turns a payload that is not JSON into a discarded value instead of
// throwing.
std::vector<nlohmann::json> payloadsOn(const std::vector<MqttMessage>& messages, const std::string& topic) {
    std::vector<nlohmann::json> found;
    for (const MqttMessage& m : messages)
        if (m.topic == topic && !m.retained) found.push_back(nlohmann::json::parse(m.payload, nullptr, false));
    return found;
}

// Counts retained and non-retained messages alike, on an exact match of topic and payload. The
// status checks compare this count before and after each run.
std::size_t countOf(const std::vector<MqttMessage>& messages, const std::string& topic, const std::string& payload) {
    return static_cast<std::size_t>(std::count_if(messages.begin(), messages.end(), [&](const MqttMessage& m) {
        return m.topic == topic && m.payload == payload;
    }));
}

// Builds the series text that sampleValue looks up in a scrape. For example, pointSeries(5, 3)
// gives velmar_point_value{line="north",address="5",point="3"}, with the labels in this order.
std::string pointSeries(int32_t address, int32_t point) {
    return "velmar_point_value{line=\"north\",address=\"" + std::to_string(address) + "\",point=\"" +
           std::to_string(point) + "\"}";
}

// Same shape as pointSeries for the write counter. For example, writesSeries(7, "refused") gives
// velmar_writes_total{line="north",address="7",result="refused"}.
std::string writesSeries(int32_t address, const char* result) {
    return "velmar_writes_total{line=\"north\",address=\"" + std::to_string(address) + "\",result=\"" + result + "\"}";
}

// One brain on line "north" (device 5 writable, device 7 not) and one broker, watched by a
// subscriber of the test's own; each test starts the service it needs.
class ServeExportersTest : public testing::Test {
protected:
    void SetUp() override {
        // Skips before anything is started, so a machine without mosquitto starts no brain or
        // broker.
        if (!velmar::test::haveMosquitto())
            GTEST_SKIP() << "no mosquitto at " << velmar::test::kMosquitto << " (scripts/setup installs it)";
        const std::string points = folder.file("points.json");
        // The tests rely on these values: device 5 point 0 is 11 and point 3 is 14, device 7 point
        // 2 is 72. Points past a device's list read as 0 up to point 15.
        std::ofstream(points) << R"({"5": [11, 12, 13, 14], "7": [70, 71, 72]})";
        brain = std::make_unique<velmarnrd::test::BrainProcess>(
            std::vector<std::string>{"--points", points, "--control", folder.file("brain.sock")});
        // The control client connects to the socket the brain was told to open, so the brain has
        // to be created first.
        control = std::make_unique<velmarbrain::test::ControlClient>(folder.file("brain.sock"));
        ASSERT_TRUE(control->connected());
        broker = std::make_unique<velmar::test::MosquittoBroker>(folder.path().string());
        ASSERT_TRUE(broker->start());
        // The watcher needs the broker's port, so the broker starts before it. It subscribes to
        // everything under kRoot.
        watcher = std::make_unique<velmar::test::MqttSubscriber>(broker->port(), std::vector<std::string>{kRoot + "/#"});
        // Waiting for the subscription before any service starts means no message from the service
        // can go unseen.
        ASSERT_TRUE(watcher->waitSubscribed());
        config = folder.file("serve.toml");
        // Both devices poll command 2 every 20 ms. Only device 5 has writable = true, which
        // SetMessagesWriteOnlyWritableDevices depends on. The port is the brain's pseudo-terminal,
        // so the brain must exist before this is written.
        std::ofstream(config) << "[[line]]\nname = \"north\"\nport = \"" << brain->path() << "\"\n"
                              << "[[line.device]]\naddress = 5\nprotocol = \"tavix\"\nwritable = true\n"
                              << "[[line.device.poll]]\ncommand = 2\ninterval_ms = 20\n"
                              << "[[line.device]]\naddress = 7\nprotocol = \"tavix\"\n"
                              << "[[line.device.poll]]\ncommand = 2\ninterval_ms = 20\n";
    }

    // The service with both exporters, the metrics on any free port; false when it did not
    // announce the port.
    bool startService() {
        // Each start gets its own name ("serve1", "serve2", ...) because
        // OfflineWhenKilledAndWhenStopped starts the service three times in one test.
        ++runs;
        // Replacing `service` destroys the previous BackgroundProgram. Port 0 in --metrics leaves
        // the choice of port to the system, so the real port is read back from stderr.
        service = std::make_unique<BackgroundProgram>(
            std::vector<std::string>{VELMAR_PROGRAM, "serve", "--config", config, "--metrics", "127.0.0.1:0", "--mqtt",
                                     broker->url(), "--mqtt-host-name", "e2e", "--mqtt-outbox", folder.file("outbox"),
                                     "--mqtt-refresh", "0"},
            folder.path().string(), "serve" + std::to_string(runs));
        const std::string announced = "velmar serve: metrics on http://127.0.0.1:";
        if (!service->waitFor(service->errPath(), announced)) return false;
        std::smatch match;
        const std::string err = service->err();
        if (!std::regex_search(err, match, std::regex(R"(metrics on http://127\.0\.0\.1:(\d+)/metrics)"))) return false;
        metricsPort = std::stoi(match[1]);
        return true;
    }

    // The body of GET /metrics, empty when it failed.
    std::string scrape() const {
        // A fresh client for each scrape. A failed request or a status other than 200 gives an
        // empty body.
        httplib::Client client("127.0.0.1", metricsPort);
        const httplib::Result result = client.Get("/metrics");
        return result && result->status == 200 ? result->body : std::string();
    }

    // Waits until the sample `series` of a scrape is `value`.
    bool scrapedValueBecomes(const std::string& series, const std::string& value) const {
        // Each try of eventually scrapes anew, so this waits for the exporter's next update rather
        // than rereading one body.
        return eventually([&] { return sampleValue(scrape(), series) == value; });
    }

    // Waits until the last value published on `topic` is `value`.
    bool publishedValueBecomes(const std::string& topic, int32_t value) {
        // Looks only at the newest non-retained payload on the topic. A payload without "value"
        // yields INT64_MIN, which no int32_t equals, so the wait goes on.
        return watcher->waitFor([&](const std::vector<MqttMessage>& got) {
            const std::vector<nlohmann::json> payloads = payloadsOn(got, topic);
            return !payloads.empty() && payloads.back().value("value", INT64_MIN) == value;
        });
    }

    std::vector<int32_t> brainPoints(int32_t address) {
        // Asks the brain itself for its points, so writes are checked at the device and not only
        // in what the service reports.
        return control->request({{"op", "get_points"}, {"address", address}})["points"].get<std::vector<int32_t>>();
    }

    // Waits until the brain has received `count` commands more than it had.
    bool brainKeepsReceiving(std::size_t count) { return test::brainKeepsReceiving(*control, count); }

    velmar::test::TempFolder folder;
    std::unique_ptr<velmarnrd::test::BrainProcess> brain;
    std::unique_ptr<velmarbrain::test::ControlClient> control;
    std::unique_ptr<velmar::test::MosquittoBroker> broker;
    std::unique_ptr<velmar::test::MqttSubscriber> watcher;
    std::string config;
    // Set by startService; null until the first start.
    std::unique_ptr<BackgroundProgram> service;
    // Stays 0 until startService has parsed the announced port.
    int metricsPort = 0;
    int runs = 0;
};

TEST_F(ServeExportersTest, PolledPointsArriveOnTheirTopicsAndInTheMetrics) {
    ASSERT_TRUE(startService()) << service->err();
    const struct {
        int32_t address;
        int32_t point;
        int32_t value;
    } points[] = {{5, 0, 11}, {5, 3, 14}, {5, 15, 0}, {7, 0, 70}, {7, 2, 72}};
    for (const auto& p : points) {
        SCOPED_TRACE("device " + std::to_string(p.address) + " point " + std::to_string(p.point));
        const std::string topic = kNorth + "/" + std::to_string(p.address) + "/point/" + std::to_string(p.point);
        // Three payloads give pairs for the order check below, and enough polls that the last seq
        // can exceed the first.
        ASSERT_TRUE(watcher->waitFor([&](const auto& got) { return payloadsOn(got, topic).size() >= 3; }))
            << service->err();
        const std::vector<nlohmann::json> payloads = payloadsOn(watcher->messages(), topic);
        // QoS 1 may bring a message twice, never an older one after a newer one.
        for (std::size_t i = 1; i < payloads.size(); ++i)
            EXPECT_GE(payloads[i]["seq"].get<uint64_t>(), payloads[i - 1]["seq"].get<uint64_t>());
        // Strictly greater: duplicates of a single poll alone cannot pass, so at least two
        // distinct polls reached the topic.
        EXPECT_GT(payloads.back()["seq"].get<uint64_t>(), payloads.front()["seq"].get<uint64_t>());
        EXPECT_EQ(payloads.back()["value"], p.value);
        EXPECT_EQ(payloads.back()["command"], 2);
        EXPECT_EQ(sampleValue(scrape(), pointSeries(p.address, p.point)), std::to_string(p.value));
    }

    // A value the brain changes is polled again into both.
    control->request({{"op", "set_points"}, {"address", 7}, {"first", 1}, {"values", nlohmann::json::array({-710})}});
    EXPECT_TRUE(publishedValueBecomes(kNorth + "/7/point/1", -710));
    EXPECT_TRUE(scrapedValueBecomes(pointSeries(7, 1), "-710"));
    // Exit code 0 on SIGTERM is the normal stop.
    EXPECT_EQ(service->stop(SIGTERM), 0) << service->err();
}

TEST_F(ServeExportersTest, SetMessagesWriteOnlyWritableDevices) {
    ASSERT_TRUE(startService()) << service->err();
    // A point message comes after the service subscribed to the set topics.
    ASSERT_TRUE(watcher->waitFor([](const auto& got) { return !payloadsOn(got, kNorth + "/5/point/2").empty(); }));
    // The ok counter already exists at 0 before any write, so the later "1" means exactly one
    // successful write.
    ASSERT_EQ(sampleValue(scrape(), writesSeries(5, "ok")), "0");

    // The set message for device 7 goes first: when device 5's result has come, it has had
    // its chance.
    watcher->publish(kNorth + "/7/point/2/set", "99");
    watcher->publish(kNorth + "/5/point/2/set", "42");
    ASSERT_TRUE(watcher->waitFor([](const auto& got) { return !payloadsOn(got, kNorth + "/5/point/2/result").empty(); }));
    const nlohmann::json result = payloadsOn(watcher->messages(), kNorth + "/5/point/2/result").front();
    EXPECT_EQ(result["status"], 0) << result;
    EXPECT_EQ(result["value"], 42) << result;
    // Point 2 of device 5 was 13 before the write.
    EXPECT_EQ(brainPoints(5)[2], 42);
    EXPECT_TRUE(publishedValueBecomes(kNorth + "/5/point/2", 42));
    EXPECT_TRUE(scrapedValueBecomes(pointSeries(5, 2), "42"));
    const std::string scraped = scrape();
    EXPECT_EQ(sampleValue(scraped, writesSeries(5, "ok")), "1") << scraped;

    // Device 7 still holds 72 at point 2, not 99: the set message for the non-writable device
    // reached the brain not at all.
    EXPECT_EQ(brainPoints(7), (std::vector<int32_t>{70, 71, 72, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    for (const char* outcome : {"ok", "failed", "refused"})
        EXPECT_EQ(sampleValue(scraped, writesSeries(7, outcome)).value_or("0"), "0") << outcome;
    EXPECT_TRUE(payloadsOn(watcher->messages(), kNorth + "/7/point/2/result").empty());
    EXPECT_EQ(sampleValue(scrape(), pointSeries(7, 2)), "72");
}

TEST_F(ServeExportersTest, OfflineWhenKilledAndWhenStopped) {
    const struct {
        int signal;
        int exitCode;
    } cases[] = {{SIGKILL, 128 + SIGKILL}, {SIGTERM, 0}, {SIGINT, 0}};
    const std::string status = kRoot + "/status";
    for (const auto& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        // Counts taken before each start, so each case waits for its own new online and offline
        // rather than those of earlier runs.
        const std::size_t online = countOf(watcher->messages(), status, "online");
        const std::size_t offline = countOf(watcher->messages(), status, "offline");
        ASSERT_TRUE(startService()) << service->err();
        ASSERT_TRUE(watcher->waitFor([&](const auto& got) { return countOf(got, status, "online") > online; }))
            << service->err();
        EXPECT_EQ(service->stop(c.signal), c.exitCode) << service->err();
        EXPECT_TRUE(watcher->waitFor([&](const auto& got) { return countOf(got, status, "offline") > offline; }));
    }
}

TEST_F(ServeExportersTest, ARealScrapePassesPromtool) {
    constexpr const char* kPromtool = "/usr/bin/promtool";
    if (::access(kPromtool, X_OK) != 0) GTEST_SKIP() << kPromtool << " is not installed (Debian's prometheus package)";
    ASSERT_TRUE(startService()) << service->err();
    // After an exchange of each device, so that the point values and histograms hold samples.
    ASSERT_TRUE(scrapedValueBecomes(pointSeries(7, 2), "72"));
    ASSERT_TRUE(scrapedValueBecomes(pointSeries(5, 3), "14"));
    const std::string file = folder.file("scrape.txt");
    std::ofstream(file) << scrape();
    // Through sh -c the file's path arrives as $0 and is redirected to promtool's standard input
    // without being spliced into the command. exec makes the exit code promtool's own.
    const cli::test::ProgramRun run =
        cli::test::runProgram({"/bin/sh", "-c", std::string("exec ") + kPromtool + " check metrics < \"$0\"", file});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    // Empty output means promtool gave no warnings either, not just exit code 0.
    EXPECT_EQ(run.out + run.err, "");
}

// A TCP connection to the metrics server that reads next to nothing.
class StalledClient {
public:
    // A 1024-byte receive buffer lets the kernel hold little of the reply, so the server's writes
    // to this client stop early. connected_ is true only when connect succeeds and the whole
    // request goes out in one send. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE in the
    // test.
    StalledClient(int port, const std::string& request) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        const int small = 1024;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                     ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
    }
    // Closing the socket is the only way the client ends; it never reads.
    ~StalledClient() { ::close(fd_); }
    StalledClient(const StalledClient&) = delete;
    StalledClient& operator=(const StalledClient&) = delete;
    bool connected() const { return connected_; }

private:
    int fd_;
    bool connected_ = false;
};

TEST_F(ServeExportersTest, ClientsThatStallTheMetricsServerDoNotHoldUpThePolls) {
    ASSERT_TRUE(startService()) << service->err();
    // A first value in the metrics shows the service is polling before the stalled clients arrive.
    ASSERT_TRUE(scrapedValueBecomes(pointSeries(5, 0), "11"));
    // More than the server's workers: some ask and never read the answer, some never end
    // their request.
    std::vector<std::unique_ptr<StalledClient>> clients;
    for (int i = 0; i < 8; ++i) {
        // Even clients send a full request and never read the answer; odd ones send a header that
        // never ends.
        clients.push_back(std::make_unique<StalledClient>(
            metricsPort, i % 2 == 0 ? "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n" : "GET /metrics HTTP/1.1\r\nHost"));
        ASSERT_TRUE(clients.back()->connected());
    }
    std::atomic<bool> scraping = true;
    // Keeps real scrapes going on the server alongside the stalled clients. scrape returns empty
    // on failure, so the loop simply retries.
    std::thread scraper([&] {
        while (scraping) scrape();
    });
    // 100 more commands reaching the brain shows the polls went on while the metrics server was
    // stalled.
    EXPECT_TRUE(brainKeepsReceiving(100));
    // The exporters go on too: the values the brain changes still come on the topic.
    control->request({{"op", "set_points"}, {"address", 5}, {"values", nlohmann::json::array({-11})}});
    EXPECT_TRUE(publishedValueBecomes(kNorth + "/5/point/0", -11));
    // The scraper thread stops and is joined before the service stops.
    scraping = false;
    scraper.join();
    EXPECT_EQ(service->stop(SIGTERM), 0) << service->err();
}

// A listener on a free loopback port that closes every connection it takes, as a service
// that is not a broker would: counts the connections.
class ClosingListener {
public:
    // The zeroed address has port 0, so bind takes a free port and getsockname reads it back into
    // port_.
    ClosingListener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size);
        ::listen(fd_, 16);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        // Accepts, closes and counts each connection until accept fails, which the shutdown in the
        // destructor brings about.
        thread_ = std::thread([this] {
            for (int client; (client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
                ::close(client);
                ++taken_;
            }
        });
    }
    ~ClosingListener() {
        ::shutdown(fd_, SHUT_RDWR);  // ends the accept
        // Joined before close, so the thread never calls accept on a closed descriptor.
        thread_.join();
        ::close(fd_);
    }
    ClosingListener(const ClosingListener&) = delete;
    ClosingListener& operator=(const ClosingListener&) = delete;
    int port() const { return port_; }
    int taken() const { return taken_; }

private:
    int fd_;
    int port_ = 0;
    // Atomic because the accept thread increments it while the test thread reads it through
    // taken().
    std::atomic<int> taken_ = 0;
    std::thread thread_;
};

TEST_F(ServeExportersTest, ABrokerThatCannotBeReachedIsToldOnceWhileTheLinesPollOn) {
    ClosingListener notABroker;
    // No --metrics option here: only the MQTT exporter, pointed at a port that accepts and drops
    // connections.
    BackgroundProgram serve({VELMAR_PROGRAM, "serve", "--config", config, "--mqtt",
                             "mqtt://127.0.0.1:" + std::to_string(notABroker.port()), "--mqtt-outbox",
                             folder.file("outbox")},
                            folder.path().string(), "unreached");
    // Four or more connections show the service tries again after each refusal.
    ASSERT_TRUE(eventually([&] { return notABroker.taken() >= 4; })) << "it tries again";
    // The lines keep polling while the broker cannot be reached.
    EXPECT_TRUE(brainKeepsReceiving(20));
    EXPECT_EQ(serve.stop(SIGTERM), 0) << serve.err();
    // The first report names the URL; the text after ": " is not checked.
    const std::string told = "velmar serve: mqtt: cannot connect to mqtt://127.0.0.1:" +
                             std::to_string(notABroker.port()) + ": ";
    const std::string err = serve.err();
    const std::size_t first = err.find(told);
    EXPECT_NE(first, std::string::npos) << err;
    // No further "mqtt:" after the first report, so the retries are not told again.
    EXPECT_EQ(err.find("mqtt:", first + told.size()), std::string::npos) << "told once: " << err;
}

TEST_F(ServeExportersTest, ExporterOptionsThatCannotWorkStopTheStart) {
    const std::string url = broker->url();
    // mqtts on the broker's plain port.
    const std::string tlsUrl = "mqtts://127.0.0.1:" + std::to_string(broker->port());
    // The broker's own port, already taken, as a metrics address.
    const std::string inUse = "127.0.0.1:" + std::to_string(broker->port());
    const std::string folderPath = folder.path().string();
    const struct {
        std::vector<std::string> options;
        int exitCode;
        std::string option;  // named on the one line of errors
    } cases[] = {
        {{"--metrics", "nonsense"}, 2, "--metrics"},
        {{"--metrics", "127.0.0.1:99999"}, 2, "--metrics"},
        {{"--metrics", inUse}, 1, "--metrics"},
        {{"--mqtt", "http://x"}, 2, "--mqtt"},
        {{"--mqtt", tlsUrl, "--mqtt-cert", config}, 2, "--mqtt-cert"},
        {{"--mqtt", url, "--mqtt-user", "u", "--mqtt-password-file", folderPath}, 1, "--mqtt-password-file"},
    };
    // Clearing the brain's record of commands lets the final check show that no failed start
    // polled at all.
    control->request({{"op", "received"}, {"clear", true}});
    for (const auto& c : cases) {
        std::vector<std::string> args{VELMAR_PROGRAM, "serve", "--config", config, "--mqtt-outbox", folder.file("outbox")};
        // --mqtt-outbox needs --mqtt.
        if (std::find(c.options.begin(), c.options.end(), "--mqtt") == c.options.end()) args.resize(4);
        args.insert(args.end(), c.options.begin(), c.options.end());
        SCOPED_TRACE(c.options.back());
        const cli::test::ProgramRun run = cli::test::runProgram(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        const std::vector<std::string> lines = cli::test::linesOf(run.err);
        // Exactly one line on stderr, which must name the option at fault.
        ASSERT_EQ(lines.size(), 1u) << run.err;
        EXPECT_NE(lines[0].find(c.option), std::string::npos) << lines[0];
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(control->request({{"op", "received"}})["commands"], nlohmann::json::array()) << "nothing is polled";
}

}  // namespace
}  // namespace velmar::serve
