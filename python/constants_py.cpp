// Makes the Python package's _constants.py from the tables the C and C++ code keeps, so
// that the package never writes down a fact of the line a second time: the baud rates,
// formats, verifications and limits the driver takes, the defaults of `velmar tavix` and
// `velmar nimbal`, the words velmar's usage errors use, the statuses and the card types.
//   constants_py OUTPUT
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include <velmar/devices/card_types.h>
#include <velmar/proto/bauds.h>
#include <velmar/proto/frame.h>

#include "exchange_command.h"
#include "velmarcom.h"
#include "velmarnrd.h"
#include "velmartools.h"

namespace {

// A Python string literal of `text` (the texts here are ASCII).
std::string pythonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

// A float as Python reads it back to the same single-precision value.
std::string pythonFloat(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return std::string("float(\"") + text + "\")";
}

void writeDefaults(std::ostream& out, const char* protocol, const velmar::cli::UtilityDefaults& d) {
    out << "    " << pythonString(protocol) << ": {\"tq3_baud\": " << d.tq3Baud << ", \"com_baud\": " << d.comBaud
        << ", \"timeout\": " << pythonFloat(d.timeOut) << ", \"retries\": " << d.retries
        << ", \"format\": " << d.format << ", \"verify\": " << d.verify << "},\n";
}

// The name of a status for Python: the C name without its library's prefix; the store's
// statuses keep a STORE_ in its place and the tools library's a TOOLS_ (the libraries share
// names such as NULL_ARGUMENT).
std::string statusName(std::string_view cName) {
    constexpr std::string_view kDriver = "VELMARNRD_";
    constexpr std::string_view kStore = "VELMARCOM_";
    constexpr std::string_view kTools = "VELMARTOOLS_";
    if (cName.substr(0, kDriver.size()) == kDriver) return std::string(cName.substr(kDriver.size()));
    if (cName.substr(0, kStore.size()) == kStore) return "STORE_" + std::string(cName.substr(kStore.size()));
    if (cName.substr(0, kTools.size()) == kTools) return "TOOLS_" + std::string(cName.substr(kTools.size()));
    return std::string(cName);
}

std::string constants() {
    std::ostringstream out;
    out << "# Made by the build (python/constants_py.cpp) from the tables of the C and C++ code: not\n"
           "# to be edited. The rest of the package reads the facts of the line from here.\n\n";

    const char* separator = "";
    out << "BAUD_RATES = (";
    for (const int32_t baud : velmarnrd::kBaudRates) out << std::exchange(separator, ", ") << baud;
    out << ")\n";
    out << "# (name, code): the message formats, as records name them.\n";
    out << "FORMATS = (";
    separator = "";
    for (const velmarnrd::Format format : velmarnrd::kFormats)
        out << std::exchange(separator, ", ") << '(' << pythonString(velmarnrd::formatName(format)) << ", " << static_cast<int32_t>(format) << ')';
    out << ")\n";
    out << "VERIFY_CHECKSUM256 = " << VELMARNRD_VERIFICATION_CHECKSUM256 << "\n";
    out << "VERIFY_CRC16 = " << VELMARNRD_VERIFICATION_CRC16 << "\n";
    out << "MAX_TIMEOUT_SECONDS = " << VELMARNRD_MAX_TIMEOUT_SECONDS << "\n";
    out << "MAX_RETRIES = " << VELMARNRD_MAX_RETRIES << "\n";
    out << "BRAIN_ERROR_LOWEST = " << VELMARNRD_BRAIN_ERROR_LOWEST << "\n";
    out << "BRAIN_ERROR_HIGHEST = " << VELMARNRD_BRAIN_ERROR_HIGHEST << "\n";
    out << "POINTS = " << velmarnrd::kPoints << "\n";
    out << "TAVIX_MODIFIERS = " << velmarnrd::kTavixModifiers << "\n";
    out << "NIMBAL_POSITIONS = " << velmarnrd::kNimbalPositions << "\n\n";

    out << "# The words velmar's usage errors give for the codes it takes.\n";
    out << "FORMAT_CODES_TEXT = " << pythonString(velmar::cli::kFormatCodes) << "\n";
    out << "VERIFY_CODES_TEXT = " << pythonString(velmar::cli::kVerifyCodes) << "\n\n";

    out << "# A poll's count and interval, as `velmar tavix --repeat N --interval MS` takes them.\n";
    out << "MAX_INTERVAL_MS = " << velmar::cli::kMaxIntervalMs << "\n";
    out << "DEFAULT_INTERVAL_MS = " << velmar::cli::kDefaultIntervalMs << "\n";
    out << "REPEAT_TEXT = " << pythonString(velmar::cli::kRepeatWords) << "\n";
    out << "INTERVAL_TEXT = " << pythonString(std::string(velmar::cli::kIntervalWords) + " " +
                                              std::to_string(velmar::cli::kMaxIntervalMs)) << "\n\n";

    out << "# What `velmar tavix` and `velmar nimbal` open a port with when not told otherwise.\n";
    out << "DEFAULTS = {\n";
    writeDefaults(out, "tavix", velmar::cli::kTavixDefaults);
    writeDefaults(out, "nimbal", velmar::cli::kNimbalDefaults);
    out << "}\n\n";

    out << "# (name, code): every status of the driver, the brains, the port store and the tools library.\n";
    out << "STATUSES = (\n";
#define VELMAR_STATUS_ENTRY(name, code, text) out << "    (" << pythonString(statusName(#name)) << ", " << (code) << "),\n";
    VELMARNRD_BRAIN_ERROR_LIST(VELMAR_STATUS_ENTRY)
    VELMARNRD_STATUS_LIST(VELMAR_STATUS_ENTRY)
    VELMARCOM_STATUS_LIST(VELMAR_STATUS_ENTRY)
    VELMARTOOLS_STATUS_LIST(VELMAR_STATUS_ENTRY)
#undef VELMAR_STATUS_ENTRY
    out << ")\n\n";

    out << "# (name, stored code, port count): the card types in the order velmarport looks them up;\n"
           "# of those sharing a code, a record is the one whose port count it has, else the first.\n";
    out << "CARD_TYPES = (\n";
    for (const velmar::port::CardType& card : velmar::port::kCardTypes)
        out << "    (" << pythonString(card.name) << ", " << card.storedCode << ", " << card.portCount << "),\n";
    out << ")\n";
    out << "RECORD_SIZE = " << VELMARCOM_RECORD_SIZE << "\n";
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: constants_py OUTPUT\n";
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << constants();
    out.flush();
    if (!out) {
        std::cerr << "constants_py: cannot write " << argv[1] << '\n';
        return 1;
    }
    return 0;
}
