// Which device a port names, and where that came from. COM n is the variable
// VELMAR_COM<n>, else the ports file's "COM<n> = DEVICE" line, else /dev/ttyS<n-1>. A TQ3
// card's I/O address A is VELMAR_IO_<A>, else the ports file's "TQ3 <A> = DEVICE" line,
// else the /dev/ttyS* whose sysfs "port" holds A. A variable wins over the file, the file
// over the default.
//
// The ports file is $XDG_CONFIG_HOME/velmar/ports.conf (~/.config/velmar/ports.conf): one
// mapping a line, NAME = DEVICE, with the name in any spelling parsePortName reads. "#" at
// the start of a line or after a blank starts a comment; blank lines are skipped. A device
// path that holds blanks, or "#" after a blank, is written in double quotes:
//   COM4 = "/dev/serial/by-id/usb-Maker_Adapter #2-if00"
// The device may be followed by the port's RS-485 options, blank-separated, as
//   COM2 = /dev/ttyUSB1  rs485 rts-on-send delay-before-send=1 delay-after-send=0
// which the driver sets at the open and takes back at the close (<velmar/nrd/rs485_options.h>
// lists them). "rs485" turns the mode on and the others need it; each option once. A line
// without options leaves RS-485 as the device has it. An unquoted device ends at its first
// blank: what follows is options.
// A missing file maps nothing; a line that cannot be read is an error that names the file
// and the line (and the option, for a bad one).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <velmar/nrd/rs485_options.h>
#include <velmar/proto/port_name.h>

namespace velmarnrd {

enum class MappingSource { Variable, PortsFile, Default };

struct PortMapping {
    std::optional<std::string> device;  // none: no device has the address
    MappingSource source = MappingSource::Default;
    std::string origin;  // the variable's name, "FILE line N", or what the default is
    std::string error;   // not empty: the ports file cannot be read; nothing else is set
    std::optional<Rs485Settings> rs485;  // the ports file's RS-485 options; none: as the device has it
};

// A ports file's mappings, by the port's name ("COM3", "TQ3 340"), each with its line.
struct PortsFile {
    struct Entry {
        std::string device;
        int line;
        std::optional<Rs485Settings> rs485;  // none: no options
    };
    std::map<std::string, Entry> entries;
    std::string error;  // "FILE line N: reason"; empty when the file was read
    std::string path;
};

PortsFile parsePortsFile(std::string_view text, const std::string& path);
PortsFile readPortsFile(const std::string& path);

// The ports file's path; empty when no home is known.
std::string portsFilePath();


// The mappings with the ports file at `portsFile` read, or with one read before (for
// many ports at once). `sysfsTty` is the folder of the kernel's tty classes.
PortMapping comPortMapping(int32_t comPort, const std::string& portsFile = portsFilePath());
PortMapping ioPortMapping(int32_t ioAddress, const std::string& portsFile = portsFilePath(),
                          const std::string& sysfsTty = "/sys/class/tty");
PortMapping comPortMapping(int32_t comPort, const PortsFile& portsFile);
PortMapping ioPortMapping(int32_t ioAddress, const PortsFile& portsFile, const std::string& sysfsTty = "/sys/class/tty");

// The mapping of a port, whichever kind it is.
PortMapping portMapping(const PortName& port, const PortsFile& portsFile,
                        const std::string& sysfsTty = "/sys/class/tty");

// The ports the forms offer, then every other one that a variable (VELMAR_COM<n>,
// VELMAR_IO_<address>) or the ports file names: COM ports by number, then TQ3 cards by
// address.
std::vector<PortName> knownPorts(const PortsFile& portsFile);

// The device the kernel lists with this I/O address, the lowest numbered first.
std::optional<std::string> sysfsIoPortDevice(int32_t ioAddress, const std::string& sysfsTty);

}  // namespace velmarnrd
