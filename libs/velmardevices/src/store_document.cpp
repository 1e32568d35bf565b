/*
 * Converts device records to and from a versioned JSON document and reports duplicates among them.
 * Each device is written with its index, its port name, card details for a reader, and the raw
 * record as hexadecimal bytes. Reading takes the record only from the hex and checks that the
 * port_name beside it agrees. It rejects the whole document at the first fault, with a message in
 * error. Parsing goes through a SAX builder, so malformed text yields a line and column rather
 * than an exception.
 */
#include <velmar/devices/store_document.h>

#include <algorithm>
#include <cstring>

#include <nlohmann/json.hpp>

#include <velmar/devices/card_types.h>
#include <velmar/devices/device_attributes.h>
#include <velmar/devices/device_table.h>

namespace velmar::port {
namespace {

constexpr const char* kFormat = "velmar-port-store";
// A document must carry exactly this format and version to be read.
constexpr int kVersion = 1;

// The port name's 8-bit characters, as JSON's UTF-8 holds them.
std::string utf8FromLatin1(const std::string& bytes) {
    // Each byte from 0x80 up becomes two bytes, e.g. 0xE9 becomes 0xC3 0xA9; lower bytes are
    // copied as they are.
    std::string text;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else {
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

std::string hexOf(const DeviceRecord& record) {
    static const char digits[] = "0123456789abcdef";
    // Writes the record's bytes as they lie in memory, padding included, so the text follows this
    // build's layout and byte order.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
    std::string hex;
    hex.reserve(2 * sizeof record);
    for (std::size_t i = 0; i < sizeof record; ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 0xF];
    }
    return hex;
}

bool recordOf(const std::string& hex, DeviceRecord& record) {
    // A bad digit returns false with record partly overwritten; readStoreDocument then drops it.
    if (hex.size() != 2 * sizeof record) return false;
    auto* bytes = reinterpret_cast<unsigned char*>(&record);
    const auto nibble = [](char c) {
        // Upper-case digits are accepted too, though hexOf writes lower case.
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    for (std::size_t i = 0; i < sizeof record; ++i) {
        const int high = nibble(hex[2 * i]);
        const int low = nibble(hex[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        bytes[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return true;
}

// Builds the document as nlohmann's own parser does, but keeps where the text stops being
// JSON (a number too large for a double among its faults) instead of throwing: one pass, no
// exception, on whatever a file holds.
class DocumentBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
    using json = nlohmann::json;

    json root;
    std::size_t stoppedAt = 0;  // the byte where reading stopped, counted from 1; 0 if it did not

    bool null() override { return add(nullptr); }
    bool boolean(bool value) override { return add(value); }
    bool number_integer(number_integer_t value) override { return add(value); }
    bool number_unsigned(number_unsigned_t value) override { return add(value); }
    bool number_float(number_float_t value, const string_t&) override { return add(value); }
    bool string(string_t& value) override { return add(value); }
    bool binary(binary_t& value) override { return add(json::binary(value)); }
    bool start_object(std::size_t) override {
        open_.push_back(place(json::object()));
        return true;
    }
    bool key(string_t& name) override {
        // operator[] creates the member as null for place to overwrite; a repeated key names the
        // same member, so its last value wins.
        member_ = &(*open_.back())[name];
        return true;
    }
    bool end_object() override {
        open_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        open_.push_back(place(json::array()));
        return true;
    }
    bool end_array() override {
        open_.pop_back();
        return true;
    }
    bool parse_error(std::size_t position, const std::string&, const json::exception&) override {
        stoppedAt = position;
        // Returning false ends parsing, and sax_parse then returns false.
        return false;
    }

private:
    // The value where it goes: the root, the end of the innermost open list, or the member
    // just named. Only the innermost list or object grows, so the pointers to those still open
    // stay good.
    json* place(json&& value) {
        if (open_.empty()) {
            root = std::move(value);
            return &root;
        }
        json& container = *open_.back();
        if (container.is_array()) {
            container.push_back(std::move(value));
            return &container.back();
        }
        *member_ = std::move(value);
        return member_;
    }
    bool add(json&& value) {
        place(std::move(value));
        return true;
    }

    // The stack of containers still open, innermost last; member_ is set by each key call.
    std::vector<json*> open_;
    json* member_ = nullptr;
};

}  // namespace

std::string deviceName(std::size_t index, const DeviceRecord& record) {
    return "device " + std::to_string(index) + " (" + portNameBytes(record) + ")";
}

std::string writeStoreDocument(const std::vector<DeviceRecord>& devices) {
    nlohmann::json list = nlohmann::json::array();
    for (std::size_t i = 0; i < devices.size(); ++i) {
        // card is left empty when no card type fits the record's code.
        const CardType* card = cardOf(devices[i]);
        list.push_back({{"index", i},
                        {"port_name", utf8FromLatin1(portNameBytes(devices[i]))},
                        {"card_type", devices[i].CardType},
                        {"card", card != nullptr ? card->name : ""},
                        {"record", hexOf(devices[i])}});
    }
    // The output is indented by two spaces and ends in a line end.
    return nlohmann::json{{"format", kFormat}, {"version", kVersion}, {"devices", list}}.dump(2) + "\n";
}

std::optional<std::vector<DeviceRecord>> readStoreDocument(std::string_view text, std::string& error) {
    DocumentBuilder builder;
    if (!nlohmann::json::sax_parse(text, &builder)) {
        const std::size_t stop = builder.stoppedAt;
        const std::size_t at = std::min<std::size_t>(stop == 0 ? 0 : stop - 1, text.size());
        const std::string_view before = text.substr(0, at);
        const std::size_t lineStart = before.rfind('\n');
        const auto line = 1 + std::count(before.begin(), before.end(), '\n');
        const std::size_t column = at - (lineStart == std::string_view::npos ? 0 : lineStart + 1) + 1;
        error = "the document is not JSON: line " + std::to_string(line) + ", column " + std::to_string(column);
        return std::nullopt;
    }
    const nlohmann::json& document = builder.root;
    if (!document.is_object()) {
        error = "the document is not a JSON object";
        return std::nullopt;
    }
    const auto format = document.find("format");
    const auto version = document.find("version");
    if (format == document.end() || *format != kFormat || version == document.end() || *version != kVersion) {
        error = std::string("the document is no port store of version ") + std::to_string(kVersion);
        return std::nullopt;
    }
    const auto list = document.find("devices");
    if (list == document.end() || !list->is_array()) {
        error = "the document has no list of devices";
        return std::nullopt;
    }
    std::vector<DeviceRecord> devices;
    for (std::size_t i = 0; i < list->size(); ++i) {
        const nlohmann::json& entry = (*list)[i];
        // entry.end() stands in for a missing record when the entry is no object, so the single
        // test below covers both cases.
        const auto record = entry.is_object() ? entry.find("record") : entry.end();
        DeviceRecord device{};
        if (!entry.is_object() || record == entry.end() || !record->is_string() ||
            !recordOf(record->get_ref<const std::string&>(), device)) {
            error = "device " + std::to_string(i) + ": its record is not " + std::to_string(sizeof device) +
                    " bytes of hexadecimal";
            return std::nullopt;
        }
        // The name beside the record is for the reader; one that says another name than the
        // record holds was edited by hand, and which of the two is meant is unknown.
        const auto name = entry.find("port_name");
        // The names are compared after the same UTF-8 conversion the writer used, so an unedited
        // document always passes; a port_name that is left out is accepted.
        if (name != entry.end() && (!name->is_string() || name->get_ref<const std::string&>() != utf8FromLatin1(portNameBytes(device)))) {
            error = "device " + std::to_string(i) + ": its port_name is not the name its record holds (\"" +
                    utf8FromLatin1(portNameBytes(device)) + "\")";
            return std::nullopt;
        }
        // The written index is not read back; devices keep the list's order.
        devices.push_back(device);
    }
    return devices;
}

std::vector<std::string> duplicateDevices(const std::vector<DeviceRecord>& devices) {
    std::vector<std::string> problems;
    for (std::size_t i = 0; i < devices.size(); ++i)
        for (std::size_t j = 0; j < i; ++j) {
            const std::vector<const char*> shared = sharedFields(devices[i], devices[j]);
            if (shared.empty()) continue;
            std::string fields;
            for (std::size_t k = 0; k < shared.size(); ++k)
                fields += std::string(k == 0 ? "" : k + 1 == shared.size() ? " and " : ", ") + shared[k];
            // E.g. device 2 (B) has the port address of device 0 (A).
            problems.push_back(deviceName(i, devices[i]) + " has the " + fields + " of " + deviceName(j, devices[j]));
        }
    return problems;
}

}  // namespace velmar::port
