// `velmar ports`: every COM port and TQ3 address the driver reaches, the device each maps
// to and where the mapping comes from, its RS-485 options and whether the device has RS-485; and every serial device of the machine with its
// driver, the USB adapter's ids, maker, product and serial number, and whether the user
// may open it (and what to do when not).
#pragma once

#include <iosfwd>
#include <string>

#include "serial_devices.h"

namespace velmar::cli {

struct PortsOptions {
    std::string sysfsTty = traffic::kKernelTtys;  // the kernel's tty classes
    std::string devFolder = traffic::kDeviceFolder;
    bool json = false;
};

// 0, or 1 (said on `err`, printing nothing) when the ports file cannot be read.
int listPorts(const PortsOptions& options, std::ostream& out, std::ostream& err);

}  // namespace velmar::cli
