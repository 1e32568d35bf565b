// The card type codes of a DeviceRecord.
#pragma once

#include <cstdint>

namespace velmar::port {

enum CardType : int32_t {
    kArcnetCard = 6,
    kTq3Card = 7,
    kTq7Card = 11,
    kTq2OrTq9Card = 12,  // a TQ9 card when ioPortCount is 6, else a TQ2 card
    kTq9DialogCard = 18,  // the TQ9 choice inside the device dialog; never stored
};

inline constexpr int32_t kTq9PortCount = 6;

// The device table holds at most this many devices.
inline constexpr int kMaxDevices = 10;

}  // namespace velmar::port
