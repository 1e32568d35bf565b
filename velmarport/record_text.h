// A device record's texts as the dialogs show them: 8-bit characters, one a byte.
#pragma once

#include <QString>

#include <string>

#include <velmar/devices/device_attributes.h>

namespace velmar::port {

inline QString shown(const std::string& bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

inline QString portName(const DeviceRecord& record) { return shown(portNameBytes(record)); }

}  // namespace velmar::port
