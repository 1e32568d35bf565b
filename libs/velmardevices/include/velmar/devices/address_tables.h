// The addresses the device dialog offers for each card type. A table ends with an entry
// whose text is null.
#pragma once

#include <cstdint>

namespace velmar::port {

struct AddressEntry {
    const char* text;  // upper-case hexadecimal, no "0x"
    int32_t value;     // the combo entry's item data
};

extern const AddressEntry ArcnetPortAddresses[];
extern const AddressEntry ArcnetMemoryAddresses[];
extern const AddressEntry Tq3PortAddresses[];
extern const AddressEntry Tq2PortAddresses[];
extern const AddressEntry Tq2ResetAddresses[];
extern const AddressEntry Tq9PortAddresses[];
extern const AddressEntry Tq7PortAddresses[];

}  // namespace velmar::port
