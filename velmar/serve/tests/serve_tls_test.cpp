// `velmar serve --mqtt mqtts://...` as a whole: a child process polling a real brain and
// publishing to a real mosquitto's TLS listener, with certificates the real openssl makes
// for the test. A subscriber of the test's own watches on the broker's plain listener.
// Brokers it trusts get the polled values (with a client certificate when they ask for
// one); a broker it must not trust, or that refuses it, is told once and tried again while
// the lines poll on; TLS files that cannot serve stop the start.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "background_program.h"
#include "brain_process.h"
#include "control_client.h"
#include "mosquitto_broker.h"
#include "mqtt_subscriber.h"
#include "program_run.h"
#include "serve_waits.h"
#include "temp_folder.h"
#include "test_certificates.h"

namespace velmar::serve {
namespace {

using test::eventually;
using velmar::test::BackgroundProgram;
using velmar::test::MqttMessage;

// The topic root the test expects the service to publish under when started with `--mqtt-host-name
// tls`; the watcher subscribes to everything below it, and its `/status` topic carries the
// service's online state.
const std::string kRoot = "velmar/tls";
// Device 5 on line "north", as written in the config by SetUp; its points are published as
// `kDevice/point/N`.
const std::string kDevice = kRoot + "/north/5";

// Counts overlapping matches, because each search starts one character after the last match: "aa"
// occurs 3 times in "aaaa".
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
    return found;
}

// One brain with device 5 on line "north", the certificates, and a broker with a TLS
// listener that each test starts as it needs.
class ServeTlsTest : public testing::Test {
protected:
    // GTEST_SKIP in SetUp skips the whole test, so each test body can assume mosquitto and openssl
    // are present.
    void SetUp() override {
        if (!velmar::test::haveMosquitto())
            GTEST_SKIP() << "no mosquitto at " << velmar::test::kMosquitto << " (scripts/setup installs it)";
        if (!velmar::test::haveOpenssl())
            GTEST_SKIP() << "no openssl at " << velmar::test::kOpenssl
                         << " to make the test's certificates (scripts/setup installs it)";
        // The certificates go into their own folder; the third test also passes this folder as
        // `--mqtt-cert` to show that a directory cannot be read.
        std::filesystem::create_directory(folder.file("tls"));
        std::string error;
        const auto made = velmar::test::makeTestCertificates(folder.file("tls"), error);
        // The ASSERT stops SetUp before `*made` is dereferenced when the certificates could not be
        // made.
        ASSERT_TRUE(made) << error;
        certificates = *made;
        const std::string points = folder.file("points.json");
        // Device 5 answers with the four values 11 to 14; the first test checks point 0 for 11 and
        // point 3 for 14.
        std::ofstream(points) << R"({"5": [11, 12, 13, 14]})";
        brain = std::make_unique<velmarnrd::test::BrainProcess>(
            std::vector<std::string>{"--points", points, "--control", folder.file("brain.sock")});
        // The control socket lets the tests count the commands the brain has received, so they can
        // tell whether polling goes on.
        control = std::make_unique<velmarbrain::test::ControlClient>(folder.file("brain.sock"));
        ASSERT_TRUE(control->connected());
        config = folder.file("serve.toml");
        // The config has one line on the brain's port and one tavix device polled with command 2
        // every 20 ms; the short interval lets `brainKeepsReceiving(20)` finish quickly.
        std::ofstream(config) << "[[line]]\nname = \"north\"\nport = \"" << brain->path() << "\"\n"
                              << "[[line.device]]\naddress = 5\nprotocol = \"tavix\"\n"
                              << "[[line.device.poll]]\ncommand = 2\ninterval_ms = 20\n";
    }

