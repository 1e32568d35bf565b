/*
 * Reads port names in their accepted spellings and writes them in one form: "COM" with a decimal
 * number, or "TQ3" with a hexadecimal I/O address. Both kinds of number go through readPortNumber,
 * and parsePortName reads back what portNameText writes.
 */
#include <velmar/proto/port_name.h>

#include <cctype>
#include <cstdio>

namespace velmarnrd {
namespace {

// Removes blanks, tabs and carriage returns at both ends only.
std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

std::optional<int32_t> readPortNumber(std::string_view digits, int base) {
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    long long value = 0;
    for (char c : digits) {
        // Letters map to 10 and up and anything else to base itself, so the test below rejects 'A'
        // in base 10 and 'G' in base 16.
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                          : std::isxdigit(static_cast<unsigned char>(c))
                              ? std::toupper(static_cast<unsigned char>(c)) - 'A' + 10
                              : base;
        if (digit >= base) return std::nullopt;
        value = value * base + digit;
    }
    // Zero is no port, and eight hex digits can exceed INT32_MAX (FFFFFFFF does); both give none.
    if (value <= 0 || value > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(value);
}

std::optional<PortName> parsePortName(std::string_view name) {
    if (name.size() > 3 && equalsIgnoringCase(name.substr(0, 3), "COM"))
        if (const auto number = readPortNumber(name.substr(3), 10)) return PortName{PortName::Kind::Com, *number};
    // A COM prefix with bad digits falls through to here and fails this test.
    if (name.size() > 3 && equalsIgnoringCase(name.substr(0, 3), "TQ3")) {
        std::string_view address = name.substr(3);
        // After a colon the digits must follow at once; otherwise trimming must remove at least
        // one blank.
        if (address.front() == ':')
            address.remove_prefix(1);
        else if ((address = trimmed(address)).size() == name.size() - 3)
            return std::nullopt;  // neither a colon nor a blank between
        if (const auto value = readPortNumber(address, 16)) return PortName{PortName::Kind::Tq3, *value};
    }
    return std::nullopt;
}

std::string portNameText(const PortName& name) {
    if (name.kind == PortName::Kind::Com) return "COM" + std::to_string(name.number);
    char hex[16];
    // Upper-case hex without a prefix: 0x2E8 gives "TQ3 2E8".
    std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(name.number));
    return std::string("TQ3 ") + hex;
}

std::string comPortName(int32_t comPort) { return portNameText({PortName::Kind::Com, comPort}); }
std::string ioPortName(int32_t ioAddress) { return portNameText({PortName::Kind::Tq3, ioAddress}); }

}  // namespace velmarnrd
