// Statistics by source, port and address of sequences of records, as lines show them, and as
// the filter lets them through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "address_statistics.h"
#include "record_builders.h"

namespace velmar::monitor {
namespace {

using namespace test;

// One expected row: the key, the six counts in the order expectRows compares them, and the
// round-trip minimum, maximum and mean in microseconds, left empty when the row has no round trip.
struct Expected {
    StatisticsKey key;
    uint64_t requests, answers, timeOuts, verificationErrors, brainErrors, otherErrors;
    std::optional<int64_t> min, max;
    std::optional<double> mean;
};

// Walks the table in its own iteration order beside rows, so each case must list its rows in that
// order; a size mismatch stops the test before the walk.
void expectRows(const AddressStatistics& statistics, const std::vector<Expected>& rows) {
    ASSERT_EQ(statistics.table().size(), rows.size());
    auto it = statistics.table().begin();
    for (const Expected& e : rows) {
        const auto& [key, counts] = *it++;
        // Names the row in any failure below; a row without an address shows a question mark.
        SCOPED_TRACE(key.source + " " + key.port + " " + (key.address ? std::to_string(*key.address) : "?"));
        EXPECT_EQ(key, e.key);
        EXPECT_EQ(counts.requests, e.requests);
        EXPECT_EQ(counts.answers, e.answers);
        EXPECT_EQ(counts.timeOuts, e.timeOuts);
        EXPECT_EQ(counts.verificationErrors, e.verificationErrors);
        EXPECT_EQ(counts.brainErrors, e.brainErrors);
        EXPECT_EQ(counts.otherErrors, e.otherErrors);
        // Minimum and maximum mean something only once a round trip was counted, so they are
        // compared as empty before that.
        EXPECT_EQ(counts.roundTrips > 0 ? std::optional(counts.roundTripMinUs) : std::nullopt, e.min);
        EXPECT_EQ(counts.roundTrips > 0 ? std::optional(counts.roundTripMaxUs) : std::nullopt, e.max);
        EXPECT_EQ(counts.roundTripMeanUs(), e.mean);
    }
}

TEST(AddressStatisticsTest, CountsEachAddressFromItsRecords) {
    // A line on COM2, apart from the records built without a line, which the rows show on COM1.
    const Line other{"nimbaluser", 200, "COM2"};
    const struct {
        const char* name;
        std::vector<traffic::Record> records;
        std::vector<Expected> rows;
    } cases[] = {
        {"nothing", {}, {}},
        {"answered twice",
         {command(5), answer(5, 0, 1000), command(5), answer(5, 0, 3000)},
         {{{"live", "COM1", 5}, 2, 2, 0, 0, 0, 0, 1000, 3000, 2000.0}}},
        {"time-outs belong to the command's address",
         {command(7), timeOut(), command(7), answer(7, 0, 500)},
         {{{"live", "COM1", 7}, 2, 1, 1, 0, 0, 0, 500, 500, 500.0}}},
        {"a time-out on another line belongs to that line's command",
         {command(3), command(9, kStartUs, other), timeOut(kStartUs, other), answer(3, 0, 800)},
         {{{"live", "COM1", 3}, 1, 1, 0, 0, 0, 0, 800, 800, 800.0}, {{"live", "COM2", 9}, 1, 0, 1, 0, 0, 0, {}, {}, {}}}},
        {"a time-out with no command seen has no address",
         {timeOut()},
         {{{"live", "COM1", std::nullopt}, 0, 0, 1, 0, 0, 0, {}, {}, {}}}},
        {"bad verification: no round trip, no answer",
         {command(5), badAnswer(5), command(5), badAnswer(5)},
         {{{"live", "COM1", 5}, 2, 0, 0, 2, 0, 0, {}, {}, {}}}},
        {"brain errors -1 and -8 are answers and brain errors; -9 is not a brain's",
         {command(1), answer(1, -1, 10), command(1), answer(1, -8, 30), command(1), answer(1, -9, 20)},
         {{{"live", "COM1", 1}, 3, 3, 0, 0, 2, 1, 10, 30, 20.0}}},
        {"a malformed answer is another error",
         {command(4), [] {
              // A time-out record turned into a malformed answer of two bytes: it counts under
              // otherErrors, and as neither an answer nor a time-out.
              auto r = timeOut();
              r.status = VELMARNRD_MALFORMED;
              r.bytes = {0x01, 0x02};
              return r;
          }()},
         {{{"live", "COM1", 4}, 1, 0, 0, 0, 0, 1, {}, {}, {}}}},
    };
    // Each case starts from empty statistics, so no command from one case can claim another case's
    // time-out.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AddressStatistics statistics;
        // Every record here comes from the same source, "live".
        for (const auto& record : c.records) statistics.add(record, "live");
        expectRows(statistics, c.rows);
    }
}

// Records from several sources: each source counts on its own, its lines apart.
TEST(AddressStatisticsTest, SourcesAndPortsAreRowsOfTheirOwn) {
    const Line com1{"tavixuser", 10, "COM1"};
    const Line com2{"tavixuser", 10, "COM2"};
    // A tapped line has no program and no number, only its device; its row is keyed by the source
    // given to add().
    const Line tap{"", 0, "/dev/pts/9"};
    struct Sourced {
        std::string source;
        traffic::Record record;
    };
    const struct {
        const char* name;
        std::vector<Sourced> records;
        std::vector<Expected> rows;
    } cases[] = {
        {"one address on two ports",
         {{"live", command(5, kStartUs, com1)}, {"live", answer(5, 0, 700, kStartUs, com1)},
          {"live", command(5, kStartUs, com2)}, {"live", timeOut(kStartUs, com2)}},
         {{{"live", "COM1", 5}, 1, 1, 0, 0, 0, 0, 700, 700, 700.0},
          {{"live", "COM2", 5}, 1, 0, 1, 0, 0, 0, {}, {}, {}}}},
        {"an exchange seen live and through a tap of its line",
         {{"live", command(5, kStartUs, com1)}, {"sniff /dev/pts/9", command(5, kStartUs, tap)},
          {"sniff /dev/pts/9", answer(5, 0, 2000, kStartUs, tap)}, {"live", answer(5, 0, 2100, kStartUs, com1)}},
         {{{"live", "COM1", 5}, 1, 1, 0, 0, 0, 0, 2100, 2100, 2100.0},
          {{"sniff /dev/pts/9", "/dev/pts/9", 5}, 1, 1, 0, 0, 0, 0, 2000, 2000, 2000.0}}},
        {"a capture of the same line, beside the live traffic",
         {{"capture a.jsonl", command(5, kStartUs, com1)}, {"live", command(6, kStartUs, com1)},
          {"capture a.jsonl", timeOut(kStartUs, com1)}, {"live", timeOut(kStartUs, com1)}},
         {{{"capture a.jsonl", "COM1", 5}, 1, 0, 1, 0, 0, 0, {}, {}, {}},
          {{"live", "COM1", 6}, 1, 0, 1, 0, 0, 0, {}, {}, {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AddressStatistics statistics;
        // The source passed with each record decides its row as much as the port: the same COM1
        // under "capture a.jsonl" and under "live" makes two rows, and each time-out goes to its
        // own source's command.
        for (const auto& [source, record] : c.records) statistics.add(record, source);
        expectRows(statistics, c.rows);
    }
}

// The rows count what the filter lets through, also of the records counted before it was set.
TEST(AddressStatisticsTest, FollowTheFilter) {
    const Line tavix{"tavixuser", 10, "COM1"};
    const Line nimbal{"nimbaluser", 20, "COM2"};
    const Line sniffed{"", 0, "/dev/ttyUSB0"};
    // Eight records on three lines: tavix5 gets two commands, an answer with brain error -4 and a
    // bad answer; nimbal6 a command and a time-out; sniffed5 a command and a plain answer.
    const std::vector<traffic::Record> records{
        command(5, kStartUs, tavix),  answer(5, -4, 600, kStartUs, tavix), command(5, kStartUs, tavix),
        badAnswer(5, kStartUs, tavix), command(6, kStartUs, nimbal),       timeOut(kStartUs, nimbal),
        command(5, kStartUs, sniffed), answer(5, 0, 900, kStartUs, sniffed),
    };
    const StatisticsKey tavix5{"live", "COM1", 5}, nimbal6{"live", "COM2", 6};
    const StatisticsKey sniffed5{"sniff /dev/ttyUSB0", "/dev/ttyUSB0", 5};
    const struct {
        const char* name;
        FrameFilter filter;
        std::vector<Expected> rows;
    } cases[] = {
        {"none",
         {},
         {{tavix5, 2, 1, 0, 1, 1, 0, 600, 600, 600.0},
          {nimbal6, 1, 0, 1, 0, 0, 0, {}, {}, {}},
          {sniffed5, 1, 1, 0, 0, 0, 0, 900, 900, 900.0}}},
        {"a program", {.program = "nimbaluser"}, {{nimbal6, 1, 0, 1, 0, 0, 0, {}, {}, {}}}},
        {"a sniffed line", {.program = "sniff /dev/ttyUSB0"}, {{sniffed5, 1, 1, 0, 0, 0, 0, 900, 900, 900.0}}},
        {"a port", {.port = "COM2"}, {{nimbal6, 1, 0, 1, 0, 0, 0, {}, {}, {}}}},
        {"an address",
         {.address = 5},
         {{tavix5, 2, 1, 0, 1, 1, 0, 600, 600, 600.0}, {sniffed5, 1, 1, 0, 0, 0, 0, 900, 900, 900.0}}},
        {"errors only",
         {.errorsOnly = true},
         {{tavix5, 0, 1, 0, 1, 1, 0, 600, 600, 600.0}, {nimbal6, 0, 0, 1, 0, 0, 0, {}, {}, {}}}},
        {"a status", {.status = -4}, {{tavix5, 0, 1, 0, 0, 1, 0, 600, 600, 600.0}}},
        {"a kind", {.kind = velmarnrd::Kind::TavixCommand},
         {{tavix5, 2, 0, 0, 0, 0, 0, {}, {}, {}},
          {nimbal6, 1, 0, 0, 0, 0, 0, {}, {}, {}},
          {sniffed5, 1, 0, 0, 0, 0, 0, {}, {}, {}}}},
        {"a check", {.verification = traffic::Verification::Bad}, {{tavix5, 0, 0, 0, 1, 0, 0, {}, {}, {}}}},
        {"nothing passes", {.address = 7}, {}},
    };
    // One statistics object for every case, so each filter works on the same records added before
    // it was set.
    AddressStatistics statistics;
    // Records with a program are live; the one without, on the sniffed line, is given the sniffing
    // source.
    for (const auto& record : records) statistics.add(record, record.program ? "live" : "sniff /dev/ttyUSB0");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected rows show each filter applied to records counted earlier, and a later
        // filter replacing the earlier one rather than narrowing it.
        statistics.setFilter(c.filter);
        expectRows(statistics, c.rows);
    }
    // A record that arrives while a filter is set counts as the filter says.
    statistics.setFilter({.port = "COM2"});
    // With COM2 as the filter, the tavix command leaves the rows unchanged, while the nimbal one
    // takes nimbal6 from one request to two.
    statistics.add(command(5, kStartUs, tavix), "live");
    statistics.add(command(6, kStartUs, nimbal), "live");
    expectRows(statistics, {{nimbal6, 2, 0, 1, 0, 0, 0, {}, {}, {}}});
    statistics.setFilter({});
    // With the filter cleared, the tavix command added while hidden shows as counted all along: 2
    // earlier requests plus 1 make 3.
    EXPECT_EQ(statistics.table().at(tavix5).requests, 3u);
}

TEST(AddressStatisticsTest, ClearForgetsCountsAndCommands) {
    AddressStatistics statistics;
    statistics.add(command(5), "live");
    // Clearing drops the rows and the remembered command, so the time-out below finds no address
    // to go to.
    statistics.clear();
    EXPECT_TRUE(statistics.table().empty());
    // The command before the clear no longer claims a time-out.
    statistics.add(timeOut(), "live");
    ASSERT_EQ(statistics.table().size(), 1u);
    // The time-out forms the address-less row, as one with no command before it does.
    EXPECT_EQ(statistics.table().begin()->first.address, std::nullopt);
}

}  // namespace
}  // namespace velmar::monitor
