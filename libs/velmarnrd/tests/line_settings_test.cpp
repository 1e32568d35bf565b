// The line settings of an open port, as the kernel holds them for the device: raw 8-bit bytes,
// no parity, one stop bit, no flow control, at the baud rate of the open, whichever way the
// port was named; and the device's own settings back, every field, once the port closes.
// The kernel's termios2 is read, which holds the speeds whatever their encoding.
#include <asm/termbits.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "pseudo_terminal.h"
#include "temp_folder.h"
#include "velmarnrd.h"

namespace velmarnrd {
namespace {

using velmar::test::PseudoTerminal;
using velmar::test::ScopedEnv;
using velmar::test::TempFolder;

termios2 settingsOf(int fd) {
    termios2 t{};
    if (::ioctl(fd, TCGETS2, &t) != 0) throw std::runtime_error("TCGETS2");
    return t;
}

// What a terminal left by another program may hold: two stop bits, hardware and software
// flow control, modem lines, a canonical line with echo and signals, translations both ways,
// a read that waits for 5 bytes, and 1200 baud. (A pseudo-terminal keeps 8 data bits and no
// parity whatever it is given.)
termios2 leftByAnother() {
    termios2 t{};
    t.c_iflag = ICRNL | INLCR | IXON | IXOFF | ISTRIP | INPCK | BRKINT;
    t.c_oflag = OPOST | ONLCR;
    t.c_cflag = CS8 | CSTOPB | CRTSCTS | CREAD | HUPCL | B1200 | (B1200 << IBSHIFT);
    t.c_lflag = ECHO | ECHOE | ECHONL | ICANON | ISIG | IEXTEN;
    t.c_cc[VMIN] = 5;
    t.c_cc[VTIME] = 3;
    t.c_cc[VINTR] = 3;
    t.c_ispeed = t.c_ospeed = 1200;
    return t;
}

// The fields the line's bytes depend on, as text (the flags in octal, as <asm/termbits.h>
// writes them), so that a difference names its field.
std::string shown(const termios2& t) {
    std::ostringstream text;
    text << std::oct << "iflag 0" << t.c_iflag << " oflag 0" << t.c_oflag << " cflag 0" << t.c_cflag << " lflag 0"
         << t.c_lflag << std::dec << " ispeed " << t.c_ispeed << " ospeed " << t.c_ospeed << " cc";
    for (const cc_t c : t.c_cc) text << ' ' << static_cast<int>(c);
    return text.str();
}

struct OpenCase {
    const char* name;
    int32_t baud;
    // Opens the port that reaches `device` (the test's folder at hand for a ports file).
    std::function<int16_t(int32_t& handle, const std::string& device, const TempFolder& folder)> open;
};

void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.name << " at " << c.baud; }

const OpenCase kOpens[] = {
    {"COM7 by its variable", 300,
     [](int32_t& handle, const std::string& device, const TempFolder&) {
         const ScopedEnv com("VELMAR_COM7", device);
         return velmarNrdPortOpenWinApi(&handle, 7, 300, 1.0f, 0, 1, 5);
     }},
    {"COM3 by the ports file", 9600,
     [](int32_t& handle, const std::string& device, const TempFolder& folder) {
         std::filesystem::create_directories(folder.path() / "velmar");
         std::ofstream(folder.file("velmar/ports.conf")) << "COM3 = " << device << "\n";
         const ScopedEnv config("XDG_CONFIG_HOME", folder.path().string());
         const ScopedEnv com("VELMAR_COM3", std::nullopt);
         return velmarNrdPortOpenWinApi(&handle, 3, 9600, 1.0f, 0, 1, 5);
     }},
    {"TQ3 340 by its variable", 76800,
     [](int32_t& handle, const std::string& device, const TempFolder&) {
         const ScopedEnv io("VELMAR_IO_340", device);
         return velmarNrdPortOpenTQ3(&handle, 0x340, 76800, 1.0f, 0, 10, 4);
     }},
    {"a device by its path", 115200,
     [](int32_t& handle, const std::string& device, const TempFolder&) {
         return velmarNrdPortOpenDevice(&handle, device.c_str(), 115200, 1.0f, 0, 11, 4);
     }},
};

class LineSettingsTest : public testing::TestWithParam<OpenCase> {};

TEST_P(LineSettingsTest, OpenIsRaw8N1AtTheBaudRateAndCloseGivesTheDeviceItsSettingsBack) {
    const OpenCase& c = GetParam();
    TempFolder folder;
    PseudoTerminal line;
    const termios2 asLeft = leftByAnother();
    ASSERT_EQ(::ioctl(line.follower(), TCSETS2, &asLeft), 0);
    const termios2 before = settingsOf(line.follower());
    ASSERT_EQ(shown(before), shown(asLeft)) << "the terminal keeps the settings given";

    int32_t handle = 0;
    ASSERT_EQ(c.open(handle, line.path(), folder), 0) << velmarNrdLastErrorMessage();
    const termios2 open = settingsOf(line.follower());
    EXPECT_EQ(open.c_iflag & (IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK),
              0u)
        << "input taken as it comes: " << shown(open);
    EXPECT_EQ(open.c_oflag & OPOST, 0u) << "output written as it is: " << shown(open);
    EXPECT_EQ(open.c_lflag & (ECHO | ECHONL | ICANON | ISIG | IEXTEN), 0u) << "no line editing: " << shown(open);
    EXPECT_EQ(open.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS | CREAD | CLOCAL),
              static_cast<tcflag_t>(CS8 | CREAD | CLOCAL))
        << "8 data bits, no parity, 1 stop bit, no flow control, the receiver on, no modem lines: " << shown(open);
    EXPECT_EQ(open.c_ispeed, static_cast<speed_t>(c.baud)) << shown(open);
    EXPECT_EQ(open.c_ospeed, static_cast<speed_t>(c.baud)) << shown(open);
    // A read returns as soon as a byte has come.
    EXPECT_EQ(open.c_cc[VMIN], 1) << shown(open);
    EXPECT_EQ(open.c_cc[VTIME], 0) << shown(open);

    ASSERT_EQ(velmarNrdPortClose(handle), 0);
    EXPECT_EQ(shown(settingsOf(line.follower())), shown(before));
}

INSTANTIATE_TEST_SUITE_P(Opens, LineSettingsTest, testing::ValuesIn(kOpens),
                         [](const testing::TestParamInfo<OpenCase>& param) {
                             std::string name;
                             for (const char* p = param.param.name; *p != '\0'; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

}  // namespace
}  // namespace velmarnrd
