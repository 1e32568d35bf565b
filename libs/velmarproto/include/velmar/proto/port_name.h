// The names of ports, as every program writes and reads them, and the ports the port
// settings forms offer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmarnrd {

// A port by its name, in every spelling the programs write or take: "COM3" and "com3";
// "TQ3 340", "tq3 2e8" and "TQ3:340" (blanks or one colon between the card and its
// address). A COM number is decimal, an I/O address hexadecimal: digits only, at most 8,
// above 0.
struct PortName {
    enum class Kind { Com, Tq3 };
    Kind kind = Kind::Com;
    int32_t number = 0;  // the COM port number or the I/O address
    friend bool operator==(const PortName&, const PortName&) = default;
};
std::optional<PortName> parsePortName(std::string_view text);

// The one way a port's name is written: "COM3", "TQ3 340" (as the forms, the ports file,
// the traffic records and the variables' names have it).
std::string portNameText(const PortName& name);
std::string comPortName(int32_t comPort);   // "COM3"
std::string ioPortName(int32_t ioAddress);  // "TQ3 340"

// A COM port number (`base` 10) or an I/O address (16): digits only, at most 8 of them,
// above 0; none otherwise.
std::optional<int32_t> readPortNumber(std::string_view digits, int base);

// The COM ports and the TQ3 cards' I/O addresses the port settings forms offer, in the
// order they list them.
inline constexpr int32_t kFormComPorts[] = {1, 2, 3, 4, 5, 6};
inline constexpr int32_t kFormIoAddresses[] = {0x3F8, 0x2F8, 0x348, 0x340, 0x248, 0x240, 0x3E8, 0x2E8};

}  // namespace velmarnrd
