/*
 * Looks up device attributes by number and renders them, and a record's port name, as labelled
 * text lines, reading a record's value through the attribute's member pointer.
 */
#include <velmar/devices/device_attributes.h>

#include <cstdio>
#include <cstring>

#include <stdexcept>

namespace velmar::port {

const DeviceAttribute& attribute(int number) {
    for (const DeviceAttribute& entry : kDeviceAttributes)
        if (entry.number == number) return entry;
    throw std::out_of_range("no device attribute with this number");
}

std::string attributeLine(const DeviceAttribute& attribute, int32_t value) {
    char text[32];
    if (attribute.format == ValueFormat::Hex)
        std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    else
        std::snprintf(text, sizeof text, "%d", value);
    return std::string(attribute.label) + ": " + text;
}

std::string attributeLine(const DeviceAttribute& attribute, const DeviceRecord& record) {
    return attributeLine(attribute, record.*attribute.field);
}

std::string portNameBytes(const DeviceRecord& record) {
    // strnlen stops at the array's end, so a name filling PortName without a NUL is still bounded.
    return std::string(record.PortName, strnlen(record.PortName, sizeof record.PortName));
}

std::string portNameLine(const DeviceRecord& record) { return "Port Name: " + portNameBytes(record); }

}  // namespace velmar::port
