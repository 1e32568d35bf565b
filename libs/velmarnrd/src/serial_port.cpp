#include "serial_port.h"

#include <termios.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "velmarnrd.h"

namespace velmarnrd {
namespace {

std::string systemError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

int msUntil(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Round up, so that a wait never ends before the deadline.
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left + 1, 1 << 30));
}

// Waits until the port is ready for `events`: 1 ready, 0 at the deadline, -1 error.
int waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int timeout = msUntil(deadline);
        const int n = ::poll(&p, 1, timeout);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) {
            if (Clock::now() >= deadline) return 0;
            continue;
        }
        if (p.revents & (POLLERR | POLLNVAL)) {
            errno = EIO;
            return -1;
        }
        return 1;  // readable, writable or hung up: the read or write tells which
    }
}

// Unix 98 pseudo-terminal followers have the major numbers 136 to 143.
bool isPseudoTerminal(const struct stat& info) {
    const unsigned int majorNumber = major(info.st_rdev);
    return S_ISCHR(info.st_mode) && majorNumber >= 136 && majorNumber <= 143;
}

}  // namespace

SerialPort::~SerialPort() { close(); }

int16_t SerialPort::open(const std::string& path, int32_t baud, const std::optional<Rs485Settings>& rs485,
                         std::string& error) {
    close();
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = systemError(path.c_str());
        if (errno == ENOENT || errno == ENXIO || errno == ENODEV) return VELMARNRD_NO_SUCH_DEVICE;
        if (errno == EACCES || errno == EPERM) return VELMARNRD_NO_ACCESS;
        if (errno == EBUSY) return VELMARNRD_DEVICE_BUSY;
        return VELMARNRD_IO_ERROR;
    }
    fd_ = fd;
    // What the open set so far is put back by close().
    const auto fail = [&](int16_t status, const char* what) {
        error = systemError((path + ": " + what).c_str());
        close();
        return status;
    };
    if (!::isatty(fd)) return fail(VELMARNRD_NOT_A_SERIAL_PORT, "not a terminal");
    // One program at a time: an advisory lock (gone with the process, however it ends).
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return fail(errno == EWOULDBLOCK ? VELMARNRD_DEVICE_BUSY : VELMARNRD_IO_ERROR, "lock");

    if (rs485) {
        if (const int16_t status = setRs485(path, *rs485, error); status != 0) {
            close();
            return status;
        }
    }

    switch (calls_.makeRaw(fd, baud, saved_)) {
    case RawTerminal::Set: break;
    case RawTerminal::NoSettings: return fail(VELMARNRD_NOT_A_SERIAL_PORT, "settings");
    case RawTerminal::Refused:
        restore_ = true;  // the settings read before are put back
        return fail(VELMARNRD_BAD_BAUD, "baud rate");
    }
    restore_ = true;

    // A real serial line is also put in exclusive mode, which its last close ends. A
    // pseudo-terminal stays open on its other side, so its exclusive mode would outlive a
    // program that died with the port open: the lock alone guards it.
    struct stat info {};
    exclusive_ = ::fstat(fd, &info) == 0 && !isPseudoTerminal(info) && ::ioctl(fd, TIOCEXCL) == 0;

    discardInput();
    return 0;
}

int16_t SerialPort::setRs485(const std::string& path, const Rs485Settings& asked, std::string& error) {
    const std::string options = rs485Text(asked);
    // A device without the mode says so with one of these; others are faults of the line.
    const auto refused = [&](const std::string& what) {
        const bool unsupported = errno == ENOTTY || errno == EINVAL || errno == EOPNOTSUPP;
        error = path + ": " + what + ": " + std::strerror(errno);
        return unsupported ? int16_t{VELMARNRD_RS485_NOT_SUPPORTED} : int16_t{VELMARNRD_IO_ERROR};
    };
    serial_rs485 before{};
    if (calls_.getRs485(fd_, before) != 0) return refused("the device does not support RS-485 (option rs485)");
    // From here the close puts the device's own mode back, also after a request that failed
    // half way in the device's driver.
    savedRs485_ = before;
    if (calls_.setRs485(fd_, kernelRs485(asked)) != 0)
        return refused("the device refuses the RS-485 options " + options);
    serial_rs485 kept{};
    if (calls_.getRs485(fd_, kept) != 0) return refused("the device's RS-485 mode cannot be read back");
    const std::vector<std::string> lost = rs485OptionsNotKept(asked, rs485Of(kept));
    if (lost.empty()) return 0;
    std::string names;
    for (const std::string& name : lost) names.append(names.empty() ? "" : ", ").append(name);
    const std::string has = rs485Text(rs485Of(kept));
    error = path + ": the device does not support the RS-485 option" + (lost.size() > 1 ? "s " : " ") + names +
            " (asked for " + options + ", it has " + (has.empty() ? std::string("none") : has) + ")";
    return VELMARNRD_RS485_NOT_SUPPORTED;
}

void SerialPort::close() {
    if (fd_ < 0) return;
    if (restore_) calls_.restore(fd_, saved_);
    if (savedRs485_) calls_.setRs485(fd_, *savedRs485_);
    // Only an exclusive mode of its own: a failed open must not end another program's.
    if (exclusive_) ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);  // also releases the lock
    fd_ = -1;
    restore_ = false;
    exclusive_ = false;
    savedRs485_.reset();
}

void SerialPort::discardInput() {
    if (fd_ >= 0) ::tcflush(fd_, TCIFLUSH);
}

int16_t SerialPort::writeAll(const uint8_t* data, std::size_t size, Clock::time_point deadline,
                             std::string& error) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd_, data + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            error = systemError("write");
            return VELMARNRD_IO_ERROR;
        }
        const int ready = waitFor(fd_, POLLOUT, deadline);
        if (ready == 0) return VELMARNRD_TIMEOUT;
        if (ready < 0) {
            error = systemError("write");
            return VELMARNRD_IO_ERROR;
        }
    }
    return 0;
}

long SerialPort::readSome(uint8_t* buffer, std::size_t capacity, Clock::time_point deadline,
                          std::string& error) {
    // Bytes are awaited (an answer is read after its command is written), so the wait comes
    // first: a read before it would mostly find nothing.
    for (;;) {
        const int ready = waitFor(fd_, POLLIN, deadline);
        if (ready == 0) return 0;
        if (ready < 0) {
            error = systemError("read");
            return -1;
        }
        const ssize_t n = ::read(fd_, buffer, capacity);
        if (n > 0) return n;
        if (n == 0) {
            error = "read: the line was hung up";
            return -1;
        }
        if (errno == EINTR || errno == EAGAIN) continue;
        error = systemError("read");
        return -1;
    }
}

}  // namespace velmarnrd
