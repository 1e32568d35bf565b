// What the driver publishes of real exchanges with the simulated brain and its faults: one
// record per frame written or read, and one per attempt that timed out.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "brain_process.h"
#include "temp_folder.h"
#include "traffic_listener.h"
#include "velmarnrd.h"

namespace velmar::traffic {
namespace {

using test::ScopedEnv;
using test::TempFolder;
using velmarnrd::test::BrainProcess;

// What a test expects of one record.
struct Seen {
    Direction direction;
    int attempt;
    Verification verification;
    std::optional<int> status;
};

std::vector<Record> receiveAll(TrafficListener& listener, std::size_t atLeast) {
    std::vector<Record> got;
    while (got.size() < atLeast && listener.wait(5000)) listener.receive(got);
    listener.receive(got);
    return got;
}

class DriverTrafficTest : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(listener.open(error)) << error;
    }
    // One Tavix command 2 to a brain started with `options`, in the binary format with CRC16.
    int16_t exchange(const std::vector<std::string>& options, int32_t retries, float timeOut = 5.0f) {
        BrainProcess brain(options);
        int32_t port = 0;
        const int16_t opened = velmarNrdPortOpenDevice(&port, brain.path().c_str(), 19200, timeOut, retries,
                                                       VELMARNRD_FORMAT_BINARY, VELMARNRD_VERIFICATION_CRC16);
        EXPECT_EQ(opened, 0);
        devicePath = brain.path();
        std::array<int32_t, 16> positions{}, info{};
        std::array<int32_t, 2> modifiers{};
        const int16_t status = SendTavix(port, 5, 2, positions.data(), modifiers.data(), info.data());
        velmarNrdPortClose(port);
        return status;
    }

    TempFolder runtime;
    ScopedEnv runtimeDir{"XDG_RUNTIME_DIR", runtime.path().string()};
    TrafficListener listener;
    std::string devicePath;
};

