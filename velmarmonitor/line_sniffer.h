// A sniffed line without Qt: the device read without ever being written to, and its bytes
// decoded into frames of both directions, each stamped with the time it was read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "traffic_record.h"

namespace velmar::monitor {

class LineSniffer {
public:
    enum class State { Open, HungUp, Failed };

    LineSniffer();
    ~LineSniffer();
    LineSniffer(const LineSniffer&) = delete;
    LineSniffer& operator=(const LineSniffer&) = delete;

    // `format`: 1, 10 or 11, or none for each frame's own start character. `gapMs`: the
    // silence that ends a frame, none for 3.5 characters' time at `baud`. False with the
    // reason, which names the device, when it cannot be read.
    bool open(const std::string& device, int32_t baud, std::optional<int32_t> format, std::optional<double> gapMs,
              std::string& error);
    int fd() const;
    // The gap that ends a frame when none is given: 3.5 characters' time at `baud`, in
    // milliseconds.
    static double defaultGapMs(int32_t baud);

    // Reads what has arrived, at most about `limit` bytes, without waiting, and appends the
    // frames it completes to `out`. Open while the line may bring more; otherwise the reason is
    // in `error` and the line is closed (the bytes left that made no frame are in `out`).
    State readWaiting(std::vector<traffic::Record>& out, std::size_t limit, std::string& error);
    // Closes the line; the bytes left that made no frame come as a last record.
    void close(std::vector<traffic::Record>& out);

private:
    struct Line;
    std::unique_ptr<Line> line_;
};

}  // namespace velmar::monitor
