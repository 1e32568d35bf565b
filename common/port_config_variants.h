// What the port settings form of each command utility offers: its lists with their
// entries and selections at load, its captions and its error message.
#pragma once

#include <cstdint>
#include <span>

namespace velmar {

struct ListEntry {
    const char* text;
    int32_t value;
};

struct ListSpec {
    std::span<const ListEntry> entries;
    int selectedAtLoad;  // index; -1 for a list the variant does not have
};

struct PortConfigVariant {
    const char* caption;
    const char* timeOutLabel;
    bool hasFormatChoice;  // message format and data verification on the form
    ListSpec portType;
    ListSpec asciiBinary;
    ListSpec dvf;
    ListSpec ioPort;
    ListSpec tq3Baud;
    ListSpec winApiBaud;
    ListSpec winApiPort;
    const char* openErrorText;   // followed by the status
    const char* openErrorTitle;  // empty: the program's name
};

inline constexpr int32_t kTq3PortType = 7;
inline constexpr int32_t kRs232PortType = 9;

extern const PortConfigVariant kTavixPortConfig;
extern const PortConfigVariant kNimbalPortConfig;

}  // namespace velmar
