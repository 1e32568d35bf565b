// The driver through its C interface, over pseudo-terminals with the simulated brain.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "brain_process.h"
#include "port_mapping.h"
#include "temp_folder.h"
#include "velmarnrd.h"

namespace velmarnrd {
namespace {

using test::BrainProcess;
using velmar::test::ScopedEnv;

constexpr int32_t kCom = 7;  // VELMAR_COM7 names the brain's terminal in these tests

struct Open {
    int32_t baud = 19200;
    float timeOut = 5.0f;
    int32_t retries = 0;
    int32_t format = 1;
    int32_t verify = 5;
};

// A port to a brain started with `options`, closed with the test.
class DriverTest : public testing::Test {
protected:
    void start(const std::vector<std::string>& options = {}) {
        com.reset();
        brain = std::make_unique<BrainProcess>(options);
        com = std::make_unique<ScopedEnv>("VELMAR_COM" + std::to_string(kCom), brain->path());
    }
    int16_t open(const Open& o = {}) {
        return velmarNrdPortOpenWinApi(&handle, kCom, o.baud, o.timeOut, o.retries, o.format, o.verify);
    }
    void TearDown() override {
        if (handle != 0) velmarNrdPortClose(handle);
    }

    int16_t tavix(int32_t command, std::array<int32_t, 16>& info, int32_t modifier = 0, int32_t address = 5) {
        std::array<int32_t, 16> positions{};
        positions.fill(1);
        std::array<int32_t, 2> modifiers{modifier, 0};
        return SendTavix(handle, address, command, positions.data(), modifiers.data(), info.data());
    }
    int16_t nimbal(int32_t command, std::array<int32_t, 2> positions, std::array<int32_t, 16> send,
                   std::array<int32_t, 16>& receive) {
        return SendNIO(handle, 5, command, positions.data(), send.data(), receive.data());
    }

