/*
 * Reads the ports file, one line per port such as COM1 = /dev/ttyUSB0 with RS-485 options after
 * the device, into entries keyed by port name, and picks each port's device from it. Parsing stops
 * at the first bad line: the entries are cleared and the error names the file and line. A COM
 * number or TQ3 I/O address is resolved in a fixed order: its environment variable, then the file,
 * then a default, which is /dev/ttyS<n-1> for COM or the sysfs ttyS whose port file holds the
 * address. knownPorts merges fixed lists, variables and file entries into one sorted list.
 */
#include <velmar/nrd/port_mapping.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "shown_text.h"
#include "xdg_folders.h"

extern char** environ;

namespace velmarnrd {
namespace {

// An empty variable counts as unset, so VELMAR_COM1= with nothing after it falls through to the
// file.
std::optional<std::string> variable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

// Carriage returns are trimmed too, so a file with CRLF line ends parses like one with LF.
std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

std::string fileLine(const std::string& path, int line) { return path + " line " + std::to_string(line); }

// A line without its comment: "#" at the start of the line or after a blank, outside
// double quotes, starts one.
std::string_view withoutComment(std::string_view line) {
    // Each unescaped quote flips the state: in "/dev/a # b" # note the first # is kept and the
    // line is cut at the second.
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"' && (i == 0 || line[i - 1] != '\\')) quoted = !quoted;
        // A # glued to text before it, as in /dev/tty#1, stays part of the line.
        if (line[i] == '#' && !quoted && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) return line.substr(0, i);
    }
    return line;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// A device as the file writes it and the text after it (its options): a path up to the first
// blank, or a path in double quotes (which may hold blanks and "#"; \" is a quote and \\ a
// backslash in it). None when the quotes are unclosed or text follows them without a blank.
struct DeviceText {
    std::string device;
    std::string_view rest;
};

// Unquoted, /dev/ttyUSB0 rs485 gives the device /dev/ttyUSB0 and the rest " rs485", leading blank
// kept; empty text gives an empty device, which the caller refuses as no absolute path.
std::optional<DeviceText> deviceText(std::string_view text) {
    if (text.empty() || text.front() != '"') {
        const std::size_t blank = text.find_first_of(" \t");
        if (blank == std::string_view::npos) return DeviceText{std::string(text), {}};
        return DeviceText{std::string(text.substr(0, blank)), text.substr(blank)};
    }
    std::string device;
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) {
            device += text[++i];
        } else if (text[i] == '"') {
            const std::string_view rest = text.substr(i + 1);
            // "/dev/a"x is refused, while "/dev/a" rs485 is accepted.
            if (!rest.empty() && !isBlank(rest.front())) return std::nullopt;
            return DeviceText{device, rest};
        } else {
            device += text[i];
        }
    }
    return std::nullopt;
}

// Runs of blanks yield no empty words.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> found;
    for (std::size_t i = 0; i < text.size();) {
        if (isBlank(text[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && !isBlank(text[end])) ++end;
        found.push_back(text.substr(i, end - i));
        i = end;
    }
    return found;
}

}  // namespace

// Lines are numbered from 1, blank and comment-only lines included, so errors and entries cite the
// line a reader sees.
PortsFile parsePortsFile(std::string_view text, const std::string& path) {
    PortsFile file;
    file.path = path;
    int number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline is still read, and a final newline adds no extra line.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        line = trimmed(withoutComment(line));
        if (line.empty()) continue;
        // The whole file is rejected: callers see the error and no entries, never a partial
        // mapping.
        const auto fail = [&](const std::string& reason) {
            file.entries.clear();
            file.error = fileLine(path, number) + ": " + reason;
            return file;
        };
        // The first = splits the line, so the port name cannot hold one.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) return fail("expected NAME = DEVICE, as in COM1 = /dev/ttyUSB0");
        const std::string_view name = trimmed(line.substr(0, equals));
        const std::optional<PortName> port = parsePortName(name);
        if (!port) {
            // Built by appending: GCC 12 takes "literal" + std::string for an overlapping copy.
            std::string reason = "\"";
            reason.append(shown(name)).append("\" is no port name (COM<n>, or TQ3 and a hexadecimal address)");
            return fail(reason);
        }
        const std::string key = portNameText(*port);
        const std::optional<DeviceText> device = deviceText(trimmed(line.substr(equals + 1)));
        if (!device) return fail("the device of " + key + " has a quote that is not closed, or text after it");
        // Checked after quotes are removed, so "/dev/my port" passes.
        if (device->device.empty() || device->device.front() != '/')
            return fail("the device of " + key + " must be an absolute path, as /dev/ttyUSB0");
        // Duplicates are found by the key from portNameText, not by the raw text of the name.
        if (const auto earlier = file.entries.find(key); earlier != file.entries.end())
            return fail(key + " is mapped already on line " + std::to_string(earlier->second.line));
        std::optional<Rs485Settings> rs485;
        // Options are parsed only when words follow the device; a line with none leaves the
        // device's RS-485 mode alone.
        if (const std::vector<std::string_view> options = words(device->rest); !options.empty()) {
            auto parsed = parseRs485Options(options);
            if (const auto* reason = std::get_if<std::string>(&parsed)) return fail(key + ": " + *reason);
            rs485 = std::get<Rs485Settings>(parsed);
        }
        file.entries.emplace(key, PortsFile::Entry{device->device, number, rs485});
    }
    return file;
}

PortsFile readPortsFile(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // A missing path or file gives no entries and no error, so every port falls to its variable or
    // default; a failed existence check counts as missing.
    if (path.empty() || !fs::exists(path, ec)) return {{}, {}, path};
    if (!fs::is_regular_file(path, ec)) return {{}, path + ": is not a file", path};
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Checked after the read, which leaves the text empty on failure.
    if (!in.is_open() || in.bad()) return {{}, path + ": cannot be read", path};
    return parsePortsFile(text, path);
}

