/*
 * Reads the TOML configuration of the serve command with toml++ and checks it whole, gathering
 * every fault instead of stopping at the first. Reader turns each fault into "FILE line N: where:
 * what". Its getters report a missing, wrong-typed or out-of-range value and hand back nothing, so
 * the readers below only test for a value. Reading descends from the [[line]] tables to their
 * devices and then to each device's polls, narrowing the `where` label as a line's name or a
 * device's address becomes known. Faulty values keep their defaults, so the result is usable only
 * when parseServeConfig returns true.
 */
#include "serve_config.h"

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <sstream>
#include <utility>

#include <toml++/toml.h>

#include <velmar/proto/bauds.h>
#include <velmar/proto/frame.h>
#include <velmar/proto/port_name.h>
#include <velmar/tools/input_file.h>

#include "exchange_command.h"
#include "line_settings.h"
#include "option_numbers.h"
#include "velmarnrd.h"

namespace velmar::cli {
namespace {

// Each protocol name, in lower case, with the value it gives ServeDevice::tavix.
constexpr std::array<std::pair<std::string_view, bool>, 2> kProtocols{{{"tavix", true}, {"nimbal", false}}};

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Only letters, digits, _ and - are accepted: "north-2" passes, while "north 2" and the empty name
// do not.
bool validName(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
    });
}

std::string rangeWords(int64_t low, int64_t high) {
    return "from " + std::to_string(low) + " to " + std::to_string(high);
}

// A missing key has no node, so its fault is put at the line of the table that lacks it.
uint32_t lineOf(const toml::node& node) { return node.source().begin.line; }

// An integer's fault, or none when it is good.
using IntegerCheck = std::function<std::optional<std::string>(int64_t)>;

// Both ends are allowed: inRange(0, 15) passes 15 and turns 16 into "16 is not allowed: from 0 to
// 15".
IntegerCheck inRange(int64_t low, int64_t high) {
    return [low, high](int64_t v) -> std::optional<std::string> {
        if (v >= low && v <= high) return std::nullopt;
        return std::to_string(v) + " is not allowed: " + rangeWords(low, high);
    };
}

// A 32-bit field: signed, or the pattern of an unsigned value (0xFFFFFFFF is -1).
std::optional<std::string> fits32(int64_t v) {
    // So 4294967295 passes and 4294967296 does not; -2147483648 is the lowest value taken.
    if (v >= INT32_MIN && v <= static_cast<int64_t>(UINT32_MAX)) return std::nullopt;
    return std::to_string(v) + " does not fit in 32 bits";
}

// Keeps the low 32 bits as a signed value: 4294967294 becomes -2, and any value already in int32
// range is unchanged.
int32_t pattern32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// Holds references to the file name and the error list, so both must outlive it. Every getter
// writes its own fault, and the callers test only for the value.
class Reader {
public:
    Reader(const std::string& file, std::vector<std::string>& errors) : file_(file), errors_(errors) {}

    void fail(uint32_t line, const std::string& where, const std::string& what) {
        errors_.push_back(file_ + " line " + std::to_string(line) + ": " + (where.empty() ? "" : where + ": ") + what);
    }

    // Gives one fault per unknown key, each listing the known keys. Keys are compared exactly, so
    // "Port" is unknown.
    void unknownKeys(const toml::table& table, std::initializer_list<std::string_view> known, const std::string& where) {
        for (auto&& [key, value] : table) {
            if (std::find(known.begin(), known.end(), key.str()) != known.end()) continue;
            std::string list;
            for (std::string_view k : known) list += (list.empty() ? "" : ", ") + std::string(k);
            fail(lineOf(value), where, std::string(key.str()) + ": unknown key (known: " + list + ")");
        }
    }

    // The integer at `key`; none when it is missing (a fault when `required`) or wrong.
    std::optional<int64_t> integer(const toml::table& table, std::string_view key, const std::string& where,
                                   bool required, const IntegerCheck& check) {
        const toml::node* node = table.get(key);
        if (!node) {
            if (required) missing(table, key, where);
            return std::nullopt;
        }
        // No conversion is made: 9600.0 and "9600" are faults, not numbers.
        if (!node->is_integer()) {
            fail(lineOf(*node), where, std::string(key) + ": a whole number is needed");
            return std::nullopt;
        }
        return checked(*node, node->as_integer()->get(), key, where, check);
    }

