// What one attempt of an exchange put on the line and got back, as traffic records for the
// monitors listening. Nothing is recorded when none listens; what is recorded is handed to
// the publisher when the attempt ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <velmar/proto/frame.h>
#include "serial_port.h"
#include "traffic_record.h"

namespace velmarnrd {

// The port a record names: its name (COM1, TQ3 340, a path) and its device.
struct PortIdentity {
    std::string name;
    std::string device;
};

class AttemptTraffic {
public:
    AttemptTraffic(const PortIdentity& port, Format format, int attempt);
    ~AttemptTraffic();
    AttemptTraffic(const AttemptTraffic&) = delete;
    AttemptTraffic& operator=(const AttemptTraffic&) = delete;

    bool active() const { return active_; }
    // Records the attempts of this process have made so far, for diagnostics: none are made
    // while no monitor listens.
    static uint64_t recordsMade();

    // The command as written, from `writtenAt` on.
    void sent(const Frame& command, const std::vector<uint8_t>& bytes, Clock::time_point writtenAt);
    // Line noise read and dropped while no frame had begun: counted in the next record's
    // `skipped`, with the noise the parse of its frame passed over.
    void skippedNoise(std::size_t count) { noise_ += count; }
    // A frame read back, its `consumed` bytes at `data`; `status` is what it ended the attempt
    // in, none when it was passed over.
    void received(const ParseResult& parsed, const uint8_t* data, std::optional<int> status);
    // The attempt's time ran out with `pending` bytes read and no whole frame in them: the
    // bytes of a frame cut short, or none.
    void timedOut(const std::vector<uint8_t>& pending, int status);

private:
    velmar::traffic::Record base(velmar::traffic::Direction direction) const;

    bool active_ = false;
    const PortIdentity& port_;
    Format format_;
    int attempt_;
    Clock::time_point writtenAt_{};
    uint64_t noise_ = 0;  // bytes of noise since the last record's frame, dropped already
    std::vector<velmar::traffic::Record> records_;
};

}  // namespace velmarnrd
