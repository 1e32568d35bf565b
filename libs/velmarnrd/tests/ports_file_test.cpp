// The ports file: its lines, good and bad; a variable over the file over the default; and
// the driver opening ports through it, or a device by its path.
#include <gtest/gtest.h>

#include <array>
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
        {"COM1 = \"/dev/a\" b\n", "ports.conf line 1: the device of COM1 has a quote that is not closed, or text after it"},
        {"COM1 = \"dev/a\"\n", "ports.conf line 1: the device of COM1 must be an absolute path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const PortsFile file = parsePortsFile(c.text, "ports.conf");
        EXPECT_EQ(file.error.rfind(c.error, 0), 0u) << file.error;
        EXPECT_TRUE(file.entries.empty());
    }
}

class PortsFileMappingTest : public testing::Test {
protected:
    void write(const std::string& text) {
        std::filesystem::create_directories(folder.path() / "velmar");
        std::ofstream(path) << text;
    }
    TempFolder folder;
    ScopedEnv config{"XDG_CONFIG_HOME", folder.path().string()};
    ScopedEnv com3{"VELMAR_COM3", std::nullopt};
    ScopedEnv io340{"VELMAR_IO_340", std::nullopt};
    std::string path = (folder.path() / "velmar" / "ports.conf").string();
};

TEST_F(PortsFileMappingTest, AVariableWinsOverTheFileAndTheFileOverTheDefault) {
    EXPECT_EQ(portsFilePath(), path);
    PortMapping m = comPortMapping(3);  // no file yet: no error
    EXPECT_EQ(m.error, "");
    EXPECT_EQ(m.device, "/dev/ttyS2");
    EXPECT_EQ(m.source, MappingSource::Default);

    write("COM3 = /dev/ttyUSB7\nTQ3 340 = /dev/ttyUSB8\n");
    m = comPortMapping(3);
    EXPECT_EQ(m.device, "/dev/ttyUSB7");
    EXPECT_EQ(m.source, MappingSource::PortsFile);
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
    int32_t handle = 0;
    ASSERT_EQ(velmarNrdPortOpenWinApi(&handle, 3, 19200, 5.0f, 0, VELMARNRD_FORMAT_TAVIX,
                                      VELMARNRD_VERIFICATION_CHECKSUM256),
              0);
    std::array<int32_t, 16> positions{}, info{};
    std::array<int32_t, 2> modifiers{};
    EXPECT_EQ(SendTavix(handle, 1, 2, positions.data(), modifiers.data(), info.data()), 0);
    EXPECT_EQ(velmarNrdPortClose(handle), 0);

    write("COM3 = " + brain.path() + "\nTQ3 340 ttyS4\n");
    handle = 0;
    EXPECT_EQ(velmarNrdPortOpenWinApi(&handle, 3, 19200, 5.0f, 0, 1, 5), VELMARNRD_BAD_PORTS_FILE);
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(std::string(velmarNrdLastErrorMessage()).rfind(path + " line 2: expected NAME = DEVICE", 0), 0u)
        << velmarNrdLastErrorMessage();
    // A variable for the port is taken without the file.
    ScopedEnv variable("VELMAR_COM3", brain.path());
    EXPECT_EQ(velmarNrdPortOpenWinApi(&handle, 3, 19200, 5.0f, 0, 1, 5), 0);
    EXPECT_EQ(velmarNrdPortClose(handle), 0);
}

TEST(PortOpenDeviceTest, OpensADeviceByItsPath) {
    BrainProcess brain;
    TempFolder folder;
    int32_t handle = 0;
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
    EXPECT_EQ(other, 0);
}

}  // namespace
}  // namespace velmarnrd
