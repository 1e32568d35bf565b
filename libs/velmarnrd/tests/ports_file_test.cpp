// The ports file: its lines, good and bad; a variable over the file over the default; and
// the driver opening ports through it, or a device by its path.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "brain_process.h"
#include <velmar/nrd/port_mapping.h>
#include "temp_folder.h"
#include "velmarnrd.h"

namespace velmarnrd {
namespace {

using test::BrainProcess;
using velmar::test::ScopedEnv;
using velmar::test::TempFolder;

TEST(PortsFileTest, LinesThatRead) {
    const PortsFile file = parsePortsFile(
        "# the workstation's adapters\n"
        "\n"
        "COM1 = /dev/ttyUSB0\n"
        "  com12=/dev/ttyACM0   # the second adapter\n"
        "TQ3 340 = /dev/ttyS4\r\n"
        "tq3   02e8 =   /dev/serial/by-id/usb-FTDI_1-if00-port0\n"
        "COM4 = /dev/serial/by-id/usb-Maker#2-if00\n"
        "TQ3:348 = \"/dev/serial/by-id/usb-Maker Adapter #3\"  # quoted: blanks and # kept\n"
        "COM5 = \"/dev/odd \\\"name\\\" \\\\ here\"\n",
        "ports.conf");
    ASSERT_EQ(file.error, "");
    const struct {
        const char* name;
        const char* device;
        int line;
    } expected[] = {{"COM1", "/dev/ttyUSB0", 3},
                    {"COM12", "/dev/ttyACM0", 4},
                    {"TQ3 340", "/dev/ttyS4", 5},
                    {"TQ3 2E8", "/dev/serial/by-id/usb-FTDI_1-if00-port0", 6},
                    {"COM4", "/dev/serial/by-id/usb-Maker#2-if00", 7},
                    {"TQ3 348", "/dev/serial/by-id/usb-Maker Adapter #3", 8},
                    {"COM5", "/dev/odd \"name\" \\ here", 9}};
    ASSERT_EQ(file.entries.size(), std::size(expected));
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        ASSERT_EQ(file.entries.count(e.name), 1u);
        EXPECT_EQ(file.entries.at(e.name).device, e.device);
        EXPECT_EQ(file.entries.at(e.name).line, e.line);
    }
}

// Duplicates are found regardless of case and named with both lines. COM99999999999 is refused,
// not wrapped. A long name is cut after 40 characters (thirteen COMs and a C) and marked with
// "...".
TEST(PortsFileTest, LinesThatDoNotReadNameTheFileAndTheLine) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"COM1 /dev/ttyUSB0\n", "ports.conf line 1: expected NAME = DEVICE"},
        {"# fine\nCOM0 = /dev/ttyS0\n", "ports.conf line 2: \"COM0\" is no port name"},
        {"COMX = /dev/ttyS0\n", "ports.conf line 1: \"COMX\" is no port name"},
        {"TQ3340 = /dev/ttyS0\n", "ports.conf line 1: \"TQ3340\" is no port name"},
        {"TQ3 34G = /dev/ttyS0\n", "ports.conf line 1: \"TQ3 34G\" is no port name"},
        {"COM99999999999 = /dev/ttyS0\n", "ports.conf line 1: \"COM99999999999\" is no port name"},
        {"COM1 = ttyUSB0\n", "ports.conf line 1: the device of COM1 must be an absolute path"},
        {"COM1 =\n", "ports.conf line 1: the device of COM1 must be an absolute path"},
        {"COM1 = /dev/a\n\ncom1 = /dev/b\n", "ports.conf line 3: COM1 is mapped already on line 1"},
        {"COM1 = \"/dev/a b\n", "ports.conf line 1: the device of COM1 has a quote that is not closed"},
        // What a binary file holds is shown escaped and cut, never as it is.
        {"\x7F" "ELF\x02\x01 = /x\n", "ports.conf line 1: \"\\x7FELF\\x02\\x01\" is no port name"},
        {"COMCOMCOMCOMCOMCOMCOMCOMCOMCOMCOMCOMCOMCOMCOM = /x\n",
         "ports.conf line 1: \"COMCOMCOMCOMCOMCOMCOMCOMCOMCOMCOMCOMCOMC...\" is no port name"},
        {"COM1 = \"/dev/a\"b\n", "ports.conf line 1: the device of COM1 has a quote that is not closed, or text after it"},
        {"COM1 = \"dev/a\"\n", "ports.conf line 1: the device of COM1 must be an absolute path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const PortsFile file = parsePortsFile(c.text, "ports.conf");
        // rfind at 0 checks that the error begins with the expected text, so any detail after it
        // is free.
        EXPECT_EQ(file.error.rfind(c.error, 0), 0u) << file.error;
        // One bad line leaves the whole file without entries, not just that line.
        EXPECT_TRUE(file.entries.empty());
    }
}

