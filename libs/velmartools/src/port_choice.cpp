/*
 * Reads a --port argument: a text that starts with '/' is a device path kept as given, otherwise
 * the port-name parser yields COM or TQ3 with its number, or an error.
 */
#include <velmar/tools/port_choice.h>

#include <velmar/proto/port_name.h>

namespace velmar::tools {

std::optional<PortChoice> readPortChoice(const std::string& text, std::string& error) {
    if (!text.empty() && text.front() == '/') return PortChoice{PortChoice::Device, 0, text};
    if (const auto name = velmarnrd::parsePortName(text))
        return PortChoice{name->kind == velmarnrd::PortName::Kind::Com ? PortChoice::Com : PortChoice::Tq3,
                          name->number, {}};
    error = "--port: \"" + text + "\" is no port (COM<n>, TQ3 <hexadecimal address> or TQ3:<address>, or a device path)";
    return std::nullopt;
}

}  // namespace velmar::tools
