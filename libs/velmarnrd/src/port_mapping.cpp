#include "port_mapping.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace velmarnrd {
namespace {

std::optional<std::string> variable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

}  // namespace

std::string comPortDevice(int32_t comPort) {
    if (auto named = variable("VELMAR_COM" + std::to_string(comPort))) return *named;
    return "/dev/ttyS" + std::to_string(comPort - 1);
}

std::optional<std::string> ioPortDevice(int32_t ioAddress, const std::string& sysfsTty) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(ioAddress));
    if (auto named = variable(std::string("VELMAR_IO_") + hex)) return *named;

    namespace fs = std::filesystem;
    std::error_code ec;
    std::optional<std::string> found;
    for (fs::directory_iterator it(sysfsTty, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("ttyS", 0) != 0) continue;
        std::ifstream in(it->path() / "port");
        std::string text;
        if (!(in >> text)) continue;
        char* rest = nullptr;
        const unsigned long address = std::strtoul(text.c_str(), &rest, 0);
        if (rest == text.c_str() || *rest != '\0' || address == 0) continue;
        // The lowest numbered device wins, whatever order the folder lists them in.
        const std::string device = "/dev/" + name;
        if (address == static_cast<unsigned long>(static_cast<uint32_t>(ioAddress)) &&
            (!found || device.size() < found->size() || (device.size() == found->size() && device < *found)))
            found = device;
    }
    return found;
}

}  // namespace velmarnrd