TEST_F(DriverTrafficTest, EachFrameAndTimeOutIsARecord) {
    using D = Direction;
    using V = Verification;
    const struct {
        const char* name;
        std::vector<std::string> brain;
        int16_t status;
        std::vector<Seen> records;
    } cases[] = {
        {"answered", {}, 0, {{D::Tx, 1, V::Ok, {}}, {D::Rx, 1, V::Ok, 0}}},
        {"wrong check, then again",
         {"--bad-verification"},
         VELMARNRD_VERIFY_FAILED,
         {{D::Tx, 1, V::Ok, {}}, {D::Rx, 1, V::Bad, VELMARNRD_VERIFY_FAILED},
          {D::Tx, 2, V::Ok, {}}, {D::Rx, 2, V::Bad, VELMARNRD_VERIFY_FAILED}}},
        {"first answer dropped, retried",
         {"--drop-first", "1"},
         0,
         {{D::Tx, 1, V::Ok, {}}, {D::Rx, 1, V::None, VELMARNRD_TIMEOUT},
          {D::Tx, 2, V::Ok, {}}, {D::Rx, 2, V::Ok, 0}}},
        {"silent brain",
         {"--silent"},
         VELMARNRD_TIMEOUT,
         {{D::Tx, 1, V::Ok, {}}, {D::Rx, 1, V::None, VELMARNRD_TIMEOUT},
          {D::Tx, 2, V::Ok, {}}, {D::Rx, 2, V::None, VELMARNRD_TIMEOUT}}},
        {"brain error", {"--brain-error", "-6"}, -6, {{D::Tx, 1, V::Ok, {}}, {D::Rx, 1, V::Ok, -6}}},
        {"line noise before the answer", {"--noise"}, 0, {{D::Tx, 1, V::Ok, {}}, {D::Rx, 1, V::Ok, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Time-outs short enough for the silent cases, long enough for a loaded machine.
        const bool silent = c.records.size() > 1 && c.records[1].status == VELMARNRD_TIMEOUT;
        EXPECT_EQ(exchange(c.brain, 1, silent ? 0.3f : 5.0f), c.status);
        const std::vector<Record> got = receiveAll(listener, c.records.size());
        ASSERT_EQ(got.size(), c.records.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            const Record& r = got[i];
            EXPECT_EQ(r.direction, c.records[i].direction);
            EXPECT_EQ(r.attempt, c.records[i].attempt);
            EXPECT_EQ(r.verification, c.records[i].verification);
            EXPECT_EQ(r.status, c.records[i].status);
            EXPECT_EQ(r.program, "velmartraffic_tests");
            EXPECT_EQ(r.pid, ::getpid());
            EXPECT_EQ(r.port, devicePath);
            EXPECT_EQ(r.device, devicePath);
            EXPECT_EQ(r.format, velmarnrd::Format::Binary);
            if (r.direction == Direction::Tx) {
                EXPECT_EQ(r.kind, velmarnrd::Kind::TavixCommand);
                EXPECT_EQ(r.command, 2);
                EXPECT_EQ(r.values.size(), 34u);
                EXPECT_EQ(r.bytes.front(), 0x01);
                EXPECT_FALSE(r.rttUs.has_value());
            } else {
                EXPECT_TRUE(r.rttUs.has_value());
                // The round trip runs from the command's record to this one (the records' wall
                // clock and the round trip's steady clock may differ by a little).
                if (r.rttUs) EXPECT_LE(*r.rttUs, r.timeUs - got[i - 1].timeUs + 2000) << "rtt " << *r.rttUs;
                // An answer bears its command's sequence; a time-out has no frame.
                if (r.verification == V::None) EXPECT_FALSE(r.sequence.has_value());
                else EXPECT_EQ(r.sequence, got[i - 1].sequence);
            }
            if (r.verification == V::Ok && r.direction == Direction::Rx) {
                EXPECT_EQ(r.kind, velmarnrd::Kind::TavixAnswer);
                EXPECT_EQ(r.address, 5);
                EXPECT_EQ(r.values.size(), r.status == 0 ? 16u : 0u);
            }
        }
        if (std::string(c.name) == "line noise before the answer") EXPECT_EQ(got[1].skipped, 9u);
        if (c.records.size() > 1 && c.records[1].status == VELMARNRD_TIMEOUT) EXPECT_TRUE(got[1].bytes.empty());
    }
}

TEST_F(DriverTrafficTest, TimeOutHoldsWhatCameOfAFrameCutShort) {
    const struct {
        const char* name;
        std::vector<std::string> brain;
        bool halfAnswer;   // the record holds the first half of the answer's bytes
        uint64_t skipped;  // noise before them
    } cases[] = {
        {"silent brain", {"--silent"}, false, 0},
        {"half an answer", {"--partial"}, true, 0},
        {"noise, then half an answer", {"--partial", "--noise"}, true, 9},
        // In the binary format the brain's bytes that are no frame are noise too: 9 + 10.
        {"noise alone", {"--garbage", "--noise"}, false, 19},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exchange(c.brain, 0, 1.0f), VELMARNRD_TIMEOUT);
        const std::vector<Record> got = receiveAll(listener, 2);
        ASSERT_EQ(got.size(), 2u);
        const Record& command = got[0];
        const Record& timeOut = got[1];
        ASSERT_EQ(timeOut.direction, Direction::Rx);
        EXPECT_EQ(timeOut.status, VELMARNRD_TIMEOUT);
        EXPECT_EQ(timeOut.verification, Verification::None);
        EXPECT_FALSE(timeOut.kind.has_value());
        EXPECT_FALSE(timeOut.sequence.has_value());
        EXPECT_EQ(timeOut.skipped, c.skipped);
        std::vector<uint8_t> expected;
        if (c.halfAnswer) {
            // The answer the brain would have sent whole: command 2 reads its 16 points, all 0.
            velmarnrd::Frame answer;
            answer.kind = velmarnrd::Kind::TavixAnswer;
            answer.verify = velmarnrd::Verify::Crc16;
            answer.sequence = static_cast<uint8_t>(command.sequence.value_or(0));
            answer.address = 5;
            answer.values.assign(velmarnrd::kAnswerValues, 0);
            expected = velmarnrd::encodeFrame(answer, velmarnrd::Format::Binary);
            expected.resize(expected.size() / 2);
        }
        EXPECT_EQ(timeOut.bytes, expected);
    }
}

TEST_F(DriverTrafficTest, MonitorThatStopsReadingNeverStallsTheSender) {
    BrainProcess brain;
    int32_t port = 0;
    ASSERT_EQ(velmarNrdPortOpenDevice(&port, brain.path().c_str(), 115200, 5.0f, 0, VELMARNRD_FORMAT_BINARY,
                                      VELMARNRD_VERIFICATION_CHECKSUM256),
              0);
    std::array<int32_t, 16> positions{}, info{};
    std::array<int32_t, 2> modifiers{};
    // The monitor reads nothing meanwhile: its queue fills, and every exchange still succeeds.
    const int exchanges = 3000;
    for (int i = 0; i < exchanges; ++i)
        ASSERT_EQ(SendTavix(port, 1, 0, positions.data(), modifiers.data(), info.data()), 0) << i;
    // Reads until the sender has sent all it held back (or told what it could not).
    std::vector<Record> got;
    while (got.size() + listener.counts().dropped < 2u * exchanges && listener.wait(20000)) listener.receive(got);
    // One more, once the monitor reads again: it carries the count of what was missed.
    ASSERT_EQ(SendTavix(port, 1, 0, positions.data(), modifiers.data(), info.data()), 0);
    velmarNrdPortClose(port);
    ASSERT_TRUE(listener.wait(5000));
    listener.receive(got);
    // What its socket could not take waited for it at the sender: nothing was lost.
    EXPECT_EQ(listener.counts().dropped, 0u);
    EXPECT_EQ(got.size(), 2u * (exchanges + 1));
}

TEST_F(DriverTrafficTest, NoMonitorNoRecordsAndTheSameExchange) {
    listener.close();
    EXPECT_EQ(exchange({}, 0), 0);
    TrafficListener late;
    std::string error;
    ASSERT_TRUE(late.open(error)) << error;
    std::vector<Record> got;
    EXPECT_FALSE(late.wait(100));
    EXPECT_EQ(late.receive(got), 0u);
}

}  // namespace
}  // namespace velmar::traffic