    // Split from integer() so that array items and codes read by readCode get the same check and
    // fault wording.
    std::optional<int64_t> checked(const toml::node& node, int64_t value, std::string_view key,
                                   const std::string& where, const IntegerCheck& check) {
        if (const std::optional<std::string> fault = check(value)) {
            fail(lineOf(node), where, std::string(key) + ": " + *fault);
            return std::nullopt;
        }
        return value;
    }

    const std::string* string(const toml::table& table, std::string_view key, const std::string& where, bool required) {
        const toml::node* node = table.get(key);
        if (!node) {
            if (required) missing(table, key, where);
            return nullptr;
        }
        if (!node->is_string()) {
            fail(lineOf(*node), where, std::string(key) + ": a string is needed");
            return nullptr;
        }
        // The pointer is into the parsed table and lasts only as long as that table.
        return &node->as_string()->get();
    }

    // An array of integers, each checked; none when any is wrong.
    std::optional<std::vector<int64_t>> integers(const toml::node& node, std::string_view key, const std::string& where,
                                                 const IntegerCheck& check) {
        const toml::array* array = node.as_array();
        if (!array) {
            fail(lineOf(node), where, std::string(key) + ": an array of whole numbers is needed");
            return std::nullopt;
        }
        std::vector<int64_t> values;
        bool good = true;
        for (const toml::node& item : *array) {
            // A non-integer item ends the read at once, but range faults do not, so each bad item
            // is told: [3, 20, 40] checked from 0 to 15 gives two faults and no values.
            if (!item.is_integer()) {
                fail(lineOf(item), where, std::string(key) + ": an array of whole numbers is needed");
                return std::nullopt;
            }
            const auto value = checked(item, item.as_integer()->get(), key, where, check);
            if (value) values.push_back(*value);
            good = good && value.has_value();
        }
        if (!good) return std::nullopt;
        return values;
    }

    // The tables of array `key`; none, with the fault, when it is missing, empty or not tables.
    const toml::array* tables(const toml::table& table, std::string_view key, const std::string& where,
                              const std::string& header) {
        const toml::node* node = table.get(key);
        // A missing key and an empty array both get the "at least one" fault, at the table's line.
        // An array holding anything but tables gets the second fault, at the key's line.
        if (!node || (node->is_array() && node->as_array()->empty())) {
            fail(lineOf(table), where, std::string(key) + ": at least one " + header + " is needed");
            return nullptr;
        }
        if (!node->is_array_of_tables()) {
            fail(lineOf(*node), where, std::string(key) + ": " + header + " tables are needed");
            return nullptr;
        }
        return node->as_array();
    }

    void missing(const toml::table& table, std::string_view key, const std::string& where) {
        fail(lineOf(table), where, std::string(key) + ": missing");
    }

private:
    const std::string& file_;
    std::vector<std::string>& errors_;
};

// A format or verification: a code or a name.
std::optional<int32_t> readCode(Reader& r, const toml::table& table, std::string_view key, const std::string& where,
                                const std::function<bool(int32_t)>& isCode,
                                const std::function<std::optional<int32_t>(const std::string&)>& named,
                                const std::string& names, const char* codes) {
    // An absent key gives no value and no fault, leaving the device's default. A faulty key also
    // gives no value, and only `errors` tells the two apart.
    const toml::node* node = table.get(key);
    if (!node) return std::nullopt;
    const std::string allowed = names + ", or a code: " + codes;
    if (const auto* text = node->as_string()) {
        // Names are looked up in lower case, so any capitalisation of a name is taken.
        if (const auto code = named(lower(text->get()))) return code;
        r.fail(lineOf(*node), where, std::string(key) + ": " + quoted(text->get()) + " is not allowed: " + allowed);
        return std::nullopt;
    }
    if (!node->is_integer()) {
        r.fail(lineOf(*node), where, std::string(key) + ": a name or a code is needed: " + allowed);
        return std::nullopt;
    }
    const auto code = r.checked(*node, node->as_integer()->get(), key, where, [&](int64_t v) -> std::optional<std::string> {
        // A code must fit in int32 before isCode sees it, so a larger number is refused with the
        // same list of allowed names and codes.
        if (v >= INT32_MIN && v <= INT32_MAX && isCode(static_cast<int32_t>(v))) return std::nullopt;
        return std::to_string(v) + " is not allowed: " + allowed;
    });
    if (!code) return std::nullopt;
    return static_cast<int32_t>(*code);
}