// RS-485 options after the device: what each line asks the kernel for, or its exact error.
TEST(PortsFileTest, Rs485OptionsReadOrNameTheLineAndTheOption) {
    constexpr uint32_t on = SER_RS485_ENABLED;
    // Options may come in any order, "007" reads as 7, and 4294967296 is refused as out of range.
    const struct {
        const char* line;
        std::optional<Rs485Settings> rs485;  // when the line reads
        const char* error;                   // when it does not
    } cases[] = {
        {"COM2 = /dev/ttyUSB1  rs485 rts-on-send delay-before-send=1 delay-after-send=0",
         Rs485Settings{on | SER_RS485_RTS_ON_SEND, 1, 0}, ""},
        {"COM2 = \"/dev/serial/by-id/usb-Maker Adapter #3\" rs485 rts-after-send rx-during-tx terminate-bus # bus end",
         Rs485Settings{on | SER_RS485_RTS_AFTER_SEND | SER_RS485_RX_DURING_TX | SER_RS485_TERMINATE_BUS, 0, 0}, ""},
        {"COM2 = /dev/ttyS1\trs485\r", Rs485Settings{on, 0, 0}, ""},
        {"COM2 = /dev/ttyS1 delay-after-send=100 rs485 delay-before-send=0", Rs485Settings{on, 0, 100}, ""},
        {"COM2 = /dev/ttyS1 rs485 delay-before-send=007", Rs485Settings{on, 7, 0}, ""},
        {"COM2 = /dev/ttyUSB0   ", std::nullopt, ""},
        {"COM2 = \"/dev/ttyUSB0\"", std::nullopt, ""},
        {"COM2 = /dev/ttyUSB1 rts-on-send",
         std::nullopt, "ports.conf line 1: COM2: option \"rts-on-send\" needs rs485 among the options, to turn RS-485 on"},
        {"COM2 = /dev/ttyUSB1 rs-485",
         std::nullopt, "ports.conf line 1: COM2: option \"rs-485\" is unknown (the options are rs485, rts-on-send, "
                       "rts-after-send, rx-during-tx, terminate-bus, delay-before-send=N, delay-after-send=N)"},
        {"COM2 = /dev/my tty", std::nullopt,
         "ports.conf line 1: COM2: option \"tty\" is unknown (the options are rs485, rts-on-send, rts-after-send, "
         "rx-during-tx, terminate-bus, delay-before-send=N, delay-after-send=N); a device path that holds blanks is "
         "written in double quotes"},
        {"COM2 = \"/dev/a\" b", std::nullopt, "ports.conf line 1: COM2: option \"b\" is unknown"},
        {"COM2 = /dev/a rs485 \x01\xFF", std::nullopt, "ports.conf line 1: COM2: option \"\\x01\\xFF\" is unknown"},
        {"COM2 = /dev/a rs485 RS485", std::nullopt, "ports.conf line 1: COM2: option \"RS485\" is unknown"},
        {"COM2 = /dev/a rs485 rs485", std::nullopt, "ports.conf line 1: COM2: option \"rs485\" is given twice"},
        {"COM2 = /dev/a rs485 delay-after-send=1 delay-after-send=2",
         std::nullopt, "ports.conf line 1: COM2: option \"delay-after-send=2\" is given twice"},
        {"COM2 = /dev/a rs485 rts-on-send=1", std::nullopt, "ports.conf line 1: COM2: option \"rts-on-send=1\" takes no value"},
        {"COM2 = /dev/a rs485 delay-before-send=101",
         std::nullopt, "ports.conf line 1: COM2: option \"delay-before-send=101\" is out of range: from 0 to 100 milliseconds"},
        {"COM2 = /dev/a rs485 delay-before-send=4294967296",
         std::nullopt, "ports.conf line 1: COM2: option \"delay-before-send=4294967296\" is out of range: from 0 to 100 milliseconds"},
        {"COM2 = /dev/a rs485 delay-before-send=99999999999999999999",
         std::nullopt, "ports.conf line 1: COM2: option \"delay-before-send=99999999999999999999\" is out of range"},
    };
    // Each malformed number gets the same message: no '=', an empty value, a sign, a unit, hex or
    // a fraction.
    const char* badNumbers[] = {"delay-before-send", "delay-before-send=", "delay-before-send=-1", "delay-before-send=+1",
                                "delay-before-send=1ms", "delay-before-send=0x10", "delay-before-send=1.5"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const PortsFile file = parsePortsFile(std::string("# adapters\nCOM1 = /dev/ttyS0\n") + c.line + "\n", "ports.conf");
        if (*c.error != '\0') {
            std::string expected = c.error;
            expected.replace(expected.find("line 1"), 6, "line 3");
            // Only a prefix is compared, so cut expectations such as the one for "b" need not
            // repeat the list of options.
            EXPECT_EQ(file.error.substr(0, expected.size()), expected);
            EXPECT_TRUE(file.entries.empty());
            continue;
        }
        ASSERT_EQ(file.error, "");
        ASSERT_EQ(file.entries.count("COM2"), 1u);
        EXPECT_EQ(file.entries.at("COM1").rs485, std::nullopt);
        EXPECT_EQ(file.entries.at("COM2").rs485, c.rs485);
        if (!c.rs485) continue;
        // The options as the driver shows them read back as the same settings.
        const PortsFile again = parsePortsFile("COM2 = /dev/a " + rs485Text(*c.rs485), "again.conf");
        ASSERT_EQ(again.error, "");
        EXPECT_EQ(again.entries.at("COM2").rs485, c.rs485);
    }
    for (const char* word : badNumbers) {
        SCOPED_TRACE(word);
        const PortsFile file = parsePortsFile(std::string("COM2 = /dev/a rs485 ") + word, "ports.conf");
        EXPECT_EQ(file.error, std::string("ports.conf line 1: COM2: option \"") + word +
                                  "\" takes a number of milliseconds, as delay-before-send=1");
    }
}

