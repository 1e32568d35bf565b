#include "frame_order.h"

#include <compare>
#include <tuple>

namespace velmar::monitor {
namespace {

// What a column sorts by, as a value that compares as the column should.
std::weak_ordering compareBy(const Frame& a, const Frame& b, Column column) {
    const traffic::Record& x = a.record;
    const traffic::Record& y = b.record;
    // A command's number and an answer's status: commands first, then by the number.
    const auto commandOrStatus = [](const traffic::Record& r) {
        return std::tuple(r.direction, r.direction == traffic::Direction::Tx ? r.command : r.status);
    };
    const auto roundTrip = [](const traffic::Record& r) {
        return r.direction == traffic::Direction::Rx ? r.rttUs : std::nullopt;
    };
    switch (column) {
    case Column::Time: return std::weak_ordering::equivalent;
    case Column::Delta: return a.deltaUs <=> b.deltaUs;
    case Column::Program: return x.program <=> y.program;
    case Column::Pid: return x.pid <=> y.pid;
    case Column::Port: return x.port <=> y.port;
    case Column::Direction: return x.direction <=> y.direction;
    case Column::Address: return a.address <=> b.address;
    case Column::CommandOrStatus: return commandOrStatus(x) <=> commandOrStatus(y);
    case Column::Verification: return x.verification <=> y.verification;
    case Column::RoundTrip: return roundTrip(x) <=> roundTrip(y);
    case Column::Attempt: return x.attempt <=> y.attempt;
    case Column::Values: return x.values <=> y.values;
    case Column::Bytes: return x.bytes <=> y.bytes;
    }
    return std::weak_ordering::equivalent;
}

}  // namespace

bool framePrecedes(const Frame& a, const Frame& b, Column column) {
    const std::weak_ordering order = compareBy(a, b, column);
    if (order != 0) return order < 0;
    // The rows run in the table's (time) order; the numbers with them.
    return a.number < b.number;
}

}  // namespace velmar::monitor
