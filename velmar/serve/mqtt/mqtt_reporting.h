// Report by exception: a point's or a status's topic is published when its value changes
// (and its first value), and again when it was last published `refresh` ago, so that a
// subscriber sees that an unchanged value is still fresh.
#pragma once

#include <cstdint>

namespace velmar::serve::mqtt {

// What a topic last published.
struct LastReport {
    bool published = false;
    int64_t value = 0;
    int64_t wallUs = 0;  // of the exchange that gave it
};

// Whether `value`, of an exchange at `wallUs`, is published on the topic whose last report
// is `last`; when it is, `last` becomes it. With `refreshUs` 0 every value is published. A
// clock that went back publishes too, or the refresh would wait for it to come back.
bool reportDue(LastReport& last, int64_t value, int64_t wallUs, int64_t refreshUs);

}  // namespace velmar::serve::mqtt