// Every test points XDG_CONFIG_HOME at its own folder and unsets VELMAR_COM3 and VELMAR_IO_340, so
// the runner's environment cannot decide a mapping.
class PortsFileMappingTest : public testing::Test {
protected:
    // COM3 opens, a command has its answer, and the port closes.
    static void com3OpensAndTalks() {
        // An ASSERT in this void helper returns only from the helper; the calling test goes on.
        int32_t handle = 0;
        ASSERT_EQ(velmarNrdPortOpenWinApi(&handle, 3, 19200, 5.0f, 0, VELMARNRD_FORMAT_TAVIX,
                                          VELMARNRD_VERIFICATION_CHECKSUM256),
                  0);
        std::array<int32_t, 16> positions{}, info{};
        std::array<int32_t, 2> modifiers{};
        EXPECT_EQ(SendTavix(handle, 1, 2, positions.data(), modifiers.data(), info.data()), 0);
        EXPECT_EQ(velmarNrdPortClose(handle), 0);
    }
    void write(const std::string& text) {
        std::filesystem::create_directories(folder.path() / "velmar");
        // The stream truncates the file, so each write replaces the whole file.
        std::ofstream(path) << text;
    }
    // Members initialise in declaration order: folder must come before config and path, which read
    // its path.
    TempFolder folder;
    ScopedEnv config{"XDG_CONFIG_HOME", folder.path().string()};
    ScopedEnv com3{"VELMAR_COM3", std::nullopt};
    ScopedEnv io340{"VELMAR_IO_340", std::nullopt};
    std::string path = (folder.path() / "velmar" / "ports.conf").string();
};

