// A serial port's RS-485 mode through the terminal calls, with a stand-in for the kernel's
// RS-485 requests on a real pseudo-terminal: the exact structure the kernel is given at the
// open, the device's own put back at the close and after an open that fails half way, and
// the terminal's settings as before.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/serial.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "pseudo_terminal.h"
#include "serial_port.h"
#include "velmarnrd.h"

namespace velmarnrd {
namespace {

// A device with an RS-485 mode as the kernel keeps it: it answers requests, keeps of a
// request's flags those in `keeps`, and records every request.
class KernelStandIn : public TerminalCalls {
public:
    serial_rs485 device{};
    uint32_t keeps = ~0u;
    int getErrno = 0;  // not 0: TIOCGRS485 fails so
    int setErrno = 0;  // not 0: TIOCSRS485 fails so
    bool refuseBaud = false;
    int gets = 0;
    std::vector<serial_rs485> sets;

    int getRs485(int, serial_rs485& settings) override {
        ++gets;
        if (getErrno != 0) {
            errno = getErrno;
            return -1;
        }
        settings = device;
        return 0;
    }
    int setRs485(int, const serial_rs485& settings) override {
        sets.push_back(settings);
        if (setErrno != 0) {
            errno = setErrno;
            return -1;
        }
        device = settings;
        device.flags &= keeps;
        return 0;
    }
    RawTerminal makeRaw(int fd, int32_t baud, TerminalSettings& saved) override {
        const RawTerminal set = TerminalCalls::makeRaw(fd, baud, saved);
        if (!refuseBaud) return set;
        errno = EINVAL;
        return RawTerminal::Refused;
    }
};

using velmar::test::PseudoTerminal;

// The settings of the line's end the program opened, as bytes to compare.
std::vector<unsigned char> settingsOf(const PseudoTerminal& pty) {
    termios t{};
    if (::tcgetattr(pty.follower(), &t) != 0) throw std::runtime_error("tcgetattr");
    const auto* bytes = reinterpret_cast<const unsigned char*>(&t);
    return {bytes, bytes + sizeof t};
}

serial_rs485 rs485(uint32_t flags, uint32_t before, uint32_t after) {
    serial_rs485 s{};
    s.flags = flags;
    s.delay_rts_before_send = before;
    s.delay_rts_after_send = after;
    return s;
}

// Whole structures, padding and all, as the kernel reads them.
std::vector<std::vector<unsigned char>> bytesOf(const std::vector<serial_rs485>& list) {
    std::vector<std::vector<unsigned char>> out;
    for (const serial_rs485& s : list) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&s);
        out.emplace_back(bytes, bytes + sizeof s);
    }
    return out;
}

// The device's own mode before the open: another program left it on with other delays.
const serial_rs485 kDevicesOwn = rs485(SER_RS485_ENABLED | SER_RS485_RTS_AFTER_SEND, 7, 9);

TEST(SerialPortRs485Test, OpenSetsTheOptionsAndCloseTakesThemBack) {
    PseudoTerminal pty;
    const auto before = settingsOf(pty);
    KernelStandIn kernel;
    kernel.device = kDevicesOwn;
    const Rs485Settings asked{SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND | SER_RS485_TERMINATE_BUS, 1, 0};
    const serial_rs485 request = rs485(SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND | SER_RS485_TERMINATE_BUS, 1, 0);
    {
        SerialPort port(kernel);
        std::string error;
        ASSERT_EQ(port.open(pty.path(), 19200, asked, error), 0) << error;
        EXPECT_EQ(bytesOf(kernel.sets), bytesOf({request}));
        EXPECT_NE(settingsOf(pty), before);  // raw now
        port.close();
        EXPECT_EQ(bytesOf(kernel.sets), bytesOf({request, kDevicesOwn}));
        EXPECT_EQ(settingsOf(pty), before);
        // Opened again without options: the device's mode is not asked for nor touched.
        kernel = KernelStandIn{};
        ASSERT_EQ(port.open(pty.path(), 19200, std::nullopt, error), 0) << error;
    }
    EXPECT_EQ(kernel.gets, 0);
    EXPECT_TRUE(kernel.sets.empty());
    EXPECT_EQ(settingsOf(pty), before);
}

