// The simulated brain's faults, and what a driver makes of one Tavix command 2 to a brain
// with each, allowed one retry: the exchange's status and the traffic records of its
// attempts (a record for each frame written or read, and one for each attempt that timed out).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "traffic_record.h"
#include "velmarnrd.h"

namespace velmarnrd::test {

// What a test expects of one record.
struct SeenRecord {
    velmar::traffic::Direction direction;
    int attempt;
    velmar::traffic::Verification verification;
    std::optional<int> status;
};

// Checks `record` against what was expected of it.
inline void expectSeen(const velmar::traffic::Record& record, const SeenRecord& seen) {
    EXPECT_EQ(record.direction, seen.direction);
    EXPECT_EQ(record.attempt, seen.attempt);
    EXPECT_EQ(record.verification, seen.verification);
    EXPECT_EQ(record.status, seen.status);
}

struct BrainFault {
    const char* name;
    std::vector<std::string> options;  // the brain's
    float timeOut;                     // seconds: short where an attempt runs out, else ample
    int16_t status;                    // the exchange's
    std::vector<SeenRecord> records;
    uint64_t skipped;  // the bytes of noise before the answer
};

inline const std::vector<BrainFault>& brainFaults() {
    using D = velmar::traffic::Direction;
    using V = velmar::traffic::Verification;
    static const std::vector<BrainFault> faults{
        {"answered", {}, 5.0f, 0, {{D::Tx, 1, V::Ok, {}}, {D::Rx, 1, V::Ok, 0}}, 0},
        {"wrong check, then again",
         {"--bad-verification"},
         5.0f,
         VELMARNRD_VERIFY_FAILED,
         {{D::Tx, 1, V::Ok, {}},
          {D::Rx, 1, V::Bad, VELMARNRD_VERIFY_FAILED},
          {D::Tx, 2, V::Ok, {}},
          {D::Rx, 2, V::Bad, VELMARNRD_VERIFY_FAILED}},
         0},
        {"first answer dropped, retried",
         {"--drop-first", "1"},
         1.0f,
         0,
         {{D::Tx, 1, V::Ok, {}}, {D::Rx, 1, V::None, VELMARNRD_TIMEOUT}, {D::Tx, 2, V::Ok, {}}, {D::Rx, 2, V::Ok, 0}},
         0},
        {"silent brain",
         {"--silent"},
         0.3f,
         VELMARNRD_TIMEOUT,
         {{D::Tx, 1, V::Ok, {}},
          {D::Rx, 1, V::None, VELMARNRD_TIMEOUT},
          {D::Tx, 2, V::Ok, {}},
          {D::Rx, 2, V::None, VELMARNRD_TIMEOUT}},
         0},
        {"brain error", {"--brain-error", "-6"}, 5.0f, -6, {{D::Tx, 1, V::Ok, {}}, {D::Rx, 1, V::Ok, -6}}, 0},
        {"line noise before the answer", {"--noise"}, 5.0f, 0, {{D::Tx, 1, V::Ok, {}}, {D::Rx, 1, V::Ok, 0}}, 9},
    };
    return faults;
}

}  // namespace velmarnrd::test
