// The service on real brains (velmarbrain on pseudo-terminals) through the real driver:
// values per device and poll, a line held up by a silent brain or a port that cannot be
// opened while the others poll on, writes done and refused, a reload.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "brain_process.h"
#include "control_client.h"
#include "recording_sink.h"
#include "serve_config.h"
#include "serve_service.h"
#include "temp_folder.h"
#include "velmarnrd.h"

namespace velmar::serve {
namespace {

using Events = test::RecordingSink::Events;
using test::RecordingSink;

// A parse failure fails the test here, but a default-constructed config is still returned and
// used.
cli::ServeConfig configOf(const std::string& text) {
    cli::ServeConfig config;
    std::vector<std::string> errors;
    EXPECT_TRUE(cli::parseServeConfig(text, "test.toml", config, errors)) << (errors.empty() ? "" : errors.front());
    return config;
}

// `more` goes inside the poll's table. For example, pollOf(2, 20, "points = [3, 0]\n") limits that
// poll to two points.
std::string pollOf(int32_t command, int32_t intervalMs, const std::string& more = "") {
    return "[[line.device.poll]]\ncommand = " + std::to_string(command) +
           "\ninterval_ms = " + std::to_string(intervalMs) + "\n" + more;
}

std::string deviceOf(int32_t address, const char* protocol, bool writable, const std::string& polls) {
    return "[[line.device]]\naddress = " + std::to_string(address) + "\nprotocol = \"" + protocol +
           "\"\nwritable = " + (writable ? "true" : "false") + "\n" + polls;
}

// Line settings come right after port, before any [[line.device]] header; placed after one, TOML
// would assign them to that device table.
std::string lineOf(const std::string& name, const std::string& port, const std::string& settings,
                   const std::string& devices) {
    return "[[line]]\nname = \"" + name + "\"\nport = \"" + port + "\"\n" + settings + devices;
}

std::vector<int32_t> points(std::vector<int32_t> first) {
    // Pads to the 16 values an exchange reports. For example, points({70}) is 70 followed by
    // fifteen zeros.
    first.resize(16, 0);
    return first;
}

// The last exchange of `line` with `address` and poll `poll` that succeeded.
const ExchangeEvent* lastOk(const Events& e, const std::string& line, int32_t address, std::size_t poll) {
    // Searching from the back returns the newest successful exchange.
    for (auto x = e.exchanges.rbegin(); x != e.exchanges.rend(); ++x)
        if (x->line == line && x->address == address && x->poll == poll && x->status == 0) return &*x;
    return nullptr;
}

class ServeServiceTest : public testing::Test {
protected:
    std::string pointsFile(const std::string& json) {
        // Every call writes the same file, so a later call replaces the earlier points.
        const std::string path = folder.file("points.json");
        std::ofstream(path) << json;
        return path;
    }
    velmar::test::TempFolder folder;
    RecordingSink sink;
};

TEST_F(ServeServiceTest, PollsEveryDeviceAndWritesPoints) {
    const std::string pointsPath = pointsFile(R"({"5": [1, 2, 3, 4], "6": [10, 11, 12], "7": [70], "9": [90]})");
    velmarnrd::test::BrainProcess brainA({"--points", pointsPath});
    // Both brains read the same points file; line b uses only device 9.
    velmarnrd::test::BrainProcess brainB({"--points", pointsPath});
    const std::string text =
        lineOf("a", brainA.path(), "baud = 19200\nformat = \"binary\"\nverify = \"crc16\"\n",
               deviceOf(5, "tavix", true, pollOf(2, 20, "points = [3, 0]\n") + pollOf(2, 50)) +
                   deviceOf(6, "nimbal", true, pollOf(2, 30)) + deviceOf(7, "tavix", false, pollOf(2, 40))) +
        lineOf("b", brainB.path(), "", deviceOf(9, "tavix", false, pollOf(2, 20))) +
        lineOf("c", folder.file("no-such-terminal"), "", deviceOf(1, "tavix", true, pollOf(2, 20)));
    ServeService service;
    service.addSink(sink);
    service.start(configOf(text));

    const struct {
        const char* line;
        int32_t address;
        std::size_t poll;
        bool tavix;
        std::vector<int32_t> values;
        std::vector<int32_t> points;
    } polls[] = {
        {"a", 5, 0, true, points({1, 2, 3, 4}), {0, 3}},
        {"a", 5, 1, true, points({1, 2, 3, 4}), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"a", 6, 0, false, points({10, 11, 12}), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"a", 7, 0, true, points({70}), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"b", 9, 0, true, points({90}), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    };
    // Two successes for each poll, so the last one is a repeat and not only a start-up exchange.
    ASSERT_TRUE(sink.waitFor([&](const Events& e) {
        return std::all_of(std::begin(polls), std::end(polls), [&](const auto& p) {
            return std::count_if(e.exchanges.begin(), e.exchanges.end(), [&](const ExchangeEvent& x) {
                       return x.line == p.line && x.address == p.address && x.poll == p.poll && x.status == 0;
                   }) >= 2;
        });
    }));
    Events e = sink.events();
    for (const auto& p : polls) {
        SCOPED_TRACE(std::string(p.line) + " device " + std::to_string(p.address) + " poll " + std::to_string(p.poll));
        const ExchangeEvent* x = lastOk(e, p.line, p.address, p.poll);
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(x->tavix, p.tavix);
        EXPECT_EQ(x->command, 2);
        EXPECT_EQ(x->values, p.values);
        EXPECT_EQ(x->points, p.points);
        // One attempt each: no exchange here needed a retry.
        EXPECT_EQ(x->attempts, 1);
        EXPECT_GT(x->roundTripUs, 0);
        EXPECT_GE(x->latenessUs, 0);
        EXPECT_GT(x->wallUs, 0);
    }
    ASSERT_EQ(e.configured.size(), 1u);
    // Line c is configured although its port cannot be opened.
    EXPECT_EQ(e.configured[0].lines.size(), 3u);

    // The port that cannot be opened is told once, with the system's words; the others opened.
    ASSERT_TRUE(sink.waitFor([](const Events& ev) {
        return std::any_of(ev.lines.begin(), ev.lines.end(), [](const LineEvent& l) { return l.line == "c"; });
    }));
    e = sink.events();
    for (const LineEvent& l : e.lines) {
        SCOPED_TRACE(l.line);
        if (l.line == "c") {
            EXPECT_EQ(l.status, VELMARNRD_NO_SUCH_DEVICE);
            EXPECT_NE(l.why.find("no-such-terminal"), std::string::npos) << l.why;
        } else {
            EXPECT_EQ(l.status, 0);
            EXPECT_EQ(l.why, "");
        }
    }
    // One state report per line, even though line c keeps failing.
    EXPECT_EQ(e.lines.size(), 3u) << "each line's state told once";
    // No exchange is counted for line c's device 1.
    EXPECT_EQ(RecordingSink::count(e, "c", 1), 0u);

    const struct {
        WriteRequest request;
        const char* refused;  // empty: done
    } writes[] = {
        {{"a", 5, 3, 42, 1}, ""},
        {{"a", 6, 15, -7, 2}, ""},
        {{"a", 7, 0, 1, 3}, "device 7 on line \"a\" is not writable"},
        {{"a", 5, 16, 1, 4}, "point 16 is not allowed: from 0 to 15"},
        {{"a", 5, -1, 1, 5}, "point -1 is not allowed: from 0 to 15"},
        {{"a", 99, 0, 1, 6}, "line \"a\" has no device 99"},
        {{"z", 5, 0, 1, 7}, "there is no line \"z\""},
        {{"c", 1, 0, 1, 8}, "the port of line \"c\" is not open"},
    };
    // All eight requests go in at once; the wait ends when every one has its event.
    for (const auto& w : writes) service.requestWrite(w.request);
    ASSERT_TRUE(sink.waitFor([&](const Events& ev) { return ev.writes.size() == std::size(writes); }));
    e = sink.events();
    for (const auto& w : writes) {
        SCOPED_TRACE("write " + std::to_string(w.request.id));
        const auto got = std::find_if(e.writes.begin(), e.writes.end(),
                                      [&](const WriteEvent& x) { return x.request.id == w.request.id; });
        ASSERT_NE(got, e.writes.end());
        EXPECT_EQ(got->refused, w.refused);
        // For refused writes only the reason is checked; they carry no values to compare.
        if (*w.refused != '\0') continue;
        EXPECT_EQ(got->status, 0);
        ASSERT_EQ(got->values.size(), 16u);
        EXPECT_EQ(got->values[static_cast<std::size_t>(w.request.point)], w.request.value);
    }
    // The brain's points changed: the next polls see them.
    ASSERT_TRUE(sink.waitFor([](const Events& ev) {
        const ExchangeEvent* five = lastOk(ev, "a", 5, 1);
        const ExchangeEvent* six = lastOk(ev, "a", 6, 0);
        return five && six && five->values == points({1, 2, 3, 42}) &&
               six->values == std::vector<int32_t>{10, 11, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -7};
    }));
    // Device 7's earlier successes, waited for above, make lastOk non-null here.
    EXPECT_EQ(lastOk(sink.events(), "a", 7, 0)->values, points({70})) << "a write touches its own device only";

    service.stop();
    EXPECT_TRUE(sink.events().stopping);
    // Read without waiting: the refusal after stop is in the events as soon as requestWrite
    // returns.
    service.requestWrite({"a", 5, 1, 1, 9});
    e = sink.events();
    ASSERT_EQ(e.writes.size(), std::size(writes) + 1);
    EXPECT_EQ(e.writes.back().refused, "the service is stopping");
    EXPECT_GE(service.statistics().exchanges("a", 5), 5u);  // 4 polls and the write
}

TEST_F(ServeServiceTest, SilentBrainHoldsUpOnlyItsOwnLine) {
    const std::string control = folder.file("silent.sock");
    velmarnrd::test::BrainProcess silent({"--silent", "--control", control});
    velmarnrd::test::BrainProcess brainB;
    // An hour's time-out: the silent line's exchange is pending until its brain goes.
    const std::string text = lineOf("a", silent.path(), "timeout = 3600\nretries = 0\n",
                                    deviceOf(1, "tavix", false, pollOf(2, 10))) +
                             lineOf("b", brainB.path(), "", deviceOf(2, "tavix", false, pollOf(2, 10)));
    ServeService service;
    service.addSink(sink);
    service.start(configOf(text));

    velmarbrain::test::ControlClient client(control);
    ASSERT_TRUE(client.connected());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // Polls the silent brain's control socket until it has logged a command, which means line a's
    // exchange has begun and is now pending.
    while (client.request({{"op", "received"}})["commands"].empty()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "line a sent no command";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Counts line b's successes from this point, so the five more happen while line a is held up.
    const std::size_t before = RecordingSink::count(sink.events(), "b", 2, true);
    EXPECT_TRUE(sink.waitFor([&](const Events& e) { return RecordingSink::count(e, "b", 2, true) >= before + 5; }));
    EXPECT_EQ(RecordingSink::count(sink.events(), "a", 1), 0u) << "line a's exchange is still pending";

    // The brain that goes hangs its terminal up: line a's exchange ends, and the service stops.
    silent.stop();
    service.stop();
    const Events e = sink.events();
    EXPECT_TRUE(e.stopping);
}

TEST_F(ServeServiceTest, ReloadKeepsTheStatisticsOfWhatStays) {
    velmarnrd::test::BrainProcess brain;
    const std::string before =
        lineOf("a", brain.path(), "", deviceOf(5, "tavix", false, pollOf(2, 10)) + deviceOf(6, "tavix", false, pollOf(2, 10)));
    const std::string after =
        lineOf("a", brain.path(), "", deviceOf(5, "tavix", false, pollOf(2, 10)) + deviceOf(8, "tavix", false, pollOf(2, 10)));
    ServeService service;
    service.addSink(sink);
    service.start(configOf(before));
    // Device 6 has to be polled twice first, so there are statistics that the reload must drop.
    ASSERT_TRUE(sink.waitFor([](const Events& e) { return RecordingSink::count(e, "a", 6, true) >= 2; }));
    service.reload(configOf(after));
    // Read after the reload, so the later value must be at least this if device 5's counts were
    // kept.
    const uint64_t fiveBefore = RecordingSink::count(sink.events(), "a", 5);
    ASSERT_TRUE(sink.waitFor([](const Events& e) { return RecordingSink::count(e, "a", 8, true) >= 2; }));
    service.stop();
    const Events e = sink.events();
    EXPECT_EQ(e.configured.size(), 2u);
    EXPECT_GE(service.statistics().exchanges("a", 5), fiveBefore) << "kept across the reload";
    EXPECT_EQ(service.statistics().exchanges("a", 6), 0u) << "its device left";
    // Device 8 is new, so its statistics count only the exchanges the sink saw after the reload.
    EXPECT_EQ(service.statistics().exchanges("a", 8), RecordingSink::count(e, "a", 8));
    const std::string text = service.statistics().text();
    // The text has a section per device and a lateness line per line.
    EXPECT_NE(text.find("line \"a\" address 5\n--- "), std::string::npos) << text;
    EXPECT_NE(text.find("line \"a\" lateness us ("), std::string::npos) << text;
}

}  // namespace
}  // namespace velmar::serve
