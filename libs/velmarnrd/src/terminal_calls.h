// The calls a serial port makes on its device's settings (the line's termios, its RS-485
// mode), behind one small interface: the driver uses the kernel's, and tests stand in for it
// to see what the kernel would be given (a pseudo-terminal has no RS-485).
#pragma once

#include <linux/serial.h>

#include <cstdint>

#include <velmar/nrd/raw_terminal.h>
#include <velmar/nrd/rs485_options.h>

namespace velmarnrd {

class TerminalCalls {
public:
    virtual ~TerminalCalls() = default;
    // As makeRawTerminal and restoreTerminal.
    virtual RawTerminal makeRaw(int fd, int32_t baud, TerminalSettings& saved);
    virtual void restore(int fd, const TerminalSettings& saved);
    // TIOCGRS485 and TIOCSRS485: 0, or -1 with errno set.
    virtual int getRs485(int fd, serial_rs485& settings);
    virtual int setRs485(int fd, const serial_rs485& settings);
};

// The kernel's calls.
TerminalCalls& systemTerminalCalls();

// The structure that asks the kernel for `settings`, and what a structure from it holds.
serial_rs485 kernelRs485(const Rs485Settings& settings);
Rs485Settings rs485Of(const serial_rs485& kernel);

}  // namespace velmarnrd
