// How the monitor shows when a frame was seen, in one place for the table, the details pane and
// CSV: the date and time in UTC or in the local time zone, or the seconds since the first frame
// or since a marked one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmar::monitor {

enum class TimeZoneChoice { Utc, Local };
enum class TimeOrigin { Clock, FirstFrame, MarkedFrame };

struct TimeFormat {
    TimeZoneChoice zone = TimeZoneChoice::Local;
    TimeOrigin origin = TimeOrigin::Clock;
    std::optional<int64_t> firstUs;  // the time of the first frame since the last clear
    std::optional<int64_t> markUs;   // the time of the marked frame
    std::optional<uint64_t> markNumber;  // and its number
};

// The date and time, to the microsecond: "2025-12-06T05:46:40.000000Z" in UTC,
// "2025-12-06T11:16:40.000000+05:30" in the local time zone (with its offset from UTC).
std::string clockTime(int64_t timeUs, TimeZoneChoice zone);
// Seconds from `originUs` to `timeUs`, signed: "+1.250000", "-0.000300".
std::string secondsSince(int64_t timeUs, int64_t originUs);
// What the time column shows as the format says: the clock time, or the seconds since the
// first or the marked frame (the clock time while that frame is unknown).
std::string shownTime(int64_t timeUs, const TimeFormat& format);

}  // namespace velmar::monitor