    // A fresh broker, in a folder of its own, whose TLS listener shows `cert` (with `key`)
    // and checks client certificates against the test's authority; watched on its plain
    // listener. False when it did not start.
    bool startBroker(const std::string& cert, const std::string& key, bool requireCertificate) {
        // The previous watcher goes before its broker, and both go before a new broker takes their
        // place, so each case starts with no leftover connections or messages.
        watcher.reset();
        broker.reset();
        // `++runs` gives each broker its own folder; startService reuses `runs` for the outbox and
        // the log name, so every case is kept apart from the ones before it.
        const std::string brokerFolder = folder.file("broker" + std::to_string(++runs));
        std::filesystem::create_directory(brokerFolder);
        broker = std::make_unique<velmar::test::MosquittoBroker>(
            brokerFolder, "allow_anonymous true\n",
            velmar::test::TlsListener{certificates.caCert, cert, key, requireCertificate});
        if (!broker->start()) return false;
        // The watcher connects to the plain listener, so its own connection never counts in
        // tlsConnections and needs no certificates.
        watcher = std::make_unique<velmar::test::MqttSubscriber>(broker->port(), std::vector<std::string>{kRoot + "/#"});
        // Waiting for the subscription means nothing the service publishes is missed before the
        // watcher is ready.
        return watcher->waitSubscribed();
    }

    // `velmar serve` publishing to the broker's TLS listener with `options`.
    std::unique_ptr<BackgroundProgram> startService(const std::vector<std::string>& options) {
        // The service always gets the broker's TLS URL; each case's `options` only choose the
        // certificates it presents and trusts.
        std::vector<std::string> args{VELMAR_PROGRAM, "serve", "--config", config, "--mqtt", broker->tlsUrl(),
                                      "--mqtt-host-name", "tls", "--mqtt-outbox",
                                      folder.file("outbox" + std::to_string(runs))};
        args.insert(args.end(), options.begin(), options.end());
        return std::make_unique<BackgroundProgram>(args, folder.path().string(), "serve" + std::to_string(runs));
    }

    // How many connections the broker's TLS listener has taken.
    std::size_t tlsConnections() const {
        // Counts the broker log's mentions of " on port N." for the TLS port, which is taken as
        // one per connection on that listener.
        return occurrences(broker->log(), " on port " + std::to_string(broker->tlsPort()) + ".");
    }

    // Waits until the brain has received `count` commands more than it had.
    bool brainKeepsReceiving(std::size_t count) { return test::brainKeepsReceiving(*control, count); }

