// velmar's parts (number lists, ports, statistics) and the program itself against the
// simulated brain: exchanges, polls, JSON, and the exit status of each outcome.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "brain_process.h"
#include "exec_program.h"
#include "exchange_command.h"
#include "option_numbers.h"
#include "program_run.h"
#include <velmar/tools/round_trip_stats.h>
#include "temp_folder.h"
#include "velmarnrd.h"

namespace velmar::cli {
namespace {

using tools::RoundTripStats;

using test::ProgramRun;
using test::runProgram;
using velmarnrd::test::BrainProcess;

// Numbers on the command line are the whole argument: a typo is refused, never read as
// another number.
TEST(OptionNumbersTest, OneNumberIsTheWholeArgument) {
    // Whitespace around a number is accepted, and so are a plus sign, 0x or &H hexadecimal and &O
    // octal in either case. Hexadecimal up to 0xFFFFFFFF is taken as its 32-bit pattern (-1), but
    // a negative one beyond 32 bits is refused.
    const struct {
        const char* text;
        std::optional<int32_t> value;  // none: refused
        const char* error;
    } cases[] = {
        {"16", 16, ""},
        {" -16 ", -16, ""},
        {"+7", 7, ""},
        {"0x10", 16, ""},
        {"0X1f", 31, ""},
        {"&H10", 16, ""},
        {"&o17", 15, ""},
        {"-0x80000000", INT32_MIN, ""},
        {"0xFFFFFFFF", -1, ""},
        {"2147483647", INT32_MAX, ""},
        {"12abc", std::nullopt, "--address: \"12abc\" is no number (decimal, 0x or &H hexadecimal, &O octal)"},
        {"0x10x", std::nullopt, "--address: \"0x10x\" is no number"},
        {"0x", std::nullopt, "--address: \"0x\" is no number"},
        {"&O8", std::nullopt, "--address: \"&O8\" is no number"},
        {"1.5", std::nullopt, "--address: \"1.5\" is no number"},
        {"1 2", std::nullopt, "--address: \"1 2\" is no number"},
        {"", std::nullopt, "--address: a number is needed"},
        {"  ", std::nullopt, "--address: a number is needed"},
        {"2147483648", std::nullopt, "--address: \"2147483648\" does not fit in 32 bits"},
        {"0x100000000", std::nullopt, "--address: \"0x100000000\" does not fit in 32 bits"},
        {"-0xFFFFFFFF", std::nullopt, "--address: \"-0xFFFFFFFF\" does not fit in 32 bits"},
        {"99999999999999999999999", std::nullopt, "--address: \"99999999999999999999999\" does not fit in 32 bits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        const std::optional<int32_t> value = readNumberOption(c.text, "--address", error);
        EXPECT_EQ(value, c.value);
        // rfind(text, 0) == 0 checks that the error starts with the expected text, so anything
        // after it may vary.
        if (!c.value) EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

// readNumberList pads to count with zeros: "" gives {0, 0}, and ",7" with count 3 gives {0, 7, 0}.
// More values than count are refused.
TEST(OptionNumbersTest, ListsAndSeconds) {
    const struct {
        const char* text;
        std::size_t count;
        std::vector<int32_t> values;  // empty: refused
        const char* error;
    } lists[] = {
        {"", 2, {0, 0}, ""},
        {"1,2", 2, {1, 2}, ""},
        {",7", 3, {0, 7, 0}, ""},
        {"&H1F, 0x2 ,-3", 4, {31, 2, -3, 0}, ""},
        {"1,2,3", 2, {}, "--modifiers: more than 2 values"},
        {"1,99999999999", 2, {}, "--modifiers: \"99999999999\" does not fit in 32 bits"},
        {"1,2x", 2, {}, "--modifiers: \"2x\" is no number"},
        {"2.5", 1, {}, "--modifiers: \"2.5\" is no number"},
    };
    for (const auto& c : lists) {
        SCOPED_TRACE(c.text);
        std::string error;
        const auto values = readNumberList(c.text, c.count, "--modifiers", error);
        if (c.values.empty()) {
            EXPECT_FALSE(values);
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        } else {
            ASSERT_TRUE(values) << error;
            EXPECT_EQ(*values, c.values);
        }
    }
    // With a limit of 3600, only plain positive decimals up to the limit are read. Zero,
    // negatives, 3600.5, 1e9, 1e-50, nan, inf, hexadecimal floats and suffixes are refused, each
    // with an error that starts with the option and a quote.
    const struct {
        const char* text;
        std::optional<float> seconds;
    } times[] = {
        {"0.5", 0.5f}, {"2", 2.0f},  {"1e-1", 0.1f},   {"3600", 3600.0f}, {".25", 0.25f},
        {"0", {}},     {"-1", {}},   {"3600.5", {}},   {"1e9", {}},       {"1e-50", {}},
        {"nan", {}},   {"inf", {}},  {"0x1p0", {}},    {"1s", {}},        {"", {}},
    };
    for (const auto& c : times) {
        SCOPED_TRACE(c.text);
        std::string error;
        EXPECT_EQ(readSecondsOption(c.text, "--timeout", 3600, error), c.seconds);
        if (!c.seconds) EXPECT_EQ(error.rfind("--timeout: \"", 0), 0u) << error;
    }
}

// Lists of numbers and ranges (scan's addresses, formats, verifications, bauds): each number
// read as one option's, so a typo is refused, never read as another list.
TEST(OptionNumbersTest, NumberRanges) {
    using Ranges = std::vector<std::pair<int32_t, int32_t>>;
    // A dash between two numbers makes a range, and each end may be signed, so "-8--5" reads as -8
    // to -5. With ranges off, "1-10" is one entry and is refused as no number. Empty entries and
    // backward ranges are refused.
    const struct {
        const char* text;
        bool ranges;
        std::optional<Ranges> read;  // none: refused
        const char* error;
    } cases[] = {
        {"5,7,10-20", true, Ranges{{5, 5}, {7, 7}, {10, 20}}, ""},
        {" 0 - 255 ", true, Ranges{{0, 255}}, ""},
        {"0x10-0x1F,&H20", true, Ranges{{16, 31}, {32, 32}}, ""},
        {"-8--5,-1", true, Ranges{{-8, -5}, {-1, -1}}, ""},
        {"3-3", true, Ranges{{3, 3}}, ""},
        {"1,10,11", false, Ranges{{1, 1}, {10, 10}, {11, 11}}, ""},
        {"", true, std::nullopt, "--addresses: \"\" has an empty entry"},
        {"1,,2", true, std::nullopt, "--addresses: \"1,,2\" has an empty entry"},
        {"5,", true, std::nullopt, "--addresses: \"5,\" has an empty entry"},
        {"20-10", true, std::nullopt, "--addresses: \"20-10\" runs backwards"},
        {"5-", true, std::nullopt, "--addresses: a number is needed"},
        {"1-x", true, std::nullopt, "--addresses: \"x\" is no number"},
        {"1-10", false, std::nullopt, "--addresses: \"1-10\" is no number"},
        {"0-4294967296", true, std::nullopt, "--addresses: \"4294967296\" does not fit in 32 bits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        const auto read = readNumberRanges(c.text, "--addresses", c.ranges, error);
        ASSERT_EQ(read.has_value(), c.read.has_value()) << error;
        if (!read) {
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
            continue;
        }
        Ranges got;
        // The NumberRange results are turned into pairs so that they can be compared with the
        // table.
        for (const NumberRange& r : *read) got.emplace_back(r.low, r.high);
        EXPECT_EQ(got, *c.read);
    }
}

// COM needs a number from 1 up. TQ3 takes hexadecimal after one colon or after spaces. A device is
// accepted here when it is written as a path starting at "/", and refused as a bare "ttyUSB0". A
// device keeps its text, and the other kinds keep their number.
TEST(PortChoiceTest, EverySpellingOfAPortName) {
    const struct {
        const char* text;
        bool valid;
        PortChoice::Kind kind;
        int32_t number;
    } cases[] = {
        {"COM1", true, PortChoice::Com, 1},          {"com12", true, PortChoice::Com, 12},
        {"TQ3:340", true, PortChoice::Tq3, 0x340},   {"tq3:2e8", true, PortChoice::Tq3, 0x2E8},
        {"TQ3 340", true, PortChoice::Tq3, 0x340},   {"tq3  3F8", true, PortChoice::Tq3, 0x3F8},
        {"/dev/ttyUSB0", true, PortChoice::Device, 0}, {"COM0", false, {}, 0},
        {"COM", false, {}, 0},                       {"TQ3:xyz", false, {}, 0},
        {"TQ3340", false, {}, 0},                    {"TQ3::340", false, {}, 0},
        {"ttyUSB0", false, {}, 0},                   {"COM1x", false, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        const auto choice = readPortChoice(c.text, error);
        ASSERT_EQ(choice.has_value(), c.valid) << error;
        if (!c.valid) {
            EXPECT_EQ(error.rfind("--port: ", 0), 0u);
            continue;
        }
        EXPECT_EQ(choice->kind, c.kind);
        if (c.kind == PortChoice::Device)
            EXPECT_EQ(choice->device, c.text);
        else
            EXPECT_EQ(choice->number, c.number);
    }
}

TEST(RoundTripStatsTest, ExactPercentilesTimeOutsApartAndRetries) {
    RoundTripStats stats;
    // The samples that once gave the low edge of a histogram bucket as the median.
    for (uint64_t us : {601652u, 601236u, 601286u}) stats.add(0, 1, us);
    // These three samples sorted are 601236, 601286 and 601652, so the median is the middle one
    // and the 99th percentile the largest.
    EXPECT_EQ(stats.percentileUs(0.5), 601286u);
    EXPECT_EQ(stats.percentileUs(0.99), 601652u);
    // Time-outs are failures with no round trip; a retried success is counted as such.
    stats.add(VELMARNRD_TIMEOUT, 2, 2000000);
    stats.add(0, 2, 900);
    stats.add(-3, 1, 700);
    EXPECT_EQ(stats.exchanges(), 6u);
    EXPECT_EQ(stats.ok(), 4u);
    EXPECT_EQ(stats.retried(), 1u);
    EXPECT_EQ(stats.failed(), (std::map<int16_t, uint64_t>{{VELMARNRD_TIMEOUT, 1}, {-3, 1}}));
    EXPECT_EQ(stats.roundTrips(), 5u);
    EXPECT_EQ(stats.minUs(), 700u);
    EXPECT_EQ(stats.maxUs(), 601652u);
    EXPECT_EQ(stats.percentileUs(0.5), 601236u);
    EXPECT_TRUE(stats.exact());

    // With only a time-out there is no round trip, and min and any percentile read 0.
    RoundTripStats none;
    none.add(VELMARNRD_TIMEOUT, 1, 1000000);
    EXPECT_EQ(none.roundTrips(), 0u);
    EXPECT_EQ(none.minUs(), 0u);
    EXPECT_EQ(none.percentileUs(0.5), 0u);
}

TEST(RoundTripStatsTest, ExactUpToTheLimitThenWithinAFractionOfAPercent) {
    // A shuffled order, so that neither the exact path nor the histogram sees sorted input.
    std::vector<uint64_t> samples;
    // The samples are 7, 14, …, 7 × kExactSamples. The expected 50000th, 99000th and 100000th
    // values imply kExactSamples is 100000: for example, the median is 50000 × 7 = 350000.
    for (uint64_t us = 1; us <= RoundTripStats::kExactSamples; ++us) samples.push_back(us * 7);
    std::mt19937 random(5);
    std::shuffle(samples.begin(), samples.end(), random);
    RoundTripStats stats;
    for (uint64_t us : samples) stats.add(0, 1, us);
    EXPECT_TRUE(stats.exact());
    EXPECT_EQ(stats.percentileUs(0.5), 50000u * 7);
    EXPECT_EQ(stats.percentileUs(0.99), 99000u * 7);
    EXPECT_EQ(stats.percentileUs(1.0), 100000u * 7);

    // Adding each sample again exceeds the exact limit. Percentiles must then stay within 0.4% of
    // the exact ones, while min, max and the count stay exact.
    for (uint64_t us : samples) stats.add(0, 1, us);  // twice the limit: counted in buckets now
    EXPECT_FALSE(stats.exact());
    EXPECT_EQ(stats.roundTrips(), 2 * RoundTripStats::kExactSamples);
    EXPECT_NEAR(static_cast<double>(stats.percentileUs(0.5)), 350000.0, 350000.0 * 0.004);
    EXPECT_NEAR(static_cast<double>(stats.percentileUs(0.99)), 693000.0, 693000.0 * 0.004);
    EXPECT_EQ(stats.minUs(), 7u);
    EXPECT_EQ(stats.maxUs(), 700000u);
    stats.add(0, 1, UINT64_MAX);  // a huge one is counted, not lost
    EXPECT_EQ(stats.maxUs(), UINT64_MAX);

    // The exact samples are kept in 32 bits: one beyond them goes to the buckets with the
    // samples before it, and is neither cut nor lost.
    RoundTripStats slow;
    // beyond does not fit in 32 bits, so a single such sample ends the exact mode even with only
    // four samples. The median of 100, 200, 300 and beyond is still reported as 200.
    const uint64_t beyond = uint64_t{UINT32_MAX} + 1000;
    for (uint64_t us : {100u, 200u, 300u}) slow.add(0, 1, us);
    slow.add(0, 1, beyond);
    EXPECT_FALSE(slow.exact());
    EXPECT_EQ(slow.roundTrips(), 4u);
    EXPECT_EQ(slow.percentileUs(0.5), 200u);
    EXPECT_NEAR(static_cast<double>(slow.percentileUs(1.0)), static_cast<double>(beyond), static_cast<double>(beyond) * 0.004);
    EXPECT_EQ(slow.maxUs(), beyond);
}

// The program, against a brain started with `options`.
class VelmarProgramTest : public testing::Test {
protected:
    // Puts VELMAR_PROGRAM in front as the program to run, so that the tests pass only velmar's own
    // arguments.
    ProgramRun velmar(std::vector<std::string> args) {
        args.insert(args.begin(), VELMAR_PROGRAM);
        return runProgram(std::move(args));
    }
    // Replaces any brain from an earlier start(). Each test starts one before it uses brain.
    void start(const std::vector<std::string>& options = {}) { brain = std::make_unique<BrainProcess>(options); }
    std::unique_ptr<BrainProcess> brain;
};

using test::linesOf;

TEST_F(VelmarProgramTest, OneExchangePrintsTheStatusAndTheValues) {
    start();
    // Command 1 is sent with --positions and --info, and command 2 then returns those --info
    // values, &H1F read as 31, padded with zeros to sixteen.
    ProgramRun run = velmar({"tavix", "--port", brain->path(), "--address", "5", "--command", "1", "--positions",
                      "1,1,1", "--info", "10,-20,&H1F"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    run = velmar({"tavix", "--port", brain->path(), "--address", "5", "--command", "2", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto answer = nlohmann::json::parse(run.out);
    EXPECT_EQ(answer["status"], 0);
    EXPECT_EQ(answer["text"], "Success");
    EXPECT_EQ(answer["values"], (std::vector<int32_t>{10, -20, 31, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(answer["rtt_us"].is_number_unsigned());
    EXPECT_EQ(answer["attempts"], 1);
    // The time is compared only by length, against a microsecond UTC stamp ending in Z.
    EXPECT_EQ(answer["time"].get<std::string>().size(), std::string("2026-12-13T15:20:01.123456Z").size());

    // The text form starts with the status and its text. The values follow " us: ", separated by
    // spaces.
    run = velmar({"nimbal", "--port", brain->path(), "--address", "5", "--command", "2", "--positions", "0,16"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.rfind("status 0 (Success), ", 0), 0u) << run.out;
    EXPECT_NE(run.out.find(" us: 10 -20 31 0 0 0 0 0 0 0 0 0 0 0 0 0\n"), std::string::npos) << run.out;
}

TEST_F(VelmarProgramTest, PollPrintsEachExchangeAndItsStatistics) {
    start();
    ProgramRun run = velmar({"tavix", "--port", brain->path(), "--command", "2", "--repeat", "20", "--interval", "0",
                      "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Twenty exchange lines and then one statistics line.
    const std::vector<std::string> printed = linesOf(run.out);
    ASSERT_EQ(printed.size(), 21u);
    const auto stats = nlohmann::json::parse(printed.back());
    EXPECT_EQ(stats["exchanges"], 20);
    EXPECT_EQ(stats["ok"], 20);
    EXPECT_TRUE(stats["failed"].empty());
    // The statistics are those of the twenty round trips printed, exactly: the median is the
    // 10th smallest, the 99th percentile the 20th.
    std::vector<uint64_t> roundTrips;
    for (std::size_t i = 0; i + 1 < printed.size(); ++i)
        roundTrips.push_back(nlohmann::json::parse(printed[i])["rtt_us"].get<uint64_t>());
    std::sort(roundTrips.begin(), roundTrips.end());
    EXPECT_EQ(stats["rtt_us"]["count"], 20);
    EXPECT_EQ(stats["rtt_us"]["exact"], true);
    EXPECT_EQ(stats["rtt_us"]["min"], roundTrips[0]);
    EXPECT_EQ(stats["rtt_us"]["median"], roundTrips[9]);
    EXPECT_EQ(stats["rtt_us"]["p99"], roundTrips[19]);
    EXPECT_EQ(stats["rtt_us"]["max"], roundTrips[19]);

    // Only changes: the same answer twenty times is one line, then the statistics.
    run = velmar({"tavix", "--port", brain->path(), "--command", "2", "--repeat", "20", "--interval", "0",
                  "--changes"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> changes = linesOf(run.out);
    ASSERT_EQ(changes.size(), 3u) << run.out;
    EXPECT_EQ(changes[1], "--- 20 exchanges, 20 ok, 0 failed");
}

// A poll until interrupted ends with its statistics: at Ctrl+C, and also when the whole
// process group gets the stop twice at once (as `timeout` and a terminal send it).
TEST_F(VelmarProgramTest, InterruptedPollEndsWithItsStatistics) {
    start();
    // Each case gives the signal and how many times it is sent at once. The second and third cases
    // cover the stop arriving twice.
    const struct {
        int signal;
        int times;
    } cases[] = {{SIGINT, 1}, {SIGTERM, 2}, {SIGINT, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.signal) + " x" + std::to_string(c.times));
        // Interrupted once it has made a few exchanges.
        const ProgramRun run = test::interruptAfterLines({VELMAR_PROGRAM, "tavix", "--port", brain->path(), "--command",
                                                          "2", "--repeat", "0", "--interval", "20", "--json"},
                                                         3, c.signal, c.times);
        EXPECT_EQ(run.exitCode, 0);
        const std::vector<std::string> printed = linesOf(run.out);
        ASSERT_GE(printed.size(), 4u);
        const auto stats = nlohmann::json::parse(printed.back());
        EXPECT_EQ(stats["exchanges"], printed.size() - 1);
        EXPECT_EQ(stats["ok"], stats["exchanges"]);
    }
}

TEST_F(VelmarProgramTest, FailuresGiveExitStatusOne) {
    // Each brain option forces one outcome: no answer gives a time-out, a bad check gives
    // VELMARNRD_VERIFY_FAILED, and a brain error gives its own status.
    const struct {
        std::vector<std::string> brainOptions;
        int16_t status;
    } cases[] = {
        {{"--silent"}, VELMARNRD_TIMEOUT},
        {{"--bad-verification"}, VELMARNRD_VERIFY_FAILED},
        {{"--brain-error", "-5"}, -5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.brainOptions[0]);
        start(c.brainOptions);
        // Two exchanges with no retries give two failed lines and the statistics line. The failed
        // map is keyed by the status as text.
        const ProgramRun run = velmar({"tavix", "--port", brain->path(), "--command", "2", "--timeout", "0.3",
                                "--retries", "0", "--repeat", "2", "--interval", "0", "--json"});
        EXPECT_EQ(run.exitCode, 1) << run.err;
        const std::vector<std::string> printed = linesOf(run.out);
        ASSERT_EQ(printed.size(), 3u) << run.out;
        const auto first = nlohmann::json::parse(printed[0]);
        EXPECT_EQ(first["status"], c.status);
        EXPECT_TRUE(first["values"].is_null()) << printed[0];  // none came back
        const auto stats = nlohmann::json::parse(printed[2]);
        EXPECT_EQ(stats["failed"][std::to_string(c.status)], 2);
        // A time-out is no round trip.
        const bool timedOut = c.status == VELMARNRD_TIMEOUT;
        EXPECT_EQ(first["rtt_us"].is_null(), timedOut);
        EXPECT_EQ(stats["timeouts"], timedOut ? 2 : 0);
        EXPECT_EQ(stats["rtt_us"]["count"], timedOut ? 0 : 2);

        // A failed exchange in text form must print no values, even with --info given.
        const ProgramRun text = velmar({"tavix", "--port", brain->path(), "--command", "2", "--timeout", "0.3",
                                        "--retries", "0", "--info", "1,2,3"});
        EXPECT_EQ(text.out.find(" us:"), std::string::npos) << "values printed for a failure: " << text.out;
    }
    // A port that cannot be opened gives exit code 1 and the driver's status in the message.
    const ProgramRun missing = velmar({"tavix", "--port", "/nonexistent/tty"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("the port cannot be opened: status " + std::to_string(VELMARNRD_NO_SUCH_DEVICE)),
              std::string::npos)
        << missing.err;
}

// An exchange that needed a retry succeeds, is counted as such, and its round trip is the
// answered attempt's, not the time-out's before it.
TEST_F(VelmarProgramTest, RetriedExchangeIsCountedWithTheRoundTripThatSucceeded) {
    // The brain leaves the first command unanswered, so the first exchange succeeds only on its
    // retry after the 0.5 s time-out.
    start({"--drop-first", "1"});
    const ProgramRun run = velmar({"tavix", "--port", brain->path(), "--command", "2", "--timeout", "0.5",
                                   "--retries", "1", "--repeat", "2", "--interval", "0", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> printed = linesOf(run.out);
    ASSERT_EQ(printed.size(), 3u) << run.out;
    const auto retried = nlohmann::json::parse(printed[0]);
    EXPECT_EQ(retried["attempts"], 2);
    // Below 500000 us, the round trip cannot include the time-out wait before the retry.
    EXPECT_LT(retried["rtt_us"].get<uint64_t>(), 500000u);  // the answered attempt alone
    EXPECT_EQ(nlohmann::json::parse(printed[1])["attempts"], 1);
    const auto stats = nlohmann::json::parse(printed[2]);
    EXPECT_EQ(stats["ok"], 2);
    EXPECT_EQ(stats["retried"], 1);
    EXPECT_EQ(stats["timeouts"], 0);
    EXPECT_LT(stats["rtt_us"]["max"].get<uint64_t>(), 500000u);
}

TEST_F(VelmarProgramTest, UsageErrorsNameTheOptionAndGiveExitStatusTwo) {
    const struct {
        std::vector<std::string> args;
        const char* named;
    } cases[] = {
        {{"tavix", "--port", "COMX"}, "--port"},
        {{"tavix", "--info", "1,99999999999"}, "--info"},
        {{"tavix", "--positions", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17"}, "--positions"},
        {{"nimbal", "--positions", "1,2,3"}, "--positions"},
        {{"tavix", "--timeout", "0"}, "--timeout"},
        {{"tavix", "--address", "1E10"}, "--address"},
        {{"tavix", "--address", "12abc"}, "--address"},
        {{"tavix", "--address", ""}, "--address"},
        {{"tavix", "--command", "0x2g"}, "--command"},
        {{"tavix", "--info", "12abc"}, "--info"},
        {{"tavix", "--baud", "12345"}, "--baud"},
        {{"tavix", "--format", "7"}, "--format"},
        {{"tavix", "--verify", "3"}, "--verify"},
        {{"tavix", "--retries", "-1"}, "--retries"},
        {{"tavix", "--retries", "101"}, "--retries"},
        {{"tavix", "--timeout", "1e9"}, "--timeout"},
        {{"tavix", "--interval", "-1"}, "--interval"},
        {{"nimbal", "--send", "1,,x"}, "--send"},
        {{"tavix", "--repeat", "-1"}, "--repeat"},
        {{"trace", "--address", "5x"}, "--address"},
        {{"sniff", "/dev/null", "--baud", "12345"}, "--baud"},
        {{"sniff", "/dev/null", "--gap", "0"}, "--gap"},
        {{"sniff", "/dev/null", "--gap", "2ms"}, "--gap"},
        {{"scan", "--addresses", "20-10"}, "--addresses"},
        {{"scan", "--addresses", "1,,2"}, "--addresses"},
        {{"scan", "--addresses", "0-0x100000000"}, "--addresses"},
        {{"scan", "--formats", "1,2"}, "--formats"},
        {{"scan", "--formats", "1-11"}, "--formats"},
        {{"scan", "--verify", "6"}, "--verify"},
        {{"scan", "--baud", "9600,12345"}, "--baud"},
        {{"scan", "--timeout", "0"}, "--timeout"},
        {{"scan", "--port", "COMX"}, "--port"},
        {{"tavix", "--no-such-option"}, "--no-such-option"},
        {{}, "subcommand"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named + std::string(" ") + (c.args.size() > 2 ? c.args[2] : ""));
        // Every setting is checked before a port is opened: the port here does not exist.
        std::vector<std::string> args = c.args;
        // Subcommands that open a port get a nonexistent one unless --port comes right after them.
        // A usage error, with exit code 2, must then be found before any port is opened.
        if (!args.empty() && (args[0] == "tavix" || args[0] == "nimbal" || args[0] == "scan") && args[1] != "--port")
            args.insert(args.end(), {"--port", "/nonexistent/tty"});
        const ProgramRun run = velmar(args);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    }
    const ProgramRun version = velmar({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // --version prints exactly this line, and --help after a subcommand exits with 0 and lists
    // --repeat.
    EXPECT_EQ(version.out, "velmar 1.0.0\n");
    const ProgramRun help = velmar({"tavix", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--repeat"), std::string::npos);
}

// velmar ports on a made-up machine: a sysfs tree with a USB adapter and a legacy port in a
// temporary folder, a ports file, and a variable.
TEST_F(VelmarProgramTest, PortsListsMappingsAndTheMachinesSerialDevices) {
    namespace fs = std::filesystem;
    // Builds a small sysfs-like tree: ttyUSB0 under a USB device with a driver link and USB
    // fields, ttyS4 under a platform device with an I/O port, and tty0 with no device.
    velmar::test::TempFolder folder;
    const fs::path root = folder.path();
    const fs::path usbPort = root / "devices/usb1/1-1/1-1:1.0/ttyUSB0";
    fs::create_directories(usbPort);
    fs::create_directories(root / "bus/usb-serial/drivers/ftdi_sio");
    fs::create_directory_symlink(root / "bus/usb-serial/drivers/ftdi_sio", usbPort / "driver");
    const std::map<std::string, std::string> ids{{"idVendor", "0403"}, {"idProduct", "6001"},
                                                 {"manufacturer", "FTDI"}, {"product", "FT232R USB UART"},
                                                 {"serial", "A10K"}};
    // The USB fields are written in the directory above the interface, "1-1", and come back as the
    // device's "usb" object.
    for (const auto& [field, value] : ids) std::ofstream(root / "devices/usb1/1-1" / field) << value << "\n";
    fs::create_directories(root / "class/tty/ttyUSB0");
    fs::create_directory_symlink(usbPort, root / "class/tty/ttyUSB0/device");
    fs::create_directories(root / "devices/platform/serial8250/tty/ttyS4");
    fs::create_directories(root / "class/tty/ttyS4");
    fs::create_directory_symlink(root / "devices/platform/serial8250/tty/ttyS4", root / "class/tty/ttyS4/device");
    // ttyS4 has an I/O port but no entry under dev, so it is listed as not openable with "no such
    // device".
    std::ofstream(root / "class/tty/ttyS4/port") << "0x340\n";
    fs::create_directories(root / "class/tty/tty0");  // a console: no device behind it
    fs::create_directories(root / "dev");
    // An empty regular file stands for ttyUSB0's node, and it is enough for may_open to be true.
    std::ofstream(root / "dev/ttyUSB0") << "";
    fs::create_directories(root / "config/velmar");
    // The ports file has three lines: COM9 mapped to the USB node, "tq3:2a0" with RS-485 options,
    // and COM10 on /dev/null with rs485 alone.
    std::ofstream(root / "config/velmar/ports.conf")
        << "COM9 = " << (root / "dev/ttyUSB0").string()
        << "\ntq3:2a0 = /dev/ttyUSB7\tdelay-before-send=3 rts-on-send rs485\nCOM10 = /dev/null rs485\n";
    // ScopedEnv sets or clears each variable for this test. VELMAR_COM12 makes COM12's source
    // "variable", and clearing VELMAR_COM1 and VELMAR_IO_340 leaves COM1 and TQ3 340 at their
    // defaults.
    velmar::test::ScopedEnv config("XDG_CONFIG_HOME", (root / "config").string());
    velmar::test::ScopedEnv com12("VELMAR_COM12", "/dev/ttyACM0");
    velmar::test::ScopedEnv com1("VELMAR_COM1", std::nullopt);
    velmar::test::ScopedEnv io340("VELMAR_IO_340", std::nullopt);

    // --sysfs and --dev point the listing at the temporary tree instead of the machine's.
    const ProgramRun run = velmar({"ports", "--json", "--sysfs", (root / "class/tty").string(), "--dev",
                                   (root / "dev").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto listing = nlohmann::json::parse(run.out);
    std::map<std::string, nlohmann::json> ports;
    for (const auto& port : listing["ports"]) ports[port["port"]] = port;
    ASSERT_EQ(ports.count("COM9"), 1u);
    EXPECT_EQ(ports["COM9"]["device"], (root / "dev/ttyUSB0").string());
    EXPECT_EQ(ports["COM9"]["source"], "file");
    EXPECT_EQ(ports["COM9"]["may_open"], true);
    EXPECT_EQ(ports["COM12"]["source"], "variable");
    EXPECT_EQ(ports["COM1"]["source"], "default");
    // Ports beyond the forms' lists, in the one spelling, as the loaded driver maps them.
    EXPECT_EQ(ports["TQ3 2A0"]["device"], "/dev/ttyUSB7");
    // The origin names the ports file and the line the mapping came from.
    EXPECT_EQ(ports["TQ3 2A0"]["origin"], (root / "config/velmar/ports.conf").string() + " line 2");
    // RS-485: the file's options one way, and what the device says (/dev/null: none). Only a
    // port with options is asked: opening a serial port changes its modem lines, so a port
    // without them, a default or a variable's, is not opened.
    EXPECT_EQ(ports["TQ3 2A0"]["rs485"], nlohmann::json({"rs485", "rts-on-send", "delay-before-send=3"}));
    EXPECT_EQ(ports["TQ3 2A0"]["rs485_support"], "unknown");
    EXPECT_EQ(ports["COM10"]["rs485"], nlohmann::json({"rs485"}));
    EXPECT_EQ(ports["COM10"]["rs485_support"], "no");
    for (const char* name : {"COM9", "COM12", "COM1"}) {
        EXPECT_EQ(ports[name]["rs485"], nullptr) << name;
        EXPECT_EQ(ports[name]["rs485_support"], "not_asked") << name;
    }
    EXPECT_EQ(ports["TQ3 340"]["source"], "default");
    EXPECT_EQ(ports["TQ3 340"]["origin"], "default: the serial port the kernel lists at this address");
    // Only ttyS4 and ttyUSB0 are listed as devices, legacy first, and tty0 is left out.
    ASSERT_EQ(listing["devices"].size(), 2u) << run.out;
    const auto& usb = listing["devices"][1];
    EXPECT_EQ(usb["device"], (root / "dev/ttyUSB0").string());
    EXPECT_EQ(usb["driver"], "ftdi_sio");
    EXPECT_EQ(usb["usb"], nlohmann::json(ids));
    EXPECT_EQ(usb["may_open"], true);
    const auto& legacy = listing["devices"][0];
    EXPECT_EQ(legacy["io_port"], "0x340");
    EXPECT_EQ(legacy["may_open"], false);
    EXPECT_EQ(legacy["why_not"], "no such device");

    const ProgramRun text = velmar({"ports", "--sysfs", (root / "class/tty").string(), "--dev",
                                    (root / "dev").string()});
    // The text form prints the same facts: the driver, USB identity and may-open state, and for
    // each mapping its origin, openability and RS-485 settings and support.
    EXPECT_NE(text.out.find(": driver ftdi_sio, USB 0403:6001, FTDI, FT232R USB UART, serial A10K; may be opened"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("  TQ3 2A0: /dev/ttyUSB7 (" + (root / "config/velmar/ports.conf").string() +
                            " line 2), may not be opened: no such device; RS-485: rs485 rts-on-send "
                            "delay-before-send=3, device support: unknown\n"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("  COM9: " + (root / "dev/ttyUSB0").string() + " (" +
                            (root / "config/velmar/ports.conf").string() +
                            " line 1), may be opened; RS-485: as the device has it, device support: not asked (the device "
                            "is not opened)\n"),
              std::string::npos)
        << text.out;
}

}  // namespace
}  // namespace velmar::cli
