/*
 * Turns a RoundTripStats into the summary a poll prints, either as text lines or as one JSON
 * object. Both forms list each failure status with its count and also report time-outs separately.
 * The time-out count is the entry under VELMARNRD_TIMEOUT in the failure map. The round-trip
 * figures come straight from the stats' accessors, and the median and p99 come from percentileUs
 * with 0.5 and 0.99.
 */
#include <velmar/tools/poll_statistics.h>

#include <nlohmann/json.hpp>
#include <velmar/err/status_table.h>

#include "traffic_record.h"
#include "velmarnrd.h"

namespace velmar::tools {
namespace {

// Time-outs are failures too, so they are looked up in the failure map; 0 when none was counted.
uint64_t timeOutsOf(const RoundTripStats& stats) {
    const auto timeOuts = stats.failed().find(VELMARNRD_TIMEOUT);
    return timeOuts == stats.failed().end() ? 0 : timeOuts->second;
}

}  // namespace

std::string statisticsText(const RoundTripStats& stats) {
    const uint64_t timeOuts = timeOutsOf(stats);
    std::string text = "--- " + std::to_string(stats.exchanges()) + " exchanges, " + std::to_string(stats.ok()) + " ok";
    if (stats.retried() > 0) text += " (" + std::to_string(stats.retried()) + " after a retry)";
    // Every exchange that was not ok is a failure, so this number equals the sum of the per-status
    // lines below it.
    text += ", " + std::to_string(stats.exchanges() - stats.ok()) + " failed\n";
    for (const auto& [status, count] : stats.failed())
        text += "    status " + std::to_string(status) + " (" + velmarerr::statusWords(status) +
                "): " + std::to_string(count) + '\n';
    text += "round trip us (" + std::to_string(stats.roundTrips()) + " answered";
    if (timeOuts > 0) text += ", " + std::to_string(timeOuts) + " timed out";
    text += "): min " + std::to_string(stats.minUs()) + ", median " + std::to_string(stats.percentileUs(0.5)) +
            ", p99 " + std::to_string(stats.percentileUs(0.99)) + ", max " + std::to_string(stats.maxUs());
    // The percentiles are approximate only after the samples were folded into the histogram.
    if (!stats.exact()) text += " (median and p99 within 0.4%)";
    text += '\n';
    return text;
}

std::string statisticsJson(const RoundTripStats& stats, int64_t timeUs) {
    nlohmann::json failed = nlohmann::json::object();
    // JSON object keys must be strings, so each status becomes its decimal text: -27 becomes the
    // key "-27".
    for (const auto& [status, count] : stats.failed()) failed[std::to_string(status)] = count;
    return nlohmann::json{{"time", traffic::isoTime(timeUs)},
                          {"exchanges", stats.exchanges()},
                          {"ok", stats.ok()},
                          {"retried", stats.retried()},
                          {"failed", failed},
                          {"timeouts", timeOutsOf(stats)},
                          {"rtt_us",
                           {{"count", stats.roundTrips()},
                            {"min", stats.minUs()},
                            {"median", stats.percentileUs(0.5)},
                            {"p99", stats.percentileUs(0.99)},
                            {"max", stats.maxUs()},
                            {"exact", stats.exact()}}}}
        .dump();
}

}  // namespace velmar::tools