    velmar::test::TempFolder folder;
    velmar::test::TestCertificates certificates;
    std::unique_ptr<velmarnrd::test::BrainProcess> brain;
    std::unique_ptr<velmarbrain::test::ControlClient> control;
    std::string config;
    std::unique_ptr<velmar::test::MosquittoBroker> broker;
    std::unique_ptr<velmar::test::MqttSubscriber> watcher;
    int runs = 0;
};

// For each case there is a fresh broker and service: the polled values must arrive, SIGTERM must
// end the service with status 0 and an "offline" status, and stderr must report exactly one
// connection.
TEST_F(ServeTlsTest, BrokersItTrustsGetThePolledValues) {
    const struct {
        const char* name;
        bool requireCertificate;
        std::vector<std::string> options;
    } cases[] = {
        {"the broker's authority", false, {"--mqtt-ca", certificates.caCert}},
        {"a client certificate for a broker that asks for one",
         true,
         {"--mqtt-ca", certificates.caCert, "--mqtt-cert", certificates.clientCert, "--mqtt-key",
          certificates.clientKey}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // On failure, ASSERT ends the whole test and prints the broker's log.
        ASSERT_TRUE(startBroker(certificates.serverCert, certificates.serverKey, c.requireCertificate))
            << broker->log();
        const auto service = startService(c.options);
        for (const auto& [point, value] : {std::pair{0, 11}, std::pair{3, 14}}) {
            const std::string topic = kDevice + "/point/" + std::to_string(point);
            EXPECT_TRUE(watcher->waitFor([&](const std::vector<MqttMessage>& got) {
                for (const MqttMessage& m : got)
                    if (m.topic == topic && nlohmann::json::parse(m.payload, nullptr, false).value("value", -1) == value)
                        return true;
                return false;
            })) << topic << "\n"
                << service->err();
        }
        // Stopping with SIGTERM must give exit status 0, the clean-shutdown path.
        EXPECT_EQ(service->stop(SIGTERM), 0) << service->err();
        EXPECT_TRUE(watcher->waitFor([](const std::vector<MqttMessage>& got) {
            // The last message the watcher saw must be "offline" on the status topic, so this is
            // what the service leaves behind after it stops.
            return !got.empty() && got.back().topic == kRoot + "/status" && got.back().payload == "offline";
        }));
        // Exactly one "connected" line means the service never had to reconnect during the run.
        EXPECT_EQ(occurrences(service->err(), "velmar serve: mqtt: connected to " + broker->tlsUrl() + "\n"), 1u)
            << service->err();
    }
}

// Each case makes the broker refuse the service or the service refuse the broker. The error must
// be reported once, the service must keep trying, polling must go on, and nothing must be
// delivered.
TEST_F(ServeTlsTest, ConnectionsRefusedForTrustAreToldOnceAndTriedAgainWhileTheLinesPollOn) {
    const struct {
        const char* name;
        std::string cert;
        std::string key;
        bool requireCertificate;
        std::vector<std::string> options;
        std::string told;  // after "cannot connect to URL: "
    } cases[] = {
        {"an authority that did not sign the broker's certificate", certificates.serverCert, certificates.serverKey,
         false, {"--mqtt-ca", certificates.otherCaCert},
         "the broker's certificate is not trusted: self-signed certificate in certificate chain (--mqtt-ca " +
             certificates.otherCaCert + "); trying again"},
        {"a broker's certificate for another name", certificates.elsewhereCert, certificates.elsewhereKey, false,
         {"--mqtt-ca", certificates.caCert},
         "the broker's certificate does not name 127.0.0.1; trying again"},
        {"no client certificate for a broker that asks for one", certificates.serverCert, certificates.serverKey,
         true, {"--mqtt-ca", certificates.caCert},
         "the connection ended before the broker accepted it (a broker that asks for a client certificate: "
         "--mqtt-cert and --mqtt-key); trying again"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(startBroker(c.cert, c.key, c.requireCertificate)) << broker->log();
        // Connections are counted before the service starts, so only the service's attempts count
        // toward the three below.
        const std::size_t before = tlsConnections();
        const auto service = startService(c.options);
        const std::string told = "velmar serve: mqtt: cannot connect to " + broker->tlsUrl() + ": " + c.told + "\n";
        EXPECT_TRUE(service->waitFor(service->errPath(), told)) << service->err();
        // At least three TLS connections: the first attempt plus at least two retries after the
        // refusal was reported.
        EXPECT_TRUE(eventually([&] { return tlsConnections() >= before + 3; })) << "it tries again\n" << broker->log();
        // Polling must go on at the brain while MQTT is failing; 20 more commands at a 20 ms
        // interval.
        EXPECT_TRUE(brainKeepsReceiving(20));
        EXPECT_EQ(service->stop(SIGTERM), 0) << service->err();
        const std::string err = service->err();
        // Several attempts were made, yet the refusal appears once: repeated failures of the same
        // kind are not reported again.
        EXPECT_EQ(occurrences(err, told), 1u) << err;
        // Exactly one line with the mqtt prefix, so no other connection message, such as a
        // "connected" line, appeared.
        EXPECT_EQ(occurrences(err, "velmar serve: mqtt: "), 1u) << "told once, nothing else: " << err;
        // Nothing under kRoot reached the broker, not even a status.
        EXPECT_EQ(watcher->messages().size(), 0u) << "nothing was delivered";
    }
}

// Each case runs `velmar serve` to its end. A TLS file that cannot be used must give exit status
// 1, a single stderr line naming the option and file, no stdout, and no command sent to the brain.
TEST_F(ServeTlsTest, TlsFilesThatCannotServeStopTheStartInOneLine) {
    const std::string certificateFolder = folder.file("tls");
    const std::string empty = folder.file("empty");
    std::ofstream(empty).flush();
    const std::string binary = folder.file("binary");
    // The length 11 is given explicitly because the bytes contain NULs, where the `const char*`
    // constructor would stop; the file must be refused as holding no certificate (PEM).
    std::ofstream(binary, std::ios::binary) << std::string("\x7f" "ELF\x02\x01\x01\0\0\xff\xfe", 11);
    const std::string locked = folder.file("locked.key");
    std::filesystem::copy_file(certificates.clientKey, locked);
    ::chmod(locked.c_str(), 0);
    const std::string encrypted = folder.file("encrypted.key");
    // openssl writes the client key encrypted under a passphrase; such a key must be refused as
    // one that holds no key without a passphrase.
    ASSERT_EQ(cli::test::runProgram({velmar::test::kOpenssl, "pkey", "-in", certificates.clientKey, "-aes128",
                                     "-passout", "pass:secret", "-out", encrypted})
                  .exitCode,
              0);
    const std::string& ca = certificates.caCert;
    const std::string& cert = certificates.clientCert;
    const std::string& key = certificates.clientKey;
    // This file is never created, so reading it fails.
    const std::string missing = folder.file("missing.key");
    // Every case that uses `pair` trusts the right authority, so only the certificate or key under
    // test can be at fault.
    const auto pair = [&](const std::string& certFile, const std::string& keyFile) {
        return std::vector<std::string>{"--mqtt-ca", ca, "--mqtt-cert", certFile, "--mqtt-key", keyFile};
    };
    const std::string noKey = " holds no private key (PEM, without a passphrase)";
    struct Case {
        std::vector<std::string> options;
        std::string told;  // after "velmar serve: mqtt: "
    };
    std::vector<Case> cases = {
        {{"--mqtt-ca", "/dev/null"}, "--mqtt-ca: /dev/null holds no certificate (PEM)"},
        {{"--mqtt-ca", empty}, "--mqtt-ca: " + empty + " holds no certificate (PEM)"},
        {{"--mqtt-ca", key}, "--mqtt-ca: " + key + " holds no certificate (PEM)"},
        {pair(certificateFolder, key), "--mqtt-cert: cannot read " + certificateFolder},
        {pair(binary, key), "--mqtt-cert: " + binary + " holds no certificate (PEM)"},
        {pair(cert, missing), "--mqtt-key: cannot read " + missing},
        {pair(cert, cert), "--mqtt-key: " + cert + noKey},
        {pair(cert, encrypted), "--mqtt-key: " + encrypted + noKey},
        {pair(cert, certificates.serverKey),
         "--mqtt-key: " + certificates.serverKey + " is not the key of the certificate in " + cert},
    };
    // The superuser reads a file whatever its mode.
    if (::geteuid() != 0) cases.push_back({pair(cert, locked), "--mqtt-key: cannot read " + locked});
    // Clearing the brain's record first makes the final check at the end cover only the commands
    // sent during these runs.
    control->request({{"op", "received"}, {"clear", true}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.told);
        // Each case must stop before any connection is tried, so this URL is never reached.
        std::vector<std::string> args{VELMAR_PROGRAM, "serve", "--config", config, "--mqtt", "mqtts://127.0.0.1:1",
                                      "--mqtt-outbox", folder.file("outbox")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const cli::test::ProgramRun run = cli::test::runProgram(args);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        const std::vector<std::string> lines = cli::test::linesOf(run.err);
        // Exactly one stderr line: the reason alone, with no further lines from a start that went
        // on.
        ASSERT_EQ(lines.size(), 1u) << run.err;
        // `rfind(x, 0) == 0` checks for a prefix: the line must start with the prefix and the
        // expected text, and may add more after it.
        EXPECT_EQ(lines[0].rfind("velmar serve: mqtt: " + c.told, 0), 0u) << lines[0];
        EXPECT_EQ(run.out, "");
    }
    // An empty command list shows no line was polled in any failed start.
    EXPECT_EQ(control->request({{"op", "received"}})["commands"], nlohmann::json::array()) << "nothing is polled";
}

}  // namespace
}  // namespace velmar::serve