std::string portsFilePath() {
    const std::string config = velmar::xdg::configHome();
    // An empty config home gives an empty path, which readPortsFile treats as no file.
    return config.empty() ? std::string() : config + "/velmar/ports.conf";
}

namespace {

// The variable, else the file, else `fallback`.
template <typename Fallback>
PortMapping mapping(const std::string& variableName, const std::string& key, const PortsFile& file,
                    Fallback fallback) {
    if (auto named = variable(variableName)) return {*named, MappingSource::Variable, variableName, {}, {}};
    // A broken file yields no device with its error instead of the default, but a set variable
    // still wins over it.
    if (!file.error.empty()) return {std::nullopt, MappingSource::PortsFile, {}, file.error, {}};
    if (const auto entry = file.entries.find(key); entry != file.entries.end())
        return {entry->second.device, MappingSource::PortsFile, fileLine(file.path, entry->second.line), {},
                entry->second.rs485};
    // The fallback runs only when neither the variable nor the file names the port.
    return fallback();
}

}  // namespace

PortMapping comPortMapping(int32_t comPort, const std::string& portsFile) {
    // The file is read again on each call.
    return comPortMapping(comPort, readPortsFile(portsFile));
}

PortMapping ioPortMapping(int32_t ioAddress, const std::string& portsFile, const std::string& sysfsTty) {
    return ioPortMapping(ioAddress, readPortsFile(portsFile), sysfsTty);
}

PortMapping comPortMapping(int32_t comPort, const PortsFile& portsFile) {
    // For COM3 with no VELMAR_COM3 and no COM3 line, the device is /dev/ttyS2.
    return mapping("VELMAR_COM" + std::to_string(comPort), comPortName(comPort), portsFile, [comPort] {
        return PortMapping{"/dev/ttyS" + std::to_string(comPort - 1), MappingSource::Default,
                           "default: COM n is /dev/ttyS<n-1>", {}, {}};
    });
}

PortMapping ioPortMapping(int32_t ioAddress, const PortsFile& portsFile, const std::string& sysfsTty) {
    const std::string key = ioPortName(ioAddress);
    // The variable's suffix is the key from its fifth character on.
    return mapping("VELMAR_IO_" + key.substr(4), key, portsFile, [&] {
        return PortMapping{sysfsIoPortDevice(ioAddress, sysfsTty), MappingSource::Default,
                           "default: the serial port the kernel lists at this address", {}, {}};
    });
}

PortMapping portMapping(const PortName& port, const PortsFile& portsFile, const std::string& sysfsTty) {
    return port.kind == PortName::Kind::Com ? comPortMapping(port.number, portsFile)
                                            : ioPortMapping(port.number, portsFile, sysfsTty);
}

std::vector<PortName> knownPorts(const PortsFile& portsFile) {
    // The sets sort and drop duplicates: COM ports come first, then I/O addresses, each ascending.
    std::set<int32_t> coms(std::begin(kFormComPorts), std::end(kFormComPorts));
    std::set<int32_t> addresses(std::begin(kFormIoAddresses), std::end(kFormIoAddresses));
    const auto add = [&](const std::optional<PortName>& port) {
        if (port) (port->kind == PortName::Kind::Com ? coms : addresses).insert(port->number);
    };
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text = *entry;
        // An entry without = has its whole text taken as the name.
        const std::string_view name = text.substr(0, text.find('='));
        if (name.rfind("VELMAR_COM", 0) == 0) {
            // Both prefixes are 10 characters long; COM numbers are read in decimal, I/O addresses
            // in hexadecimal, and suffixes that do not read are skipped.
            if (const auto n = readPortNumber(name.substr(10), 10)) add(PortName{PortName::Kind::Com, *n});
        } else if (name.rfind("VELMAR_IO_", 0) == 0) {
            if (const auto a = readPortNumber(name.substr(10), 16)) add(PortName{PortName::Kind::Tq3, *a});
        }
    }
    // File keys are parsed back into port names; any that fail are skipped by add.
    for (const auto& [name, entry] : portsFile.entries) add(parsePortName(name));
    std::vector<PortName> ports;
    for (int32_t n : coms) ports.push_back({PortName::Kind::Com, n});
    for (int32_t a : addresses) ports.push_back({PortName::Kind::Tq3, a});
    return ports;
}

std::optional<std::string> sysfsIoPortDevice(int32_t ioAddress, const std::string& sysfsTty) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::optional<std::string> found;
    // A folder that cannot be listed, or an error while listing, ends the scan with what was found
    // so far.
    for (fs::directory_iterator it(sysfsTty, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("ttyS", 0) != 0) continue;
        std::ifstream in(it->path() / "port");
        std::string text;
        if (!(in >> text)) continue;
        char* rest = nullptr;
        // Base 0 takes 0x3f8 as hexadecimal; text that does not parse completely, or a zero
        // address, is skipped.
        const unsigned long address = std::strtoul(text.c_str(), &rest, 0);
        if (rest == text.c_str() || *rest != '\0' || address == 0) continue;
        // The lowest numbered device wins, whatever order the folder lists them in.
        const std::string device = "/dev/" + name;
        // Comparing length first puts ttyS2 before ttyS10, which a plain string comparison would
        // not.
        if (address == static_cast<unsigned long>(static_cast<uint32_t>(ioAddress)) &&
            (!found || device.size() < found->size() || (device.size() == found->size() && device < *found)))
            found = device;
    }
    return found;
}

}  // namespace velmarnrd
