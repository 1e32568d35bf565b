/*
 * Opens a serial device read-only, checks that it is a terminal, takes an exclusive flock on it,
 * switches it to raw mode at a baud rate while saving the old settings, and drops any input
 * already queued. read waits with poll, then makes a single read and turns the outcome into Data,
 * Nothing, HungUp or Failed. close puts the saved settings back only when restore_ says open got
 * that far, so a failed open never writes settings to the device.
 */
#include "line_reader.h"

#include <termios.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <velmar/proto/bauds.h>

namespace velmar::traffic {
namespace {

// Turns open's errno into a reason that names the device: ENOENT, ENXIO and ENODEV all read as no
// such device, and any other code falls back to strerror.
std::string whyNotOpened(const std::string& device, int error) {
    switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV: return device + ": no such device";
    case EACCES:
    case EPERM: return device + ": no permission to read it (is this user in the device's group?)";
    case EBUSY: return device + ": in use by another program";
    default: return device + ": " + std::strerror(error);
    }
}

}  // namespace


LineReader::~LineReader() { close(); }

bool LineReader::open(const std::string& device, int32_t baud, std::string& error) {
    // Closing first means a reopen on the same object restores the previous device's settings and
    // releases its descriptor.
    close();
    if (!velmarnrd::supportedBaud(baud)) {
        error = device + ": unsupported baud rate " + std::to_string(baud);
        return false;
    }
    // Non-blocking, so the open does not hang on the line and the read below never blocks; the
    // waiting is done by poll.
    const int fd = ::open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = whyNotOpened(device, errno);
        return false;
    }
    // The lambda closes fd itself because fd_ is not yet set, so close() would not see it.
    const auto fail = [&](const std::string& why) {
        error = device + ": " + why;
        ::close(fd);
        return false;
    };
    if (!::isatty(fd)) return fail("not a terminal (a serial device such as /dev/ttyUSB0 is needed)");
    // The driver's lock: a line that a program holds through the driver, or that another
    // sniffer reads, is not shared (a reader there would take bytes from the other).
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return fail(errno == EWOULDBLOCK ? "in use by another program" : std::string("lock: ") + std::strerror(errno));

    // saved_ is filled here, but restore_ is set only once every step has succeeded.
    switch (velmarnrd::makeRawTerminal(fd, baud, saved_)) {
    case velmarnrd::RawTerminal::Set: break;
    case velmarnrd::RawTerminal::NoSettings: return fail(std::string("its settings: ") + std::strerror(errno));
    case velmarnrd::RawTerminal::Refused:
        return fail("cannot be set to " + std::to_string(baud) + " baud: " + std::strerror(errno));
    }
    // What waited before the open is old: a tap, say, holds what nobody read.
    ::tcflush(fd, TCIFLUSH);

    // The members are assigned only at the end, so a failed open leaves the object closed.
    fd_ = fd;
    device_ = device;
    restore_ = true;
    return true;
}

void LineReader::close() {
    if (fd_ < 0) return;
    if (restore_) velmarnrd::restoreTerminal(fd_, saved_);
    ::close(fd_);
    fd_ = -1;
    restore_ = false;
    device_.clear();
}

LineReader::Read LineReader::read(uint8_t* buffer, std::size_t capacity, int timeoutMs, std::size_t& count,
                                  std::string& error) {
    count = 0;
    if (fd_ < 0) {
        error = "the line is not open";
        return Read::Failed;
    }
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, timeoutMs);
    if (ready < 0) {
        if (errno == EINTR) return Read::Nothing;
        error = device_ + ": " + std::strerror(errno);
        return Read::Failed;
    }
    if (ready == 0) return Read::Nothing;
    // POLLNVAL: the descriptor is not open, and a read would only fail.
    if ((p.revents & POLLNVAL) != 0) {
        error = device_ + ": not open";
        return Read::Failed;
    }
    // Readable, hung up or in error: the read tells which (what came before a hang-up first).
    const ssize_t n = ::read(fd_, buffer, capacity);
    if (n > 0) {
        count = static_cast<std::size_t>(n);
        return Read::Data;
    }
    // On a terminal, a zero-byte read or EIO means the other end hung up.
    if (n == 0 || errno == EIO) return Read::HungUp;
    // The descriptor is non-blocking, so a read after a wake-up may find no bytes yet; that counts
    // as Nothing.
    if (errno == EAGAIN || errno == EINTR) return Read::Nothing;
    error = device_ + ": " + std::strerror(errno);
    return Read::Failed;
}

}  // namespace velmar::traffic
