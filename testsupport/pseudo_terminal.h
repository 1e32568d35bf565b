// A pseudo-terminal made by a test, both ends held: a program opens the follower by its path
// as its line, and the test plays the far end through the leader. Holding the follower open
// keeps the line up when the program closes its end.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "write_all.h"

namespace velmar::test {

class PseudoTerminal {
public:
    PseudoTerminal() {
        leader_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (leader_ < 0 || ::grantpt(leader_) != 0 || ::unlockpt(leader_) != 0) {
            close();
            throw std::runtime_error("pseudo-terminal");
        }
        path_ = ::ptsname(leader_);
        follower_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (follower_ < 0) {
            close();
            throw std::runtime_error("open " + path_);
        }
    }
    ~PseudoTerminal() { close(); }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // The follower's path, for the program.
    const std::string& path() const { return path_; }
    // The far end, for the test to read and write.
    int leader() const { return leader_; }
    // The program's end, as the test holds it: it gives the settings the program set.
    int follower() const { return follower_; }

    // Puts `bytes` on the line for the program to read.
    void write(const std::vector<uint8_t>& bytes) const {
        if (!velmar::test::writeAll(leader_, bytes)) throw std::runtime_error("write");
    }
    // Bytes the line holds for the program that it has not read yet.
    std::size_t unread() const {
        int waiting = 0;
        if (::ioctl(follower_, FIONREAD, &waiting) != 0) throw std::runtime_error("FIONREAD");
        return static_cast<std::size_t>(waiting);
    }
    // Waits (at most a minute) until the program has read every byte written.
    bool drained() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (unread() > 0) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

private:
    void close() {
        if (follower_ >= 0) ::close(follower_);
        if (leader_ >= 0) ::close(leader_);
        follower_ = leader_ = -1;
    }

    int leader_ = -1;
    int follower_ = -1;
    std::string path_;
};

}  // namespace velmar::test
