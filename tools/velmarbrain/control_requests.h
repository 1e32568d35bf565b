// The control protocol's requests (docs/brain-control.md): one JSON object a line in, one
// answer object a line out. A pure function of the request and the brain, so that tests and
// the fuzzer need no socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "brain.h"

namespace velmarbrain {

// A request line is at most this long, its line feed not counted.
inline constexpr std::size_t kMaxRequestBytes = 64 * 1024;

// What a "hello" tells of the brain.
struct BrainIdentity {
    std::string terminal;  // the path of the brain's terminal
    int64_t pid = 0;
};

// The answer to one request line (without its line feed), as one line ending in a line feed.
// A request that is refused changes nothing.
std::string answerRequest(std::string_view line, Brain& brain, const BrainIdentity& identity);

// The answer to a line that was longer than kMaxRequestBytes.
std::string overlongRequestAnswer();

}  // namespace velmarbrain
