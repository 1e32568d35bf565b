#include "port_config_variants.h"

#include <array>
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

// How the lists show each baud rate a port may be opened with, in the same order.
constexpr const char* kBaudTexts[] = {"  300", "  600", " 1200", " 2400", " 4800", " 9600",
                                      "19200", "38400", "57600", "76800", "115200"};
static_assert(std::size(kBaudTexts) == velmarnrd::kBaudRates.size(), "a text for each baud rate");

constexpr auto kAllBauds = [] {
    std::array<ListEntry, velmarnrd::kBaudRates.size()> entries{};
    for (std::size_t i = 0; i < entries.size(); ++i) entries[i] = {kBaudTexts[i], velmarnrd::kBaudRates[i]};
    return entries;
}();

// Nimbal's RS232 list offers all but 57600 and 76800.
constexpr auto kNimbalRs232Bauds = [] {
    std::array<ListEntry, kAllBauds.size() - 2> entries{};
    std::size_t count = 0;
    for (const ListEntry& entry : kAllBauds)
        if (entry.value != 57600 && entry.value != 76800) entries[count++] = entry;
    return entries;
}();

constexpr ListEntry kComPorts[] = {{"COM1", 1}, {"COM2", 2}, {"COM3", 3}, {"COM4", 4}, {"COM5", 5}, {"COM6", 6}};

// The lists show the ports of the protocol's list, with texts of their own.
template <std::size_t N, std::size_t M>
constexpr bool sameValues(const ListEntry (&entries)[N], const int32_t (&values)[M]) {
    if (N != M) return false;
    for (std::size_t i = 0; i < N; ++i)
        if (entries[i].value != values[i]) return false;
    return true;
}
static_assert(sameValues(kIoPorts, velmarnrd::kFormIoAddresses), "the TQ3 addresses the forms offer");
static_assert(sameValues(kComPorts, velmarnrd::kFormComPorts), "the COM ports the forms offer");

constexpr ListEntry kFormats[] = {{"ASCII ", VELMARNRD_FORMAT_ASCII}, {"Binary (Fast)", VELMARNRD_FORMAT_BINARY}};
constexpr ListEntry kVerifications[] = {{"CRC16", VELMARNRD_VERIFICATION_CRC16},
                                        {"CheckSum 256", VELMARNRD_VERIFICATION_CHECKSUM256}};

}  // namespace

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
