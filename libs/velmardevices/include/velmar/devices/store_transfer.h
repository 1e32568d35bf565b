// The port store moved as a whole: every device read in index order, and an exported document
// imported all or nothing after the checks of velmarport's rules. `velmar store` and the tools
// library (velmartools.h) both move the store this way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "velmarcom.h"

namespace velmar::port {

// Every device of the store, in index order, into `devices`. The store's status: on a failure
// `reason` says it, "the port store cannot be used: status -132 (its text): the store's words".
int16_t readAllDevices(std::vector<DeviceRecord>& devices, std::string& reason);

struct StoreImport {
    enum class Outcome {
        Imported,
        UnreadableStore,  // the devices already there could not be read
        BadDocument,      // the document is no port store export (readStoreDocument's reason)
        TooManyDevices,   // the store would hold more than kMaxDevices
        DuplicateDevice,  // a device has the name or an address of another (duplicateDevices)
        StoreRefused,     // the store refused the change, or changed since it was read
    };
    Outcome outcome = Outcome::Imported;
    int16_t storeStatus = VELMARCOM_OK;  // the store's status for UnreadableStore and StoreRefused
    // Why nothing was imported, as `velmar store import` says it after "velmar: ".
    std::string reason;
    std::size_t imported = 0;  // devices the document held
    std::size_t held = 0;      // devices the store holds after the import
};

// Imports the devices of an exported document: behind those of the store, or with `replaceAll`
// in place of every device. Refused as a whole, changing nothing, when the document cannot be
// read, when the store would hold more than kMaxDevices, when a device would duplicate another
// (the first such pair named), or when the store changed between the check and the change.
StoreImport importStoreDocument(std::string_view document, bool replaceAll);

}  // namespace velmar::port