    std::unique_ptr<BrainProcess> brain;
    std::unique_ptr<ScopedEnv> com;
    int32_t handle = 0;
};

std::array<int32_t, 16> counting(int32_t from) {
    std::array<int32_t, 16> values{};
    for (int i = 0; i < 16; ++i) values[i] = from + i;
    return values;
}

struct FormatCase {
    int32_t format;
    int32_t verify;
};

class EveryFormat : public DriverTest, public testing::WithParamInterface<FormatCase> {};

TEST_P(EveryFormat, BothProtocolsExchangeWithTheBrain) {
    start();
    ASSERT_EQ(open({19200, 5.0f, 0, GetParam().format, GetParam().verify}), 0);

    // Tavix: write every point, then read them back; negative values and extremes too.
    std::array<int32_t, 16> info = counting(-8);
    info[0] = INT32_MIN;
    info[15] = INT32_MAX;
    const std::array<int32_t, 16> written = info;
    ASSERT_EQ(tavix(1, info), 0);
    EXPECT_EQ(info, written);
    info.fill(99);
    ASSERT_EQ(tavix(2, info), 0);
    EXPECT_EQ(info, written);

    // Nimbal: the same brain and address; write points 4 to 5, read all.
    std::array<int32_t, 16> receive{};
    receive.fill(-1);
    ASSERT_EQ(nimbal(1, {4, 2}, counting(1000), receive), 0);
    std::array<int32_t, 16> expected = written;
    expected[4] = 1000;
    expected[5] = 1001;
    EXPECT_EQ(receive, expected);
}

INSTANTIATE_TEST_SUITE_P(Formats, EveryFormat,
                         testing::Values(FormatCase{1, 5}, FormatCase{1, 4}, FormatCase{10, 5}, FormatCase{10, 4},
                                         FormatCase{11, 5}, FormatCase{11, 4}),
                         [](const testing::TestParamInfo<FormatCase>& param) {
                             return "format" + std::to_string(param.param.format) + "_verify" +
                                    std::to_string(param.param.verify);
                         });

TEST_F(DriverTest, BrainModelAnswersItsCommands) {
    start();
    ASSERT_EQ(open({115200, 5.0f, 0, 11, 4}), 0);
    std::array<int32_t, 16> info = counting(10);
    ASSERT_EQ(tavix(0, info), 0);  // echo
    EXPECT_EQ(info, counting(10));
    info.fill(0);
    ASSERT_EQ(tavix(3, info, 7), 0);  // add modifier 0 to every point
    std::array<int32_t, 16> sevens{};
    sevens.fill(7);
    EXPECT_EQ(info, sevens);
    // Another address has points of its own.
    ASSERT_EQ(tavix(2, info, 0, 6), 0);
    EXPECT_EQ(info, (std::array<int32_t, 16>{}));

    std::array<int32_t, 16> receive = counting(500);
    EXPECT_EQ(nimbal(1, {15, 2}, counting(0), receive), -5);  // beyond the 16 points
    EXPECT_EQ(receive, counting(500));                         // untouched by a failure
    EXPECT_EQ(nimbal(9, {0, 0}, counting(0), receive), -1);
    info = counting(1);
    EXPECT_EQ(tavix(42, info), -1);
    EXPECT_EQ(info, counting(1));
}

struct FaultCase {
    const char* name;
    std::vector<std::string> options;
    float timeOut;
    int16_t status;
};

class Faults : public DriverTest, public testing::WithParamInterface<FaultCase> {};

TEST_P(Faults, GiveTheirStatusAndLeaveTheArrays) {
    start(GetParam().options);
    ASSERT_EQ(open({19200, GetParam().timeOut, 0, 10, 5}), 0);
    std::array<int32_t, 16> info = counting(3);
    EXPECT_EQ(tavix(1, info), GetParam().status);
    EXPECT_EQ(info, counting(3));
    std::array<int32_t, 16> receive = counting(-3);
    EXPECT_EQ(nimbal(2, {0, 0}, counting(0), receive), GetParam().status);
    EXPECT_EQ(receive, counting(-3));
}

INSTANTIATE_TEST_SUITE_P(
    Injected, Faults,
    testing::Values(FaultCase{"silent", {"--silent"}, 0.2f, VELMARNRD_TIMEOUT},
                    FaultCase{"partial", {"--partial"}, 0.2f, VELMARNRD_TIMEOUT},
                    FaultCase{"slow", {"--delay", "2000"}, 0.2f, VELMARNRD_TIMEOUT},
                    FaultCase{"badVerification", {"--bad-verification"}, 5.0f, VELMARNRD_VERIFY_FAILED},
                    FaultCase{"garbage", {"--garbage"}, 5.0f, VELMARNRD_MALFORMED},
                    FaultCase{"wrongAddress", {"--wrong-address"}, 5.0f, VELMARNRD_WRONG_ADDRESS},
                    FaultCase{"brainError3", {"--brain-error", "-3"}, 5.0f, -3},
                    FaultCase{"brainError8", {"--brain-error", "-8"}, 5.0f, -8}),
    [](const testing::TestParamInfo<FaultCase>& param) { return std::string(param.param.name); });

TEST_F(DriverTest, LineNoiseBeforeAnAnswerIsSkipped) {
    start({"--noise"});
    for (int32_t format : {1, 10, 11}) {
        SCOPED_TRACE(format);
        ASSERT_EQ(open({19200, 5.0f, 0, format, 5}), 0);
        std::array<int32_t, 16> info = counting(format);
        EXPECT_EQ(tavix(0, info), 0);
        EXPECT_EQ(info, counting(format));
        velmarNrdPortClose(handle);
        handle = 0;
    }
}

TEST_F(DriverTest, LateAnswerToACommandOfAnEarlierOpenIsNotTaken) {
    start({"--delay", "3000"});
    ASSERT_EQ(open({19200, 1.0f, 0, 1, 5}), 0);
    std::array<int32_t, 16> info{};
    info.fill(111);
    EXPECT_EQ(tavix(0, info), VELMARNRD_TIMEOUT);
    velmarNrdPortClose(handle);
    handle = 0;
    // Opened again with a longer time-out: the answer to the first command comes first.
    ASSERT_EQ(open({19200, 10.0f, 0, 1, 5}), 0);
    info.fill(222);
    EXPECT_EQ(tavix(0, info), 0);
    EXPECT_EQ(info[0], 222);
}

TEST_F(DriverTest, SlowAnswerWithinTheTimeOutArrives) {
    start({"--delay", "150"});
    ASSERT_EQ(open({19200, 2.0f, 0, 1, 4}), 0);
    std::array<int32_t, 16> info = counting(1);
    EXPECT_EQ(tavix(0, info), 0);
}

TEST_F(DriverTest, RetryCountIsTheNumberOfFurtherAttempts) {
    const struct {
        int dropped;
        int32_t retries;
        int16_t status;
    } cases[] = {{1, 0, VELMARNRD_TIMEOUT}, {1, 1, 0}, {2, 1, VELMARNRD_TIMEOUT}, {2, 2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dropped << " dropped, " << c.retries << " retries");
        start({"--drop-first", std::to_string(c.dropped)});
        ASSERT_EQ(open({19200, 1.0f, c.retries, 1, 5}), 0);
        std::array<int32_t, 16> info = counting(1);
        EXPECT_EQ(tavix(0, info), c.status);
        velmarNrdPortClose(handle);
        handle = 0;
    }
}

TEST_F(DriverTest, HandlesThatAreNotOpenGiveAStatus) {
    start();
    ASSERT_EQ(open(), 0);
    const int32_t open = handle;
    std::array<int32_t, 16> info{};
    ASSERT_EQ(velmarNrdPortClose(open), 0);
    handle = 0;
    for (int32_t stale : {open, 0, -1, 12345, INT32_MAX}) {
        SCOPED_TRACE(stale);
        handle = stale;
        EXPECT_EQ(tavix(0, info), VELMARNRD_BAD_HANDLE);
        EXPECT_EQ(velmarNrdPortClose(stale), VELMARNRD_BAD_HANDLE);
    }
    handle = 0;
}

TEST_F(DriverTest, PortIsForOneUserAtATime) {
    start();
    ASSERT_EQ(open(), 0);
    int32_t second = 0;
    EXPECT_EQ(velmarNrdPortOpenWinApi(&second, kCom, 19200, 1.0f, 0, 1, 5), VELMARNRD_DEVICE_BUSY);
    EXPECT_EQ(second, 0);
    // Closing the first port, as the programs do before every open, frees the device.
    ASSERT_EQ(velmarNrdPortClose(handle), 0);
    const int32_t first = handle;
    handle = 0;
    ASSERT_EQ(open(), 0);
    EXPECT_NE(handle, first);
    std::array<int32_t, 16> info = counting(2);
    EXPECT_EQ(tavix(0, info), 0);
}

TEST_F(DriverTest, OpenRefusesBadSettings) {
    start();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* what;
        Open settings;
        int16_t status;
    } cases[] = {
        {"baud 12345", {12345, 1.0f, 0, 1, 5}, VELMARNRD_BAD_BAUD},
        {"baud 0", {0, 1.0f, 0, 1, 5}, VELMARNRD_BAD_BAUD},
        {"format 7", {19200, 1.0f, 0, 7, 5}, VELMARNRD_BAD_FORMAT},
        {"verification 9", {19200, 1.0f, 0, 1, 9}, VELMARNRD_BAD_VERIFY},
        {"time-out 0", {19200, 0.0f, 0, 1, 5}, VELMARNRD_BAD_TIMEOUT},
        {"time-out -1", {19200, -1.0f, 0, 1, 5}, VELMARNRD_BAD_TIMEOUT},
        {"time-out NaN", {19200, nan, 0, 1, 5}, VELMARNRD_BAD_TIMEOUT},
        {"time-out infinite", {19200, inf, 0, 1, 5}, VELMARNRD_BAD_TIMEOUT},
        {"retries -1", {19200, 1.0f, -1, 1, 5}, VELMARNRD_BAD_RETRIES},
        {"retries 101", {19200, 1.0f, 101, 1, 5}, VELMARNRD_BAD_RETRIES},
    };
    for (const auto& c : cases) {
        handle = 77;
        EXPECT_EQ(open(c.settings), c.status) << c.what;
        EXPECT_EQ(handle, 77) << c.what;
    }
    handle = 0;
    // Every baud rate of the port settings opens, 76800 too.
    for (int32_t baud : {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 76800, 115200}) {
        ASSERT_EQ(open({baud, 1.0f, 0, 1, 5}), 0) << baud;
        ASSERT_EQ(velmarNrdPortClose(handle), 0);
        handle = 0;
    }
    EXPECT_EQ(velmarNrdPortOpenWinApi(nullptr, kCom, 19200, 1.0f, 0, 1, 5), VELMARNRD_NULL_ARGUMENT);
    std::array<int32_t, 16> info{};
    EXPECT_EQ(SendTavix(1, 0, 0, nullptr, info.data(), info.data()), VELMARNRD_NULL_ARGUMENT);
    EXPECT_EQ(SendNIO(1, 0, 0, info.data(), info.data(), nullptr), VELMARNRD_NULL_ARGUMENT);
}

TEST_F(DriverTest, PortsMapToDevices) {
    start();
    velmar::test::TempFolder folder;
    const std::string notATerminal = folder.file("plain-file");
    std::ofstream(notATerminal) << "x";
    ScopedEnv io("VELMAR_IO_340", brain->path());
    ScopedEnv com3("VELMAR_COM3", folder.file("missing"));
    // Whatever the machine's environment and ports file say of the ports that must take
    // their defaults.
    ScopedEnv com2("VELMAR_COM2", std::nullopt);
    ScopedEnv io348("VELMAR_IO_348", std::nullopt);
    ScopedEnv config("XDG_CONFIG_HOME", folder.file("config"));
    ScopedEnv com4("VELMAR_COM4", notATerminal);
    EXPECT_EQ(velmarNrdPortOpenWinApi(&handle, 0, 19200, 1.0f, 0, 1, 5), VELMARNRD_BAD_PORT_NUMBER);
    EXPECT_EQ(velmarNrdPortOpenWinApi(&handle, 3, 19200, 1.0f, 0, 1, 5), VELMARNRD_NO_SUCH_DEVICE);
    EXPECT_NE(std::string(velmarNrdLastErrorMessage()).find(folder.file("missing")), std::string::npos);
    EXPECT_EQ(velmarNrdPortOpenWinApi(&handle, 4, 19200, 1.0f, 0, 1, 5), VELMARNRD_NOT_A_SERIAL_PORT);
    EXPECT_EQ(velmarNrdPortOpenTQ3(&handle, 0x348, 19200, 1.0f, 0, 11, 4), VELMARNRD_NO_PORT_AT_ADDRESS);
    EXPECT_EQ(handle, 0);
    ASSERT_EQ(velmarNrdPortOpenTQ3(&handle, 0x340, 19200, 5.0f, 0, 11, 4), 0);
    std::array<int32_t, 16> info = counting(4);
    EXPECT_EQ(tavix(0, info), 0);

    EXPECT_EQ(comPortMapping(2, "").device, "/dev/ttyS1");
}

TEST(PortMappingTest, IoAddressFoundInTheKernelsTtyFolder) {
    velmar::test::TempFolder sysfs;
    const auto addPort = [&sysfs](const std::string& name, const std::string& port) {
        std::filesystem::create_directories(sysfs.path() / name);
        std::ofstream(sysfs.path() / name / "port") << port << "\n";
    };
    addPort("ttyS0", "0x3F8");
    addPort("ttyS1", "0x2F8");
    addPort("ttyS12", "0x2E8");
    addPort("ttyS2", "0x2E8");
    addPort("ttyS3", "0x0");
    addPort("ttyUSB0", "0x340");
    EXPECT_EQ(sysfsIoPortDevice(0x3F8, sysfs.path().string()), "/dev/ttyS0");
    EXPECT_EQ(sysfsIoPortDevice(0x2E8, sysfs.path().string()), "/dev/ttyS2");
    EXPECT_EQ(sysfsIoPortDevice(0x340, sysfs.path().string()), std::nullopt);
    EXPECT_EQ(sysfsIoPortDevice(0, sysfs.path().string()), std::nullopt);
    EXPECT_EQ(sysfsIoPortDevice(0x3F8, "/nonexistent"), std::nullopt);
    EXPECT_EQ(ioPortMapping(0x2E8, "", sysfs.path().string()).device, "/dev/ttyS2");
}

TEST(BrainProcessTest, EndsCleanlyOnSigterm) {
    BrainProcess brain;
    EXPECT_EQ(brain.stop(), 0);
}

}  // namespace
}  // namespace velmarnrd
