// libFuzzer target for the ports file, as a user may write anything into it: no crash, no
// read out of bounds; a file that reads gives only names the driver knows, each with an
// absolute device path (and RS-485 options that turn the mode on), and one that does not
// names its line.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <velmar/nrd/port_mapping.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const velmarnrd::PortsFile file = velmarnrd::parsePortsFile(text, "ports.conf");
    if (!file.error.empty()) {
        if (file.error.rfind("ports.conf line ", 0) != 0 || !file.entries.empty()) __builtin_trap();
        return 0;
    }
    for (const auto& [name, entry] : file.entries) {
        if (name.rfind("COM", 0) != 0 && name.rfind("TQ3 ", 0) != 0) __builtin_trap();
        if (entry.device.empty() || entry.device.front() != '/' || entry.line < 1) __builtin_trap();
        // Options turn RS-485 on, and their delays are the kernel's.
        if (entry.rs485 && ((entry.rs485->flags & 1u) == 0 || entry.rs485->delayBeforeSendMs > 100 ||
                            entry.rs485->delayAfterSendMs > 100))
            __builtin_trap();
    }
    return 0;
}
