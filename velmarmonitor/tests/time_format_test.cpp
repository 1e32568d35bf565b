// One way of showing a frame's time for the table, the details and CSV.
#include <gtest/gtest.h>

#include <ctime>

#include "record_builders.h"
#include "temp_folder.h"
#include "time_format.h"

namespace velmar::monitor {
namespace {

using velmar::test::ScopedEnv;

TEST(TimeFormatTest, TheDateAndTimeInEitherZone) {
    // Time zones written as POSIX rules, so that no time zone database is needed.
    const struct {
        const char* tz;
        int64_t us;
        TimeZoneChoice zone;
        const char* text;
    } cases[] = {
        {"IST-5:30", test::kStartUs, TimeZoneChoice::Utc, "2025-12-06T05:46:40.000000Z"},
        {"IST-5:30", test::kStartUs + 7, TimeZoneChoice::Local, "2025-12-06T11:16:40.000007+05:30"},
        // West of Greenwich the local date is the day before.
        {"PST+8", test::kStartUs, TimeZoneChoice::Local, "2025-12-05T21:46:40.000000-08:00"},
        {"UTC0", test::kStartUs + 999'999, TimeZoneChoice::Local, "2025-12-06T05:46:40.999999+00:00"},
        // Before 1970: the microseconds still count forward from the whole second.
        {"UTC0", -1, TimeZoneChoice::Local, "1969-12-31T23:59:59.999999+00:00"},
    };
    for (const auto& c : cases) {
        ScopedEnv tz("TZ", std::string(c.tz));
        ::tzset();
        EXPECT_EQ(clockTime(c.us, c.zone), c.text) << c.tz;
    }
    ::tzset();
}

TEST(TimeFormatTest, TheTimeColumnCountsFromTheChosenFrame) {
    TimeFormat format;
    format.zone = TimeZoneChoice::Utc;
    const int64_t t = test::kStartUs + 1'250'000;
    EXPECT_EQ(shownTime(t, format), "2025-12-06T05:46:41.250000Z");
    format.origin = TimeOrigin::FirstFrame;
    EXPECT_EQ(shownTime(t, format), "2025-12-06T05:46:41.250000Z") << "no first frame yet";
    format.firstUs = test::kStartUs;
    EXPECT_EQ(shownTime(t, format), "+1.250000");
    format.origin = TimeOrigin::MarkedFrame;
    EXPECT_EQ(shownTime(t, format), "2025-12-06T05:46:41.250000Z") << "no frame marked";
    format.markUs = t + 300;
    EXPECT_EQ(shownTime(t, format), "-0.000300");
    EXPECT_EQ(shownTime(t + 300, format), "+0.000000");
}

}  // namespace
}  // namespace velmar::monitor
