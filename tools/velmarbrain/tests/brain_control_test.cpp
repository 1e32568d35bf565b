// velmarbrain --control: a real brain steered through its control socket, with the driver on
// its terminal seeing the faults it is told to make.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "brain_process.h"
#include "control_client.h"
#include "background_program.h"
#include "program_run.h"
#include "temp_folder.h"
#include "terminal_line.h"
#include "velmarnrd.h"
#include <velmar/proto/frame.h>
#include "wrong_check.h"

namespace velmarbrain {
namespace {

using nlohmann::json;
using test::ControlClient;

using Points = std::array<int32_t, 16>;

// Starts one brain per test and reaches it two ways: JSON requests on its control socket through
// control, and driver calls on its terminal through handle. A test calls start, then open before
// any driver call.
class BrainControlTest : public testing::Test {
protected:
    // Given options come first and --control socketPath last. ASSERT_TRUE here ends only start,
    // not the test, which goes on with a client that did not connect.
    void start(std::vector<std::string> options = {}) {
        options.insert(options.end(), {"--control", socketPath});
        brain = std::make_unique<velmarnrd::test::BrainProcess>(options);
        control = std::make_unique<ControlClient>(socketPath);
        ASSERT_TRUE(control->connected());
    }
    // Opens the brain's terminal as a port; a short time-out for the faults that give none.
    void open(int32_t format = VELMARNRD_FORMAT_BINARY, float timeOut = 0.5f) {
        // A port already open is closed first, so a test can call open again with another format,
        // as the fault cases do.
        if (handle != 0) velmarNrdPortClose(handle);
        handle = 0;
        ASSERT_EQ(velmarNrdPortOpenDevice(&handle, brain->path().c_str(), 19200, timeOut, 0, format,
                                          VELMARNRD_VERIFICATION_CRC16),
                  0);
    }
    void TearDown() override {
        if (handle != 0) velmarNrdPortClose(handle);
    }
    // A Nimbal read of `address`: its status, and the points in `points`.
    int16_t read(int32_t address, Points& points) {
        std::array<int32_t, 2> positions{};
        Points send{};
        return SendNIO(handle, address, 2, positions.data(), send.data(), points.data());
    }
    // For when only the status matters; the points go to a scratch array.
    int16_t read(int32_t address = 5) {
        Points points{};
        return read(address, points);
    }
    json ask(const json& request) { return control->request(request); }

