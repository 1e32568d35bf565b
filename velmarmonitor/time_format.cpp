/*
 * Turns a frame's microsecond timestamp into the text of the time column. The text is either the
 * clock time or signed seconds from a reference frame. shownTime chooses by format.origin, and
 * falls back to the clock time whenever the reference time is unset. UTC text comes from
 * traffic::isoTime. Local text is built here from localtime_r, so it follows the process's TZ
 * setting; the test calls tzset after each change of TZ.
 */
#include "time_format.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "frame_text.h"
#include "traffic_record.h"

namespace velmar::monitor {

std::string clockTime(int64_t timeUs, TimeZoneChoice zone) {
    if (zone == TimeZoneChoice::Utc) return traffic::isoTime(timeUs);
    // Whole seconds rounded down, so that the microseconds are never negative.
    int64_t secondsPart = timeUs / 1'000'000;
    // Division truncates toward zero, so a time before 1970 gives a negative remainder. For timeUs
    // -1 that is seconds 0 and micros -1, which becomes seconds -1 and micros 999999, read as
    // 23:59:59.999999 on the day before.
    int64_t micros = timeUs % 1'000'000;
    if (micros < 0) {
        micros += 1'000'000;
        --secondsPart;
    }
    const auto t = static_cast<std::time_t>(secondsPart);
    std::tm local{};
    // If the local conversion fails, the UTC text is shown instead.
    if (localtime_r(&t, &local) == nullptr) return traffic::isoTime(timeUs);
    // tm_gmtoff is seconds east of UTC: IST-5:30 gives 19800, PST+8 gives -28800.
    const long offset = local.tm_gmtoff;
    // The sign is printed separately, so only the magnitude is split: 19800 s is 330 min, which
    // prints 05:30; -28800 s is 480 min, which prints -08:00.
    const long offsetMinutes = std::labs(offset) / 60;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06d%c%02ld:%02ld", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(micros), offset < 0 ? '-' : '+', offsetMinutes / 60, offsetMinutes % 60);
    return text;
}

std::string secondsSince(int64_t timeUs, int64_t originUs) {
    const int64_t us = timeUs - originUs;
    // Only non-negative differences get a '+', and zero prints as "+0.000000"; for negative ones
    // the test shows seconds() writing the minus sign itself.
    return us < 0 ? seconds(us) : "+" + seconds(us);
}

std::string shownTime(int64_t timeUs, const TimeFormat& format) {
    switch (format.origin) {
    case TimeOrigin::Clock: break;
    case TimeOrigin::FirstFrame:
        // While firstUs is unset, as before any frame has arrived, this falls through to the clock
        // time.
        if (format.firstUs) return secondsSince(timeUs, *format.firstUs);
        break;
    case TimeOrigin::MarkedFrame:
        if (format.markUs) return secondsSince(timeUs, *format.markUs);
        break;
    }
    return clockTime(timeUs, format.zone);
}

}  // namespace velmar::monitor
