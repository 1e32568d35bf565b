// Which device a port number names: COM n is VELMAR_COM<n>, else /dev/ttyS<n-1>; a
// TQ3 card's I/O address is VELMAR_IO_<HEX>, else the /dev/ttyS* whose sysfs "port"
// holds that address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmarnrd {

std::string comPortDevice(int32_t comPort);

// `sysfsTty` is the folder of the kernel's tty classes (/sys/class/tty).
std::optional<std::string> ioPortDevice(int32_t ioAddress, const std::string& sysfsTty = "/sys/class/tty");

}  // namespace velmarnrd
