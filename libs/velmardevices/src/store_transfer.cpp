/*
 * Reads the whole port store through the velmarCom functions and imports a JSON store document
 * into it. importStoreDocument checks before it writes. It parses the document and, unless
 * replaceAll, appends its devices to those in the store. It refuses more than kMaxDevices or any
 * duplicate. Only then does it call velmarComImportDevices, passing the count of store devices it
 * checked against.
 */
#include <velmar/devices/store_transfer.h>

#include <velmar/devices/card_types.h>
#include <velmar/devices/store_document.h>
#include <velmar/err/status_table.h>

namespace velmar::port {
namespace {

std::string storeWords(int16_t status) {
    return "status " + std::to_string(status) + " (" + velmarerr::statusWords(status) +
           "): " + velmarComLastErrorMessage();
}

// Every refusal reads "nothing imported: " and the cause, and carries the store's status when a
// store call failed.
StoreImport refused(StoreImport::Outcome outcome, const std::string& why, int16_t storeStatus = VELMARCOM_OK) {
    StoreImport result;
    result.outcome = outcome;
    result.storeStatus = storeStatus;
    result.reason = "nothing imported: " + why;
    return result;
}

}  // namespace

int16_t readAllDevices(std::vector<DeviceRecord>& devices, std::string& reason) {
    devices.clear();
    // Unlike DeviceTable::Reload this has no bound: it reads until NO_DEVICE, so it can return
    // more than kMaxDevices records.
    for (int32_t i = 0;; ++i) {
        DeviceRecord record{};
        const int16_t status = velmarComGetDevice(i, &record);
        if (status == VELMARCOM_NO_DEVICE) return VELMARCOM_OK;
        if (status != VELMARCOM_OK) {
            reason = "the port store cannot be used: " + storeWords(status);
            return status;
        }
        devices.push_back(record);
    }
}

StoreImport importStoreDocument(std::string_view document, bool replaceAll) {
    using Outcome = StoreImport::Outcome;
    std::string error;
    const auto imported = readStoreDocument(document, error);
    if (!imported) return refused(Outcome::BadDocument, error);
    std::vector<DeviceRecord> result;
    // When replacing everything the current store is not read, so the checks cover the document
    // alone.
    if (!replaceAll) {
        const int16_t status = readAllDevices(result, error);
        if (status != VELMARCOM_OK) {
            StoreImport unreadable;
            unreadable.outcome = Outcome::UnreadableStore;
            unreadable.storeStatus = status;
            unreadable.reason = error;
            return unreadable;
        }
    }
    result.insert(result.end(), imported->begin(), imported->end());
    if (result.size() > static_cast<std::size_t>(kMaxDevices))
        return refused(Outcome::TooManyDevices, "the store would hold " + std::to_string(result.size()) +
                                                    " devices, at most " + std::to_string(kMaxDevices) +
                                                    " are allowed");
    const std::vector<std::string> duplicates = duplicateDevices(result);
    if (!duplicates.empty()) return refused(Outcome::DuplicateDevice, duplicates.front());
    // The store as checked, or nothing: another program may change it meanwhile.
    const auto checkedCount = static_cast<int32_t>(replaceAll ? -1 : result.size() - imported->size());
    const int16_t status = velmarComImportDevices(imported->data(), static_cast<int32_t>(imported->size()),
                                                  replaceAll ? 1 : 0, checkedCount);
    if (status != VELMARCOM_OK) return refused(Outcome::StoreRefused, storeWords(status), status);
    StoreImport done;
    // held is the total the store should now hold, e.g. 8 in that case.
    done.imported = imported->size();
    done.held = result.size();
    return done;
}

}  // namespace velmar::port
