// A frame for the tests: of a kind, with the number of values its kind carries (34 for a Tavix
// command, 18 for a Nimbal one, 16 for an answer of status 0, none for an answer of another
// status), and values that make every field count: large, negative, of many digits.
#pragma once

#include <cstdint>

#include <velmar/proto/frame.h>

namespace velmarnrd::test {

inline Frame frameOf(Kind kind, uint8_t sequence, int32_t address, int32_t commandOrStatus,
                     Verify verify = Verify::Crc16) {
    Frame f{kind, verify, sequence, address, commandOrStatus, {}};
    const std::size_t count = kind == Kind::TavixCommand    ? kTavixCommandValues
                              : kind == Kind::NimbalCommand ? kNimbalCommandValues
                              : commandOrStatus == 0        ? kAnswerValues
                                                            : 0;
    for (std::size_t i = 0; i < count; ++i)
        f.values.push_back(i % 2 == 0 ? static_cast<int32_t>(i * 1000003) : INT32_MIN + static_cast<int32_t>(i));
    return f;
}

}  // namespace velmarnrd::test
