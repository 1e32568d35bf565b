// A record the tests of every form of records hold: an answer that never came, with no bytes
// and almost every field unknown.
#pragma once

#include "traffic_record.h"

namespace velmar::traffic::test {

inline Record timeOutRecord() {
    Record r;
    r.timeUs = 0;
    r.port = "TQ3 340";
    r.direction = Direction::Rx;
    r.attempt = 2;
    r.status = -27;
    r.rttUs = 1'000'123;
    return r;
}

}  // namespace velmar::traffic::test
