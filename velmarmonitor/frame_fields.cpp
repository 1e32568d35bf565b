#include "frame_fields.h"

#include <velmar/err/status_table.h>

#include "frame_text.h"

namespace velmar::monitor {
namespace {

const char* const kNone = "\u2013";

std::string optionalNumber(const auto& value) { return value ? std::to_string(*value) : kNone; }

std::string valuesText(const std::vector<int32_t>& values) {
    if (values.empty()) return kNone;
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(values[i]);
    }
    return text;
}

}  // namespace

std::string kindText(const std::optional<velmarnrd::Kind>& kind) {
    if (!kind) return kNone;
    switch (*kind) {
    case velmarnrd::Kind::TavixCommand: return "T (Tavix command)";
    case velmarnrd::Kind::TavixAnswer: return "t (Tavix answer)";
    case velmarnrd::Kind::NimbalCommand: return "N (Nimbal I/O command)";
    case velmarnrd::Kind::NimbalAnswer: return "n (Nimbal I/O answer)";
    }
    return std::string(1, velmarnrd::kindLetter(*kind));
}

std::vector<Field> frameFields(const Frame& frame) {
    const traffic::Record& r = frame.record;
    const char* verification = traffic::verificationName(r.verification);
    std::vector<Field> fields{
        {"Frame", std::to_string(frame.number)},
        {"Time (UTC)", traffic::isoTime(r.timeUs)},
        {"Delta", seconds(frame.deltaUs) + " s"},
        {"Program", r.program.value_or("\u2013 (sniffed)")},
        {"PID", optionalNumber(r.pid)},
        {"Port", r.port},
        {"Device", r.device.empty() ? kNone : r.device},
        {"Format", r.format ? velmarnrd::formatName(*r.format) : kNone},
        {"Direction", r.direction == traffic::Direction::Tx ? "tx (command to the brain)" : "rx (from the brain)"},
        {"Attempt", r.attempt > 0 ? std::to_string(r.attempt) : kNone},
        {"Length", std::to_string(r.bytes.size()) + " bytes"},
        {"Noise before", std::to_string(r.skipped) + " bytes"},
        {"Verification", verification != nullptr ? verification : "none (no whole frame)"},
        {"Kind", kindText(r.kind)},
        {"Sequence", optionalNumber(r.sequence)},
        {"Address", r.address ? std::to_string(*r.address)
                    : frame.address ? std::to_string(*frame.address) + " (of its command)"
                                    : kNone},
        {"Command", optionalNumber(r.command)},
        {"Status", r.status ? std::to_string(*r.status) + ": " + velmarerr::statusWords(*r.status) : kNone},
        {"Values", valuesText(r.values)},
        {"Round trip", r.rttUs ? std::to_string(*r.rttUs) + " \u00B5s" : kNone},
    };
    if (r.dropped > 0) fields.push_back({"Lost before", std::to_string(r.dropped) + " records"});
    return fields;
}

}  // namespace velmar::monitor
