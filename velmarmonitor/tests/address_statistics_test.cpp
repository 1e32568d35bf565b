// Per-address statistics of sequences of records, as a line shows them.
#include <gtest/gtest.h>

#include <vector>

#include "address_statistics.h"
#include "record_builders.h"

namespace velmar::monitor {
namespace {

using namespace test;

struct Expected {
    std::optional<int32_t> address;
    uint64_t requests, answers, timeOuts, verificationErrors, brainErrors, otherErrors;
    std::optional<int64_t> min, max;
    std::optional<double> mean;
};

TEST(AddressStatisticsTest, CountsEachAddressFromItsRecords) {
    const Line other{"nimbaluser", 200, "COM2"};
    const struct {
        const char* name;
        std::vector<traffic::Record> records;
        std::vector<Expected> rows;
    } cases[] = {
        {"nothing", {}, {}},
        {"answered twice",
         {command(5), answer(5, 0, 1000), command(5), answer(5, 0, 3000)},
         {{5, 2, 2, 0, 0, 0, 0, 1000, 3000, 2000.0}}},
        {"time-outs belong to the command's address",
         {command(7), timeOut(), command(7), answer(7, 0, 500)},
         {{7, 2, 1, 1, 0, 0, 0, 500, 500, 500.0}}},
        {"a time-out on another line belongs to that line's command",
         {command(3), command(9, kStartUs, other), timeOut(kStartUs, other), answer(3, 0, 800)},
         {{3, 1, 1, 0, 0, 0, 0, 800, 800, 800.0}, {9, 1, 0, 1, 0, 0, 0, {}, {}, {}}}},
        {"a time-out with no command seen has no address",
         {timeOut()},
         {{std::nullopt, 0, 0, 1, 0, 0, 0, {}, {}, {}}}},
        {"bad verification: no round trip, no answer",
         {command(5), badAnswer(5), command(5), badAnswer(5)},
         {{5, 2, 0, 0, 2, 0, 0, {}, {}, {}}}},
        {"brain errors -1 and -8 are answers and brain errors; -9 is not a brain's",
         {command(1), answer(1, -1, 10), command(1), answer(1, -8, 30), command(1), answer(1, -9, 20)},
         {{1, 3, 3, 0, 0, 2, 1, 10, 30, 20.0}}},
        {"a malformed answer is another error",
         {command(4), [] {
              auto r = timeOut();
              r.status = VELMARNRD_MALFORMED;
              r.bytes = {0x01, 0x02};
              return r;
          }()},
         {{4, 1, 0, 0, 0, 0, 1, {}, {}, {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AddressStatistics statistics;
        for (const auto& record : c.records) statistics.add(record);
        ASSERT_EQ(statistics.table().size(), c.rows.size());
        auto it = statistics.table().begin();
        for (const Expected& e : c.rows) {
            const auto& [address, counts] = *it++;
            SCOPED_TRACE(address ? *address : -1);
            EXPECT_EQ(address, e.address);
            EXPECT_EQ(counts.requests, e.requests);
            EXPECT_EQ(counts.answers, e.answers);
            EXPECT_EQ(counts.timeOuts, e.timeOuts);
            EXPECT_EQ(counts.verificationErrors, e.verificationErrors);
            EXPECT_EQ(counts.brainErrors, e.brainErrors);
            EXPECT_EQ(counts.otherErrors, e.otherErrors);
            EXPECT_EQ(counts.roundTrips > 0 ? std::optional(counts.roundTripMinUs) : std::nullopt, e.min);
            EXPECT_EQ(counts.roundTrips > 0 ? std::optional(counts.roundTripMaxUs) : std::nullopt, e.max);
            EXPECT_EQ(counts.roundTripMeanUs(), e.mean);
        }
    }
}

TEST(AddressStatisticsTest, ClearForgetsCountsAndCommands) {
    AddressStatistics statistics;
    statistics.add(command(5));
    statistics.clear();
    EXPECT_TRUE(statistics.table().empty());
    // The command before the clear no longer claims a time-out.
    statistics.add(timeOut());
    ASSERT_EQ(statistics.table().size(), 1u);
    EXPECT_EQ(statistics.table().begin()->first, std::nullopt);
}

}  // namespace
}  // namespace velmar::monitor