TEST_F(PortsFileMappingTest, AVariableWinsOverTheFileAndTheFileOverTheDefault) {
    EXPECT_EQ(portsFilePath(), path);
    // With no file there is no error, and COM3 falls back to /dev/ttyS2.
    PortMapping m = comPortMapping(3);  // no file yet: no error
    EXPECT_EQ(m.error, "");
    EXPECT_EQ(m.device, "/dev/ttyS2");
    EXPECT_EQ(m.source, MappingSource::Default);

    write("COM3 = /dev/ttyUSB7\nTQ3 340 = /dev/ttyUSB8\n");
    m = comPortMapping(3);
    EXPECT_EQ(m.device, "/dev/ttyUSB7");
    EXPECT_EQ(m.source, MappingSource::PortsFile);
    // The origin names the file and the line the device came from.
    EXPECT_EQ(m.origin, path + " line 1");
    EXPECT_EQ(ioPortMapping(0x340).device, "/dev/ttyUSB8");

    ScopedEnv variable("VELMAR_COM3", "/dev/ttyACM1");
    m = comPortMapping(3);
    EXPECT_EQ(m.device, "/dev/ttyACM1");
    EXPECT_EQ(m.source, MappingSource::Variable);
    EXPECT_EQ(m.origin, "VELMAR_COM3");
}

TEST_F(PortsFileMappingTest, DriverOpensThroughTheFileAndRefusesABadOne) {
    BrainProcess brain;
    write("COM3 = " + brain.path() + "\n");
    com3OpensAndTalks();
    int32_t handle = 0;

    // A bad line for another port still fails COM3's open, since the whole file is refused.
    write("COM3 = " + brain.path() + "\nTQ3 340 ttyS4\n");
    handle = 0;
    EXPECT_EQ(velmarNrdPortOpenWinApi(&handle, 3, 19200, 5.0f, 0, 1, 5), VELMARNRD_BAD_PORTS_FILE);
    // A failed open leaves the handle at 0.
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(std::string(velmarNrdLastErrorMessage()).rfind(path + " line 2: expected NAME = DEVICE", 0), 0u)
        << velmarNrdLastErrorMessage();
    // A variable for the port is taken without the file.
    ScopedEnv variable("VELMAR_COM3", brain.path());
    // The variable's device is used without reading the broken file.
    EXPECT_EQ(velmarNrdPortOpenWinApi(&handle, 3, 19200, 5.0f, 0, 1, 5), 0);
    EXPECT_EQ(velmarNrdPortClose(handle), 0);
}