void readLineSettings(Reader& r, const toml::table& t, const std::string& where, ServeLine& line) {
    // The baud must fit in int32 and be one the driver supports; a fault leaves it unset.
    if (const auto baud = r.integer(t, "baud", where, false, [](int64_t v) -> std::optional<std::string> {
            if (v >= INT32_MIN && v <= INT32_MAX && velmarnrd::supportedBaud(static_cast<int32_t>(v)))
                return std::nullopt;
            return std::to_string(v) + " is not allowed: one of " + baudList();
        }))
        line.baud = static_cast<int32_t>(*baud);
    std::string formatNames;
    for (velmarnrd::Format f : velmarnrd::kFormats) formatNames += (formatNames.empty() ? "" : ", ") + std::string(velmarnrd::formatName(f));
    line.format = readCode(
        r, t, "format", where, isFormatCode,
        [](const std::string& name) -> std::optional<int32_t> {
            if (const auto f = velmarnrd::formatNamed(name)) return static_cast<int32_t>(*f);
            return std::nullopt;
        },
        formatNames, kFormatCodes);
    std::string verifyNames;
    for (velmarnrd::Verify v : velmarnrd::kVerifies) verifyNames += (verifyNames.empty() ? "" : ", ") + std::string(velmarnrd::verifyName(v));
    line.verify = readCode(
        r, t, "verify", where, isVerifyCode,
        [](const std::string& name) -> std::optional<int32_t> {
            if (const auto v = velmarnrd::verifyNamed(name)) return static_cast<int32_t>(*v);
            return std::nullopt;
        },
        verifyNames, kVerifyCodes);
    if (const toml::node* node = t.get("timeout")) {
        // value<double>() also takes an integer, so timeout = 2 means 2 seconds; booleans and
        // strings are refused explicitly.
        const std::optional<double> seconds = node->value<double>();  // an integer too
        const std::string allowed = "above 0 and at most " + std::to_string(VELMARNRD_MAX_TIMEOUT_SECONDS) + " seconds";
        if (!seconds || node->is_boolean() || node->is_string()) {
            r.fail(lineOf(*node), where, "timeout: a number of seconds is needed");
        } else if (!(*seconds > 0 && *seconds <= VELMARNRD_MAX_TIMEOUT_SECONDS)) {
            // Printed through toml++ so the number in the fault reads as it would in TOML.
            toml::value<double> shown{*seconds};
            std::ostringstream text;
            text << shown;
            r.fail(lineOf(*node), where, "timeout: " + text.str() + " is not allowed: " + allowed);
        } else {
            line.timeOut = static_cast<float>(*seconds);
        }
    }
    if (const auto retries = r.integer(t, "retries", where, false, inRange(0, VELMARNRD_MAX_RETRIES)))
        line.retries = static_cast<int32_t>(*retries);
}

void readPoll(Reader& r, const toml::table& t, const std::string& where, bool tavix, ServePoll& poll) {
    r.unknownKeys(t, {"command", "points", "positions", "interval_ms"}, where);
    if (const auto command = r.integer(t, "command", where, true, fits32)) poll.command = pattern32(*command);
    if (const auto interval = r.integer(t, "interval_ms", where, true, inRange(kMinPollIntervalMs, kMaxPollIntervalMs)))
        poll.intervalMs = static_cast<int32_t>(*interval);
    // Every point is filled in first, so a poll without the key publishes all of them.
    for (int32_t p = 0; p < static_cast<int32_t>(velmarnrd::kPoints); ++p) poll.points.push_back(p);
    if (const toml::node* node = t.get("points")) {
        if (const auto points = r.integers(*node, "points", where, inRange(0, velmarnrd::kPoints - 1))) {
            // The set both finds duplicates and sorts: [3, 1] becomes [1, 3], while [1, 1] is a
            // fault, and [] is a fault of its own.
            const std::set<int64_t> unique(points->begin(), points->end());
            if (unique.size() != points->size())
                r.fail(lineOf(*node), where, "points: a point is named twice");
            else if (points->empty())
                r.fail(lineOf(*node), where, "points: at least one point is needed (leave the key out for all)");
            else
                poll.points.assign(unique.begin(), unique.end());
        }
    }
    // The count follows the device's protocol, which is read before its polls. When the protocol
    // is faulty, the default Tavix count is used.
    const std::size_t count = tavix ? velmarnrd::kPoints : velmarnrd::kNimbalPositions;
    poll.positions.assign(count, 0);
    if (const toml::node* node = t.get("positions")) {
        if (const auto* text = node->as_string()) {
            std::string error;
            // A string is read the way the --positions option reads it, with the same count.
            if (const auto values = readNumberList(text->get(), count, "positions", error))
                poll.positions = *values;
            else
                r.fail(lineOf(*node), where, error);
        } else if (const auto values = r.integers(*node, "positions", where, fits32)) {
            // A shorter array fills from the first position and leaves the rest at 0, so a Nimbal
            // poll with [5] gives [5, 0].
            if (values->size() > count)
                r.fail(lineOf(*node), where, "positions: more than " + std::to_string(count) + " values");
            else
                std::transform(values->begin(), values->end(), poll.positions.begin(), pattern32);
        }
    }
}

