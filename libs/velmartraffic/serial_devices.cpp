/*
 * Lists the serial devices by walking the kernel's tty folder. Each entry with a device link gets
 * its device file path, its driver (the driver symlink's target name), a nonzero I/O port, and USB
 * ids from the nearest folder above holding idVendor. Failures go to one shared error code instead
 * of throwing, and the list is sorted at the end.
 */
#include "serial_devices.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace velmar::traffic {
namespace {

namespace fs = std::filesystem;

// Gives an empty string when the file is missing or unreadable, so callers treat absent and empty
// alike.
std::string firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

std::vector<SerialDevice> serialDevices(const std::string& sysfsTty, const std::string& devFolder) {
    std::vector<SerialDevice> devices;
    std::error_code ec;
    for (fs::directory_iterator it(sysfsTty, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path device = it->path() / "device";
        if (!fs::exists(device, ec)) continue;  // virtual consoles, pseudo-terminals
        SerialDevice serial;
        const std::string name = it->path().filename().string();
        serial.path = (fs::path(devFolder) / name).string();
        const fs::path driver = device / "driver";
        if (fs::is_symlink(driver, ec)) serial.driver = fs::read_symlink(driver, ec).filename().string();
        const std::string port = firstLine(it->path() / "port");
        // A port of "0x0" means no legacy address.
        if (!port.empty() && port != "0x0") serial.ioPort = port;
        // A USB adapter: the nearest folder above with the USB device's ids.
        for (fs::path up = fs::canonical(device, ec); !ec && up.has_relative_path(); up = up.parent_path()) {
            // Climbs toward the root, where has_relative_path turns false and the search ends.
            if (!fs::exists(up / "idVendor", ec)) continue;
            for (const char* field : {"idVendor", "idProduct", "manufacturer", "product", "serial"}) {
                const std::string value = firstLine(up / field);
                if (!value.empty()) serial.usb[field] = value;
            }
            break;
        }
        devices.push_back(serial);
    }
    std::sort(devices.begin(), devices.end(), [](const SerialDevice& a, const SerialDevice& b) {
        // Shortest first puts "/dev/ttyS2" before "/dev/ttyS10", which plain string order would
        // reverse.
        return a.path.size() != b.path.size() ? a.path.size() < b.path.size() : a.path < b.path;
    });
    return devices;
}

}  // namespace velmar::traffic
