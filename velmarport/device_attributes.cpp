/*
 * Finds a numeric attribute by its number and renders tree lines from a DeviceRecord. Each table
 * entry's member pointer selects which record field is read. Port names are taken byte for byte
 * from the fixed array, ending at the first NUL or at the array's end.
 */
#include "device_attributes.h"

#include <cstring>

#include "c_number_text.h"
#include <stdexcept>

namespace velmar::port {

// A linear scan of the six entries; a number outside 1 to 6 throws std::out_of_range.
const DeviceAttribute& attribute(int number) {
    for (const DeviceAttribute& entry : kDeviceAttributes)
        if (entry.number == number) return entry;
    throw std::out_of_range("no device attribute with this number");
}

QString attributeLine(const DeviceAttribute& attribute, int32_t value) {
    const QString label = QString::fromLatin1(attribute.label);
    // Hex values get "0x" and upper-case digits: 736 shows as "0x2E0".
    if (attribute.format == ValueFormat::Hex)
        return QStringLiteral("%1: 0x%2").arg(label, formatHex(value));
    return QStringLiteral("%1: %2").arg(label).arg(value);
}

QString attributeLine(const DeviceAttribute& attribute, const DeviceRecord& record) {
    // record.*attribute.field reads the int32 field that the table entry names.
    return attributeLine(attribute, record.*attribute.field);
}

std::string portNameBytes(const DeviceRecord& record) {
    // strnlen never reads past the array, so a name filling every byte with no NUL is taken whole.
    return std::string(record.PortName, strnlen(record.PortName, sizeof record.PortName));
}

QString portName(const DeviceRecord& record) {
    const std::string bytes = portNameBytes(record);
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString portNameLine(const DeviceRecord& record) {
    return QStringLiteral("Port Name: ") + portName(record);
}

}  // namespace velmar::port
