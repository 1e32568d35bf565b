// The kernel's termios2 interface is used directly: it sets any baud rate (76800 has no
// constant of its own), and it cannot be mixed with <termios.h> in one file.
#include <velmar/nrd/raw_terminal.h>

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cstring>

namespace velmarnrd {
namespace {

static_assert(sizeof(termios2) <= sizeof(TerminalSettings::bytes), "room for the saved settings");

}  // namespace

RawTerminal makeRawTerminal(int fd, int32_t baud, TerminalSettings& saved) {
    termios2 settings{};
    if (::ioctl(fd, TCGETS2, &settings) != 0) return RawTerminal::NoSettings;
    std::memcpy(saved.bytes, &settings, sizeof settings);

    settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                                IXON | IXOFF | IXANY | INPCK);
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
    settings.c_cflag |= CS8 | CREAD | CLOCAL | BOTHER | (BOTHER << IBSHIFT);
    settings.c_ispeed = static_cast<speed_t>(baud);
    settings.c_ospeed = static_cast<speed_t>(baud);
    // A read returns what has come (a non-blocking device says "nothing yet" with EAGAIN).
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    return ::ioctl(fd, TCSETS2, &settings) == 0 ? RawTerminal::Set : RawTerminal::Refused;
}

void restoreTerminal(int fd, const TerminalSettings& saved) {
    termios2 settings{};
    std::memcpy(&settings, saved.bytes, sizeof settings);
    ::ioctl(fd, TCSETS2, &settings);
}

}  // namespace velmarnrd
