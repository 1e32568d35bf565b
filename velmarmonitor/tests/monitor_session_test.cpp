// The session the traffic window shows, without a window: records gathered into batches,
// pause, filter, clear, and the counts of the status bar.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <string>
#include <vector>

#include "address_statistics_model.h"
#include "frame_table_model.h"
#include "monitor_session.h"
#include "record_builders.h"

namespace velmar::monitor {
namespace {

using namespace test;

// Long enough for a loaded machine.
constexpr int kWaitMs = 20000;

// One command a record, to the addresses given, in that order.
std::vector<traffic::Record> commandsTo(const std::vector<int32_t>& addresses) {
    std::vector<traffic::Record> records;
    for (const int32_t address : addresses) records.push_back(command(address));
    return records;
}

// The table's frames by address, in their order.
std::vector<int32_t> heldAddresses(const MonitorSession& session) {
    std::vector<int32_t> addresses;
    for (const Frame& frame : session.frameModel()->frames()) addresses.push_back(frame.record.address.value_or(-1));
    return addresses;
}

// Commands counted by the statistics, over every address.
uint64_t requestsCounted(MonitorSession& session) {
    uint64_t requests = 0;
    for (const auto& [address, counts] : session.statisticsModel()->statistics().table()) requests += counts.requests;
    return requests;
}

TEST(MonitorSessionTest, PauseFilterAndClearKeepTheCountsTrue) {
    enum class Op { Receive, Flush, Pause, Resume, Filter, Clear };
    struct Step {
        Op op;
        std::vector<int32_t> addresses = {};  // received, or the one address the filter lets through
    };
    const struct {
        const char* name;
        std::size_t capacity;
        std::vector<Step> steps;
        std::vector<int32_t> held;  // in the table, in order
        int shown;
        uint64_t received;
        uint64_t dropped;
        uint64_t notShownWhilePaused;
        bool paused;
    } cases[] = {
        {"batches arrive in order", 100,
         {{Op::Receive, {1, 2}}, {Op::Receive, {3}}, {Op::Flush}, {Op::Receive, {4, 5}}, {Op::Flush}},
         {1, 2, 3, 4, 5}, 5, 5, 0, 0, false},
        {"nothing reaches the table before the batch", 100, {{Op::Receive, {1, 2}}}, {}, 0, 0, 0, 0, false},
        {"pausing shows what came before", 100, {{Op::Receive, {1, 2}}, {Op::Pause}}, {1, 2}, 2, 2, 0, 0, true},
        {"paused records are counted, not kept", 100,
         {{Op::Receive, {1}}, {Op::Pause}, {Op::Receive, {2, 3}}, {Op::Flush}, {Op::Receive, {4}}, {Op::Flush}},
         {1}, 1, 4, 0, 3, true},
        {"resuming shows what comes after", 100,
         {{Op::Pause}, {Op::Receive, {1, 2}}, {Op::Resume}, {Op::Receive, {3}}, {Op::Flush}},
         {3}, 1, 3, 0, 2, false},
        {"records waiting at the resume are counted as paused", 100,
         {{Op::Pause}, {Op::Receive, {1}}, {Op::Resume}},
         {}, 0, 1, 0, 1, false},
        {"the ring drops the oldest", 3, {{Op::Receive, {1, 2}}, {Op::Flush}, {Op::Receive, {3, 4, 5}}, {Op::Flush}},
         {3, 4, 5}, 3, 5, 2, 0, false},
        {"the filter shows part of what is held", 100,
         {{Op::Receive, {1, 2, 1}}, {Op::Flush}, {Op::Filter, {1}}},
         {1, 2, 1}, 2, 3, 0, 0, false},
        {"clear takes what waits and resets every count", 3,
         {{Op::Receive, {1, 2, 3, 4}}, {Op::Flush}, {Op::Pause}, {Op::Receive, {5}}, {Op::Flush}, {Op::Receive, {6}},
          {Op::Clear}},
         {}, 0, 0, 0, 0, true},
        {"counting starts again after a clear", 100,
         {{Op::Pause}, {Op::Receive, {1}}, {Op::Clear}, {Op::Receive, {2}}, {Op::Flush}, {Op::Resume},
          {Op::Receive, {3}}, {Op::Flush}},
         {3}, 1, 2, 0, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MonitorSession session(c.capacity);
        for (const Step& step : c.steps) {
            switch (step.op) {
            case Op::Receive: {
                std::vector<traffic::Record> records = commandsTo(step.addresses);
                session.receive(records);
                EXPECT_TRUE(records.empty()) << "the session takes what it receives";
                break;
            }
            case Op::Flush: session.flush(); break;
            case Op::Pause: session.setPaused(true); break;
            case Op::Resume: session.setPaused(false); break;
            case Op::Filter: {
                FrameFilter filter;
                filter.address = step.addresses.at(0);
                session.setFilter(filter);
                break;
            }
            case Op::Clear: session.clear(); break;
            }
        }
        EXPECT_EQ(heldAddresses(session), c.held);
        const MonitorSession::Counts counts = session.counts();
        EXPECT_EQ(counts.held, c.held.size());
        EXPECT_EQ(counts.shown, c.shown);
        EXPECT_EQ(counts.received, c.received);
        EXPECT_EQ(counts.dropped, c.dropped);
        EXPECT_EQ(counts.notShownWhilePaused, c.notShownWhilePaused);
        EXPECT_EQ(session.paused(), c.paused);
        // Every record taken is held, dropped or counted as paused, and in the statistics, which
        // follow the filter.
        EXPECT_EQ(counts.received, counts.held + counts.dropped + counts.notShownWhilePaused);
        if (!session.frameFilterProxy()->filter().empty()) {
            EXPECT_EQ(requestsCounted(session), static_cast<uint64_t>(counts.shown));
            session.setFilter({});
        }
        EXPECT_EQ(requestsCounted(session), counts.received);
        // Numbers count the frames since the last clear, those dropped by the ring too.
        for (std::size_t i = 0; i < session.frameModel()->size(); ++i)
            EXPECT_EQ(session.frameModel()->frame(static_cast<int>(i)).number, counts.dropped + i + 1);
    }
}

TEST(MonitorSessionTest, ReceivedRecordsArriveTogetherInOneBatch) {
    MonitorSession session;
    QSignalSpy inserted(session.frameModel(), &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&session, &MonitorSession::changed);
    std::vector<std::vector<int32_t>> announced;
    bool heldWhenAnnounced = true;
    QObject::connect(&session, &MonitorSession::framesAboutToBeShown, [&](const std::vector<traffic::Record>& records) {
        heldWhenAnnounced = session.frameModel()->size() > 0;
        announced.emplace_back();
        for (const auto& record : records) announced.back().push_back(*record.address);
    });
    const std::vector<std::vector<int32_t>> batches{{1, 2}, {3}, {4, 5, 6}};
    for (const std::vector<int32_t>& addresses : batches) {
        std::vector<traffic::Record> records = commandsTo(addresses);
        session.receive(records);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.frameModel()->size() == 6; }, kWaitMs));
    EXPECT_EQ(heldAddresses(session), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(inserted.count(), 1) << "one table update for the whole batch";
    EXPECT_EQ(announced, (std::vector<std::vector<int32_t>>{{1, 2, 3, 4, 5, 6}}));
    EXPECT_FALSE(heldWhenAnnounced) << "announced before it goes into the table";
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(session.counts().shown, 6);

    // A batch this big goes in at once, without waiting.
    std::vector<traffic::Record> many(MonitorSession::kLargestBatch, command(7));
    session.receive(many);
    EXPECT_EQ(session.frameModel()->size(), 6 + MonitorSession::kLargestBatch);
    EXPECT_EQ(inserted.count(), 2);
}

TEST(MonitorSessionTest, AppendedRecordsAreHeldEvenWhilePaused) {
    MonitorSession session;
    session.setPaused(true);
    session.append(commandsTo({1, 2, 3}), "capture a.jsonl");
    EXPECT_EQ(heldAddresses(session), (std::vector<int32_t>{1, 2, 3}));
    const MonitorSession::Counts counts = session.counts();
    EXPECT_EQ(counts.received, 3u);
    EXPECT_EQ(counts.notShownWhilePaused, 0u);
    EXPECT_EQ(requestsCounted(session), 3u);
}

}  // namespace
}  // namespace velmar::monitor
