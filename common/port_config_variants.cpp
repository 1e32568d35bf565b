/*
 * Defines the port settings form's two constant variants from constexpr entry tables. At compile
 * time it checks that the tables offering TQ3 addresses, COM ports and baud rates agree with the
 * protocol's own lists. Each selection is an index into its list's entries.
 */
#include "port_config_variants.h"

#include <iterator>

#include <velmar/proto/bauds.h>
#include <velmar/proto/port_name.h>

#include "velmarnrd.h"

namespace velmar {
namespace {

constexpr ListEntry kPortTypes[] = {{"TQ3 Port", kTq3PortType}, {"RS232 Port", kRs232PortType}};

constexpr ListEntry kIoPorts[] = {
    {"3F8 (COM1)", 1016},        {"2F8 (COM2)", 760},         {"348 (COM3 Velmar)", 840},
    {"340 (COM4 Velmar)", 832},  {"248 (COM5 Velmar)", 584},  {"240 (COM6 Velmar)", 576},
    {"3E8 (COM3)", 1000},        {"2E8 (COM4)", 744},
};

constexpr ListEntry kAllBauds[] = {
    {"  300", 300},     {"  600", 600},     {" 1200", 1200},   {" 2400", 2400},
    {" 4800", 4800},    {" 9600", 9600},    {"19200", 19200},  {"38400", 38400},
    {"57600", 57600},   {"76800", 76800},   {"115200", 115200},
};

constexpr ListEntry kNimbalRs232Bauds[] = {
    {"  300", 300},   {"  600", 600},    {" 1200", 1200},   {" 2400", 2400},   {" 4800", 4800},
    {" 9600", 9600},  {"19200", 19200},  {"38400", 38400},  {"115200", 115200},
};

constexpr ListEntry kComPorts[] = {{"COM1", 1}, {"COM2", 2}, {"COM3", 3}, {"COM4", 4}, {"COM5", 5}, {"COM6", 6}};

// The lists show the ports of the protocol's list, with texts of their own.
template <std::size_t N, typename Values>
constexpr bool sameValues(const ListEntry (&entries)[N], const Values& values) {
    if (N != std::size(values)) return false;
    for (std::size_t i = 0; i < N; ++i)
        if (entries[i].value != values[i]) return false;
    return true;
}
static_assert(sameValues(kIoPorts, velmarnrd::kFormIoAddresses), "the TQ3 addresses the forms offer");
static_assert(sameValues(kComPorts, velmarnrd::kFormComPorts), "the COM ports the forms offer");
static_assert(sameValues(kAllBauds, velmarnrd::kBaudRates), "every baud rate the driver opens");
// kNimbalRs232Bauds is kAllBauds without its 76800 entry, so it cannot match kBaudRates by
// position; instead each of its values must be one that supportedBaud accepts, and the parameter's
// array size ties this check to that one table.
constexpr bool driverOpens(const ListEntry (&entries)[std::size(kNimbalRs232Bauds)]) {
    for (const ListEntry& entry : entries)
        if (!velmarnrd::supportedBaud(entry.value)) return false;
    return true;
}
static_assert(driverOpens(kNimbalRs232Bauds), "baud rates the driver opens");

constexpr ListEntry kFormats[] = {{"ASCII ", VELMARNRD_FORMAT_ASCII}, {"Binary (Fast)", VELMARNRD_FORMAT_BINARY}};
constexpr ListEntry kVerifications[] = {{"CRC16", VELMARNRD_VERIFICATION_CRC16},
                                        {"CheckSum 256", VELMARNRD_VERIFICATION_CHECKSUM256}};

}  // namespace

// Tavix has no format choice, so its two format lists are empty with selection -1 and are never
// filled. At load it selects TQ3 Port, the fourth address "340 (COM4 Velmar)", 19200 on both baud
// lists, and COM1 from a list cut to COM1 through COM4.
const PortConfigVariant kTavixPortConfig{
    " Communication Port Properties",
    "Time Out :",
    false,
    {kPortTypes, 0},
    {{}, -1},
    {{}, -1},
    {kIoPorts, 3},
    {kAllBauds, 6},
    {kAllBauds, 6},
    {std::span(kComPorts).first(4), 0},
    "Error Opening Port.  Error # ",
    "",
};

// Nimbal starts on "Binary (Fast)" and CRC16 and offers all six COM ports; its RS232 baud
// selection 8 is 115200, the last entry of its shorter list.
const PortConfigVariant kNimbalPortConfig{
    "Communication Port Properties",
    "Time Out:",
    true,
    {kPortTypes, 0},
    {kFormats, 1},
    {kVerifications, 0},
    {kIoPorts, 3},
    {kAllBauds, 6},
    {kNimbalRs232Bauds, 8},
    {kComPorts, 0},
    "Could not open port.  Error # ",
    "Error",
};

}  // namespace velmar
