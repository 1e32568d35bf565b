// The session the traffic window shows, without a window: records gathered into batches,
// pause, filter, clear, and the counts of the status bar.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <string>
#include <vector>

#include "address_statistics_model.h"
#include "capture_file.h"
#include "frame_table_model.h"
#include "monitor_session.h"
#include "record_builders.h"
#include "temp_folder.h"

namespace velmar::monitor {
namespace {

using namespace test;
using velmar::test::TempFolder;

// Long enough for a loaded machine.
constexpr int kWaitMs = 20000;

// One command a record, to the addresses given, in that order.
std::vector<traffic::Record> commandsTo(const std::vector<int32_t>& addresses) {
    // Each address becomes one command record from the test builders, kept in the order given, so
    // a case's list reads as the order of arrival.
    std::vector<traffic::Record> records;
    for (const int32_t address : addresses) records.push_back(command(address));
    return records;
}

// The table's frames by address, in their order.
std::vector<int32_t> heldAddresses(const MonitorSession& session) {
    // Reads the frame model itself, not the filter proxy, so it lists everything the session holds
    // whatever the filter; a frame without an address appears as -1.
    std::vector<int32_t> addresses;
    for (const Frame& frame : session.frameModel()->frames()) addresses.push_back(frame.record.address.value_or(-1));
    return addresses;
}

// Commands counted by the statistics, over every address.
uint64_t requestsCounted(MonitorSession& session) {
    // Sums the requests of every statistics row. The cases compare it with the shown count while a
    // filter is set, and with the received count once the filter is cleared, so the statistics
    // must take in dropped and paused records too.
    uint64_t requests = 0;
    for (const auto& [address, counts] : session.statisticsModel()->statistics().table()) requests += counts.requests;
    return requests;
}

// Each case runs its steps on a fresh session with its own ring capacity, then checks the table
// and every count. For example, with capacity 3, receiving 1 and 2, flushing, then receiving 3, 4
// and 5 and flushing puts five records into a ring of three. Then 1 and 2 are dropped and 3, 4 and
// 5 are held, and 5 received equals 3 held plus 2 dropped.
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
        // Rows that pass the filter, so it can be below the number held: in the filter case 3 are
        // held and 2 shown.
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
        // The capacity is the ring's size; past it the oldest frames are dropped, and their
        // numbers stay counted.
        MonitorSession session(c.capacity);
        for (const Step& step : c.steps) {
            switch (step.op) {
            case Op::Receive: {
                std::vector<traffic::Record> records = commandsTo(step.addresses);
                // receive takes the vector by reference and must leave it empty, as the next check
                // requires.
                session.receive(records);
                EXPECT_TRUE(records.empty()) << "the session takes what it receives";
                break;
            }
            // Until a flush, received records wait outside the table; the case where nothing
            // reaches the table depends on there being no flush.
            case Op::Flush: session.flush(); break;
            case Op::Pause: session.setPaused(true); break;
            case Op::Resume: session.setPaused(false); break;
            case Op::Filter: {
                // A default filter with only its address set lets through frames to that one
                // address.
                FrameFilter filter;
                filter.address = step.addresses.at(0);
                session.setFilter(filter);
                break;
            }
            // clear empties the table and resets every count but keeps the pause as it was: the
            // clear case ends paused with all counts at zero.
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
        // Only while a filter is set do the statistics differ from the whole session; clearing it
        // lets the next check compare against everything received.
        if (!session.frameFilterProxy()->filter().empty()) {
            EXPECT_EQ(requestsCounted(session), static_cast<uint64_t>(counts.shown));
            session.setFilter({});
        }
        // Traced through the case where counting starts again: 1 is cleared, 2 arrives paused, 3
        // is shown, so received is 2 and the statistics count 2 requests.
        EXPECT_EQ(requestsCounted(session), counts.received);
        // Numbers count the frames since the last clear, those dropped by the ring too.
        for (std::size_t i = 0; i < session.frameModel()->size(); ++i)
            EXPECT_EQ(session.frameModel()->frame(static_cast<int>(i)).number, counts.dropped + i + 1);
    }
}

// Three receives with no flush must reach the table as one insertion, first announced through
// framesAboutToBeShown with all six records.
TEST(MonitorSessionTest, ReceivedRecordsArriveTogetherInOneBatch) {
    MonitorSession session;
    QSignalSpy inserted(session.frameModel(), &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&session, &MonitorSession::changed);
    std::vector<std::vector<int32_t>> announced;
    bool heldWhenAnnounced = true;
    // Records whether the model already held frames when the announcement came; the first batch
    // meets an empty table, so false proves the signal comes before the insertion.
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
    // Nothing here calls flush: the frames arrive only while qWaitFor runs the event loop, so the
    // wait observes the session's own delivery.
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

// append ignores the pause: appended records are held and shown. They are counted as received but
// not as not shown while paused, and they enter the statistics.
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

// Unsaved counts frames in the table that neither markSaved nor a recording covers. In the ring
// case, with capacity 10, eight frames are held unsaved. Then five recorded frames push out three
// of them, which leaves five unsaved and five recorded.
TEST(MonitorSessionTest, FramesAreUnsavedUntilACaptureOrARecordingHoldsThem) {
    enum class Op { Receive, Flush, Record, StopRecording, Saved, Pause, Clear, Append };
    struct Step {
        Op op;
        int count = 0;  // records received or appended
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
        uint64_t unsaved;
    } cases[] = {
        {"received", {{Op::Receive, 3}, {Op::Flush}}, 3},
        {"not yet in the table", {{Op::Receive, 3}}, 0},
        {"saved", {{Op::Receive, 3}, {Op::Flush}, {Op::Saved}}, 0},
        {"more after the save", {{Op::Receive, 3}, {Op::Flush}, {Op::Saved}, {Op::Receive, 2}, {Op::Flush}}, 2},
        {"recorded", {{Op::Record}, {Op::Receive, 3}, {Op::Flush}}, 0},
        {"held before the recording", {{Op::Receive, 2}, {Op::Flush}, {Op::Record}, {Op::Receive, 3}, {Op::Flush}}, 2},
        {"waiting when the recording starts", {{Op::Receive, 2}, {Op::Record}, {Op::Receive, 1}, {Op::Flush}}, 2},
        {"waiting when the recording stops", {{Op::Record}, {Op::Receive, 2}, {Op::StopRecording}}, 0},
        {"after the recording", {{Op::Record}, {Op::Receive, 3}, {Op::StopRecording}, {Op::Receive, 1}, {Op::Flush}},
         1},
        {"paused frames are not held", {{Op::Pause}, {Op::Receive, 3}, {Op::Flush}}, 0},
        {"dropped by the ring", {{Op::Receive, 8}, {Op::Flush}, {Op::Record}, {Op::Receive, 5}, {Op::Flush}}, 5},
        {"cleared", {{Op::Receive, 3}, {Op::Flush}, {Op::Clear}}, 0},
        {"a capture's frames are in its file", {{Op::Append, 3}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        // Capacity 10 is what makes the ring case drop frames.
        MonitorSession session(10);
        QString error;
        for (const Step& step : c.steps) {
            // A fresh vector for each step, holding count copies of one command; Receive takes it
            // by reference and Append moves it.
            std::vector<traffic::Record> records(static_cast<std::size_t>(step.count), command(5));
            switch (step.op) {
            case Op::Receive: session.receive(records); break;
            case Op::Flush: session.flush(); break;
            case Op::Record:
                // Records received before the start are not written, so in the case where records
                // wait as the recording starts they count as unsaved once flushed.
                ASSERT_TRUE(session.startRecording(QString::fromStdString(folder.file("r.jsonl")), error));
                break;
            case Op::StopRecording: session.stopRecording(); break;
            case Op::Saved: session.markSaved(); break;
            case Op::Pause: session.setPaused(true); break;
            case Op::Clear: session.clear(); break;
            case Op::Append: session.append(std::move(records)); break;
            }
        }
        EXPECT_EQ(session.unsavedFrames(), c.unsaved);
    }
}

// A recording writes each record as receive takes it, paused or not, and writes nothing after it
// stops; the record received before the start is never in the file.
TEST(MonitorSessionTest, ARecordingWritesEveryRecordAsItComesAlsoWhilePaused) {
    TempFolder folder;
    const QString path = QString::fromStdString(folder.file("recording.jsonl"));
    MonitorSession session;
    std::vector<traffic::Record> before = commandsTo({1});
    session.receive(before);
    QString error;
    ASSERT_TRUE(session.startRecording(path, error)) << error.toStdString();
    EXPECT_TRUE(session.recording());
    EXPECT_EQ(session.recordingPath(), path);

    // Reads the whole file back through the capture reader; a skipped line fails the check, and
    // each record is reduced to its address, -1 when it has none.
    const auto recorded = [&] {
        std::string reason;
        const auto capture = readCaptureFile(path, reason);
        EXPECT_TRUE(capture.has_value()) << reason;
        EXPECT_TRUE(capture && capture->skipped.empty());
        std::vector<int32_t> addresses;
        if (capture)
            for (const auto& record : capture->records) addresses.push_back(record.address.value_or(-1));
        return addresses;
    };
    // In the file on arrival, before the batch reaches the table.
    std::vector<traffic::Record> records = commandsTo({2, 3});
    session.receive(records);
    EXPECT_EQ(recorded(), (std::vector<int32_t>{2, 3}));
    // At this point only the record received before the recording is in the table, while 2 and 3
    // are already in the file.
    EXPECT_EQ(session.frameModel()->size(), 1u);
    session.setPaused(true);
    records = commandsTo({4});
    session.receive(records);
    EXPECT_EQ(recorded(), (std::vector<int32_t>{2, 3, 4}));

    session.stopRecording();
    EXPECT_FALSE(session.recording());
    records = commandsTo({5});
    session.receive(records);
    // After stopRecording, 5 is received but the file keeps the three records it had.
    EXPECT_EQ(recorded(), (std::vector<int32_t>{2, 3, 4}));
}

TEST(MonitorSessionTest, ARecordingThatCannotBeWrittenSaysWhy) {
    TempFolder folder;
    MonitorSession session;
    QString error;
    // A path in a folder that does not exist fails to open: the call returns false, error holds a
    // reason, and no recording runs.
    EXPECT_FALSE(session.startRecording(QString::fromStdString(folder.file("no/such/folder/r.jsonl")), error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(session.recording());

    // A disk that fills up stops the recording, saying so; the frames still reach the table.
    ASSERT_TRUE(session.startRecording(QStringLiteral("/dev/full"), error)) << error.toStdString();
    // The spy is made after the start, so it counts only the failed write.
    QSignalSpy failed(&session, &MonitorSession::recordingFailed);
    std::vector<traffic::Record> records = commandsTo({1, 2});
    session.receive(records);
    // One signal for the failed write, carrying a non-empty reason, and that failure ends the
    // recording.
    ASSERT_EQ(failed.count(), 1);
    EXPECT_FALSE(failed.at(0).at(0).toString().isEmpty());
    EXPECT_FALSE(session.recording());
    session.flush();
    EXPECT_EQ(session.frameModel()->size(), 2u);
    // The records never reached the file, so both frames count as unsaved.
    EXPECT_EQ(session.unsavedFrames(), 2u);
}

}  // namespace
}  // namespace velmar::monitor
