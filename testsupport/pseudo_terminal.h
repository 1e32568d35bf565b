// A pseudo-terminal standing for a serial line, both ends held by the test: the leader sends
// and receives the line's bytes, and the follower, whose path a program opens as its device,
// stays open so that the line is not hung up when the program closes it, and gives the
// settings the program set. Both close with the object.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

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

    int leader() const { return leader_; }
    int follower() const { return follower_; }
    const std::string& path() const { return path_; }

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
