// Configurations and events for the metrics tests, and reading one sample back from the
// rendered text.
#pragma once

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "serve_config.h"
#include "serve_events.h"

namespace velmar::serve::test {

inline cli::ServeDevice device(int32_t address, std::vector<int32_t> points, bool writable = false) {
    cli::ServeDevice d;
    d.address = address;
    d.writable = writable;
    cli::ServePoll poll;
    poll.command = 2;
    poll.points = std::move(points);
    poll.intervalMs = 100;
    d.polls.push_back(poll);
    return d;
}

inline cli::ServeLine line(std::string name, std::vector<cli::ServeDevice> devices) {
    cli::ServeLine l;
    l.name = std::move(name);
    l.portText = "COM1";
    l.devices = std::move(devices);
    return l;
}

inline cli::ServeConfig config(std::vector<cli::ServeLine> lines) { return cli::ServeConfig{std::move(lines)}; }

// An exchange as a line tells it; an answer (status 0) brings 16 values, point p being
// 100 * address + p, and publishes `points`.
inline ExchangeEvent exchange(const std::string& line, int32_t address, int16_t status, int32_t attempts,
                              int64_t roundTripUs, int64_t latenessUs = 0, std::vector<int32_t> points = {}) {
    ExchangeEvent e;
    e.line = line;
    e.address = address;
    e.command = 2;
    e.status = status;
    e.attempts = attempts;
    e.roundTripUs = roundTripUs;
    e.wallUs = 1'765'728'000'250'000;
    e.latenessUs = latenessUs;
    if (status == 0)
        for (int32_t p = 0; p < 16; ++p) e.values.push_back(100 * address + p);
    e.points = std::move(points);
    return e;
}

// The value of the sample written exactly `series` (its name and labels), if there is one.
inline std::optional<std::string> sampleValue(const std::string& text, const std::string& series) {
    std::istringstream in(text);
    for (std::string row; std::getline(in, row);)
        if (row.size() > series.size() && row.compare(0, series.size(), series) == 0 && row[series.size()] == ' ')
            return row.substr(series.size() + 1);
    return std::nullopt;
}

}  // namespace velmar::serve::test
