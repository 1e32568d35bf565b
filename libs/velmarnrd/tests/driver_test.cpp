// The driver through its C interface, over pseudo-terminals with the simulated brain.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>

#include "brain_process.h"
#include "scripted_brain.h"
#include "wrong_check.h"
#include <velmar/proto/frame.h>
#include <velmar/nrd/port_mapping.h>
#include "temp_folder.h"
#include "velmarnrd.h"

namespace velmarnrd {
namespace {

using test::BrainProcess;
using velmar::test::ScopedEnv;

// The tests' COM port number; start points its variable at each new brain's terminal.
constexpr int32_t kCom = 7;  // VELMAR_COM7 names the brain's terminal in these tests

// The settings open() passes when a test gives none.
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
    // The old ScopedEnv is dropped first: replacing it directly would build the new one before
    // destroying the old, and the old one's restore would then undo the new setting.
    void start(const std::vector<std::string>& options = {}) {
        com.reset();
        brain = std::make_unique<BrainProcess>(options);
        com = std::make_unique<ScopedEnv>("VELMAR_COM" + std::to_string(kCom), brain->path());
    }
    // Opens COM kCom into `handle`, which TearDown closes.
    int16_t open(const Open& o = {}) {
        return velmarNrdPortOpenWinApi(&handle, kCom, o.baud, o.timeOut, o.retries, o.format, o.verify);
    }
    // Tests that close the port themselves set handle back to 0, so it is not closed twice.
    void TearDown() override {
        if (handle != 0) velmarNrdPortClose(handle);
    }

    // Sends a Tavix command with every position 1 and modifiers {modifier, 0}; info is both sent
    // and, on success, replaced by the answer.
    int16_t tavix(int32_t command, std::array<int32_t, 16>& info, int32_t modifier = 0, int32_t address = 5) {
        std::array<int32_t, 16> positions{};
        positions.fill(1);
        std::array<int32_t, 2> modifiers{modifier, 0};
        return SendTavix(handle, address, command, positions.data(), modifiers.data(), info.data());
    }
    // Sends a Nimbal command; positions holds the first point and the count, as {4, 2} writes
    // points 4 and 5.
    int16_t nimbal(int32_t command, std::array<int32_t, 2> positions, std::array<int32_t, 16> send,
                   std::array<int32_t, 16>& receive) {
        return SendNIO(handle, 5, command, positions.data(), send.data(), receive.data());
    }

