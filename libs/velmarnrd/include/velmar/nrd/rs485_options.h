// A port's RS-485 direction control as the ports file words it after the device:
//   COM2 = /dev/ttyUSB1  rs485 rts-on-send delay-before-send=1 delay-after-send=0
// "rs485" turns the mode on and must be among the options; the others are the kernel's
// flags of struct serial_rs485 (rts-on-send, rts-after-send, rx-during-tx, terminate-bus)
// and its two delays in milliseconds (delay-before-send=N, delay-after-send=N, N from 0 to
// 100, the most the kernel takes). Each option once, in any order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmarnrd {

// What the driver asks the kernel for: the SER_RS485_ flags (SER_RS485_ENABLED among them)
// and the delays, the fields of struct serial_rs485 that the options set.
struct Rs485Settings {
    uint32_t flags = 0;
    uint32_t delayBeforeSendMs = 0;
    uint32_t delayAfterSendMs = 0;
    bool operator==(const Rs485Settings&) const = default;
};

inline constexpr uint32_t kRs485LongestDelayMs = 100;

// The settings the words give, or why they do not read: 'option "WORD" is unknown (...)',
// the word as written (escaped and cut when it holds bytes that are no printable ASCII).
std::variant<Rs485Settings, std::string> parseRs485Options(const std::vector<std::string_view>& words);

// The options that give `settings`, one way, in the table's order: "rs485 rts-on-send
// delay-before-send=1". Delays of 0 are left out.
std::vector<std::string> rs485Words(const Rs485Settings& settings);
std::string rs485Text(const Rs485Settings& settings);

// The options asked for in `asked` that `kept` has not: a flag cleared, a delay changed.
std::vector<std::string> rs485OptionsNotKept(const Rs485Settings& asked, const Rs485Settings& kept);

}  // namespace velmarnrd