void readDevice(Reader& r, const toml::table& t, const std::string& lineWhere, std::size_t index, ServeDevice& device,
                bool& addressRead) {
    // Labelled by position until the address is read: "line "north" device #2" then becomes "line
    // "north" device 5".
    std::string where = lineWhere + " device #" + std::to_string(index + 1);
    const auto address = r.integer(t, "address", where, true, fits32);
    // Tells the caller whether the address is real, so a default 0 is never compared for
    // duplicates.
    addressRead = address.has_value();
    if (address) {
        device.address = pattern32(*address);
        where = lineWhere + " device " + std::to_string(device.address);
    }
    r.unknownKeys(t, {"address", "protocol", "writable", "poll"}, where);
    if (const std::string* protocol = r.string(t, "protocol", where, true)) {
        // Compared in lower case, so "Tavix" and "NIMBAL" are taken.
        const auto found = std::find_if(kProtocols.begin(), kProtocols.end(),
                                        [&](const auto& p) { return p.first == lower(*protocol); });
        if (found == kProtocols.end())
            r.fail(lineOf(*t.get("protocol")), where, "protocol: " + quoted(*protocol) + " is not allowed: tavix or nimbal");
        else
            device.tavix = found->second;
    }
    if (const toml::node* node = t.get("writable")) {
        if (node->is_boolean())
            device.writable = node->as_boolean()->get();
        else
            r.fail(lineOf(*node), where, "writable: true or false is needed");
    }
    // Every device needs at least one poll table; polls are numbered from 1 in the labels.
    const toml::array* polls = r.tables(t, "poll", where, "[[line.device.poll]]");
    if (!polls) return;
    for (std::size_t i = 0; i < polls->size(); ++i) {
        ServePoll poll;
        // as_table() is not null here, since tables() has checked that every item is a table.
        readPoll(r, *polls->get(i)->as_table(), where + " poll " + std::to_string(i + 1), device.tavix, poll);
        device.polls.push_back(std::move(poll));
    }
}

// What makes two spellings of a port the same port: the device it reaches (a COM or TQ3
// name through the driver's mapping; links followed), else the name itself.
std::string portIdentity(const tools::PortChoice& port) {
    std::string device = port.device;
    // A numbered port is first turned into the driver's name and then into its mapped device. A
    // failed or empty mapping leaves the name itself as the identity, without the "device "
    // prefix.
    if (port.kind != tools::PortChoice::Device) {
        const std::string name = port.kind == tools::PortChoice::Com ? velmarnrd::comPortName(port.number)
                                                                     : velmarnrd::ioPortName(port.number);
        const char* mapped = nullptr;
        if (velmarNrdPortDevice(name.c_str(), &mapped, nullptr, nullptr) != 0 || mapped == nullptr || *mapped == 0)
            return name;
        device = mapped;
    }
    // realpath follows links and makes the path absolute, so a link to /dev/ttyUSB0 and
    // /dev/ttyUSB0 itself give one identity. A path that does not resolve is compared as written.
    char* real = ::realpath(device.c_str(), nullptr);
    if (real == nullptr) return "device " + device;
    std::string identity = std::string("device ") + real;
    ::free(real);
    return identity;
}

