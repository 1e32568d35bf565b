// The card types a device may have, in one table: what the device dialog offers and
// stores for each, how Inspect shows it, and the lines it adds to the main dialog's tree.
#pragma once

#include <array>
#include <cstdint>

#include <velmar/devices/address_tables.h>
#include "velmarcom.h"

namespace velmar::port {

// The codes of DeviceRecord::CardType.
enum CardCode : int32_t {
    kArcnetCard = 6,
    kTq3Card = 7,
    kTq7Card = 11,
    kTq2OrTq9Card = 12,   // a TQ9 card when ioPortCount is a TQ9's, else a TQ2 card
    kTq9DialogCard = 18,  // the TQ9 choice inside the device dialog; never stored
};

// A TQ9's reset address lies this far above its port address.
inline constexpr int32_t kTq9ResetOffset = 6;

struct CardType {
    const char* name;     // as Inspect shows it
    int32_t storedCode;   // in the store's record
    int32_t dialogCode;   // in the record while the device dialog edits it
    // The lists the device dialog offers; null: the card has no such address to choose.
    const AddressEntry* ports;
    const AddressEntry* memory;
    const AddressEntry* reset;
    bool resetFollowsPort;  // the reset address is the port address + kTq9ResetOffset
    // The counts the device dialog stores with the addresses it sets.
    int32_t portCount;
    int32_t memoryCount;
    int32_t resetCount;
    // The main dialog's tree: the line at the top, and the attributes (numbers of
    // kDeviceAttributes) that follow the port count; 0: none.
    const char* treeLine;
    std::array<int, 2> treeAttributes;

    bool hasResetAddress() const { return reset != nullptr || resetFollowsPort; }
};

inline constexpr std::array<CardType, 5> kCardTypes{{
    {"ARCNET", kArcnetCard, kArcnetCard, ArcnetPortAddresses, ArcnetMemoryAddresses, nullptr, false, 9, 2048, 0,
     "Card Type: Arcnet", {3, 4}},
    {"TQ3", kTq3Card, kTq3Card, Tq3PortAddresses, nullptr, nullptr, false, 8, 0, 0, "Card Type: TQ 3", {0, 0}},
    {"TQ2", kTq2OrTq9Card, kTq2OrTq9Card, Tq2PortAddresses, nullptr, Tq2ResetAddresses, false, 64, 0, 1,
     "Card Type: TQ2 / TQ9", {5, 6}},
    {"TQ9", kTq2OrTq9Card, kTq9DialogCard, Tq9PortAddresses, nullptr, nullptr, true, 6, 0, 0,
     "Card Type: TQ2 / TQ9", {5, 6}},
    {"TQ7", kTq7Card, kTq7Card, Tq7PortAddresses, nullptr, nullptr, false, 8, 0, 0, "Card Type: TQ 7", {0, 0}},
}};

// The card type of a stored record, or null for a code the table does not know. Where
// card types share a code, the one whose port count the record has, else the first.
const CardType* cardOf(const DeviceRecord& record);

// The card type the device dialog works with under `dialogCode`, or null.
const CardType* cardOfDialogCode(int32_t dialogCode);

// The device table holds at most this many devices.
inline constexpr int kMaxDevices = 10;

}  // namespace velmar::port