// A pseudo-terminal has no RS-485: a port the file gives RS-485 options fails its open with
// a status of its own and the device and option named, and leaves the terminal as it was.
TEST_F(PortsFileMappingTest, Rs485OnAPseudoTerminalFailsTheOpenAndChangesNothing) {
    BrainProcess brain;
    // Opened only to compare the terminal's settings before and after. O_NONBLOCK keeps the open
    // from waiting on modem lines, and O_NOCTTY keeps the terminal from becoming this process's
    // controlling terminal.
    const int follower = ::open(brain.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(follower, 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(follower, &before), 0);

    write("COM3 = " + brain.path() + " rs485 rts-on-send delay-before-send=2\n");
    const char* options = nullptr;
    int32_t support = -1;
    // The name is accepted in lower case, and the options come back in the driver's own form.
    ASSERT_EQ(velmarNrdPortRs485("com3", &options, &support), 0);
    EXPECT_STREQ(options, "rs485 rts-on-send delay-before-send=2");
    EXPECT_EQ(support, VELMARNRD_RS485_UNSUPPORTED);

    int32_t handle = 0;
    EXPECT_EQ(velmarNrdPortOpenWinApi(&handle, 3, 19200, 5.0f, 0, VELMARNRD_FORMAT_TAVIX,
                                      VELMARNRD_VERIFICATION_CHECKSUM256),
              VELMARNRD_RS485_NOT_SUPPORTED);
    EXPECT_EQ(handle, 0);
    const std::string message = velmarNrdLastErrorMessage();
    // The message names the device, the option and the system error, ENOTTY.
    EXPECT_EQ(message, brain.path() + ": the device does not support RS-485 (option rs485): " + std::strerror(ENOTTY));
    termios after{};
    ASSERT_EQ(::tcgetattr(follower, &after), 0);
    // Comparing the raw bytes covers every field, including those no flag check would name.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    ::close(follower);

    // Nothing is held: without the options the port opens and talks.
    write("COM3 = " + brain.path() + "\n");
    ASSERT_EQ(velmarNrdPortRs485("COM3", &options, &support), 0);
    EXPECT_STREQ(options, "");
    com3OpensAndTalks();
}

// Whether a file was opened since the watch began: the kernel queues the event as the open
// happens, so it is there to read as soon as the call that opened it returns.
class OpenWatch {
public:
    // Non-blocking, so a read of an empty queue fails at once and ends the loop in opened(). If
    // init fails, fd_ is -1 and the watch fails too, which watching() reports.
    explicit OpenWatch(const std::string& path)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          watch_(::inotify_add_watch(fd_, path.c_str(), IN_OPEN)) {}
    ~OpenWatch() { ::close(fd_); }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;
    bool watching() const { return fd_ >= 0 && watch_ >= 0; }
    bool opened() {
        // The buffer is aligned for inotify_event records.
        alignas(inotify_event) char events[4096];
        bool any = false;
        while (::read(fd_, events, sizeof events) > 0) any = true;
        return any;
    }

private:
    int fd_;
    int watch_;
};

// Opening a serial port raises DTR and RTS: the device of a port without RS-485 options, or
// whose path is no character device, is not opened to ask for RS-485; only a port the open
// would set options on is asked.
TEST_F(PortsFileMappingTest, Rs485IsAskedOnlyOfACharacterDeviceWithOptions) {
    BrainProcess brain;
    // A FIFO is a path that is not a character device.
    const std::string fifo = folder.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* name;
        std::string line;                     // of the ports file
        std::optional<std::string> variable;  // VELMAR_COM3
        std::string device;                   // watched
        int32_t support;
    } cases[] = {
        {"file, no options", "COM3 = " + brain.path() + "\n", std::nullopt, brain.path(), VELMARNRD_RS485_NOT_ASKED},
        {"variable", "COM3 = " + brain.path() + " rs485\n", brain.path(), brain.path(), VELMARNRD_RS485_NOT_ASKED},
        {"fifo with options", "COM3 = " + fifo + " rs485\n", std::nullopt, fifo, VELMARNRD_RS485_NOT_ASKED},
        {"terminal with options", "COM3 = " + brain.path() + " rs485\n", std::nullopt, brain.path(),
         VELMARNRD_RS485_UNSUPPORTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.line);
        ScopedEnv variable("VELMAR_COM3", c.variable);
        // The watch starts after the ports file is written and covers only the device, so only the
        // driver's open of the device counts.
        OpenWatch watch(c.device);
        ASSERT_TRUE(watch.watching());
        int32_t support = -1;
        // Options may be null when only the support is wanted.
        ASSERT_EQ(velmarNrdPortRs485("COM3", nullptr, &support), 0);
        EXPECT_EQ(support, c.support);
        // The device is opened exactly when support is something other than NOT_ASKED.
        EXPECT_EQ(watch.opened(), c.support != VELMARNRD_RS485_NOT_ASKED);
    }
}

