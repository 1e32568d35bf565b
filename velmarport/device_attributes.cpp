#include "device_attributes.h"

#include <cstring>

#include "c_number_text.h"
#include <stdexcept>

namespace velmar::port {

const DeviceAttribute& attribute(int number) {
    for (const DeviceAttribute& entry : kDeviceAttributes)
        if (entry.number == number) return entry;
    throw std::out_of_range("no device attribute with this number");
}

QString attributeLine(const DeviceAttribute& attribute, int32_t value) {
    const QString label = QString::fromLatin1(attribute.label);
    if (attribute.format == ValueFormat::Hex)
        return QStringLiteral("%1: 0x%2").arg(label, formatHex(value));
    return QStringLiteral("%1: %2").arg(label).arg(value);
}

QString attributeLine(const DeviceAttribute& attribute, const DeviceRecord& record) {
    return attributeLine(attribute, record.*attribute.field);
}

QString portName(const DeviceRecord& record) {
    const std::size_t length = strnlen(record.PortName, sizeof record.PortName);
    return QString::fromLatin1(record.PortName, static_cast<qsizetype>(length));
}

QString portNameLine(const DeviceRecord& record) {
    return QStringLiteral("Port Name: ") + portName(record);
}

const CardTypeLines* cardTypeLines(int32_t cardType) {
    for (const CardTypeLines& entry : kCardTypeLines)
        if (entry.cardType == cardType) return &entry;
    return nullptr;
}

}  // namespace velmar::port
