// Records as the driver publishes them, built in one line each for the tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "traffic_record.h"
#include "velmarnrd.h"

namespace velmar::monitor::test {

inline constexpr int64_t kStartUs = 1'765'000'000'000'000;  // 2025-12-06T05:46:40Z

struct Line {
    std::string program = "tavixuser";
    int64_t pid = 100;
    std::string port = "COM1";
};

inline traffic::Record baseRecord(const Line& line, int64_t timeUs) {
    traffic::Record r;
    r.timeUs = timeUs;
    r.program = line.program.empty() ? std::nullopt : std::optional(line.program);
    r.pid = line.program.empty() ? std::nullopt : std::optional(line.pid);
    r.port = line.port;
    r.device = "/dev/ttyS0";
    r.format = velmarnrd::Format::Binary;
    r.attempt = 1;
    return r;
}

// A command frame written to the brain at `address`.
inline traffic::Record command(int32_t address, int64_t timeUs = kStartUs, const Line& line = {}) {
    traffic::Record r = baseRecord(line, timeUs);
    r.direction = traffic::Direction::Tx;
    r.bytes = {0x01, 'T', static_cast<uint8_t>(address), 0x02};
    r.verification = traffic::Verification::Ok;
    r.kind = velmarnrd::Kind::TavixCommand;
    r.sequence = 1;
    r.address = address;
    r.command = 2;
    return r;
}

// A verified answer from `address` that ended in `status`.
inline traffic::Record answer(int32_t address, int status = 0, int64_t rttUs = 1000, int64_t timeUs = kStartUs,
                              const Line& line = {}) {
    traffic::Record r = baseRecord(line, timeUs);
    r.direction = traffic::Direction::Rx;
    r.bytes = {0x01, 't', static_cast<uint8_t>(address), 0x00};
    r.verification = traffic::Verification::Ok;
    r.kind = velmarnrd::Kind::TavixAnswer;
    r.sequence = 1;
    r.address = address;
    r.status = status;
    r.rttUs = rttUs;
    return r;
}

// An answer frame whose check failed.
inline traffic::Record badAnswer(int32_t address, int64_t timeUs = kStartUs, const Line& line = {}) {
    traffic::Record r = answer(address, VELMARNRD_VERIFY_FAILED, 900, timeUs, line);
    r.verification = traffic::Verification::Bad;
    return r;
}

// An attempt that ended with no answer: no frame, so no address of its own.
inline traffic::Record timeOut(int64_t timeUs = kStartUs, const Line& line = {}) {
    traffic::Record r = baseRecord(line, timeUs);
    r.direction = traffic::Direction::Rx;
    r.status = VELMARNRD_TIMEOUT;
    r.rttUs = 300'000;
    return r;
}

}  // namespace velmar::monitor::test
