// Writes all of `bytes` to `fd`, in as many writes as it takes: false when a write fails or
// takes nothing.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <vector>

namespace velmar::test {

inline bool writeAll(int fd, const std::vector<uint8_t>& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace velmar::test
