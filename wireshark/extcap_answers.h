// What velmar-extcap tells Wireshark, in the extcap protocol's lines, and the `velmar`
// command line that captures each of its interfaces: the traffic of this computer's
// programs (`velmar trace`), and each serial device sniffed (`velmar sniff`).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "serial_devices.h"

namespace velmar::wireshark {

// The interface of the driver's traffic, and the start of every sniffing one's name (the
// device's name in its folder follows).
inline constexpr const char* kTraceInterface = "velmar-trace";
inline constexpr const char* kSniffPrefix = "velmar-sniff-";

// --extcap-interfaces: the extcap line, then one interface line each.
std::string interfacesAnswer(const std::string& version, const std::vector<traffic::SerialDevice>& devices);
// --extcap-dlts: the one link type, USER0.
std::string dltsAnswer();
// --extcap-config: the baud rate, message format and gap for a sniffing interface, nothing for
// the traffic of the programs.
std::string configAnswer(const std::string& interface);

// Whether `interface` is one of ours, on this computer with `devices`; if not, why not in
// `error`.
bool knownInterface(const std::string& interface, const std::vector<traffic::SerialDevice>& devices,
                    std::string& error);

// A capture's settings, as Wireshark passes them.
struct CaptureSettings {
    std::string interface;
    std::string fifo;
    std::optional<std::string> baud;    // a baud rate of bauds.h
    std::optional<std::string> format;  // "auto", or a message format's code
    std::optional<std::string> gap;     // milliseconds of silence that end a frame; empty: the default
};

// The arguments after `velmar` that capture `settings` into its FIFO in pcapng, or the
// reason they cannot (an interface or setting not known), in `error`. `devices` are the
// machine's serial devices.
std::optional<std::vector<std::string>> captureArguments(const CaptureSettings& settings,
                                                         const std::vector<traffic::SerialDevice>& devices,
                                                         std::string& error);

}  // namespace velmar::wireshark
