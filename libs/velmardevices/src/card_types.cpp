/*
 * Looks up kCardTypes by a record's code and port count, or by a dialog code.
 */
#include <velmar/devices/card_types.h>

namespace velmar::port {

const CardType* cardOf(const DeviceRecord& record) {
    const CardType* first = nullptr;
    for (const CardType& card : kCardTypes) {
        if (card.storedCode != record.CardType) continue;
        // An entry that also matches the port count wins; otherwise the first entry with the code
        // is returned, or null.
        if (card.portCount == record.ioPortCount) return &card;
        if (first == nullptr) first = &card;
    }
    return first;
}

const CardType* cardOfDialogCode(int32_t dialogCode) {
    for (const CardType& card : kCardTypes)
        if (card.dialogCode == dialogCode) return &card;
    return nullptr;
}

}  // namespace velmar::port