    std::unique_ptr<BrainProcess> brain;
    std::unique_ptr<ScopedEnv> com;
    int32_t handle = 0;
};

// Sixteen consecutive values from `from`: counting(-8) gives -8 to 7.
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

// The same brain answers both protocols; values written by Tavix are read back by Nimbal at the
// same address.
TEST_P(EveryFormat, BothProtocolsExchangeWithTheBrain) {
    start();
    ASSERT_EQ(open({19200, 5.0f, 0, GetParam().format, GetParam().verify}), 0);

    // Tavix: write every point, then read them back; negative values and extremes too.
    std::array<int32_t, 16> info = counting(-8);
    // The extremes check that no format loses sign or range.
    info[0] = INT32_MIN;
    info[15] = INT32_MAX;
    const std::array<int32_t, 16> written = info;
    ASSERT_EQ(tavix(1, info), 0);
    EXPECT_EQ(info, written);
    // Overwritten so that the read-back can only match if the values come from the brain.
    info.fill(99);
    ASSERT_EQ(tavix(2, info), 0);
    EXPECT_EQ(info, written);

    // Nimbal: the same brain and address; write points 4 to 5, read all.
    std::array<int32_t, 16> receive{};
    // Nimbal's answer carries all sixteen points, so each -1 must be overwritten.
    receive.fill(-1);
    ASSERT_EQ(nimbal(1, {4, 2}, counting(1000), receive), 0);
    std::array<int32_t, 16> expected = written;
    expected[4] = 1000;
    expected[5] = 1001;
    EXPECT_EQ(receive, expected);
}

// Each format code with each verification code, six runs in all.
INSTANTIATE_TEST_SUITE_P(Formats, EveryFormat,
                         testing::Values(FormatCase{1, 5}, FormatCase{1, 4}, FormatCase{10, 5}, FormatCase{10, 4},
                                         FormatCase{11, 5}, FormatCase{11, 4}),
                         [](const testing::TestParamInfo<FormatCase>& param) {
                             // Names such as "format10_verify4".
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
    // Command 3 with modifier 7 over points all 0 leaves every point at 7.
    ASSERT_EQ(tavix(3, info, 7), 0);  // add modifier 0 to every point
    std::array<int32_t, 16> sevens{};
    sevens.fill(7);
    EXPECT_EQ(info, sevens);
    // Another address has points of its own.
    ASSERT_EQ(tavix(2, info, 0, 6), 0);
    EXPECT_EQ(info, (std::array<int32_t, 16>{}));

    std::array<int32_t, 16> receive = counting(500);
    // Start 15 with count 2 would reach point 16, past the sixteen points; the brain answers -5
    // and the array keeps its values.
    EXPECT_EQ(nimbal(1, {15, 2}, counting(0), receive), -5);  // beyond the 16 points
    EXPECT_EQ(receive, counting(500));                         // untouched by a failure
    // Command numbers the brain does not know give -1 in both protocols.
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

// Each fault gives the same status to both protocols and leaves the answer arrays as they were.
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

// Faults ending in a time-out get 0.2 s so the suite stays quick; the "slow" brain answers after
// 2000 ms, well past that.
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
    // Each format is opened and closed in turn against one noisy brain.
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

// The brain's 3000 ms delay outlasts the 1 s time-out. The second open's echo must give 222, not
// the 111 of the first command's late answer.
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

// A 150 ms delay inside a 2 s time-out is an ordinary success.
TEST_F(DriverTest, SlowAnswerWithinTheTimeOutArrives) {
    start({"--delay", "150"});
    ASSERT_EQ(open({19200, 2.0f, 0, 1, 4}), 0);
    std::array<int32_t, 16> info = counting(1);
    EXPECT_EQ(tavix(0, info), 0);
}

// Retries count attempts after the first: with 2 commands dropped, 1 retry makes two attempts,
// both lost, so a time-out; 2 retries reach the third.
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

// Sends and closes on a closed handle, 0, a negative one and handles never given out all give
// VELMARNRD_BAD_HANDLE.
TEST_F(DriverTest, HandlesThatAreNotOpenGiveAStatus) {
    start();
    ASSERT_EQ(open(), 0);
    const int32_t open = handle;
    std::array<int32_t, 16> info{};
    ASSERT_EQ(velmarNrdPortClose(open), 0);
    handle = 0;
    for (int32_t stale : {open, 0, -1, 12345, INT32_MAX}) {
        SCOPED_TRACE(stale);
        // handle is set so that tavix sends on the stale value.
        handle = stale;
        EXPECT_EQ(tavix(0, info), VELMARNRD_BAD_HANDLE);
        EXPECT_EQ(velmarNrdPortClose(stale), VELMARNRD_BAD_HANDLE);
    }
    handle = 0;
}

// A second open of a device already open fails busy and leaves its handle at 0.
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
    // Handles are not reused soon, so the reopened port gets a new one.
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
        // A sentinel: every refused open must leave the handle as it was.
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
    // Null arguments are checked before the handle, so handle 1 need not be open.
    EXPECT_EQ(SendTavix(1, 0, 0, nullptr, info.data(), info.data()), VELMARNRD_NULL_ARGUMENT);
    EXPECT_EQ(SendNIO(1, 0, 0, info.data(), info.data(), nullptr), VELMARNRD_NULL_ARGUMENT);
}

TEST_F(DriverTest, PortsMapToDevices) {
    start();
    velmar::test::TempFolder folder;
    const std::string notATerminal = folder.file("plain-file");
    std::ofstream(notATerminal) << "x";
    ScopedEnv io("VELMAR_IO_340", brain->path());
    // A variable naming a missing path: the open fails with no such device, and the message names
    // the path.
    ScopedEnv com3("VELMAR_COM3", folder.file("missing"));
    // Whatever the machine's environment and ports file say of the ports that must take
    // their defaults.
    ScopedEnv com2("VELMAR_COM2", std::nullopt);
    // Unset, with XDG_CONFIG_HOME pointing to an empty folder, so no variable or ports file maps
    // these ports.
    ScopedEnv io348("VELMAR_IO_348", std::nullopt);
    ScopedEnv config("XDG_CONFIG_HOME", folder.file("config"));
    ScopedEnv com4("VELMAR_COM4", notATerminal);
    // COM 0 is refused before any mapping is made.
    EXPECT_EQ(velmarNrdPortOpenWinApi(&handle, 0, 19200, 1.0f, 0, 1, 5), VELMARNRD_BAD_PORT_NUMBER);
    EXPECT_EQ(velmarNrdPortOpenWinApi(&handle, 3, 19200, 1.0f, 0, 1, 5), VELMARNRD_NO_SUCH_DEVICE);
    EXPECT_NE(std::string(velmarNrdLastErrorMessage()).find(folder.file("missing")), std::string::npos);
    // A plain file is no terminal, so it is refused as not a serial port.
    EXPECT_EQ(velmarNrdPortOpenWinApi(&handle, 4, 19200, 1.0f, 0, 1, 5), VELMARNRD_NOT_A_SERIAL_PORT);
    // No mapping at 0x348 gives the TQ3 open's own status, and handle stays 0.
    EXPECT_EQ(velmarNrdPortOpenTQ3(&handle, 0x348, 19200, 1.0f, 0, 11, 4), VELMARNRD_NO_PORT_AT_ADDRESS);
    EXPECT_EQ(handle, 0);
    ASSERT_EQ(velmarNrdPortOpenTQ3(&handle, 0x340, 19200, 5.0f, 0, 11, 4), 0);
    std::array<int32_t, 16> info = counting(4);
    EXPECT_EQ(tavix(0, info), 0);

    // With nothing set, COM 2 takes the default device.
    EXPECT_EQ(comPortMapping(2, "").device, "/dev/ttyS1");
}

// What the C interface says of each port name: the device, where the mapping comes from,
// and the status the open would give; every spelling of a name leads to the same device.
TEST(PortDeviceTest, EveryNameSaysWhereItLeads) {
    velmar::test::TempFolder folder;
    std::filesystem::create_directories(folder.path() / "velmar");
    const std::string portsFile = folder.file("velmar/ports.conf");
    std::ofstream(portsFile) << "# adapters\nCOM7 = \"/dev/serial/by-id/usb-Adapter #2\"\ntq3:2a0 = /dev/ttyUSB7\n";
    ScopedEnv config("XDG_CONFIG_HOME", folder.path().string());
    // COM1 and TQ3 3F8 come from variables; COM2, COM7 and TQ3 2A0 are unset so the file or the
    // default decides.
    ScopedEnv com1("VELMAR_COM1", "/dev/pts/77");
    ScopedEnv com2("VELMAR_COM2", std::nullopt);
    ScopedEnv com7("VELMAR_COM7", std::nullopt);
    ScopedEnv io2a0("VELMAR_IO_2A0", std::nullopt);
    ScopedEnv io3f8("VELMAR_IO_3F8", "/dev/ttyUSB3");

    struct Case {
        const char* name;
        int16_t status;
        std::string device;
        int32_t source;
        std::string origin;
    };
    const std::string fileLine = portsFile + " line ";
    // Names match whatever their case, and a TQ3 address may follow a space or a colon. A trailing
    // space, a device path or COM0 is no port name and leaves device and origin empty.
    const Case cases[] = {
        {"COM1", 0, "/dev/pts/77", VELMARNRD_MAPPED_BY_VARIABLE, "VELMAR_COM1"},
        {"com1", 0, "/dev/pts/77", VELMARNRD_MAPPED_BY_VARIABLE, "VELMAR_COM1"},
        {"COM2", 0, "/dev/ttyS1", VELMARNRD_MAPPED_BY_DEFAULT, "default: COM n is /dev/ttyS<n-1>"},
        {"COM7", 0, "/dev/serial/by-id/usb-Adapter #2", VELMARNRD_MAPPED_BY_PORTS_FILE, fileLine + "2"},
        {"TQ3 2A0", 0, "/dev/ttyUSB7", VELMARNRD_MAPPED_BY_PORTS_FILE, fileLine + "3"},
        {"TQ3:2a0", 0, "/dev/ttyUSB7", VELMARNRD_MAPPED_BY_PORTS_FILE, fileLine + "3"},
        {"tq3 3f8", 0, "/dev/ttyUSB3", VELMARNRD_MAPPED_BY_VARIABLE, "VELMAR_IO_3F8"},
        {"COM0", VELMARNRD_BAD_PORT_NAME, "", VELMARNRD_MAPPED_BY_DEFAULT, ""},
        {"COM1 ", VELMARNRD_BAD_PORT_NAME, "", VELMARNRD_MAPPED_BY_DEFAULT, ""},
        {"/dev/ttyS0", VELMARNRD_BAD_PORT_NAME, "", VELMARNRD_MAPPED_BY_DEFAULT, ""},
        {"", VELMARNRD_BAD_PORT_NAME, "", VELMARNRD_MAPPED_BY_DEFAULT, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sentinels that show each out pointer was written.
        const char* device = "unset";
        const char* origin = "unset";
        int32_t source = -1;
        EXPECT_EQ(velmarNrdPortDevice(c.name, &device, &source, &origin), c.status);
        EXPECT_EQ(device, c.device);
        EXPECT_EQ(source, c.source);
        EXPECT_EQ(origin, c.origin);
    }
    // Each out pointer may be left out; the name may not.
    EXPECT_EQ(velmarNrdPortDevice("COM1", nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(velmarNrdPortDevice(nullptr, nullptr, nullptr, nullptr), VELMARNRD_NULL_ARGUMENT);

    // The forms' ports, then the ones a variable or the file adds, each once.
    const char* names = nullptr;
    ASSERT_EQ(velmarNrdPortNames(&names), 0);
    // COM1 to COM7 lead the list, each name four characters plus a newline: 7 × 5 = 35.
    EXPECT_EQ(std::string(names).substr(0, 35), "COM1\nCOM2\nCOM3\nCOM4\nCOM5\nCOM6\nCOM7\n");
    // The TQ3 addresses follow in this order, one line after another.
    EXPECT_NE(std::string(names).find("\nTQ3 240\nTQ3 248\nTQ3 2A0\nTQ3 2E8\n"), std::string::npos) << names;
    // First and last find agree, so TQ3 3F8 is listed once.
    EXPECT_EQ(std::string(names).find("TQ3 3F8"), std::string(names).rfind("TQ3 3F8"));
    EXPECT_EQ(velmarNrdPortNames(nullptr), VELMARNRD_NULL_ARGUMENT);

    // A ports file that cannot be read: said with its line, by both operations.
    std::ofstream(portsFile) << "COM9 /dev/x\n";
    const char* device = nullptr;
    const char* origin = nullptr;
    EXPECT_EQ(velmarNrdPortDevice("COM2", &device, nullptr, &origin), VELMARNRD_BAD_PORTS_FILE);
    EXPECT_STREQ(device, "");
    EXPECT_EQ(std::string(origin), fileLine + "1: expected NAME = DEVICE, as in COM1 = /dev/ttyUSB0");
    EXPECT_EQ(velmarNrdPortNames(&names), VELMARNRD_BAD_PORTS_FILE);
    EXPECT_EQ(std::string(velmarNrdLastErrorMessage()), std::string(origin));
    // A variable still wins over the file.
    EXPECT_EQ(velmarNrdPortDevice("COM1", &device, nullptr, nullptr), 0);
    EXPECT_STREQ(device, "/dev/pts/77");
}

using test::ScriptedBrain;
using test::withWrongCheck;

// A port opened on a device, closed with the test.
struct OpenPort {
    // The status is kept, not asserted, so each test checks it itself; the baud is always 19200.
    OpenPort(const std::string& device, float timeOut, int32_t retries, Format format, Verify verify) {
        status = velmarNrdPortOpenDevice(&handle, device.c_str(), 19200, timeOut, retries, static_cast<int32_t>(format),
                                         static_cast<int32_t>(verify));
    }
    ~OpenPort() {
        if (handle != 0) velmarNrdPortClose(handle);
    }
    int16_t status = 0;
    int32_t handle = 0;
};

// Starts from the command so address, sequence and verification match, then sets the answer kind,
// status and values.
Frame answerTo(const Frame& command, int16_t status, std::vector<int32_t> values) {
    Frame answer = command;
    answer.kind = command.kind == Kind::TavixCommand ? Kind::TavixAnswer : Kind::NimbalAnswer;
    answer.commandOrStatus = status;
    answer.values = std::move(values);
    return answer;
}

// The sixteen values 1000 to 1015 a good answer carries.
std::vector<int32_t> answerValues() {
    const std::array<int32_t, 16> values = counting(1000);
    return {values.begin(), values.end()};
}

std::vector<uint8_t> joined(std::vector<uint8_t> first, const std::vector<uint8_t>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Swaps between the two verifications, so an answer can use the one the command did not.
Verify otherVerification(Verify verify) { return verify == Verify::Crc16 ? Verify::Checksum256 : Verify::Crc16; }

// One way for the brain to reply, with the status and attempt count it leads to.
struct ReplyCase {
    const char* name;
    // The bytes the brain sends to the command numbered `index` (from 0).
    std::function<std::vector<uint8_t>(const Frame& command, int index, Format format)> reply;
    float timeOut;
    int16_t status;        // in the binary format
    int16_t textStatus;    // in the ASCII and Tavix formats
    std::size_t attempts;  // the commands the brain gets with one retry allowed
};

// The encoded answer with status 0 and answerValues.
std::vector<uint8_t> good(const Frame& c, Format format) {
    return encodeFrame(answerTo(c, 0, answerValues()), format);
}

std::vector<ReplyCase> replyCases() {
    constexpr float kLong = 5.0f;
    // Cases that end in a time-out use the short time-out to keep the run quick.
    constexpr float kShort = 0.3f;
    return {
        {"answer", [](const Frame& c, int, Format f) { return good(c, f); }, kLong, 0, 0, 1},
        {"echoedCommandThenAnswer",
         [](const Frame& c, int, Format f) { return joined(encodeFrame(c, f), good(c, f)); }, kLong, 0, 0, 1},
        {"echoedCommandAlone", [](const Frame& c, int, Format f) { return encodeFrame(c, f); }, kShort,
         VELMARNRD_TIMEOUT, VELMARNRD_TIMEOUT, 2},
        {"answerEndingInCarriageReturnAlone",
         [](const Frame& c, int, Format f) {
             std::vector<uint8_t> bytes = good(c, f);
             // Only the final '\n' is dropped, so the answer ends with the character before it.
             if (bytes.back() == '\n') bytes.pop_back();
             return bytes;
         },
         kLong, 0, 0, 1},
        {"otherVerification",
         [](const Frame& c, int, Format f) {
             // An answer using the other verification is still taken when its own check is right.
             Frame a = answerTo(c, 0, answerValues());
             a.verify = otherVerification(c.verify);
             return encodeFrame(a, f);
         },
         kLong, 0, 0, 1},
        {"otherVerificationWrongCheck",
         [](const Frame& c, int, Format f) {
             Frame a = answerTo(c, 0, answerValues());
             a.verify = otherVerification(c.verify);
             // A wrong check counts as failed and is retried: two commands reach the brain.
             return withWrongCheck(encodeFrame(a, f), f);
         },
         kLong, VELMARNRD_VERIFY_FAILED, VELMARNRD_VERIFY_FAILED, 2},
        {"wrongCheck", [](const Frame& c, int, Format f) { return withWrongCheck(good(c, f), f); }, kLong,
         VELMARNRD_VERIFY_FAILED, VELMARNRD_VERIFY_FAILED, 2},
        {"earlierSequenceThenAnswer",
         [](const Frame& c, int, Format f) {
             Frame late = answerTo(c, 0, std::vector<int32_t>(16, -1));
             // Sequence one before the command's, with -1 values: skipped, and the good answer
             // after it is taken.
             late.sequence = static_cast<uint8_t>(c.sequence - 1);
             return joined(encodeFrame(late, f), good(c, f));
         },
         kLong, 0, 0, 1},
        {"otherProtocolThenAnswer",
         [](const Frame& c, int, Format f) {
             Frame other = answerTo(c, 0, std::vector<int32_t>(16, -1));
             // An answer of the other protocol is passed over, not taken as this command's.
             other.kind = other.kind == Kind::TavixAnswer ? Kind::NimbalAnswer : Kind::TavixAnswer;
             return joined(encodeFrame(other, f), good(c, f));
         },
         kLong, 0, 0, 1},
        {"wrongAddress",
         [](const Frame& c, int, Format f) {
             Frame a = answerTo(c, 0, answerValues());
             // A wrong address ends the send at once, without a retry.
             a.address += 1;
             return encodeFrame(a, f);
         },
         kLong, VELMARNRD_WRONG_ADDRESS, VELMARNRD_WRONG_ADDRESS, 1},
        {"status1ThenAnswer",
         [](const Frame& c, int index, Format f) {
             // Status 1 with no values, sent to the first attempt only, leads to a second attempt
             // that succeeds.
             return index == 0 ? encodeFrame(answerTo(c, 1, {}), f) : good(c, f);
         },
         kLong, 0, 0, 2},
        {"status1WithValues", [](const Frame& c, int, Format f) { return encodeFrame(answerTo(c, 1, answerValues()), f); },
         kLong, VELMARNRD_MALFORMED, VELMARNRD_MALFORMED, 2},
        {"statusMinus9", [](const Frame& c, int, Format f) { return encodeFrame(answerTo(c, -9, {}), f); }, kLong,
         VELMARNRD_MALFORMED, VELMARNRD_MALFORMED, 2},
        {"statusMinus32768", [](const Frame& c, int, Format f) { return encodeFrame(answerTo(c, -32768, {}), f); },
         kLong, VELMARNRD_MALFORMED, VELMARNRD_MALFORMED, 2},
        {"brainErrorMinus1", [](const Frame& c, int, Format f) { return encodeFrame(answerTo(c, -1, {}), f); }, kLong,
         -1, -1, 1},
        {"brainErrorMinus2", [](const Frame& c, int, Format f) { return encodeFrame(answerTo(c, -2, {}), f); }, kLong,
         -2, -2, 1},
        {"brainErrorMinus8WithValues",
         [](const Frame& c, int, Format f) { return encodeFrame(answerTo(c, -8, answerValues()), f); }, kLong, -8, -8,
         1},
        {"fifteenValues",
         [](const Frame& c, int, Format f) { return encodeFrame(answerTo(c, 0, std::vector<int32_t>(15, 1)), f); },
         kLong, VELMARNRD_MALFORMED, VELMARNRD_MALFORMED, 2},
        {"noValues", [](const Frame& c, int, Format f) { return encodeFrame(answerTo(c, 0, {}), f); }, kLong,
         VELMARNRD_MALFORMED, VELMARNRD_MALFORMED, 2},
        // In binary the start byte of a count over 34 is taken for noise, and nothing else comes.
        {"thirtyFiveValues",
         [](const Frame& c, int, Format f) { return encodeFrame(answerTo(c, 0, std::vector<int32_t>(35, 1)), f); },
         kShort, VELMARNRD_TIMEOUT, VELMARNRD_MALFORMED, 2},
    };
}

// One reply case in one format, with the verification that format uses.
struct ReplyFormatCase {
    ReplyCase reply;
    Format format;
    Verify verify;
};

// Lets the test framework print a case by its reply name and format number.
void PrintTo(const ReplyFormatCase& c, std::ostream* out) {
    *out << c.reply.name << " in format " << static_cast<int>(c.format);
}

class DriverReplies : public testing::TestWithParam<ReplyFormatCase> {};

TEST_P(DriverReplies, SendEndsAsTheAnswerSays) {
    // Plain references, not a structured binding: the brain's lambda captures two of them.
    const ReplyCase& c = GetParam().reply;
    const Format format = GetParam().format;
    const Verify verify = GetParam().verify;
    // Only the thirty-five-values case expects different statuses in binary and in text.
    const int16_t expected = format == Format::Binary ? c.status : c.textStatus;
    for (Kind kind : {Kind::TavixCommand, Kind::NimbalCommand}) {
        SCOPED_TRACE(static_cast<char>(kind));
        const ScriptedBrain brain(format, [&c, format](const Frame& command, int index) {
            return c.reply(command, index, format);
        });
        // One retry allowed, so the brain's command count shows whether a reply was retried.
        const OpenPort port(brain.path(), c.timeOut, 1, format, verify);
        ASSERT_EQ(port.status, 0);
        // The array the answer goes to holds what it held unless the send succeeds.
        std::array<int32_t, 16> sixteen{};  // positions (Tavix), send values (Nimbal)
        std::array<int32_t, 2> two{};       // modifiers (Tavix), positions (Nimbal)
        std::array<int32_t, 16> array = counting(3);
        const int16_t status = kind == Kind::TavixCommand
                                   ? SendTavix(port.handle, 5, 2, sixteen.data(), two.data(), array.data())
                                   : SendNIO(port.handle, 5, 2, two.data(), sixteen.data(), array.data());
        EXPECT_EQ(status, expected);
        // On success the array holds the answer, 1000 to 1015; on any failure it keeps
        // counting(3).
        EXPECT_EQ(array, status == 0 ? counting(1000) : counting(3));
        EXPECT_EQ(brain.commands().size(), c.attempts);
    }
}

// Every reply case in each of the three formats, 60 cases; ASCII is checked with Checksum256, the
// others with Crc16.
std::vector<ReplyFormatCase> replyFormatCases() {
    std::vector<ReplyFormatCase> cases;
    for (const ReplyCase& c : replyCases())
        for (Format format : {Format::Binary, Format::Ascii, Format::Tavix})
            cases.push_back({c, format, format == Format::Ascii ? Verify::Checksum256 : Verify::Crc16});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Scripted, DriverReplies, testing::ValuesIn(replyFormatCases()),
                         [](const testing::TestParamInfo<ReplyFormatCase>& param) {
                             // Names of the reply and the format's number.
                             return std::string(param.param.reply.name) + "_format" +
                                    std::to_string(static_cast<int>(param.param.format));
                         });

// Bytes that arrive between two exchanges. After a failed attempt the next one discards
// them: an answer-shaped frame with the very sequence the next attempt will take is
// dropped, not taken for its answer. After a clean exchange the line counts as settled and
// the next attempt reads on without the discard: a stale answer and noise in between are
// passed over, and the exchange succeeds with the brain's own answer.
TEST(DriverDiscardTest, WhatComesBetweenExchanges) {
    for (Format format : {Format::Binary, Format::Ascii, Format::Tavix}) {
        SCOPED_TRACE(static_cast<int>(format));
        const Verify verify = Verify::Crc16;
        // The first command goes unanswered; every later one gets its answer.
        const ScriptedBrain brain(format, [format](const Frame& c, int index) {
            // Index 0 is the first command, left unanswered so the first send fails.
            return index == 0 ? std::vector<uint8_t>{} : good(c, format);
        });
        // No retries: the first send makes a single attempt and times out after 0.3 s.
        const OpenPort port(brain.path(), 0.3f, 0, format, verify);
        ASSERT_EQ(port.status, 0);
        std::array<int32_t, 16> positions{};
        std::array<int32_t, 2> modifiers{};
        std::array<int32_t, 16> info{};
        ASSERT_EQ(SendTavix(port.handle, 5, 2, positions.data(), modifiers.data(), info.data()), VELMARNRD_TIMEOUT);

        Frame forged = answerTo(brain.commands().back(), 0, std::vector<int32_t>(16, -7));
        // One past the failed command's sequence, the number the next attempt takes; still
        // dropped, so the answer must be the brain's 1000 to 1015.
        forged.sequence = static_cast<uint8_t>(forged.sequence + 1);  // the next attempt's
        brain.sendBetweenExchanges(encodeFrame(forged, format));
        ASSERT_EQ(SendTavix(port.handle, 5, 2, positions.data(), modifiers.data(), info.data()), 0);
        EXPECT_EQ(info, counting(1000));

        // A repeat of the answer to the send that just succeeded, with its old sequence.
        Frame stale = answerTo(brain.commands().back(), 0, std::vector<int32_t>(16, -7));
        std::vector<uint8_t> between = encodeFrame(stale, format);
        between.insert(between.end(), {0x00, 0x7F, 0xFF});  // noise that starts no frame in any format
        brain.sendBetweenExchanges(between);
        info = {};
        ASSERT_EQ(SendTavix(port.handle, 5, 2, positions.data(), modifiers.data(), info.data()), 0);
        EXPECT_EQ(info, counting(1000));
        // One failed attempt and two successes, with no extra attempts.
        EXPECT_EQ(brain.commands().size(), 3u);
    }
}

TEST(DriverSequenceTest, EveryAttemptTakesTheNextNumberOnEveryPort) {
    // A brain that leaves its first `unanswered` commands unanswered.
    const auto answeringAfter = [](int unanswered) {
        // Commands before `unanswered` get no reply; later ones get a good ASCII answer.
        return [unanswered](const Frame& c, int index) {
            return index < unanswered ? std::vector<uint8_t>{} : encodeFrame(answerTo(c, 0, answerValues()), Format::Ascii);
        };
    };
    const ScriptedBrain first(Format::Ascii, answeringAfter(2));
    const ScriptedBrain second(Format::Ascii, answeringAfter(0));
    std::array<int32_t, 16> positions{};
    std::array<int32_t, 2> modifiers{};
    std::array<int32_t, 16> info{};
    {
        // Three attempts for the first send, one for the second.
        const OpenPort port(first.path(), 1.0f, 2, Format::Ascii, Verify::Crc16);
        ASSERT_EQ(port.status, 0);
        ASSERT_EQ(SendTavix(port.handle, 5, 0, positions.data(), modifiers.data(), info.data()), 0);
        ASSERT_EQ(SendTavix(port.handle, 5, 0, positions.data(), modifiers.data(), info.data()), 0);
    }
    // Another port goes on from there.
    const OpenPort port(second.path(), 1.0f, 2, Format::Ascii, Verify::Crc16);
    ASSERT_EQ(port.status, 0);
    ASSERT_EQ(SendTavix(port.handle, 5, 0, positions.data(), modifiers.data(), info.data()), 0);

    std::vector<Frame> commands = first.commands();
    const std::vector<Frame> more = second.commands();
    commands.insert(commands.end(), more.begin(), more.end());
    // Three attempts plus one on the first port, one on the second: five.
    ASSERT_EQ(commands.size(), 5u);
    for (std::size_t i = 1; i < commands.size(); ++i)
        EXPECT_EQ(commands[i].sequence, static_cast<uint8_t>(commands[0].sequence + i)) << i;
}

TEST(PortMappingTest, IoAddressFoundInTheKernelsTtyFolder) {
    velmar::test::TempFolder sysfs;
    const auto addPort = [&sysfs](const std::string& name, const std::string& port) {
        std::filesystem::create_directories(sysfs.path() / name);
        std::ofstream(sysfs.path() / name / "port") << port << "\n";
    };
    // Each entry's "port" file holds its I/O address in hex, as the kernel's tty folder does.
    addPort("ttyS0", "0x3F8");
    addPort("ttyS1", "0x2F8");
    addPort("ttyS12", "0x2E8");
    addPort("ttyS2", "0x2E8");
    addPort("ttyS3", "0x0");
    addPort("ttyUSB0", "0x340");
    EXPECT_EQ(sysfsIoPortDevice(0x3F8, sysfs.path().string()), "/dev/ttyS0");
    // Both ttyS12 and ttyS2 list 0x2E8; ttyS2 is the device expected.
    EXPECT_EQ(sysfsIoPortDevice(0x2E8, sysfs.path().string()), "/dev/ttyS2");
    // An address listed only under ttyUSB0 maps to no device, nor does address 0.
    EXPECT_EQ(sysfsIoPortDevice(0x340, sysfs.path().string()), std::nullopt);
    EXPECT_EQ(sysfsIoPortDevice(0, sysfs.path().string()), std::nullopt);
    EXPECT_EQ(sysfsIoPortDevice(0x3F8, "/nonexistent"), std::nullopt);
    // ioPortMapping given the same folder reaches the same device.
    EXPECT_EQ(ioPortMapping(0x2E8, "", sysfs.path().string()).device, "/dev/ttyS2");
}

TEST(BrainProcessTest, EndsCleanlyOnSigterm) {
    BrainProcess brain;
    // stop gives 0 for a brain ended by SIGTERM.
    EXPECT_EQ(brain.stop(), 0);
}

}  // namespace
}  // namespace velmarnrd