TEST(SerialPortRs485Test, AnOpenThatFailsLeavesTheDeviceAsItWas) {
    const Rs485Settings asked{SER_RS485_ENABLED | SER_RS485_RTS_AFTER_SEND | SER_RS485_RX_DURING_TX, 0, 5};
    const serial_rs485 request = rs485(asked.flags, 0, 5);
    const struct {
        const char* what;
        uint32_t keeps;
        int getErrno;
        int setErrno;
        bool refuseBaud;
        int16_t status;
        std::vector<serial_rs485> sets;  // every request the kernel sees
        std::string error;               // after the device's path
    } cases[] = {
        {"no RS-485 at all", ~0u, ENOTTY, 0, false, VELMARNRD_RS485_NOT_SUPPORTED, {},
         ": the device does not support RS-485 (option rs485): " + std::string(std::strerror(ENOTTY))},
        {"the request refused", ~0u, 0, EINVAL, false, VELMARNRD_RS485_NOT_SUPPORTED, {request, kDevicesOwn},
         ": the device refuses the RS-485 options rs485 rts-after-send rx-during-tx delay-after-send=5: " +
             std::string(std::strerror(EINVAL))},
        {"the line fails", ~0u, 0, EIO, false, VELMARNRD_IO_ERROR, {request, kDevicesOwn},
         ": the device refuses the RS-485 options rs485 rts-after-send rx-during-tx delay-after-send=5: " +
             std::string(std::strerror(EIO))},
        {"a flag cleared", ~static_cast<uint32_t>(SER_RS485_RX_DURING_TX), 0, 0, false,
         VELMARNRD_RS485_NOT_SUPPORTED, {request, kDevicesOwn},
         ": the device does not support the RS-485 option rx-during-tx (asked for rs485 rts-after-send "
         "rx-during-tx delay-after-send=5, it has rs485 rts-after-send delay-after-send=5)"},
        {"two flags cleared", ~static_cast<uint32_t>(SER_RS485_RX_DURING_TX | SER_RS485_ENABLED), 0, 0, false,
         VELMARNRD_RS485_NOT_SUPPORTED, {request, kDevicesOwn},
         ": the device does not support the RS-485 options rs485, rx-during-tx (asked for rs485 rts-after-send "
         "rx-during-tx delay-after-send=5, it has rts-after-send delay-after-send=5)"},
        {"the baud rate refused after", ~0u, 0, 0, true, VELMARNRD_BAD_BAUD, {request, kDevicesOwn},
         ": baud rate: " + std::string(std::strerror(EINVAL))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PseudoTerminal pty;
        const auto before = settingsOf(pty);
        KernelStandIn kernel;
        kernel.device = kDevicesOwn;
        kernel.keeps = c.keeps;
        kernel.getErrno = c.getErrno;
        kernel.setErrno = c.setErrno;
        kernel.refuseBaud = c.refuseBaud;
        SerialPort port(kernel);
        std::string error;
        EXPECT_EQ(port.open(pty.path(), 19200, asked, error), c.status);
        EXPECT_EQ(error, pty.path() + c.error);
        EXPECT_EQ(bytesOf(kernel.sets), bytesOf(c.sets));
        EXPECT_EQ(settingsOf(pty), before);
        // The descriptor and its lock are gone: another port opens the device, and closing
        // the failed one later changes nothing.
        KernelStandIn other;
        SerialPort next(other);
        EXPECT_EQ(next.open(pty.path(), 19200, std::nullopt, error), 0) << error;
        port.close();
        EXPECT_EQ(bytesOf(kernel.sets), bytesOf(c.sets));
    }
}

}  // namespace
}  // namespace velmarnrd
