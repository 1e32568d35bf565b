/*
 * Decides whether a topic publishes a value now and, when it does, records that value and its
 * exchange time as the last report.
 */
#include "mqtt_reporting.h"

namespace velmar::serve::mqtt {

bool reportDue(LastReport& last, int64_t value, int64_t wallUs, int64_t refreshUs) {
    const bool due = !last.published || value != last.value || refreshUs <= 0 || wallUs < last.wallUs ||
                     wallUs - last.wallUs >= refreshUs;
    if (due) last = LastReport{true, value, wallUs};
    return due;
}

}  // namespace velmar::serve::mqtt