    // Declared before socketPath, so the socket's path is made after its folder exists.
    velmar::test::TempFolder folder;
    std::string socketPath = folder.file("brain.sock");
    std::unique_ptr<velmarnrd::test::BrainProcess> brain;
    std::unique_ptr<ControlClient> control;
    // 0 means no port is open; open and TearDown test it.
    int32_t handle = 0;
};

TEST_F(BrainControlTest, HelloNamesTheTerminal) {
    start();
    // "id" is given back as sent, here a text.
    const json hello = ask({{"op", "hello"}, {"id", "first"}});
    EXPECT_EQ(hello["ok"], true);
    EXPECT_EQ(hello["terminal"], brain->path());
    EXPECT_EQ(hello["points"], 16);
    EXPECT_GT(hello["pid"].get<int64_t>(), 0);
    EXPECT_EQ(hello["id"], "first");
}

TEST_F(BrainControlTest, PointsSetOnTheSocketAreWhatTheDriverReadsAndWrites) {
    start();
    open();
    // The answer holds all 16 points, those not given being 0.
    EXPECT_EQ(ask({{"op", "set_points"}, {"address", 5}, {"values", {1, -2, 3}}})["points"],
              json({1, -2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // "first": 14 puts the two values at points 14 and 15 and leaves points 0 to 13 as set above.
    const json from14 = ask({{"op", "set_points"}, {"address", 5}, {"first", 14}, {"values", {INT32_MIN, INT32_MAX}}});
    EXPECT_EQ(from14["ok"], true);
    Points points{};
    ASSERT_EQ(read(5, points), 0);
    EXPECT_EQ(points, (Points{1, -2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, INT32_MIN, INT32_MAX}));

    // What the driver writes, the socket reads.
    Points info{};
    info.fill(7);
    Points positions{};
    // Only position 1 is set, so of info's sixteen 7s only point 1 is written: the socket then
    // reads 1, 7, 3, with points 14 and 15 kept.
    positions[1] = 1;
    std::array<int32_t, 2> modifiers{};
    ASSERT_EQ(SendTavix(handle, 5, 1, positions.data(), modifiers.data(), info.data()), 0);
    EXPECT_EQ(ask({{"op", "get_points"}, {"address", 5}})["points"],
              json({1, 7, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, INT32_MIN, INT32_MAX}));
    // An address never set reads as sixteen zeros.
    EXPECT_EQ(ask({{"op", "get_points"}, {"address", -3}})["points"], json(std::vector<int>(16, 0)));
}

TEST_F(BrainControlTest, EachFaultFailsTheNextCommandThenTheBrainAnswersAgain) {
    const struct {
        const char* what;
        json fault;
        int32_t format;
        int16_t status;
    } cases[] = {
        {"silent", {{"kind", "silent"}}, VELMARNRD_FORMAT_BINARY, VELMARNRD_TIMEOUT},
        {"bad check, binary", {{"kind", "bad_check"}}, VELMARNRD_FORMAT_BINARY, VELMARNRD_VERIFY_FAILED},
        {"bad check, Tavix format", {{"kind", "bad_check"}}, VELMARNRD_FORMAT_TAVIX, VELMARNRD_VERIFY_FAILED},
        {"garbled, ASCII", {{"kind", "garbled"}}, VELMARNRD_FORMAT_ASCII, VELMARNRD_MALFORMED},
        {"garbled, Tavix format", {{"kind", "garbled"}}, VELMARNRD_FORMAT_TAVIX, VELMARNRD_MALFORMED},
        // The binary format has no malformed frames: bytes that are none are noise to a reader.
        {"garbled, binary", {{"kind", "garbled"}}, VELMARNRD_FORMAT_BINARY, VELMARNRD_TIMEOUT},
        {"brain error -1", {{"kind", "brain_error"}, {"status", -1}}, VELMARNRD_FORMAT_ASCII, -1},
        {"brain error -3", {{"kind", "brain_error"}, {"status", -3}}, VELMARNRD_FORMAT_BINARY, -3},
        {"brain error -8", {{"kind", "brain_error"}, {"status", -8}}, VELMARNRD_FORMAT_TAVIX, -8},
    };
    // One brain for all cases: each case ends with its fault spent, so the next starts with none.
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Reopened in the case's format; the same brain answers every format listed.
        open(c.format);
        json request = c.fault;
        request["op"] = "fault";
        // A fault without "count" or "address" holds once, for the next command at any address.
        ASSERT_EQ(ask(request)["ok"], true);
        Points points{};
        points.fill(-99);
        // Each fault shows as its own status: silence as a time-out, a wrong check as a verify
        // failure, a bad frame as malformed, a brain error as its negative status.
        EXPECT_EQ(read(5, points), c.status);
        EXPECT_EQ(points[0], -99);  // a failed send leaves the caller's values
        // The fault is spent, so the next read at the default address answers.
        EXPECT_EQ(read(), 0);
        EXPECT_EQ(ask({{"op", "faults"}})["faults"], json::array());
    }
}

TEST_F(BrainControlTest, FaultsForOneAddressAndACount) {
    start();
    open();
    // A fault for address 6 used twice, then one for any address used once.
    ASSERT_EQ(ask({{"op", "fault"}, {"kind", "brain_error"}, {"status", -6}, {"count", 2}, {"address", 6}})["ok"], true);
    ASSERT_EQ(ask({{"op", "fault"}, {"kind", "brain_error"}, {"status", -4}})["ok"], true);
    // Listed in the order given, with count 1 and address null filled in where none was sent.
    EXPECT_EQ(ask({{"op", "faults"}})["faults"],
              json::parse(R"([{"kind": "brain_error", "count": 2, "address": 6, "status": -6},
                              {"kind": "brain_error", "count": 1, "address": null, "status": -4}])"));
    // Address 6 gets -6 from the fault given first, although the one for any address would match
    // it too.
    EXPECT_EQ(read(6), -6);
    EXPECT_EQ(read(5), -4);  // the fault for any address
    EXPECT_EQ(read(5), 0);
    // The address-6 fault's second use; after it, address 6 answers.
    EXPECT_EQ(read(6), -6);
    EXPECT_EQ(read(6), 0);

    // A thousand uses make one fault: one read spends one use, and clear_faults still reports 1
    // cleared.
    ASSERT_EQ(ask({{"op", "fault"}, {"kind", "silent"}, {"count", 1000}})["ok"], true);
    EXPECT_EQ(read(5), VELMARNRD_TIMEOUT);
    EXPECT_EQ(ask({{"op", "clear_faults"}})["cleared"], 1);
    EXPECT_EQ(read(5), 0);
}

TEST_F(BrainControlTest, SlowAnswersComeAfterTheirDelay) {
    start();
    // A 10 s time-out, so the 300 ms delay is waited out and not taken as silence.
    open(VELMARNRD_FORMAT_ASCII, 10.0f);
    ASSERT_EQ(ask({{"op", "fault"}, {"kind", "slow"}, {"delay_ms", 300}})["ok"], true);
    ASSERT_EQ(read(), 0);
    int32_t attempts = 0;
    int64_t roundTripUs = 0;
    ASSERT_EQ(velmarNrdLastExchange(handle, &attempts, &roundTripUs), 0);
    // One attempt: the delay caused no retry, and the round trip holds it (300 ms is 300000 µs).
    EXPECT_EQ(attempts, 1);
    EXPECT_GE(roundTripUs, 300000);
}

TEST_F(BrainControlTest, ReceivedCommandsAreListedWithWhatTheBrainDid) {
    // The brain answers 5 and 6 only, so address 9 is not addressed.
    start({"--addresses", "5-6"});
    open(VELMARNRD_FORMAT_TAVIX);
    Points info{};
    info.fill(4);
    Points positions{};
    positions.fill(1);
    std::array<int32_t, 2> modifiers{3, 0};
    // Listed later as values 3, 0, sixteen 1s and sixteen 4s: 34 values, modifiers first.
    ASSERT_EQ(SendTavix(handle, 5, 1, positions.data(), modifiers.data(), info.data()), 0);
    ASSERT_EQ(ask({{"op", "fault"}, {"kind", "brain_error"}, {"status", -7}, {"address", 6}})["ok"], true);
    // With no address, this silence is spent by the read at 5; the read at 9 times out only for
    // being unaddressed.
    ASSERT_EQ(ask({{"op", "fault"}, {"kind", "silent"}})["ok"], true);
    EXPECT_EQ(read(6), -7);
    EXPECT_EQ(read(5), VELMARNRD_TIMEOUT);
    EXPECT_EQ(read(9), VELMARNRD_TIMEOUT);  // an address it does not answer

    const json listed = ask({{"op", "received"}});
    ASSERT_EQ(listed["ok"], true);
    EXPECT_EQ(listed["dropped"], 0);
    const json& commands = listed["commands"];
    // Four commands, the Tavix write and the three reads, in the order received.
    ASSERT_EQ(commands.size(), 4u);
    std::vector<int32_t> tavixValues{3, 0};
    tavixValues.insert(tavixValues.end(), positions.begin(), positions.end());
    tavixValues.insert(tavixValues.end(), info.begin(), info.end());
    const std::vector<int32_t> nimbalValues(18, 0);
    const struct {
        const char* kind;
        int32_t address;
        int32_t command;
        std::vector<int32_t> values;
        const char* action;
        json status;
    } expected[] = {
        {"T", 5, 1, tavixValues, "answered", 0},
        {"N", 6, 2, nimbalValues, "brain_error", -7},
        {"N", 5, 2, nimbalValues, "silent", nullptr},
        {"N", 9, 2, nimbalValues, "not_addressed", nullptr},
    };
    // A UTC time with six digits of microseconds.
    const std::regex utcMicroseconds(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z)");
    // Sequence numbers run from 0 to 255, so the one after 255 is 0.
    for (std::size_t i = 0; i < commands.size(); ++i) {
        SCOPED_TRACE(i);
        const json& c = commands[i];
        const auto& e = expected[i];
        EXPECT_TRUE(std::regex_match(c["time"].get<std::string>(), utcMicroseconds)) << c["time"];
        // All four came through the port opened in Tavix format, reads included.
        EXPECT_EQ(c["format"], "tavix");
        EXPECT_EQ(c["kind"], e.kind);
        EXPECT_EQ(c["address"], e.address);
        EXPECT_EQ(c["command"], e.command);
        EXPECT_EQ(c["values"], json(e.values));
        EXPECT_EQ(c["verified"], true);
        EXPECT_EQ(c["action"], e.action);
        EXPECT_EQ(c["status"], e.status);
        // The driver takes one sequence number after another.
        if (i > 0) EXPECT_EQ(c["sequence"], (commands[i - 1]["sequence"].get<int>() + 1) % 256);
    }
    // Fixed-width times in one zone compare as text in time order, so the first listed is no later
    // than the last.
    EXPECT_LE(commands[0]["time"].get<std::string>(), commands[3]["time"].get<std::string>());

    // "clear": true answers with the list as it was, then empties it; dropped stays 0.
    EXPECT_EQ(ask({{"op", "received"}, {"clear", true}})["commands"], commands);
    const json after = ask({{"op", "received"}});
    EXPECT_EQ(after["commands"], json::array());
    EXPECT_EQ(after["dropped"], 0);
}

TEST_F(BrainControlTest, ABadlyCheckedCommandIsListedUnverified) {
    start();
    // Built by hand so its sequence, 77, and address are known; withWrongCheck spoils only its
    // check.
    velmarnrd::Frame command;
    command.kind = velmarnrd::Kind::NimbalCommand;
    command.sequence = 77;
    command.address = 12;
    command.commandOrStatus = 2;
    command.values.assign(18, 0);
    const std::vector<uint8_t> bytes =
        velmarnrd::test::withWrongCheck(velmarnrd::encodeFrame(command, velmarnrd::Format::Binary), velmarnrd::Format::Binary);
    // Written straight to the terminal with no driver in between.
    const velmar::test::TerminalLine line(brain->path());
    ASSERT_TRUE(line.isOpen());
    ASSERT_TRUE(line.write(bytes));
    // The -2 answer comes back whole.
    const std::vector<uint8_t> answer = line.readFrame(velmarnrd::Format::Binary);
    // The answer parses whole, and its status is -2.
    const velmarnrd::ParseResult parsed = velmarnrd::parseFrame(answer.data(), answer.size(), velmarnrd::Format::Binary);
    ASSERT_EQ(parsed.outcome, velmarnrd::Outcome::Complete);
    EXPECT_EQ(parsed.frame.commandOrStatus, -2);

    const json commands = ask({{"op", "received"}})["commands"];
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0]["format"], "binary");
    EXPECT_EQ(commands[0]["sequence"], 77);
    EXPECT_EQ(commands[0]["address"], 12);
    // Listed as not verified, yet answered with -2 rather than left silent.
    EXPECT_EQ(commands[0]["verified"], false);
    EXPECT_EQ(commands[0]["action"], "answered");
    EXPECT_EQ(commands[0]["status"], -2);
}

TEST_F(BrainControlTest, BadRequestsAreAnsweredWithAnErrorAndChangeNothing) {
    start();
    // Points and a fault are set first, so "change nothing" is checked against state that exists.
    ASSERT_EQ(ask({{"op", "set_points"}, {"address", 5}, {"values", {1, 2, 3}}})["ok"], true);
    ASSERT_EQ(ask({{"op", "fault"}, {"kind", "slow"}, {"delay_ms", 10}, {"count", 3}, {"address", 9}})["ok"], true);
    const json faultsBefore = ask({{"op", "faults"}});
    const json pointsBefore = ask({{"op", "get_points"}, {"address", 5}});
    const struct {
        const char* line;
        const char* error;
    } cases[] = {
        {"nonsense", "not JSON: parse error at line 1, column"},
        {R"({"op": "hello")", "not JSON"},
        {"[1, 2]", "a request is a JSON object"},
        {"\"hello\"", "a request is a JSON object"},
        {"{}", "\"op\" is missing"},
        {R"({"op": 7})", "\"op\" must be one of hello, set_points"},
        {R"({"op": "reboot"})", "unknown op \"reboot\""},
        {R"({"op": "HELLO"})", "unknown op"},
        {R"({"op": "hello", "address": 5})", "unknown field \"address\" for op \"hello\""},
        {R"({"op": "set_points", "values": [9]})", "\"address\" is missing"},
        {R"({"op": "set_points", "address": 5})", "\"values\" is missing"},
        {R"({"op": "set_points", "address": "5", "values": [9]})", "\"address\" must be a whole number"},
        {R"({"op": "set_points", "address": 5.0, "values": [9]})", "\"address\" must be a whole number"},
        {R"({"op": "set_points", "address": 2147483648, "values": [9]})", "from -2147483648 to 2147483647"},
        {R"({"op": "set_points", "address": -2147483649, "values": [9]})", "from -2147483648 to 2147483647"},
        {R"({"op": "set_points", "address": 5, "values": 9})", "\"values\" must be a list of whole numbers"},
        {R"({"op": "set_points", "address": 5, "values": [9, true]})", "\"values\" must be a list"},
        {R"({"op": "set_points", "address": 5, "values": [9, 2147483648]})", "\"values\" must be a list"},
        {R"({"op": "set_points", "address": 5, "values": [9, [1]]})", "\"values\" must be a list"},
        {R"({"op": "set_points", "address": 5, "values": [1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17]})", "run past point 15"},
        {R"({"op": "set_points", "address": 5, "first": 15, "values": [1, 2]})", "run past point 15"},
        {R"({"op": "set_points", "address": 5, "first": 17, "values": []})", "\"first\" must be a whole number from 0 to 16"},
        {R"({"op": "set_points", "address": 5, "first": -1, "values": [1]})", "\"first\" must be a whole number"},
        {R"({"op": "get_points"})", "\"address\" is missing"},
        {R"({"op": "get_points", "address": null})", "\"address\" must be a whole number"},
        {R"({"op": "fault"})", "\"kind\" is missing"},
        {R"({"op": "fault", "kind": "loud"})", "\"kind\" must be \"silent\", \"slow\""},
        {R"({"op": "fault", "kind": 1})", "\"kind\" must be"},
        {R"({"op": "fault", "kind": "silent", "count": 0})", "\"count\" must be a whole number from 1 to 1000000"},
        {R"({"op": "fault", "kind": "silent", "count": 1000001})", "\"count\" must be"},
        {R"({"op": "fault", "kind": "silent", "address": "all"})", "\"address\" must be"},
        {R"({"op": "fault", "kind": "silent", "delay_ms": 5})", "\"delay_ms\" belongs to a \"slow\" fault only"},
        {R"({"op": "fault", "kind": "garbled", "status": -1})", "\"status\" belongs to a \"brain_error\" fault only"},
        {R"({"op": "fault", "kind": "slow"})", "\"delay_ms\" is missing"},
        {R"({"op": "fault", "kind": "slow", "delay_ms": -1})", "\"delay_ms\" must be a whole number from 0 to 600000"},
        {R"({"op": "fault", "kind": "slow", "delay_ms": 600001})", "\"delay_ms\" must be"},
        {R"({"op": "fault", "kind": "brain_error"})", "\"status\" is missing"},
        {R"({"op": "fault", "kind": "brain_error", "status": 0})", "\"status\" must be a whole number from -8 to -1"},
        {R"({"op": "fault", "kind": "brain_error", "status": -9})", "\"status\" must be"},
        {R"({"op": "fault", "kind": "brain_error", "status": 3})", "\"status\" must be"},
        {R"({"op": "fault", "kind": "silent", "count": 18446744073709551615})", "\"count\" must be"},
        {R"({"op": "fault", "kind": "brain_error", "status": -2, "size": 1})", "unknown field \"size\""},
        {R"({"op": "clear_faults", "kind": "silent"})", "unknown field \"kind\""},
        {R"({"op": "received", "clear": "yes"})", "\"clear\" must be true or false"},
        {R"({"op": "received", "clear": 1})", "\"clear\" must be true or false"},
    };
    // Each bad line goes raw with its newline; its error must contain the case's text, and a
    // missing answer ends the loop by ASSERT.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_TRUE(control->send(std::string(c.line) + "\n"));
        const std::optional<std::string> line = control->readLine();
        ASSERT_TRUE(line.has_value());
        json answer = json::parse(*line);
        EXPECT_EQ(answer["ok"], false);
        EXPECT_NE(answer["error"].get<std::string>().find(c.error), std::string::npos) << answer["error"];
    }
    // The request's "id" comes back with an error too.
    EXPECT_EQ(ask({{"op", "nothing"}, {"id", 42}})["id"], 42);
    // The fault list and the points of 5 are as before; no driver command was sent, so received is
    // empty.
    EXPECT_EQ(ask({{"op", "faults"}}), faultsBefore);
    EXPECT_EQ(ask({{"op", "get_points"}, {"address", 5}}), pointsBefore);
    EXPECT_EQ(ask({{"op", "received"}})["commands"], json::array());
}

TEST_F(BrainControlTest, AnOverlongLineIsToldAndItsClientDropped) {
    start();
    // 65537 bytes with no newline, one past the 65536 a line may hold.
    ASSERT_TRUE(control->send(std::string(64 * 1024 + 1, 'x')));
    const std::optional<std::string> told = control->readLine();
    ASSERT_TRUE(told.has_value());
    const json answer = json::parse(*told);
    EXPECT_EQ(answer["ok"], false);
    EXPECT_NE(answer["error"].get<std::string>().find("longer than 65536 bytes"), std::string::npos);
    EXPECT_FALSE(control->readLine().has_value());  // closed

    // Only the one client was dropped: a new one is answered.
    ControlClient other(socketPath);
    EXPECT_EQ(other.request({{"op", "hello"}})["ok"], true);
}

TEST_F(BrainControlTest, AClientThatDoesNotReadHoldsUpNeitherTheLineNorOtherClients) {
    start();
    open(VELMARNRD_FORMAT_BINARY, 5.0f);
    // A client sends requests and never reads their answers.
    ControlClient idle(socketPath);
    ASSERT_TRUE(idle.connected());
    std::string many;
    // Each line is 35 bytes with its newline, so one send is 35000 bytes.
    for (int i = 0; i < 1000; ++i) many += R"({"op": "get_points", "address": 5})" "\n";
    std::atomic<std::size_t> sent{0};
    // Stops at 4 MiB or when a send fails; sent is atomic because this thread and the test both
    // use it.
    std::thread sender([&] {
        while (sent < 4 * 1024 * 1024 && idle.send(many)) sent += many.size();
    });
    // Once it has sent this much, its answers are twice as many bytes, far more than the
    // sockets' buffers hold: a brain that waited for it to read would be stuck now.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // Waits up to a minute for 600 KiB of requests to be sent.
    while (sent < 600 * 1024 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(sent, 600u * 1024u);
    // The terminal is still served while the idle client's answers wait.
    EXPECT_EQ(read(), 0);
    ControlClient other(socketPath);
    EXPECT_EQ(other.request({{"op", "hello"}})["ok"], true);
    ::shutdown(idle.fd(), SHUT_RDWR);  // wakes the sender
    sender.join();
}

TEST_F(BrainControlTest, ALineNobodyReadsHoldsUpNeitherTheSocketNorTheStop) {
    start();
    // Non-blocking, so a full terminal makes write return at once and the loop polls instead of
    // hanging.
    const velmar::test::TerminalLine terminal(brain->path(), O_NONBLOCK);
    ASSERT_TRUE(terminal.isOpen());
    const int line = terminal.fd();
    // Commands whose answers are far more than the terminal holds; none is read.
    velmarnrd::Frame command;
    command.kind = velmarnrd::Kind::NimbalCommand;
    command.address = 5;
    command.commandOrStatus = 2;
    command.values.assign(18, 0);
    // One Tavix Nimbal command, repeated 2000 times in one stream.
    const std::vector<uint8_t> bytes = velmarnrd::encodeFrame(command, velmarnrd::Format::Tavix);
    constexpr std::size_t kCommands = 2000;
    std::vector<uint8_t> all;
    for (std::size_t i = 0; i < kCommands; ++i) all.insert(all.end(), bytes.begin(), bytes.end());
    std::size_t written = 0;
    // One deadline covers the writing and the wait for the received list.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (written < all.size() && std::chrono::steady_clock::now() < deadline) {
        // 0 or -1 (EAGAIN when the terminal is full) leads to a poll of up to 1 s for room.
        const ssize_t n = ::write(line, all.data() + written, all.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
        } else {
            pollfd p{line, POLLOUT, 0};
            ::poll(&p, 1, 1000);
        }
    }
    EXPECT_EQ(written, all.size()) << "the brain stopped reading its line";
    // Every command was read, and the socket answers.
    json received;
    // The brain may still be reading; the list is asked for every 10 ms until all 2000 are there
    // or the deadline passes.
    while ((received = ask({{"op", "received"}}))["commands"].size() < kCommands &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(received["commands"].size(), kCommands);
    const json hello = ask({{"op", "hello"}});
    ASSERT_EQ(hello["ok"], true);
    // SIGTERM ends it although its answers wait.
    deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // The pid is the one the brain reports in hello.
    const pid_t pid = hello["pid"].get<pid_t>();
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = 0;
    pid_t ended = 0;
    // WNOHANG keeps the wait within the deadline.
    while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Past the deadline the brain is killed and reaped, so it does not outlive the test.
    if (ended == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "the brain did not stop on SIGTERM";
    } else {
        // Stopping on SIGTERM must be a normal exit with status 0, not death by the signal.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

TEST_F(BrainControlTest, TheSocketIsPrivateAndGoesWithTheBrain) {
    start();
    struct stat info {};
    // lstat, not stat, so a link to a socket would not pass as one.
    ASSERT_EQ(::lstat(socketPath.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600);
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(brain->stop(), 0);
    // symlink_status sees a dangling link too, so a leftover of any kind fails this.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(socketPath)));
}

TEST(BrainControlPathTest, APathThatIsNotASocketOfOursIsRefusedAndLeftAsItIs) {
    velmar::test::TempFolder folder;
    const std::string file = folder.file("notes.txt");
    std::ofstream(file) << "keep me\n";
    const std::string link = folder.file("link");
    std::filesystem::create_symlink(file, link);
    const std::string dir = folder.file("folder");
    std::filesystem::create_directory(dir);
    const std::string dangling = folder.file("dangling");
    std::filesystem::create_symlink(folder.file("nowhere"), dangling);

    // A brain already listening at live.sock, which a second brain must not take over.
    velmarnrd::test::BrainProcess live({"--control", folder.file("live.sock")});
    // A listener that takes no connection, its queue full: a probe must not wait for it.
    const std::string busy = folder.file("busy.sock");
    const int busyListener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un busyAddress{};
    busyAddress.sun_family = AF_UNIX;
    std::strncpy(busyAddress.sun_path, busy.c_str(), sizeof busyAddress.sun_path - 1);
    ASSERT_EQ(::bind(busyListener, reinterpret_cast<const sockaddr*>(&busyAddress), sizeof busyAddress), 0);
    // Backlog 0 and nothing accepts, so the queue fills.
    ASSERT_EQ(::listen(busyListener, 0), 0);
    std::vector<int> queued;
    // Non-blocking connects stop at the first refused one, the queue then full; that fd is kept
    // too and closed below.
    for (int i = 0; i < 64; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        queued.push_back(fd);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&busyAddress), sizeof busyAddress) != 0) break;
    }
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {file, "not a socket of this user"},
        {link, "not a socket of this user"},
        {dangling, "not a socket of this user"},
        {dir, "not a socket of this user"},
        {folder.file("live.sock"), "another program listens there"},
        {busy, "another program listens there"},
        {folder.file("no-such-folder/brain.sock"), "No such file or directory"},
        {folder.file(std::string(120, 'x')), "longer than a socket's path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // A brain that waits is ended (status 124) rather than left to hang the test.
        const auto run = velmar::cli::test::runProgram({"/usr/bin/timeout", "60", VELMARBRAIN, "--control", c.path});
        // Each refusal: exit 1, nothing on stdout, and stderr naming the option and path before
        // the reason.
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("velmarbrain: --control " + c.path + ": "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    }
    // The refused paths are left as they were.
    EXPECT_EQ(velmar::test::contentOf(file), "keep me\n");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(std::filesystem::is_symlink(dangling));
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    for (const int fd : queued) ::close(fd);
    ::close(busyListener);
    // The live brain still answers.
    ControlClient client(folder.file("live.sock"));
    EXPECT_EQ(client.request({{"op", "hello"}})["terminal"], live.path());
}

TEST(BrainControlPathTest, ASocketLeftByABrainThatEndedIsReplaced) {
    velmar::test::TempFolder folder;
    const std::string path = folder.file("brain.sock");
    {
        // A socket bound and closed, as a brain that was killed leaves it.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        // Bound and closed: the socket file stays, but nothing listens there.
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    velmarnrd::test::BrainProcess brain({"--control", path});
    ControlClient client(path);
    EXPECT_EQ(client.request({{"op", "hello"}})["terminal"], brain.path());
    // The folder it was made in beside the path is gone.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"brain.sock"});
}

// A path as long as a socket's may be, with a short name: the private folder beside it is
// longer than that, and the socket is still made, private, at the path.
TEST(BrainControlPathTest, ASocketAtTheLongestPathIsMadePrivate) {
    velmar::test::TempFolder folder;
    // sun_path's size, less 1 for the ending NUL, less the folder's path, less 3 for the '/'
    // before inner and the "/b" after it. With sun_path at 108 bytes and a 30-character folder
    // path, room is 74 and the path is 30 + 1 + 74 + 2 = 107 characters.
    const std::size_t room = sizeof(sockaddr_un{}.sun_path) - 1 - folder.path().string().size() - 3;
    const std::string inner = folder.file(std::string(room, 'd'));
    std::filesystem::create_directory(inner);
    const std::string path = inner + "/b";
    ASSERT_EQ(path.size(), sizeof(sockaddr_un{}.sun_path) - 1);
    velmarnrd::test::BrainProcess brain({"--control", path});
    ControlClient client(path);
    EXPECT_EQ(client.request({{"op", "hello"}})["terminal"], brain.path());
    struct stat info {};
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Only the socket is left in inner.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(inner), std::filesystem::directory_iterator()), 1);
}

// Whoever started the brain waits for its terminal's path: when that cannot be written, the
// brain says so and ends, leaving neither its link nor its control socket behind.
TEST(BrainStartTest, APathThatCannotBeWrittenEndsTheBrain) {
    velmar::test::TempFolder folder;
    // /dev/full as stdout: writes to it fail with ENOSPC, so the brain cannot give its terminal's
    // path.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    const auto run = velmar::cli::test::runProgram({"/usr/bin/timeout", "60", VELMARBRAIN, "--link",
                                                    folder.file("line"), "--control", folder.file("control")},
                                                   full);
    ::close(full);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "velmarbrain: the terminal's path cannot be written: No space left on device\n");
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

}  // namespace
}  // namespace velmarbrain