void readLine(Reader& r, const toml::table& t, std::size_t index, ServeLine& line,
              std::map<std::string, std::string>& names, std::map<std::string, std::string>& ports) {
    // The label starts with the line's position and becomes its quoted name once the name is
    // valid.
    std::string where = "line #" + std::to_string(index + 1);
    if (const std::string* name = r.string(t, "name", where, true)) {
        if (!validName(*name)) {
            r.fail(lineOf(*t.get("name")), where,
                   "name: " + quoted(*name) + " is not allowed: letters, digits, _ and - only");
        } else {
            line.name = *name;
            where = "line " + quoted(*name);
            // Only the keys of `names` matter; the fault goes to the second line that uses a name.
            if (!names.emplace(*name, "").second) r.fail(lineOf(*t.get("name")), where, "name: another line has it too");
        }
    }
    r.unknownKeys(t, {"name", "port", "baud", "format", "verify", "timeout", "retries", "device"}, where);
    if (const std::string* port = r.string(t, "port", where, true)) {
        std::string error;
        if (const auto choice = readPortChoice(*port, error)) {
            line.portText = *port;
            line.port = *choice;
            // Each identity maps to the label of the first line that took it, which is named in
            // the fault of any later line: port "X" is line "north"'s port too.
            const auto [at, added] = ports.emplace(portIdentity(*choice), where);
            if (!added) r.fail(lineOf(*t.get("port")), where, "port: " + quoted(*port) + " is " + at->second + "'s port too");
        } else {
            const std::string prefix = "--port: ";
            // readPortChoice words its faults for the --port option; the prefix is dropped because
            // here the value comes from the port key.
            if (error.rfind(prefix, 0) == 0) error = error.substr(prefix.size());
            r.fail(lineOf(*t.get("port")), where, "port: " + error);
        }
    }
    readLineSettings(r, t, where, line);
    const toml::array* devices = r.tables(t, "device", where, "[[line.device]]");
    if (!devices) return;
    // Addresses need to be unique only within a line; two lines may each have a device 5.
    std::set<int32_t> addresses;
    for (std::size_t i = 0; i < devices->size(); ++i) {
        const toml::table& table = *devices->get(i)->as_table();
        ServeDevice device;
        bool addressRead = false;
        readDevice(r, table, where, i, device, addressRead);
        if (addressRead && !addresses.insert(device.address).second)
            r.fail(lineOf(*table.get("address")), where + " device " + std::to_string(device.address),
                   "address: another device on the line has it too");
        // Pushed even when faulty, so the setting check below sees every device.
        line.devices.push_back(std::move(device));
    }
    // One thread holds the port for all the line's devices: one setting for them all.
    for (const serve::SettingConflict& conflict : serve::settingConflicts(line))
        r.fail(lineOf(t), where,
               conflict.key + ": its devices default to different values (" + conflict.values + "): give it");
}

}  // namespace

bool parseServeConfig(std::string_view text, const std::string& file, ServeConfig& config,
                      std::vector<std::string>& errors) {
    // Faults already in `errors` are kept; success means none were added here.
    const std::size_t before = errors.size();
    Reader r(file, errors);
    toml::table root;
#if TOML_EXCEPTIONS
    // A syntax error ends the read at once, with the parser's own line, column and description,
    // whether toml++ is built with exceptions or not.
    try {
        root = toml::parse(text, file);
    } catch (const toml::parse_error& e) {
        r.fail(e.source().begin.line, "", "column " + std::to_string(e.source().begin.column) + ": " +
                                               std::string(e.description()));
        return false;
    }
#else
    toml::parse_result result = toml::parse(text, file);
    if (!result) {
        const toml::parse_error& e = result.error();
        r.fail(e.source().begin.line, "", "column " + std::to_string(e.source().begin.column) + ": " +
                                               std::string(e.description()));
        return false;
    }
    root = std::move(result).table();
#endif
    r.unknownKeys(root, {"line"}, "");
    const toml::node* lines = root.get("line");
    if (!lines) {
        r.fail(1, "", "line: at least one [[line]] is needed");
        return false;
    }
    if (!lines->is_array_of_tables()) {
        r.fail(lineOf(*lines), "", "line: [[line]] tables are needed");
        return false;
    }
    // Shared by every line, since names and port identities must be unique across the whole file.
    std::map<std::string, std::string> names;
    std::map<std::string, std::string> ports;
    const toml::array& array = *lines->as_array();
    for (std::size_t i = 0; i < array.size(); ++i) {
        ServeLine line;
        readLine(r, *array.get(i)->as_table(), i, line, names, ports);
        config.lines.push_back(std::move(line));
    }
    return errors.size() == before;
}

bool readServeConfig(const std::string& path, ServeConfig& config, std::vector<std::string>& errors) {
    std::string text;
    std::string error;
    // A file over kMaxServeConfigBytes, or one that cannot be read, gives one error worded by the
    // reader, and nothing is parsed.
    if (!tools::readInputFile(path, text, error, kMaxServeConfigBytes)) {
        errors.push_back(error);
        return false;
    }
    return parseServeConfig(text, path, config, errors);
}

}  // namespace velmar::cli
