/*
 * Builds the text answers that velmar-extcap gives to Wireshark's extcap queries, and turns a
 * capture's settings into a velmar command line. There is one trace interface, plus one interface
 * per serial device named kSniffPrefix followed by the file name of the device's path.
 * sniffedDevice maps such a name back to the path. knownInterface and captureArguments both rely
 * on it, so a sniffing name is accepted only while its device is in the list. Outside texts such
 * as the version, names and paths go through braced before they are placed in braces.
 */
#include "extcap_answers.h"

#include <algorithm>
#include <filesystem>

#include <velmar/proto/bauds.h>
#include <velmar/proto/frame.h>

namespace velmar::wireshark {
namespace {

// The link type number that dltsAnswer announces, named USER0 there.
constexpr int kLinkTypeUser0 = 147;
// The format selector's default value; captureArguments passes no --format for it.
constexpr const char* kAutomaticFormat = "auto";

// Keeps only the path's file name: /dev/ttyUSB0 gives ttyUSB0, and so the interface
// velmar-sniff-ttyUSB0.
std::string deviceName(const traffic::SerialDevice& device) {
    return std::filesystem::path(device.path).filename().string();
}

// The extcap protocol's texts are in braces: a brace or a backslash in them is escaped.
std::string braced(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '{' || c == '}' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

const char* formatDisplay(velmarnrd::Format format) {
    switch (format) {
    case velmarnrd::Format::Binary: return "binary (1)";
    case velmarnrd::Format::Ascii: return "ASCII (10)";
    case velmarnrd::Format::Tavix: return "Tavix (11)";
    }
    // Reached only by a value outside the three listed formats.
    return "";
}

// The device a sniffing interface reads, or none.
std::optional<std::string> sniffedDevice(const std::string& interface,
                                         const std::vector<traffic::SerialDevice>& devices) {
    // rfind from position 0 checks for the prefix at the start only.
    if (interface.rfind(kSniffPrefix, 0) != 0) return std::nullopt;
    const std::string name = interface.substr(std::char_traits<char>::length(kSniffPrefix));
    // The first device whose file name matches wins, so two devices with the same file name in
    // different folders both give the first one's path.
    for (const traffic::SerialDevice& device : devices)
        if (deviceName(device) == name) return device.path;
    return std::nullopt;
}

}  // namespace

bool knownInterface(const std::string& interface, const std::vector<traffic::SerialDevice>& devices,
                    std::string& error) {
    if (interface == kTraceInterface || sniffedDevice(interface, devices)) return true;
    error = "--extcap-interface: no interface " + interface + " on this computer (see --extcap-interfaces)";
    return false;
}

std::string interfacesAnswer(const std::string& version, const std::vector<traffic::SerialDevice>& devices) {
    std::string out = "extcap {version=" + braced(version) + "}{display=Velmar serial traffic}\n";
    out += std::string("interface {value=") + kTraceInterface + "}{display=Velmar: traffic of this computer's programs}\n";
    for (const traffic::SerialDevice& device : devices)
        out += std::string("interface {value=") + kSniffPrefix + braced(deviceName(device)) +
               "}{display=Velmar: sniff " + braced(device.path) + "}\n";
    return out;
}

std::string dltsAnswer() {
    return "dlt {number=" + std::to_string(kLinkTypeUser0) + "}{name=USER0}{display=Velmar traffic records}\n";
}

std::string configAnswer(const std::string& interface) {
    // The trace interface and any other name get an empty answer, so they offer no settings.
    if (interface.rfind(kSniffPrefix, 0) != 0) return {};
    std::string out =
        "arg {number=0}{call=--baud}{display=Baud rate}{type=selector}"
        "{tooltip=The line's baud rate}\n";
    // Only kSniffDefaultBaud is marked as the default.
    for (const int32_t baud : velmarnrd::kBaudRates)
        out += "value {arg=0}{value=" + std::to_string(baud) + "}{display=" + std::to_string(baud) +
               "}{default=" + (baud == velmarnrd::kSniffDefaultBaud ? "true" : "false") + "}\n";
    out +=
        "arg {number=1}{call=--format}{display=Message format}{type=selector}"
        "{tooltip=The line's message format, or found from each frame's start}\n";
    out += std::string("value {arg=1}{value=") + kAutomaticFormat + "}{display=each frame's start says}{default=true}\n";
    // Each value is the format's int code as decimal text, the same text that captureArguments
    // compares against.
    for (const velmarnrd::Format format : velmarnrd::kFormats)
        out += "value {arg=1}{value=" + std::to_string(static_cast<int>(format)) + "}{display=" +
               formatDisplay(format) + "}{default=false}\n";
    // The regex accepts an empty gap, digits, or digits with a dot and an optional fraction: "3",
    // "3." and "3.5" pass, but ".5" does not.
    out +=
        "arg {number=2}{call=--gap}{display=Gap that ends a frame (ms)}{type=string}"
        "{tooltip=The silence in milliseconds that ends a frame; empty: 3.5 characters' time at the baud rate}"
        "{validation=^([0-9]+([.][0-9]*)?)?$}\n";
    return out;
}

std::optional<std::vector<std::string>> captureArguments(const CaptureSettings& settings,
                                                         const std::vector<traffic::SerialDevice>& devices,
                                                         std::string& error) {
    // The FIFO is checked before the interface, so a missing FIFO is the error reported even for
    // an unknown interface.
    if (settings.fifo.empty()) {
        error = "--fifo: the capture needs the FIFO to write to";
        return std::nullopt;
    }
    if (!knownInterface(settings.interface, devices, error)) return std::nullopt;
    // The arguments start as a trace and are replaced by sniff and the device's path when the
    // interface sniffs.
    std::vector<std::string> args{"trace"};
    if (const std::optional<std::string> device = sniffedDevice(settings.interface, devices)) {
        args = {"sniff", *device};
        if (settings.baud) {
            // The baud is compared as text with each rate's decimal form, so "9600" matches but
            // "09600" does not.
            const bool known = std::any_of(velmarnrd::kBaudRates.begin(), velmarnrd::kBaudRates.end(),
                                           [&](int32_t baud) { return std::to_string(baud) == *settings.baud; });
            if (!known) {
                error = "--baud: " + *settings.baud + " is not a baud rate of the driver";
                return std::nullopt;
            }
            args.insert(args.end(), {"--baud", *settings.baud});
        }
        // "auto" leaves --format off.
        if (settings.format && *settings.format != kAutomaticFormat) {
            const bool known =
                std::any_of(velmarnrd::kFormats.begin(), velmarnrd::kFormats.end(), [&](velmarnrd::Format f) {
                    return std::to_string(static_cast<int>(f)) == *settings.format;
                });
            if (!known) {
                error = "--format: " + *settings.format + " is not auto, 1 binary, 10 ASCII or 11 Tavix";
                return std::nullopt;
            }
            args.insert(args.end(), {"--format", *settings.format});
        }
        // velmar sniff checks the gap as it checks its own option.
        if (settings.gap && !settings.gap->empty()) args.insert(args.end(), {"--gap", *settings.gap});
    } else if (settings.baud || settings.format || settings.gap) {
        error = "--baud, --format and --gap are settings of the sniffing interfaces only";
        return std::nullopt;
    }
    // Both commands end with the output, for example: sniff /dev/ttyUSB0 --baud 9600 --pcapng -w
    // FIFO.
    args.insert(args.end(), {"--pcapng", "-w", settings.fifo});
    return args;
}

}  // namespace velmar::wireshark
