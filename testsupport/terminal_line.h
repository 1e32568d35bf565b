// One end of a terminal line, opened by its path in raw mode (a brain's terminal, or its
// tap), for a test that plays the other side: it writes bytes and reads what comes back,
// each read waiting for what it needs within a minute, never for a quiet while.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <velmar/proto/frame.h>

#include "write_all.h"

namespace velmar::test {

class TerminalLine {
public:
    // `flags`: more flags to open it with, such as O_NONBLOCK.
    explicit TerminalLine(const std::string& path, int flags = 0)
        : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | flags)) {
        termios raw{};
        ::tcgetattr(fd_, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(fd_, TCSANOW, &raw);
    }
    ~TerminalLine() {
        if (fd_ >= 0) ::close(fd_);
    }
    TerminalLine(const TerminalLine&) = delete;
    TerminalLine& operator=(const TerminalLine&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Writes all of `bytes`: false when the line refused them.
    bool write(const std::vector<uint8_t>& bytes) const { return velmar::test::writeAll(fd_, bytes); }

    // The next `count` bytes, or fewer when no more came within a minute.
    std::vector<uint8_t> read(std::size_t count) const {
        std::vector<uint8_t> got;
        readUntil(got, [&] { return got.size() >= count; });
        return got;
    }

    // The bytes up to the end of the next frame of `format` (with whatever came before it), or
    // up to where they are plainly no frame; what came within a minute when neither came.
    std::vector<uint8_t> readFrame(velmarnrd::Format format) const {
        std::vector<uint8_t> got;
        readUntil(got, [&] {
            return !got.empty() &&
                   velmarnrd::parseFrame(got.data(), got.size(), format).outcome != velmarnrd::Outcome::NeedMore;
        });
        return got;
    }

private:
    template <typename Done>
    void readUntil(std::vector<uint8_t>& got, Done done) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!done()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return;
            uint8_t chunk[512];
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n <= 0) return;
            got.insert(got.end(), chunk, chunk + n);
        }
    }

    int fd_;
};

}  // namespace velmar::test