TEST_F(PortsFileMappingTest, Rs485OfPortsTheDeviceOfWhichCannotBeAsked) {
    // A missing device leaves support unknown. /dev/null is a character device but no serial port,
    // so it is unsupported.
    write("COM3 = /dev/velmar-no-such-device rs485\nTQ3 340 = /dev/null rs485 rx-during-tx\n");
    const char* options = nullptr;
    int32_t support = -1;
    EXPECT_EQ(velmarNrdPortRs485("COM3", &options, &support), 0);
    EXPECT_STREQ(options, "rs485");
    EXPECT_EQ(support, VELMARNRD_RS485_SUPPORT_UNKNOWN);
    EXPECT_EQ(velmarNrdPortRs485("TQ3 340", &options, &support), 0);
    EXPECT_STREQ(options, "rs485 rx-during-tx");
    EXPECT_EQ(support, VELMARNRD_RS485_UNSUPPORTED);  // no serial port at all
    // A variable's device has no options: the file's line is not used.
    ScopedEnv variable("VELMAR_COM3", "/dev/null");
    // Support may be null when only the options are wanted.
    EXPECT_EQ(velmarNrdPortRs485("COM3", &options, nullptr), 0);
    EXPECT_STREQ(options, "");
    EXPECT_EQ(velmarNrdPortRs485("COM0", &options, &support), VELMARNRD_BAD_PORT_NAME);
    EXPECT_EQ(velmarNrdPortRs485(nullptr, &options, &support), VELMARNRD_NULL_ARGUMENT);
    write("COM3 = /dev/null rs485 rs485\n");
    // Any query fails while the file has an error, even one for a port the bad line does not name.
    EXPECT_EQ(velmarNrdPortRs485("COM4", &options, &support), VELMARNRD_BAD_PORTS_FILE);
    EXPECT_EQ(std::string(velmarNrdLastErrorMessage()), path + " line 1: COM3: option \"rs485\" is given twice");
}

TEST(PortOpenDeviceTest, OpensADeviceByItsPath) {
    BrainProcess brain;
    TempFolder folder;
    int32_t handle = 0;
    // The path is opened as given, with no ports file or variable involved.
    ASSERT_EQ(velmarNrdPortOpenDevice(&handle, brain.path().c_str(), 19200, 5.0f, 0, 1, 5), 0);
    std::array<int32_t, 16> positions{}, info{};
    std::array<int32_t, 2> modifiers{};
    EXPECT_EQ(SendTavix(handle, 1, 2, positions.data(), modifiers.data(), info.data()), 0);
    EXPECT_EQ(velmarNrdPortClose(handle), 0);

    int32_t other = 0;
    EXPECT_EQ(velmarNrdPortOpenDevice(&other, nullptr, 19200, 5.0f, 0, 1, 5), VELMARNRD_NULL_ARGUMENT);
    EXPECT_EQ(velmarNrdPortOpenDevice(&other, folder.file("missing").c_str(), 19200, 5.0f, 0, 1, 5),
              VELMARNRD_NO_SUCH_DEVICE);
    EXPECT_EQ(velmarNrdPortOpenDevice(&other, brain.path().c_str(), 12345, 5.0f, 0, 1, 5), VELMARNRD_BAD_BAUD);
    // Each failed open leaves the handle at 0.
    EXPECT_EQ(other, 0);
}

}  // namespace
}  // namespace velmarnrd
