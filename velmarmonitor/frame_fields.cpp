/*
 * Builds the labelled field list the details pane shows for one frame. It starts with fixed fields
 * from the record and inserts the time offsets. Byte spans are then found by matching field names
 * against frameParts(), and the check, the text and the lost-record count are added last. A
 * missing value shows as a dash.
 */
#include "frame_fields.h"

#include <velmar/err/status_table.h>

#include "frame_text.h"

namespace velmar::monitor {
namespace {

const char* const kNone = "\u2013";

std::string optionalNumber(const auto& value) { return value ? std::to_string(*value) : kNone; }

}  // namespace

std::string kindText(const std::optional<velmarnrd::Kind>& kind) {
    if (!kind) return kNone;
    switch (*kind) {
    case velmarnrd::Kind::TavixCommand: return "T (Tavix command)";
    case velmarnrd::Kind::TavixAnswer: return "t (Tavix answer)";
    case velmarnrd::Kind::NimbalCommand: return "N (Nimbal I/O command)";
    case velmarnrd::Kind::NimbalAnswer: return "n (Nimbal I/O answer)";
    }
    // Reached only for a kind the switch does not list, which is shown by its letter alone.
    return std::string(1, velmarnrd::kindLetter(*kind));
}

namespace {

Field valuesField(const traffic::Record& r) {
    // The Values field's own value is the number of values, or a dash for none; each child is
    // named by valueName when the kind is known, and otherwise "Value 0", "Value 1" and so on.
    Field field{"Values", r.values.empty() ? kNone : std::to_string(r.values.size())};
    for (std::size_t i = 0; i < r.values.size(); ++i)
        field.parts.push_back({r.kind ? valueName(*r.kind, i, r.values.size()) : "Value " + std::to_string(i),
                               std::to_string(r.values[i])});
    return field;
}

// Where each field read from the bytes sits, by the name frameParts() gives it.
void placeFields(std::vector<Field>& fields, const std::vector<FramePart>& parts) {
    const auto partNamed = [&](const std::string& name) -> std::optional<ByteSpan> {
        for (const FramePart& part : parts)
            if (part.name == name) return part.bytes;
        return std::nullopt;
    };
    for (Field& field : fields) {
        // No part is named "Values", so the children are placed by their own names and the parent
        // spans from the first child's start to the last child's end: a first child at 6 with
        // length 2 and a last child at 12 with length 2 give offset 6 and length 8.
        if (field.name == "Values" && !field.parts.empty()) {
            placeFields(field.parts, parts);
            const auto& first = field.parts.front().bytes;
            const auto& last = field.parts.back().bytes;
            // If either end has no span, the parent gets none.
            if (first && last) field.bytes = ByteSpan{first->offset, last->offset + last->length - first->offset};
        } else {
            // A field whose name frameParts() lacks gets no span; where names repeat, the first
            // part wins.
            field.bytes = partNamed(field.name);
        }
    }
}

// The check, or for a badly checked frame the one it carries and the one its bytes give.
void addCheck(std::vector<Field>& fields, const traffic::Record& r) {
    if (r.verification == traffic::Verification::None) return;
    const auto check = frameCheck(r.bytes, r.format);
    if (!check) return;
    const std::string computed = checkText(check->verify, check->computed);
    // An Ok frame shows one Check field, the computed value, spanning the check's bytes.
    if (r.verification == traffic::Verification::Ok) {
        fields.emplace_back("Check", computed, std::vector<Field>{}, check->bytes);
        return;
    }
    // When the carried check cannot be read as a number, its raw characters are shown in quotes,
    // taken from the record's bytes at the check's span.
    const std::string carried = check->carried ? checkText(check->verify, *check->carried)
                                               : "\"" + frameCharacters({r.bytes.begin() + static_cast<std::ptrdiff_t>(check->bytes.offset),
                                                                          r.bytes.begin() + static_cast<std::ptrdiff_t>(check->bytes.offset + check->bytes.length)}) +
                                                     "\" (not hexadecimal)";
    fields.emplace_back("Check carried", carried, std::vector<Field>{}, check->bytes);
    // The computed check has no span, so selecting it marks nothing in the dump.
    fields.emplace_back("Check computed", computed);
}

}  // namespace


std::vector<Field> frameFields(const Frame& frame, const TimeFormat& time) {
    const traffic::Record& r = frame.record;
    const char* verification = traffic::verificationName(r.verification);
    // The Frame field adds "(marked)" when this is the frame the time format marks; Address falls
    // back to the frame's own address, from its command, when the record has none.
    std::vector<Field> fields{
        {"Frame", std::to_string(frame.number) + (time.markNumber == frame.number ? " (marked)" : "")},
        {time.zone == TimeZoneChoice::Utc ? "Time (UTC)" : "Time (local)", clockTime(r.timeUs, time.zone)},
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
        valuesField(r),
        {"Round trip", r.rttUs ? std::to_string(*r.rttUs) + " \u00B5s" : kNone},
    };
    // After the delta: the seconds since the first frame, then since the marked one.
    if (time.markUs) fields.insert(fields.begin() + 3, {"Since the marked frame", secondsSince(r.timeUs, *time.markUs) + " s"});
    // This is inserted second at position 3, so "Since the first frame" lands before "Since the
    // marked frame", both right after Delta.
    if (time.firstUs) fields.insert(fields.begin() + 3, {"Since the first frame", secondsSince(r.timeUs, *time.firstUs) + " s"});
    placeFields(fields, frameParts(r.bytes, r.format));
    addCheck(fields, r);
    // Text frames also show their characters, spanning every byte from offset 0.
    if (r.format == velmarnrd::Format::Ascii || r.format == velmarnrd::Format::Tavix)
        fields.emplace_back("Text", frameCharacters(r.bytes), std::vector<Field>{}, ByteSpan{0, r.bytes.size()});
    if (r.dropped > 0) fields.push_back({"Lost before", std::to_string(r.dropped) + " records"});
    return fields;
}

}  // namespace velmar::monitor
