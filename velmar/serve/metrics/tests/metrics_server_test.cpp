// The exporter over real HTTP on 127.0.0.1: answers by method and path, the announced
// port, an address that cannot be listened on, a stop while clients hold connections
// open, and lines that count while a client does not read its answer.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <optional>
#include <regex>

#include <httplib.h>

#include "metrics_events.h"
#include "metrics_exporter.h"
#include "metrics_registry.h"
#include "metrics_server.h"

namespace velmar::serve {
namespace {

using test::config;
using test::device;
using test::exchange;
using test::line;
using test::sampleValue;

// Long enough for anything that is not stuck.
constexpr auto kDeadline = std::chrono::seconds(60);

// A sink started on 127.0.0.1 with any free port, and the port it announced.
struct StartedExporter {
    std::unique_ptr<ServeSink> sink;
    std::string announced;
    uint16_t port = 0;
};

StartedExporter startOnAnyPort() {
    StartedExporter started;
    std::string error;
    testing::internal::CaptureStderr();
    started.sink = startMetricsExporter({"127.0.0.1:0"}, error);
    started.announced = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(started.sink) << error;
    std::smatch match;
    if (std::regex_match(started.announced, match,
                         std::regex(R"(velmar serve: metrics on http://127\.0\.0\.1:(\d+)/metrics\n)")))
        started.port = static_cast<uint16_t>(std::stoi(match[1]));
    EXPECT_NE(started.port, 0) << started.announced;
    return started;
}

// A TCP connection to 127.0.0.1:port that takes at most a few kilobytes before the sender
// must wait.
class SmallClient {
public:
    explicit SmallClient(uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        const int small = 4096;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) drop();
    }
    ~SmallClient() { drop(); }
    SmallClient(const SmallClient&) = delete;
    SmallClient& operator=(const SmallClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Resets the connection: the server's reads and writes on it fail.
    void drop() {
        if (fd_ < 0) return;
        const linger reset{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

void sendText(const SmallClient& client, const std::string& text) {
    ASSERT_EQ(::send(client.fd(), text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

// Whether `work` ends within the deadline. When it does not, the clients are dropped, which
// lets a worker stuck on them go, so that the test ends to report it.
bool endsInTime(std::future<void>& work, std::initializer_list<SmallClient*> clients) {
    const bool ended = work.wait_for(kDeadline) == std::future_status::ready;
    if (!ended)
        for (SmallClient* client : clients) client->drop();
    work.wait();
    return ended;
}

// Reads until `text` has come (true), or the connection ends first.
bool readUntil(const SmallClient& client, const std::string& text) {
    std::string got;
    char buffer[256];
    for (ssize_t n; got.find(text) == std::string::npos && (n = ::recv(client.fd(), buffer, sizeof buffer, 0)) > 0;)
        got.append(buffer, static_cast<std::size_t>(n));
    return got.find(text) != std::string::npos;
}

TEST(MetricsServer, AnswersByMethodAndPath) {
    StartedExporter exporter = startOnAnyPort();
    ASSERT_TRUE(exporter.sink);
    exporter.sink->configured(config({line("north", {device(5, {0})})}));
    exporter.sink->exchanged(exchange("north", 5, 0, 1, 2'000, 0, {0}));

    struct Case {
        const char* method;
        const char* path;
        int status;
        const char* type;  // the Content-Type, or "" for any
        const char* body;  // a part of the body
    };
    const Case cases[] = {
        {"GET", "/metrics", 200, "text/plain; version=0.0.4; charset=utf-8",
         "velmar_point_value{line=\"north\",address=\"5\",point=\"0\"} 500\n"},
        {"GET", "/metrics?debug=1", 200, "text/plain; version=0.0.4; charset=utf-8", "# TYPE velmar_line_up gauge\n"},
        {"HEAD", "/metrics", 200, "text/plain; version=0.0.4; charset=utf-8", ""},
        {"GET", "/", 200, "text/html; charset=utf-8", "<a href=\"/metrics\">"},
        {"GET", "/metrics/", 404, "", ""},
        {"GET", "/favicon.ico", 404, "", ""},
        {"POST", "/metrics", 405, "", ""},
        {"PUT", "/", 405, "", ""},
        {"DELETE", "/metrics", 405, "", ""},
        {"OPTIONS", "/metrics", 405, "", ""},
    };
    httplib::Client client("127.0.0.1", exporter.port);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        httplib::Request request;
        request.method = c.method;
        request.path = c.path;
        if (request.method == "POST" || request.method == "PUT") request.body = "velmar_point_value 1\n";
        const httplib::Result result = client.send(request);
        ASSERT_TRUE(result) << httplib::to_string(result.error());
        EXPECT_EQ(result->status, c.status);
        if (*c.type) EXPECT_EQ(result->get_header_value("Content-Type"), c.type);
        EXPECT_NE(result->body.find(c.body), std::string::npos) << result->body;
        if (c.status == 405) EXPECT_EQ(result->get_header_value("Allow"), "GET, HEAD");
    }
    // Prometheus asks for gzip.
    const httplib::Result zipped = client.Get("/metrics", {{"Accept-Encoding", "gzip"}});
    ASSERT_TRUE(zipped);
    EXPECT_EQ(zipped->get_header_value("Content-Encoding"), "gzip");
    EXPECT_NE(zipped->body.find("# TYPE velmar_line_up gauge\n"), std::string::npos);  // as the client unpacked it
}

TEST(MetricsServer, AnAddressThatCannotBeListenedOnIsAnError) {
    StartedExporter first = startOnAnyPort();
    ASSERT_TRUE(first.sink);
    const std::string taken = "127.0.0.1:" + std::to_string(first.port);
    struct Case {
        std::string address;
        const char* why;
    };
    const Case cases[] = {
        {taken, "Address already in use"},
        {"192.0.2.1:0", "Cannot assign requested address"},  // TEST-NET-1: no address of this machine
    };
    for (const Case& c : cases) {
        std::string error;
        testing::internal::CaptureStderr();
        const std::unique_ptr<ServeSink> second = startMetricsExporter({c.address}, error);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_FALSE(second);
        EXPECT_TRUE(error.starts_with("--metrics " + c.address + ": ")) << error;
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
    // The first one serves on.
    httplib::Client client("127.0.0.1", first.port);
    const httplib::Result result = client.Get("/metrics");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
}

TEST(MetricsServer, ClientsThatSendNoRequestHoldNoWorkerPastTheRequestTime) {
    MetricsRegistry registry;
    std::string error;
    const std::unique_ptr<MetricsServer> server =
        MetricsServer::start({"127.0.0.1", 0}, [&registry] { return registry.render(); }, error,
                             {.workers = 2, .requestTimeoutMs = 200, .connectionTimeoutMs = 3'600'000});
    ASSERT_TRUE(server) << error;
    // As many idle connections as there are workers, and one that sent half a request.
    SmallClient idle1(server->port());
    SmallClient idle2(server->port());
    SmallClient halfway(server->port());
    ASSERT_TRUE(idle1.connected() && idle2.connected() && halfway.connected());
    sendText(halfway, "GET /metrics HTTP/1.1\r\n");
    httplib::Client client("127.0.0.1", server->port());
    client.set_read_timeout(60, 0);
    const httplib::Result result = client.Get("/metrics");
    ASSERT_TRUE(result) << "a scrape waited behind idle connections";
    EXPECT_EQ(result->status, 200);
}

// A registry whose text is far larger than what the sockets between a server and a client
// that does not read can hold.
void configureLarge(MetricsRegistry& registry) {
    std::vector<cli::ServeLine> lines;
    for (int l = 0; l < 100; ++l) {
        std::vector<cli::ServeDevice> devices;
        for (int32_t address = 0; address < 40; ++address)
            devices.push_back(device(address, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
        lines.push_back(line("line-" + std::to_string(l), std::move(devices)));
    }
    registry.configured(config(std::move(lines)));
}

// A server of a large registry whose clients may take an hour (a stop that waited for them
// would not be over within the tests' deadline), and a client that asked for the metrics and
// does not read them.
class StalledScrape : public testing::Test {
protected:
    void SetUp() override {
        configureLarge(registry);
        std::string error;
        server = MetricsServer::start({"127.0.0.1", 0}, [this] { return registry.render(); }, error,
                                      {.workers = 2, .requestTimeoutMs = 3'600'000, .connectionTimeoutMs = 3'600'000});
        ASSERT_TRUE(server) << error;
        stalled.emplace(server->port());
        ASSERT_TRUE(stalled->connected());
        sendText(*stalled, "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n");
        ASSERT_TRUE(readUntil(*stalled, "velmar_exchanges_total"));  // it is being served
    }

    MetricsRegistry registry;
    std::unique_ptr<MetricsServer> server;
    std::optional<SmallClient> stalled;
};

TEST_F(StalledScrape, TheServerStopsWhileClientsHoldConnectionsOpen) {
    // Another client sends half a request.
    SmallClient halfway(server->port());
    ASSERT_TRUE(halfway.connected());
    sendText(halfway, "GET /metrics HTTP/1.1\r\nHost: x\r\n");

    std::future<void> stopped = std::async(std::launch::async, [this] { server.reset(); });
    EXPECT_TRUE(endsInTime(stopped, {&halfway, &*stalled}));
}

TEST_F(StalledScrape, LinesCountMeanwhile) {
    // Exchanges, a new line state and a new configuration all go through, and a second
    // scrape is answered.
    std::future<void> counted = std::async(std::launch::async, [this] {
        for (int i = 0; i < 1000; ++i) registry.exchanged(exchange("line-7", i % 40, 0, 1, 1'000, 0, {3}));
        registry.lineChanged({"line-7", 0, "", 0});
        registry.configured(config({line("line-7", {device(3, {3})})}));
    });
    ASSERT_TRUE(endsInTime(counted, {&*stalled}));
    httplib::Client client("127.0.0.1", server->port());
    const httplib::Result result = client.Get("/metrics");
    ASSERT_TRUE(result);
    EXPECT_EQ(sampleValue(result->body, R"(velmar_exchanges_total{line="line-7",address="3",status="0"})"), "25");
    EXPECT_EQ(sampleValue(result->body, R"(velmar_line_up{line="line-7"})"), "1");
}

}  // namespace
}  // namespace velmar::serve
