#include "terminal_calls.h"

#include <sys/ioctl.h>

namespace velmarnrd {

RawTerminal TerminalCalls::makeRaw(int fd, int32_t baud, TerminalSettings& saved) {
    return makeRawTerminal(fd, baud, saved);
}

void TerminalCalls::restore(int fd, const TerminalSettings& saved) { restoreTerminal(fd, saved); }

int TerminalCalls::getRs485(int fd, serial_rs485& settings) { return ::ioctl(fd, TIOCGRS485, &settings); }

int TerminalCalls::setRs485(int fd, const serial_rs485& settings) {
    // The kernel writes back what it made of the request; the caller's copy stays as asked.
    serial_rs485 request = settings;
    return ::ioctl(fd, TIOCSRS485, &request);
}

TerminalCalls& systemTerminalCalls() {
    // Never destroyed: ports still open at the program's exit close after every other static
    // object has gone, and still put their devices back through these calls.
    static TerminalCalls* const calls = new TerminalCalls;
    return *calls;
}

serial_rs485 kernelRs485(const Rs485Settings& settings) {
    serial_rs485 kernel{};
    kernel.flags = settings.flags;
    kernel.delay_rts_before_send = settings.delayBeforeSendMs;
    kernel.delay_rts_after_send = settings.delayAfterSendMs;
    return kernel;
}

Rs485Settings rs485Of(const serial_rs485& kernel) {
    return {kernel.flags, kernel.delay_rts_before_send, kernel.delay_rts_after_send};
}

}  // namespace velmarnrd
