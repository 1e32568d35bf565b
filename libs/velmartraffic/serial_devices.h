// The machine's serial devices, as the kernel lists them: every tty with a device behind
// it (not the virtual consoles or pseudo-terminals), with its driver, a legacy port's I/O
// address and a USB adapter's ids. For the lists of ports and of lines to sniff.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace velmar::traffic {

struct SerialDevice {
    std::string path;                        // /dev/ttyUSB0
    std::string driver;                      // empty: unknown
    std::string ioPort;                      // a legacy port's address
    std::map<std::string, std::string> usb;  // idVendor, idProduct, manufacturer, product, serial
};

// Where the kernel lists its ttys, and where their device files are.
inline constexpr const char* kKernelTtys = "/sys/class/tty";
inline constexpr const char* kDeviceFolder = "/dev";

// The devices under `sysfsTty` (the kernel's tty classes), named in `devFolder`, shortest
// name first, then by name.
std::vector<SerialDevice> serialDevices(const std::string& sysfsTty = kKernelTtys,
                                        const std::string& devFolder = kDeviceFolder);

}  // namespace velmar::traffic
