// A frame's bytes with its check spoilt: the last check byte (binary) or check digit (text)
// changed, everything else as it was.
#pragma once

#include <cstdint>
#include <vector>

#include <velmar/proto/frame.h>

namespace velmarnrd::test {

inline std::vector<uint8_t> withWrongCheck(std::vector<uint8_t> bytes, Format format) {
    // A text frame ends in CR (ASCII) or CR LF (Tavix) after its check.
    const std::size_t end = format == Format::Binary ? 0 : format == Format::Ascii ? 1 : 2;
    uint8_t& last = bytes[bytes.size() - 1 - end];
    last = format == Format::Binary ? static_cast<uint8_t>(last ^ 0x5A) : (last == '0' ? '1' : '0');
    return bytes;
}

}  // namespace velmarnrd::test
