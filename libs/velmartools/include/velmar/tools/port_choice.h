// A port as the user names it (velmar's --port): a port name in any spelling the driver's
// names take (COM3, com3, TQ3 340, TQ3:340), or a device path.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmar::tools {

struct PortChoice {
    enum Kind { Com, Tq3, Device } kind = Tq3;
    int32_t number = 0x340;  // COM port number or I/O address
    std::string device;
};

// The port `text` names; none, with the reason in `error` ("--port: ..."), when it names none.
std::optional<PortChoice> readPortChoice(const std::string& text, std::string& error);

}  // namespace velmar::tools
