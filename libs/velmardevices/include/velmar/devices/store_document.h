// The port store as a JSON document, for moving a workstation's devices to another: every
// byte of every record (as hexadecimal), with the port name and card type beside it for
// the reader. Reading checks the document whole and refuses it, naming the device and the
// reason, when anything is wrong.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmarcom.h"

namespace velmar::port {

std::string writeStoreDocument(const std::vector<DeviceRecord>& devices);

std::optional<std::vector<DeviceRecord>> readStoreDocument(std::string_view text, std::string& error);

// What the device dialog's rules would refuse, adding these devices in their order: each
// one against those before it (a duplicate name, port address, or reset address for a card
// that has one), naming both devices. Empty when there is nothing.
std::vector<std::string> duplicateDevices(const std::vector<DeviceRecord>& devices);

// "device 2 (COM3)"
std::string deviceName(std::size_t index, const DeviceRecord& record);

}  // namespace velmar::port
