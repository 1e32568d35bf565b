// What the driver publishes of real exchanges with the simulated brain and its faults: one
// record per frame written or read, and one per attempt that timed out.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "brain_faults.h"
#include "brain_process.h"
#include "scripted_brain.h"
#include "temp_folder.h"
#include "traffic_listener.h"
#include "velmarnrd.h"

namespace velmar::traffic {
namespace {

using test::ScopedEnv;
using test::TempFolder;
using velmarnrd::test::BrainProcess;
using velmarnrd::test::brainFaults;
using velmarnrd::test::ScriptedBrain;

// Receives records into `got` until `enough()` holds or a minute has passed, then any more
// already there.
template <typename Enough>
void receiveUntil(TrafficListener& listener, std::vector<Record>& got, Enough enough) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!enough()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !listener.wait(static_cast<int>(left.count()))) break;
        listener.receive(got);
    }
    listener.receive(got);
}

std::vector<Record> receiveAll(TrafficListener& listener, std::size_t count) {
    std::vector<Record> got;
    receiveUntil(listener, got, [&] { return got.size() >= count; });
    return got;
}

class DriverTrafficTest : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(listener.open(error)) << error;
    }
    // One Tavix command to the brain at `device`, in the binary format with CRC16.
    static int16_t exchangeOn(const std::string& device, int32_t command, int32_t retries, float timeOut,
                              std::array<int32_t, 16>& info) {
        int32_t port = 0;
        const int16_t opened = velmarNrdPortOpenDevice(&port, device.c_str(), 19200, timeOut, retries,
                                                       VELMARNRD_FORMAT_BINARY, VELMARNRD_VERIFICATION_CRC16);
        EXPECT_EQ(opened, 0);
        std::array<int32_t, 16> positions{};
        std::array<int32_t, 2> modifiers{};
        const int16_t status = SendTavix(port, 5, command, positions.data(), modifiers.data(), info.data());
        velmarNrdPortClose(port);
        return status;
    }
    // One Tavix command 2 to a brain started with `options`.
    int16_t exchange(const std::vector<std::string>& options, int32_t retries, float timeOut = 5.0f) {
        BrainProcess brain(options);
        devicePath = brain.path();
        std::array<int32_t, 16> info{};
        return exchangeOn(brain.path(), 2, retries, timeOut, info);
    }

    TempFolder runtime;
    ScopedEnv runtimeDir{"XDG_RUNTIME_DIR", runtime.path().string()};
    TrafficListener listener;
    std::string devicePath;
};

TEST_F(DriverTrafficTest, EachFrameAndTimeOutIsARecord) {
    for (const auto& c : brainFaults()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exchange(c.options, 1, c.timeOut), c.status);
        const std::vector<Record> got = receiveAll(listener, c.records.size());
        ASSERT_EQ(got.size(), c.records.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            const Record& r = got[i];
            velmarnrd::test::expectSeen(r, c.records[i]);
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
                EXPECT_EQ(r.skipped, c.skipped);
                EXPECT_TRUE(r.rttUs.has_value());
                // The round trip runs from the command's record to this one (the records' wall
                // clock and the round trip's steady clock may differ by a little).
                if (r.rttUs) EXPECT_LE(*r.rttUs, r.timeUs - got[i - 1].timeUs + 2000) << "rtt " << *r.rttUs;
                // An answer bears its command's sequence; a time-out has no frame.
                if (r.verification == Verification::None) {
                    EXPECT_FALSE(r.sequence.has_value());
                    EXPECT_TRUE(r.bytes.empty());
                } else {
                    EXPECT_EQ(r.sequence, got[i - 1].sequence);
                }
            }
            if (r.verification == Verification::Ok && r.direction == Direction::Rx) {
                EXPECT_EQ(r.kind, velmarnrd::Kind::TavixAnswer);
                EXPECT_EQ(r.address, 5);
                EXPECT_EQ(r.values.size(), r.status == 0 ? 16u : 0u);
            }
        }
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
    receiveUntil(listener, got, [&] { return got.size() + listener.counts().dropped >= 2u * exchanges; });
    // One more, once the monitor reads again: it carries the count of what was missed.
    ASSERT_EQ(SendTavix(port, 1, 0, positions.data(), modifiers.data(), info.data()), 0);
    velmarNrdPortClose(port);
    receiveUntil(listener, got, [&] { return got.size() >= 2u * (exchanges + 1); });
    // What its socket could not take waited for it at the sender: nothing was lost.
    EXPECT_EQ(listener.counts().dropped, 0u);
    EXPECT_EQ(got.size(), 2u * (exchanges + 1));
}

// An attempt that begins with no monitor listening makes no records, even when one starts
// before it ends (and the driver's publisher knows of it by then); the exchange is the same.
TEST_F(DriverTrafficTest, NoMonitorNoRecordsAndTheSameExchange) {
    listener.close();
    BrainProcess other;  // a second line, whose exchanges show what the driver publishes
    std::array<int32_t, 16> otherInfo{};
    std::vector<int32_t> answered(velmarnrd::kAnswerValues);
    for (std::size_t i = 0; i < answered.size(); ++i) answered[i] = static_cast<int32_t>(i * 1000) - 7;
    bool published = false;
    // The brain holds its answer until a monitor listens and the driver publishes to it.
    const ScriptedBrain held(velmarnrd::Format::Binary, [&](const velmarnrd::Frame& command, int) {
        std::string error;
        EXPECT_TRUE(listener.open(error)) << error;
        std::vector<Record> seen;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!(published = !seen.empty()) && std::chrono::steady_clock::now() < deadline) {
            EXPECT_EQ(exchangeOn(other.path(), 2, 0, 5.0f, otherInfo), 0);
            listener.receive(seen);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        velmarnrd::Frame answer{velmarnrd::Kind::TavixAnswer, command.verify, command.sequence, command.address, 0,
                                answered};
        return velmarnrd::encodeFrame(answer, velmarnrd::Format::Binary);
    });
    std::array<int32_t, 16> info{};
    EXPECT_EQ(exchangeOn(held.path(), 2, 0, 60.0f, info), 0);
    ASSERT_TRUE(published) << "the driver never published to the monitor";
    EXPECT_EQ(std::vector<int32_t>(info.begin(), info.end()), answered);
    ASSERT_EQ(held.commands().size(), 1u);
    EXPECT_EQ(held.commands()[0].address, 5);
    EXPECT_EQ(held.commands()[0].commandOrStatus, 2);

    // Records go out in order: had the held exchange made any, they would come before those of
    // this one, on the other line.
    EXPECT_EQ(exchangeOn(other.path(), 3, 0, 5.0f, otherInfo), 0);
    std::vector<Record> got;
    const auto markerIn = [&got] {
        const auto command = std::find_if(got.begin(), got.end(), [](const Record& r) {
            return r.direction == Direction::Tx && r.command == 3;
        });
        return command != got.end() &&
               std::any_of(command, got.end(), [](const Record& r) { return r.direction == Direction::Rx; });
    };
    receiveUntil(listener, got, markerIn);
    ASSERT_TRUE(markerIn());
    for (const Record& r : got) EXPECT_NE(r.device, held.path()) << "a record of the held exchange";
}

}  // namespace
}  // namespace velmar::traffic
