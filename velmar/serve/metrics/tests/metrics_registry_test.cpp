// The metrics registry fed with the events a service gives: the exact text of a small case,
// the histograms, the series a new configuration drops and adds, escaping, promtool's
// verdict on a rich case, and renders while lines count.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

#include <velmar/err/status_table.h>

#include "metrics_events.h"
#include "metrics_registry.h"
#include "program_run.h"
#include "temp_folder.h"

namespace velmar::serve {
namespace {

using test::config;
using test::device;
using test::exchange;
using test::line;
using test::sampleValue;

// One answer, one time-out, an answer after a retry, a check error and a brain error.
constexpr const char* kSmallCase = R"(# HELP velmar_exchanges_total Exchanges with each brain, by the driver's status: 0 an answer, -1 to -8 errors the brain reported, others the driver's faults (see velmar_status_info).
# TYPE velmar_exchanges_total counter
velmar_exchanges_total{line="north",address="5",status="-6"} 1
velmar_exchanges_total{line="north",address="5",status="0"} 2
velmar_exchanges_total{line="north",address="7",status="-28"} 1
velmar_exchanges_total{line="north",address="7",status="-27"} 1
velmar_exchanges_total{line="north",address="7",status="0"} 0
# HELP velmar_round_trip_seconds Round trip of the attempt that ended each exchange, from its first byte sent to its end; time-outs have none.
# TYPE velmar_round_trip_seconds histogram
velmar_round_trip_seconds_bucket{line="north",address="5",le="0.001"} 0
velmar_round_trip_seconds_bucket{line="north",address="5",le="0.0025"} 0
velmar_round_trip_seconds_bucket{line="north",address="5",le="0.005"} 1
velmar_round_trip_seconds_bucket{line="north",address="5",le="0.01"} 1
velmar_round_trip_seconds_bucket{line="north",address="5",le="0.025"} 2
velmar_round_trip_seconds_bucket{line="north",address="5",le="0.05"} 3
velmar_round_trip_seconds_bucket{line="north",address="5",le="0.1"} 3
velmar_round_trip_seconds_bucket{line="north",address="5",le="0.25"} 3
velmar_round_trip_seconds_bucket{line="north",address="5",le="0.5"} 3
velmar_round_trip_seconds_bucket{line="north",address="5",le="1"} 3
velmar_round_trip_seconds_bucket{line="north",address="5",le="2.5"} 3
velmar_round_trip_seconds_bucket{line="north",address="5",le="5"} 3
velmar_round_trip_seconds_bucket{line="north",address="5",le="10"} 3
velmar_round_trip_seconds_bucket{line="north",address="5",le="+Inf"} 3
velmar_round_trip_seconds_sum{line="north",address="5"} 0.046
velmar_round_trip_seconds_count{line="north",address="5"} 3
velmar_round_trip_seconds_bucket{line="north",address="7",le="0.001"} 0
velmar_round_trip_seconds_bucket{line="north",address="7",le="0.0025"} 0
velmar_round_trip_seconds_bucket{line="north",address="7",le="0.005"} 0
velmar_round_trip_seconds_bucket{line="north",address="7",le="0.01"} 1
velmar_round_trip_seconds_bucket{line="north",address="7",le="0.025"} 1
velmar_round_trip_seconds_bucket{line="north",address="7",le="0.05"} 1
velmar_round_trip_seconds_bucket{line="north",address="7",le="0.1"} 1
velmar_round_trip_seconds_bucket{line="north",address="7",le="0.25"} 1
velmar_round_trip_seconds_bucket{line="north",address="7",le="0.5"} 1
velmar_round_trip_seconds_bucket{line="north",address="7",le="1"} 1
velmar_round_trip_seconds_bucket{line="north",address="7",le="2.5"} 1
velmar_round_trip_seconds_bucket{line="north",address="7",le="5"} 1
velmar_round_trip_seconds_bucket{line="north",address="7",le="10"} 1
velmar_round_trip_seconds_bucket{line="north",address="7",le="+Inf"} 1
velmar_round_trip_seconds_sum{line="north",address="7"} 0.008
velmar_round_trip_seconds_count{line="north",address="7"} 1
# HELP velmar_timeouts_total Exchanges that ended in a time-out (status -27), after their retries.
# TYPE velmar_timeouts_total counter
velmar_timeouts_total{line="north",address="5"} 0
velmar_timeouts_total{line="north",address="7"} 1
# HELP velmar_retries_total Attempts beyond the first that exchanges took.
# TYPE velmar_retries_total counter
velmar_retries_total{line="north",address="5"} 1
velmar_retries_total{line="north",address="7"} 2
# HELP velmar_check_errors_total Exchanges whose answer failed verification (status -28), after their retries.
# TYPE velmar_check_errors_total counter
velmar_check_errors_total{line="north",address="5"} 0
velmar_check_errors_total{line="north",address="7"} 1
# HELP velmar_last_answer_timestamp_seconds When the brain last answered with status 0, in seconds since the epoch; 0 before its first answer.
# TYPE velmar_last_answer_timestamp_seconds gauge
velmar_last_answer_timestamp_seconds{line="north",address="5"} 1765728000.25
velmar_last_answer_timestamp_seconds{line="north",address="7"} 0
# HELP velmar_device_up 1 when the device's last exchange got an answer from the brain (status 0 or a brain error), 0 after a time-out or another fault, and before its first exchange.
# TYPE velmar_device_up gauge
velmar_device_up{line="north",address="5"} 1
velmar_device_up{line="north",address="7"} 0
# HELP velmar_point_value The last value of each polled point, from the last exchange answered with status 0; 0 before the first.
# TYPE velmar_point_value gauge
velmar_point_value{line="north",address="5",point="0"} 500
velmar_point_value{line="north",address="5",point="1"} 501
velmar_point_value{line="north",address="7",point="3"} 0
# HELP velmar_writes_total Point writes asked of each device, by result: ok (the brain answered with status 0), failed (sent, another status), refused (not sent).
# TYPE velmar_writes_total counter
# HELP velmar_line_up 1 while the line's port is open, 0 while it cannot be opened.
# TYPE velmar_line_up gauge
velmar_line_up{line="north"} 1
# HELP velmar_poll_lateness_seconds How long after its due time each poll of the line started.
# TYPE velmar_poll_lateness_seconds histogram
velmar_poll_lateness_seconds_bucket{line="north",le="0.001"} 4
velmar_poll_lateness_seconds_bucket{line="north",le="0.0025"} 5
velmar_poll_lateness_seconds_bucket{line="north",le="0.005"} 5
velmar_poll_lateness_seconds_bucket{line="north",le="0.01"} 5
velmar_poll_lateness_seconds_bucket{line="north",le="0.025"} 5
velmar_poll_lateness_seconds_bucket{line="north",le="0.05"} 5
velmar_poll_lateness_seconds_bucket{line="north",le="0.1"} 5
velmar_poll_lateness_seconds_bucket{line="north",le="0.25"} 5
velmar_poll_lateness_seconds_bucket{line="north",le="0.5"} 5
velmar_poll_lateness_seconds_bucket{line="north",le="1"} 5
velmar_poll_lateness_seconds_bucket{line="north",le="2.5"} 5
velmar_poll_lateness_seconds_bucket{line="north",le="5"} 5
velmar_poll_lateness_seconds_bucket{line="north",le="10"} 5
velmar_poll_lateness_seconds_bucket{line="north",le="+Inf"} 5
velmar_poll_lateness_seconds_sum{line="north"} 0.0025
velmar_poll_lateness_seconds_count{line="north"} 5
# HELP velmar_status_info The words for each status that velmar_exchanges_total counts.
# TYPE velmar_status_info gauge
velmar_status_info{status="-28",text="Driver: the brain's answer failed verification"} 1
velmar_status_info{status="-27",text="Time-out: no answer from the brain"} 1
velmar_status_info{status="-6",text="Brain error: no I/O module at this position"} 1
velmar_status_info{status="0",text="%STATUS0%"} 1
)";

TEST(MetricsRegistry, SmallCaseRendersExactly) {
    MetricsRegistry registry;
    // Address 7 configures point 3, which no answer publishes, so it shows 0. Its status-0
    // exchange series is rendered at 0 even though it never answered.
    registry.configured(config({line("north", {device(5, {0, 1}), device(7, {3})})}));
    // Status 0 on the line event gives velmar_line_up 1. A configured line with no such event
    // renders 0, as LabelValuesAreEscaped shows.
    registry.lineChanged({"north", 0, "", 0});
    const ExchangeEvent events[] = {
        exchange("north", 5, 0, 1, 12'000, 500, {0, 1}),  // an answer
        exchange("north", 7, -27, 3, 0),                  // a time-out after two retries
        exchange("north", 5, 0, 2, 30'000, 2'000, {0, 1}),  // an answer after a retry
        exchange("north", 7, -28, 1, 8'000),              // a check error
        exchange("north", 5, -6, 1, 4'000),               // a brain error: the brain is there
    };
    // Order matters for the gauges. Address 5 ends on the brain error -6 and stays up, while
    // address 7 ends on the check error and is down.
    for (const ExchangeEvent& e : events) registry.exchanged(e);
    std::string expected = kSmallCase;
    // The words for status 0 come from velmarerr::statusWords instead of being written here; 9 is
    // the length of the "%STATUS0%" marker. Status rows list only the statuses counted, here in
    // numeric order.
    expected.replace(expected.find("%STATUS0%"), 9, velmarerr::statusWords(0));
    EXPECT_EQ(registry.render(), expected);
}

// Bucket bounds are inclusive: 1000 µs counts in le="0.001" and 1001 µs moves up to 0.0025. Past
// 10 s, as with an hour (3'600'000'000 µs), only +Inf counts it.
TEST(MetricsRegistry, RoundTripsFallInTheBucketsOfTheirBounds) {
    struct Case {
        int64_t roundTripUs;
        const char* le;  // the lowest bucket that counts it
    };
    const Case cases[] = {
        {0, "0.001"},       {1'000, "0.001"},    {1'001, "0.0025"},  {2'500, "0.0025"},
        {99'999, "0.1"},    {5'000'000, "5"},    {5'000'001, "10"},  {10'000'001, "+Inf"},
        {3'600'000'000, "+Inf"},
    };
    const char* bounds[] = {"0.001", "0.0025", "0.005", "0.01", "0.025", "0.05", "0.1",
                            "0.25",  "0.5",    "1",     "2.5",  "5",     "10",   "+Inf"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.roundTripUs);
        MetricsRegistry registry;
        registry.configured(config({line("l", {device(1, {0})})}));
        registry.exchanged(exchange("l", 1, 0, 1, c.roundTripUs));
        const std::string text = registry.render();
        // Buckets are cumulative, so once the expected lowest bound is reached every higher bucket
        // shows 1 and every lower one shows 0.
        bool reached = false;
        for (const char* le : bounds) {
            reached = reached || std::string(le) == c.le;
            EXPECT_EQ(sampleValue(text, std::string("velmar_round_trip_seconds_bucket{line=\"l\",address=\"1\",le=\"") +
                                            le + "\"}"),
                      reached ? "1" : "0")
                << le;
        }
        EXPECT_EQ(sampleValue(text, R"(velmar_round_trip_seconds_count{line="l",address="1"})"), "1");
        // The sum is exact seconds from the microseconds.
        const std::string sum = *sampleValue(text, R"(velmar_round_trip_seconds_sum{line="l",address="1"})");
        // Parsing the sum back and scaling it by 1e6 must give the exact microseconds. For
        // example, 99'999 µs must render as 0.099999 with no digits lost.
        EXPECT_EQ(static_cast<int64_t>(std::llround(std::stod(sum) * 1e6)), c.roundTripUs) << sum;
    }
}

// One registry serves all cases, so each check sees only the latest exchange. Statuses 0 and -1 to
// -8 mean the brain answered; -20, -27, -28, -29, -31, -300 and the positive 5 leave the device
// down.
TEST(MetricsRegistry, TheDeviceIsUpWhenTheBrainAnswered) {
    const std::pair<int16_t, const char*> cases[] = {{0, "1"},   {-1, "1"},  {-8, "1"},  {-20, "0"}, {-27, "0"},
                                                     {-28, "0"}, {-29, "0"}, {-31, "0"}, {-300, "0"}, {5, "0"}};
    MetricsRegistry registry;
    registry.configured(config({line("l", {device(1, {0})})}));
    for (const auto& [status, up] : cases) {
        registry.exchanged(exchange("l", 1, status, 1, 1'000));
        EXPECT_EQ(sampleValue(registry.render(), R"(velmar_device_up{line="l",address="1"})"), up) << status;
    }
    // A port that cannot be opened (again, after a reload kept the device) takes its devices down.
    registry.exchanged(exchange("l", 1, 0, 1, 1'000));
    registry.lineChanged({"l", -20, "gone", 0});
    EXPECT_EQ(sampleValue(registry.render(), R"(velmar_device_up{line="l",address="1"})"), "0");
    EXPECT_EQ(sampleValue(registry.render(), R"(velmar_line_up{line="l"})"), "0");
    // Statuses outside the driver's range are counted too, each under its own number.
    const std::string text = registry.render();
    EXPECT_EQ(sampleValue(text, R"(velmar_exchanges_total{line="l",address="1",status="-300"})"), "1");
    // Status 0 counts 2: the case in the list above and the answer just before the line event.
    EXPECT_EQ(sampleValue(text, R"(velmar_exchanges_total{line="l",address="1",status="0"})"), "2");
    EXPECT_EQ(sampleValue(text, R"(velmar_exchanges_total{line="l",address="1",status="5"})"), "1");
    // A status outside the known ones is still counted, and its words name its number.
    EXPECT_EQ(sampleValue(text, R"(velmar_status_info{status="5",text="Unknown status code 5"})"), "1");
}

TEST(MetricsRegistry, ANewConfigurationDropsAndAddsSeriesAndKeepsTheCountsOfWhatStays) {
    MetricsRegistry registry;
    registry.configured(config({line("north", {device(5, {0, 1}), device(6, {0})}), line("south", {device(1, {0})})}));
    registry.exchanged(exchange("north", 5, 0, 1, 1'000, 0, {0, 1}));
    registry.exchanged(exchange("north", 6, 0, 1, 1'000, 0, {0}));
    registry.exchanged(exchange("south", 1, 0, 1, 1'000, 0, {0}));
    registry.lineChanged({"south", 0, "", 0});

    // north keeps device 5 with points 1 and 2, drops device 6, gains device 9; south goes.
    registry.configured(config({line("north", {device(5, {1, 2}), device(9, {4})})}));
    // After the new configuration, every series of the dropped line and the dropped device is
    // gone. Address 5 keeps its exchange count of 1 and its point 1 keeps 501 (100 × 5 + 1). The
    // new point 2 starts at 0, and the dropped point 0 has no sample.
    const std::string text = registry.render();
    EXPECT_EQ(text.find("\"south\""), std::string::npos) << text;
    EXPECT_EQ(text.find("address=\"6\""), std::string::npos) << text;
    EXPECT_EQ(sampleValue(text, R"(velmar_exchanges_total{line="north",address="5",status="0"})"), "1");
    EXPECT_EQ(sampleValue(text, R"(velmar_point_value{line="north",address="5",point="0"})"), std::nullopt);
    EXPECT_EQ(sampleValue(text, R"(velmar_point_value{line="north",address="5",point="1"})"), "501");
    EXPECT_EQ(sampleValue(text, R"(velmar_point_value{line="north",address="5",point="2"})"), "0");
    // The new device shows up before it ever answered.
    EXPECT_EQ(sampleValue(text, R"(velmar_exchanges_total{line="north",address="9",status="0"})"), "0");
    // The new device 9 renders each series at 0 before any exchange, including a histogram count
    // of 0.
    EXPECT_EQ(sampleValue(text, R"(velmar_device_up{line="north",address="9"})"), "0");
    EXPECT_EQ(sampleValue(text, R"(velmar_point_value{line="north",address="9",point="4"})"), "0");
    EXPECT_EQ(sampleValue(text, R"(velmar_last_answer_timestamp_seconds{line="north",address="9"})"), "0");
    EXPECT_EQ(sampleValue(text, R"(velmar_round_trip_seconds_count{line="north",address="9"})"), "0");

    // A point dropped and configured again starts from 0, not from its old value.
    registry.configured(config({line("north", {device(5, {0, 1})})}));
    // Device 9 is dropped here too, and point 0 of address 5 comes back at 0 rather than its
    // former 500.
    EXPECT_EQ(sampleValue(registry.render(), R"(velmar_point_value{line="north",address="5",point="0"})"), "0");

    // Events of what is no longer configured are not counted anywhere.
    registry.exchanged(exchange("south", 1, 0, 1, 1'000, 0, {0}));
    registry.exchanged(exchange("north", 9, 0, 1, 1'000, 0, {4}));
    registry.lineChanged({"south", 0, "", 0});
    const std::string after = registry.render();
    EXPECT_EQ(after.find("\"south\""), std::string::npos) << after;
    EXPECT_EQ(after.find("address=\"9\""), std::string::npos) << after;
}

// The answer carries 16 values but publishes only point 3. Point 0 stays at 0 and point 3 takes
// 100 × 2 + 3 = 203.
TEST(MetricsRegistry, OnlyThePointsAPollPublishesAreSet) {
    MetricsRegistry registry;
    registry.configured(config({line("l", {device(2, {0, 3})})}));
    registry.exchanged(exchange("l", 2, 0, 1, 1'000, 0, {3}));
    const std::string text = registry.render();
    EXPECT_EQ(sampleValue(text, R"(velmar_point_value{line="l",address="2",point="0"})"), "0");
    EXPECT_EQ(sampleValue(text, R"(velmar_point_value{line="l",address="2",point="3"})"), "203");
    // A failed exchange leaves the last values and the time of the last answer.
    registry.exchanged(exchange("l", 2, -27, 2, 0, 0, {0, 3}));
    const std::string after = registry.render();
    EXPECT_EQ(sampleValue(after, R"(velmar_point_value{line="l",address="2",point="3"})"), "203");
    EXPECT_EQ(sampleValue(after, R"(velmar_last_answer_timestamp_seconds{line="l",address="2"})"), "1765728000.25");
}

TEST(MetricsRegistry, WritesAreCountedByResult) {
    MetricsRegistry registry;
    // Address 1 is writable, 2 is not, and 3 is not configured at all.
    registry.configured(config({line("l", {device(1, {0}, true), device(2, {0})})}));
    const auto write = [](int32_t address, int16_t status, const char* refused) {
        WriteEvent e;
        e.request.line = "l";
        e.request.address = address;
        e.status = status;
        e.refused = refused;
        return e;
    };
    // A writable device shows its ok count at 0 before any write.
    EXPECT_EQ(sampleValue(registry.render(), R"(velmar_writes_total{line="l",address="1",result="ok"})"), "0");
    // A write with a refusal reason counts as refused whatever its status. Status 0 without a
    // reason counts as ok, and any other status as failed. The write to unconfigured address 3 is
    // counted nowhere.
    for (const WriteEvent& e : {write(1, 0, ""), write(1, 0, ""), write(1, -27, ""), write(1, 0, "the service is stopping"),
                                write(2, 0, "the device is not writable"), write(3, 0, "no such device")})
        registry.wrote(e);
    const std::string text = registry.render();
    EXPECT_EQ(sampleValue(text, R"(velmar_writes_total{line="l",address="1",result="ok"})"), "2");
    EXPECT_EQ(sampleValue(text, R"(velmar_writes_total{line="l",address="1",result="failed"})"), "1");
    EXPECT_EQ(sampleValue(text, R"(velmar_writes_total{line="l",address="1",result="refused"})"), "1");
    // Address 2 is not writable, yet the write refused to it is counted under it.
    EXPECT_EQ(sampleValue(text, R"(velmar_writes_total{line="l",address="2",result="refused"})"), "1");
    EXPECT_EQ(text.find("address=\"3\""), std::string::npos);
}

TEST(MetricsRegistry, LabelValuesAreEscaped) {
    MetricsRegistry registry;
    registry.configured(config({line("a\"b\\c\nd", {device(-1, {0})})}));
    const std::string text = registry.render();
    EXPECT_EQ(sampleValue(text, R"(velmar_line_up{line="a\"b\\c\nd"})"), "0") << text;
    EXPECT_EQ(sampleValue(text, R"(velmar_device_up{line="a\"b\\c\nd",address="-1"})"), "0") << text;
}

// Two lines, a Nimbal and a Tavix device each, writes, every kind of outcome, odd label values.
std::string richCase() {
    MetricsRegistry registry;
    // South-2's device 0x20 polls no points and never exchanges. South-2's port reports -20 with a
    // reason, so a down line is covered too.
    registry.configured(config({line("north", {device(5, {0, 1, 2}, true), device(-1, {15})}),
                                line("south-2", {device(0x20, {}), device(7, {0, 8})}),
                                line("we\"ird\\name", {device(1, {0})})}));
    registry.lineChanged({"north", 0, "", 0});
    registry.lineChanged({"south-2", -20, "No such file or directory", 0});
    // Each status goes to three devices, 27 exchanges in all. Time-outs take 3 attempts and
    // lateness is half the round trip. Points 8 and 15 are also published to devices that do not
    // configure them.
    const int16_t statuses[] = {0, 0, -1, -8, -27, -28, -29, -31, 0};
    int64_t roundTrip = 700;
    for (int16_t status : statuses) {
        for (const auto& [name, address] : {std::pair<const char*, int32_t>{"north", 5}, {"north", -1}, {"south-2", 7}}) {
            registry.exchanged(exchange(name, address, status, status == -27 ? 3 : 1, roundTrip, roundTrip / 2,
                                        {0, 1, 2, 8, 15}));
            // Tripling from 700 µs (700, 2100, 6300, …) spreads the round trips over every bucket.
            // From the tenth exchange on (700 × 3⁹ ≈ 13.8 s) they pass the 10 s bound.
            roundTrip *= 3;
        }
    }
    WriteEvent write;
    write.request.line = "north";
    write.request.address = 5;
    registry.wrote(write);
    return registry.render();
}

TEST(MetricsRegistry, PromtoolFindsNoFaultInARichCase) {
    // PROMTOOL holds promtool's path; without an executable there, the test is skipped rather than
    // failed.
    if (::access(PROMTOOL, X_OK) != 0) GTEST_SKIP() << PROMTOOL << " is not installed (Debian's prometheus package)";
    velmar::test::TempFolder folder;
    const std::string file = folder.file("metrics.txt");
    std::ofstream(file) << richCase();
    // promtool reads the metrics on its standard input; "check metrics" also lints them.
    const cli::test::ProgramRun run =
        cli::test::runProgram({"/bin/sh", "-c", std::string("exec ") + PROMTOOL + " check metrics < \"$0\"", file});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    // A clean verdict means exit 0 and no output at all, so lint remarks fail the test as well.
    EXPECT_EQ(run.out + run.err, "");
}

// Each family the rich case renders must have a row in the document at VELMAR_SERVE_DOC holding
// its backquoted name and its type, as in "| `velmar_line_up` | gauge |".
TEST(MetricsRegistry, EveryFamilyIsDocumented) {
    std::ifstream doc(VELMAR_SERVE_DOC);
    std::stringstream whole;
    whole << doc.rdbuf();
    const std::string documented = whole.str();
    std::istringstream text(richCase());
    int families = 0;
    for (std::string row; std::getline(text, row);) {
        if (!row.starts_with("# TYPE ")) continue;
        // The name runs from after "# TYPE " (7 characters) to the next space, and the type is the
        // row's last word.
        const std::string name = row.substr(7, row.find(' ', 7) - 7);
        const std::string type = row.substr(row.rfind(' ') + 1);
        ++families;
        EXPECT_NE(documented.find("| `" + name + "` | " + type + " |"), std::string::npos) << name << " " << type;
    }
    // A render with no TYPE rows would otherwise pass with nothing checked.
    EXPECT_GT(families, 0);
}

// Renders on one thread while lines count on others: no data race (the sanitizers watch),
// each render whole, and no count lost.
TEST(MetricsRegistry, RendersWhileLinesCount) {
    MetricsRegistry registry;
    registry.configured(config({line("a", {device(1, {0, 1})}), line("b", {device(1, {0, 1})})}));
    constexpr int kExchanges = 20000;
    // This counts the line threads still running. The render loop below goes on until both have
    // finished, and renders at least once even if they finish first.
    std::atomic<int> running{2};
    std::vector<std::thread> lines;
    for (const char* name : {"a", "b"}) {
        lines.emplace_back([&registry, &running, name] {
            for (int i = 0; i < kExchanges; ++i)
                registry.exchanged(exchange(name, 1, i % 3 == 0 ? -27 : 0, 1 + i % 2, i, i, {0, 1}));
            --running;
        });
    }
    int renders = 0;
    while (running > 0 || renders == 0) {
        const std::string text = registry.render();
        // The status_info family comes last in the text, so its TYPE row is taken as the sign that
        // the render ran to its end.
        ASSERT_NE(text.find("# TYPE velmar_status_info gauge\n"), std::string::npos);
        ++renders;
    }
    // Joining the threads first makes the last render see every exchange of both lines.
    for (std::thread& t : lines) t.join();
    const std::string text = registry.render();
    for (const char* name : {"a", "b"}) {
        const std::string labels = std::string("{line=\"") + name + "\",address=\"1\"";
        EXPECT_EQ(sampleValue(text, "velmar_exchanges_total" + labels + ",status=\"-27\"}"), std::to_string(6667));
        EXPECT_EQ(sampleValue(text, "velmar_exchanges_total" + labels + ",status=\"0\"}"), std::to_string(13333));
        EXPECT_EQ(sampleValue(text, "velmar_retries_total" + labels + "}"), std::to_string(kExchanges / 2));
    }
}

}  // namespace
}  // namespace velmar::serve
