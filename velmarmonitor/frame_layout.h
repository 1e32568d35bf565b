// Where each field of a frame sits in its bytes (docs/protocol.md, "Formats"), and its check:
// the one it carries beside the one its bytes give. For the details pane, which shows a field's
// bytes and tells a bad check's two values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <velmar/proto/frame.h>

namespace velmar::monitor {

// What the value at `index` of a frame of `kind` with `count` values is, as docs/protocol.md
// names it: "Modifier 0", "Position, point 3", "Info, point 15", "Send, point 0"; "Value 7"
// when the count is not the one the kind carries.
std::string valueName(velmarnrd::Kind kind, std::size_t index, std::size_t count);

struct ByteSpan {
    std::size_t offset = 0;
    std::size_t length = 0;
    bool operator==(const ByteSpan&) const = default;
};

struct FramePart {
    std::string name;  // "Start", "Kind", "Verification", "Sequence", "Address", "Command" or
                       // "Status", "Count", each value as valueName() names it, "Check", "End"
    ByteSpan bytes;
};

// The parts of a frame's bytes, as far as they can be told apart. A frame of unknown format
// is read by the format its first byte starts.
std::vector<FramePart> frameParts(const std::vector<uint8_t>& bytes, std::optional<velmarnrd::Format> format);

struct FrameCheck {
    velmarnrd::Verify verify = velmarnrd::Verify::Crc16;
    ByteSpan bytes;                   // where the check sits
    std::optional<uint16_t> carried;  // none when a text frame's check is not hexadecimal
    uint16_t computed = 0;            // over the bytes the check covers
};

// The check of a whole frame; none when the bytes hold no check where their format puts it.
std::optional<FrameCheck> frameCheck(const std::vector<uint8_t>& bytes, std::optional<velmarnrd::Format> format);

// A check as the details show it: "CRC16 0x39DE", "checksum 256 0xEA".
std::string checkText(velmarnrd::Verify verify, uint16_t value);

// A text frame's characters, a carriage return, a line feed and any other control byte
// written as an escape: "#n,S,42,5,-5,0*CA\r\n".
std::string frameCharacters(const std::vector<uint8_t>& bytes);

}  // namespace velmar::monitor
