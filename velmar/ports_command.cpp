/*
 * Implements `velmar ports`. reachablePorts asks the loaded driver for its port names and, for
 * each one, the device it maps to, where that mapping comes from and its RS-485 options. listPorts
 * prints these together with the serial devices found under the sysfs and device folders given.
 * Each device path is checked with access(), which also builds the advice shown when the device
 * cannot be opened. The output is either a text listing or one JSON object with "ports" and
 * "devices" arrays. The options are bound to a shared PortsOptions that the returned action reads
 * once parsing is done.
 */
#include "ports_command.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <variant>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "command_table.h"
#include "serial_devices.h"
#include "velmarnrd.h"

namespace velmar::cli {
namespace {

namespace fs = std::filesystem;

// Whether this user may open `device` for reading and writing, and if not, what to do.
std::pair<bool, std::string> access(const std::string& device) {
    // ::access tests with the real user and group IDs, so the answer is for the user who ran the
    // command.
    if (::access(device.c_str(), R_OK | W_OK) == 0) return {true, {}};
    struct stat info {};
    if (::stat(device.c_str(), &info) != 0) return {false, "no such device"};
    const group* owner = getgrgid(info.st_gid);
    // The usermod advice is given only when the group has exactly read and write and no execute.
    // Any other group bits, or a group id with no entry, fall through to the plain reason.
    if (owner != nullptr && (info.st_mode & S_IRWXG) == (S_IRGRP | S_IWGRP)) {
        const std::string name = owner->gr_name;
        return {false, "it belongs to the group " + name + ": sudo usermod -aG " + name +
                           " $USER, then log in again"};
    }
    return {false, "no permission to read and write it"};
}

// A port the driver knows and what the loaded driver says it reaches.
struct Port {
    std::string name;
    int16_t status = 0;  // the driver's: 0, or no port at the address
    std::string device;  // empty: none
    int32_t source = VELMARNRD_MAPPED_BY_DEFAULT;
    std::string origin;
    std::vector<std::string> rs485;  // the ports file's RS-485 options; none: as the device has it
    int32_t rs485Support = VELMARNRD_RS485_SUPPORT_UNKNOWN;
};

std::vector<std::string> wordsOf(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Every port the driver knows, with the device it reaches; an error when the ports file
// cannot be read.
std::variant<std::vector<Port>, std::string> reachablePorts() {
    // `names` holds one port name a line, read below with getline.
    const char* names = nullptr;
    if (velmarNrdPortNames(&names) != 0) return std::string(velmarNrdLastErrorMessage());
    std::vector<Port> ports;
    std::istringstream list(names);
    for (std::string name; std::getline(list, name);) {
        Port port;
        port.name = name;
        const char* device = nullptr;
        const char* origin = nullptr;
        port.status = velmarNrdPortDevice(name.c_str(), &device, &port.source, &origin);
        // For a bad ports file, `origin` carries the driver's message. That message becomes the
        // error of the whole listing, so no port is printed.
        if (port.status == VELMARNRD_BAD_PORTS_FILE) return std::string(origin);
        port.device = device;
        port.origin = origin;
        const char* rs485 = nullptr;
        // When this call fails, the port keeps an empty option list and its initial support value.
        if (velmarNrdPortRs485(name.c_str(), &rs485, &port.rs485Support) == 0) port.rs485 = wordsOf(rs485);
        ports.push_back(port);
    }
    return ports;
}

// "variable VELMAR_COM1", "FILE line N", or what the default is.
std::string sourceWords(const Port& p) {
    // For a variable the origin is the variable's name, so the word "variable" is put before it.
    // Other origins are printed as they are.
    return p.source == VELMARNRD_MAPPED_BY_VARIABLE ? "variable " + p.origin : p.origin;
}

// What the driver says of a device's RS-485 support, in the text and in JSON. A device is
// asked only when the port has RS-485 options, since opening a serial port changes its
// modem lines.
struct Rs485SupportWords {
    int32_t support;
    const char* text;
    const char* json;
};
constexpr Rs485SupportWords kRs485SupportWords[] = {
    {VELMARNRD_RS485_SUPPORTED, "yes", "yes"},
    {VELMARNRD_RS485_UNSUPPORTED, "no", "no"},
    {VELMARNRD_RS485_NOT_ASKED, "not asked (the device is not opened)", "not_asked"},
    {VELMARNRD_RS485_SUPPORT_UNKNOWN, "unknown", "unknown"},
};

const Rs485SupportWords& rs485SupportWords(int32_t support) {
    for (const Rs485SupportWords& words : kRs485SupportWords)
        if (words.support == support) return words;
    // Any code not in the table is reported with the last entry, "unknown".
    return kRs485SupportWords[std::size(kRs485SupportWords) - 1];
}

// "rs485 rts-on-send, device support: yes", or "as the device has it, device support: not
// asked (the device is not opened)".
std::string rs485Words(const Port& p) {
    std::string words;
    // Options are joined with single spaces.
    for (const std::string& word : p.rs485) words.append(words.empty() ? "" : " ").append(word);
    return (words.empty() ? std::string("as the device has it") : words) + ", device support: " +
           rs485SupportWords(p.rs485Support).text;
}

const char* sourceKey(int32_t source) {
    switch (source) {
    case VELMARNRD_MAPPED_BY_VARIABLE: return "variable";
    case VELMARNRD_MAPPED_BY_PORTS_FILE: return "file";
    // Any source other than a variable or the ports file is reported as "default".
    default: return "default";
    }
}

}  // namespace

int listPorts(const PortsOptions& options, std::ostream& out, std::ostream& err) {
    auto reachable = reachablePorts();
    // A ports file that cannot be read stops the command before anything is written to `out`.
    if (const auto* error = std::get_if<std::string>(&reachable)) {
        err << "velmar: the ports file cannot be read: " << *error << '\n';
        return 1;
    }
    const std::vector<Port>& ports = std::get<std::vector<Port>>(reachable);
    const std::vector<traffic::SerialDevice> devices = traffic::serialDevices(options.sysfsTty, options.devFolder);
    if (options.json) {
        nlohmann::json list = nlohmann::json::array();
        for (const Port& p : ports) {
            nlohmann::json entry{{"port", p.name}, {"source", sourceKey(p.source)}, {"origin", p.origin}};
            // The device, permission and RS-485 keys appear only for a port that maps to a device.
            // A port with none has only port, source and origin.
            if (!p.device.empty()) {
                const auto [may, why] = access(p.device);
                entry["device"] = p.device;
                std::error_code ec;
                // The error_code overload keeps fs::exists from throwing; on an error it reports
                // false.
                entry["exists"] = fs::exists(p.device, ec);
                entry["may_open"] = may;
                if (!may) entry["why_not"] = why;
                // A port with no RS-485 options in the ports file gets null rather than an empty
                // array.
                entry["rs485"] = p.rs485.empty() ? nlohmann::json(nullptr) : nlohmann::json(p.rs485);
                entry["rs485_support"] = rs485SupportWords(p.rs485Support).json;
            }
            list.push_back(entry);
        }
        nlohmann::json serial = nlohmann::json::array();
        for (const traffic::SerialDevice& d : devices) {
            const auto [may, why] = access(d.path);
            nlohmann::json entry{{"device", d.path}, {"driver", d.driver}, {"may_open", may}};
            // io_port and usb appear only when the device has them, and why_not only when it may
            // not be opened.
            if (!d.ioPort.empty()) entry["io_port"] = d.ioPort;
            if (!d.usb.empty()) entry["usb"] = d.usb;
            if (!may) entry["why_not"] = why;
            serial.push_back(entry);
        }
        // Paths are bytes: any that are not UTF-8 are shown with a replacement character.
        out << nlohmann::json{{"ports", list}, {"devices", serial}}.dump(-1, ' ', false,
                                                                          nlohmann::json::error_handler_t::replace)
            << '\n';
        return 0;
    }
    out << "Ports the driver reaches:\n";
    for (const Port& p : ports) {
        out << "  " << p.name << ": " << (p.device.empty() ? std::string("no device") : p.device) << " ("
            << sourceWords(p) << ")";
        if (!p.device.empty()) {
            const auto [may, why] = access(p.device);
            out << (may ? ", may be opened" : ", may not be opened: " + why) << "; RS-485: " << rs485Words(p);
        }
        out << '\n';
    }
    out << "Serial devices:\n";
    if (devices.empty()) out << "  none\n";
    for (const traffic::SerialDevice& d : devices) {
        out << "  " << d.path << ": driver " << (d.driver.empty() ? "unknown" : d.driver);
        if (!d.ioPort.empty()) out << ", I/O port " << d.ioPort;
        if (!d.usb.empty()) {
            // A missing USB id prints as "?", so a device with neither id reads "USB ?:?".
            const auto field = [&d](const char* key) {
                const auto found = d.usb.find(key);
                return found == d.usb.end() ? std::string("?") : found->second;
            };
            out << ", USB " << field("idVendor") << ':' << field("idProduct");
            for (const char* key : {"manufacturer", "product"})
                if (d.usb.count(key) != 0) out << ", " << d.usb.at(key);
            if (d.usb.count("serial") != 0) out << ", serial " << d.usb.at("serial");
        }
        const auto [may, why] = access(d.path);
        out << (may ? "; may be opened" : "; may not be opened: " + why) << '\n';
    }
    return 0;
}

CommandAction addPortsCommand(CLI::App& app) {
    auto options = std::make_shared<PortsOptions>();
    CLI::App* sub = app.add_subcommand("ports", "the ports the driver reaches and the machine's serial devices");
    sub->add_flag("--json", options->json, "print one JSON object");
    sub->add_option("--sysfs", options->sysfsTty, "the kernel's tty classes, to list the serial devices from")->capture_default_str();
    sub->add_option("--dev", options->devFolder, "the folder of the device files")->capture_default_str();
    // The options live in a shared_ptr because CLI11 writes into them while parsing, and the
    // action runs after this function has returned.
    return {sub, [options] { return listPorts(*options, std::cout, std::cerr); }};
}

}  // namespace velmar::cli
