// The driver's traffic hooks, on a real port to the simulated brain: an attempt makes a
// record of each frame only while a monitor listens; with none, an exchange makes none at all.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "attempt_traffic.h"
#include "brain_process.h"
#include "port.h"
#include "temp_folder.h"
#include "traffic_listener.h"
#include "traffic_publisher.h"

namespace velmarnrd {
namespace {

using test::BrainProcess;
using velmar::test::ScopedEnv;
using velmar::test::TempFolder;
using velmar::traffic::Record;
using velmar::traffic::TrafficListener;
using velmar::traffic::TrafficPublisher;

// Whether the process's publisher comes to see `listening`: it looks at the folder now and
// then only.
bool publisherComesToSee(bool listening) {
    for (int i = 0; i < 2000; ++i) {
        if (TrafficPublisher::instance().listening() == listening) return true;
        ::usleep(10'000);
    }
    return false;
}

class AttemptTrafficTest : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_EQ(port.open(brain.path(), std::nullopt, error), 0) << error;
    }

    // The records made by `count` answered exchanges.
    uint64_t recordsMadeBy(int count) {
        const uint64_t before = AttemptTraffic::recordsMade();
        const std::vector<int32_t> values(kTavixCommandValues, 0);
        for (int i = 0; i < count; ++i) {
            std::array<int32_t, kAnswerValues> answer{};
            std::string error;
            EXPECT_EQ(port.exchange(Kind::TavixCommand, 5, 2, values, answer.data(), error), 0) << error;
        }
        return AttemptTraffic::recordsMade() - before;
    }

    TempFolder runtime;
    ScopedEnv runtimeDir{"XDG_RUNTIME_DIR", runtime.path().string()};
    BrainProcess brain;
    Port port{PortSettings{19200, 5.0f, 0, Format::Binary, Verify::Crc16}, "COM7"};
};

TEST_F(AttemptTrafficTest, RecordsAreMadeOnlyWhileAMonitorListens) {
    ASSERT_TRUE(publisherComesToSee(false));
    EXPECT_EQ(recordsMadeBy(20), 0u) << "records made with no monitor listening";

    // A monitor: the command and its answer, each made once and received.
    TrafficListener listener;
    std::string error;
    ASSERT_TRUE(listener.open(error)) << error;
    ASSERT_TRUE(publisherComesToSee(true));
    EXPECT_EQ(recordsMadeBy(3), 6u);
    std::vector<Record> got;
    while (got.size() < 6 && listener.wait(20000)) listener.receive(got);
    EXPECT_EQ(got.size(), 6u);

    // Gone again: none made.
    listener.close();
    ASSERT_TRUE(publisherComesToSee(false));
    EXPECT_EQ(recordsMadeBy(20), 0u) << "records made after the monitor went";
}

}  // namespace
}  // namespace velmarnrd
