// Reads a serial line without ever writing to it: what a sniffer does on a listen-only
// adapter or a tap. The device is opened read-only, without becoming the controlling
// terminal, and set to raw 8-bit bytes, no parity, one stop bit, no flow control, at a baud
// rate (a pseudo-terminal takes the settings too). Its settings are put back when it closes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <velmar/nrd/raw_terminal.h>

namespace velmar::traffic {

class LineReader {
public:
    enum class Read { Data, Nothing, HungUp, Failed };

    LineReader() = default;
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // False, with the reason naming the device (no such device, no permission, not a
    // terminal, an unsupported baud rate...), when it cannot be read.
    bool open(const std::string& device, int32_t baud, std::string& error);
    void close();

    int fd() const { return fd_; }

    // Waits at most `timeoutMs` (-1: no limit) for bytes and reads what has arrived, at most
    // `capacity`: Data (`count` bytes), Nothing (none in time, or a signal came), HungUp (the
    // other end is gone), Failed (the reason in `error`).
    Read read(uint8_t* buffer, std::size_t capacity, int timeoutMs, std::size_t& count, std::string& error);

private:
    int fd_ = -1;
    std::string device_;
    bool restore_ = false;
    velmarnrd::TerminalSettings saved_;  // the settings before the open
};

}  // namespace velmar::traffic
