/*
 * Answers one control request, given as JSON text, with one line of JSON. answerRequest parses
 * with a depth bound and checks the id. run then finds the operation by "op", refuses any field it
 * does not list, and calls its handler. Handlers read numbers through wholeNumber and
 * requiredNumber and report bad input by throwing Refusal, which becomes an ok:false answer
 * carrying the error text. They act on the Brain's points, fault queue and command log.
 */
#include "control_requests.h"

#include <algorithm>
#include <functional>
#include <optional>

#include <nlohmann/json.hpp>
#include <velmar/proto/statuses.h>

#include "json_depth.h"
#include "json_error.h"
#include "traffic_record.h"

namespace velmarbrain {
namespace {

using nlohmann::json;

// Upper bounds for a fault's count and a Slow fault's delay_ms.
constexpr int64_t kMaxFaultCount = 1000000;
constexpr int64_t kMaxDelayMs = 600000;
constexpr int64_t kPointCount = velmarnrd::kPoints;

// A request refused: its text is the answer's "error".
struct Refusal {
    std::string error;
};

// A compact dump with invalid UTF-8 replaced rather than thrown, plus a newline, so each answer is
// one line.
std::string line(const json& answer) { return answer.dump(-1, ' ', false, json::error_handler_t::replace) + "\n"; }

// A whole number field from `low` to `high`: its value, or none when the request has no such
// field.
std::optional<int64_t> wholeNumber(const json& request, const char* name, int64_t low, int64_t high) {
    // Only an absent field gives none; null, 3.5, a string or a number outside [low, high] throws
    // Refusal instead of being ignored.
    const auto it = request.find(name);
    if (it == request.end()) return std::nullopt;
    const auto range = "\"" + std::string(name) + "\" must be a whole number from " + std::to_string(low) + " to " +
                       std::to_string(high);
    // The reader keeps a number from 0 up as unsigned: one beyond int64_t is out of range.
    if (!it->is_number_integer() || (it->is_number_unsigned() && it->get<uint64_t>() > INT64_MAX)) throw Refusal{range};
    // The unsigned test above makes this read safe; with low 1 and high 1000000, a 0 is refused
    // with that range in the text.
    const int64_t value = it->get<int64_t>();
    if (value < low || value > high) throw Refusal{range};
    return value;
}

int64_t requiredNumber(const json& request, const char* name, int64_t low, int64_t high) {
    const std::optional<int64_t> value = wholeNumber(request, name, low, high);
    if (!value) throw Refusal{"\"" + std::string(name) + "\" is missing"};
    return *value;
}

// Any int32_t is accepted, negative ones included.
int32_t address(const json& request) {
    return static_cast<int32_t>(requiredNumber(request, "address", INT32_MIN, INT32_MAX));
}

json pointsAnswer(const Brain& brain, int32_t at) {
    const Brain::Points p = brain.pointsAt(at);
    return {{"ok", true}, {"address", at}, {"points", std::vector<int32_t>(p.begin(), p.end())}};
}

json faultsList(const FaultQueue& queue) {
    json list = json::array();
    for (const PendingFault& f : queue.pending()) {
        // address is null for a fault that applies to any address; delay_ms and status appear only
        // for the kinds that use them.
        json entry{{"kind", faultName(f.kind)}, {"count", f.count}, {"address", nullptr}};
        if (f.address) entry["address"] = *f.address;
        if (f.kind == FaultKind::Slow) entry["delay_ms"] = f.delayMs;
        if (f.kind == FaultKind::BrainError) entry["status"] = f.status;
        list.push_back(std::move(entry));
    }
    return list;
}

json commandEntry(const ReceivedCommand& c) {
    json entry{
        {"time", velmar::traffic::isoTime(c.timeUs)},
        {"format", velmarnrd::formatName(c.format)},
        {"kind", std::string(1, velmarnrd::kindLetter(c.frame.kind))},
        {"sequence", c.frame.sequence},
        {"address", c.frame.address},
        {"command", c.frame.commandOrStatus},
        {"values", c.frame.values},
        {"verified", c.verified},
        {"action", actionName(c.action)},
        {"status", nullptr},
    };
    // status stays null when no frame was sent for the command.
    if (c.status) entry["status"] = *c.status;
    return entry;
}

json hello(const json&, Brain&, const BrainIdentity& identity) {
    return {{"ok", true}, {"terminal", identity.terminal}, {"pid", identity.pid}, {"points", kPointCount}};
}

json setPoints(const json& request, Brain& brain, const BrainIdentity&) {
    const int32_t at = address(request);
    // first defaults to 0; kPointCount itself passes here, and Brain::setPoints decides whether
    // the values fit.
    const int64_t first = wholeNumber(request, "first", 0, kPointCount).value_or(0);
    const auto values = request.find("values");
    if (values == request.end()) throw Refusal{"\"values\" is missing"};
    const char* shape = "\"values\" must be a list of whole numbers from -2147483648 to 2147483647";
    if (!values->is_array()) throw Refusal{shape};
    std::vector<int32_t> points;
    for (const json& v : *values) {
        // Unsigned values need only the upper test and signed ones both, so get<int64_t> below
        // cannot wrap.
        if (!v.is_number_integer() || (v.is_number_unsigned() ? v.get<uint64_t>() > INT32_MAX
                                                               : v.get<int64_t>() < INT32_MIN || v.get<int64_t>() > INT32_MAX))
            throw Refusal{shape};
        points.push_back(static_cast<int32_t>(v.get<int64_t>()));
    }
    // With 16 points, first 14 and 3 values is refused as "\"first\" 14 and 3 values run past
    // point 15".
    if (!brain.setPoints(at, static_cast<std::size_t>(first), points))
        throw Refusal{"\"first\" " + std::to_string(first) + " and " + std::to_string(points.size()) +
                      " values run past point " + std::to_string(kPointCount - 1)};
    // The answer shows all the address's points after the change.
    return pointsAnswer(brain, at);
}

json getPoints(const json& request, Brain& brain, const BrainIdentity&) { return pointsAnswer(brain, address(request)); }

json addFault(const json& request, Brain& brain, const BrainIdentity&) {
    const auto kind = request.find("kind");
    if (kind == request.end()) throw Refusal{"\"kind\" is missing"};
    const char* kinds = "\"kind\" must be \"silent\", \"slow\", \"bad_check\", \"garbled\" or \"brain_error\"";
    if (!kind->is_string()) throw Refusal{kinds};
    // Names match exactly, so "Silent" or "bad-check" is refused.
    const std::optional<FaultKind> named = faultNamed(kind->get_ref<const std::string&>());
    if (!named) throw Refusal{kinds};
    PendingFault fault;
    fault.kind = *named;
    fault.count = wholeNumber(request, "count", 1, kMaxFaultCount).value_or(1);
    // Without an address the fault applies to commands to any address.
    if (const auto at = wholeNumber(request, "address", INT32_MIN, INT32_MAX)) fault.address = static_cast<int32_t>(*at);
    // A field of another kind of fault is refused rather than passed over.
    const auto only = [&](const char* field, FaultKind owner) {
        if (fault.kind != owner && request.contains(field))
            throw Refusal{"\"" + std::string(field) + "\" belongs to a \"" + faultName(owner) + "\" fault only"};
    };
    // Checked before the kind's own fields are read, so a "silent" fault with "delay_ms" is
    // refused with that field named.
    only("delay_ms", FaultKind::Slow);
    only("status", FaultKind::BrainError);
    // Required, not defaulted, for a Slow fault, as status is for a brain error.
    if (fault.kind == FaultKind::Slow) fault.delayMs = static_cast<int>(requiredNumber(request, "delay_ms", 0, kMaxDelayMs));
    if (fault.kind == FaultKind::BrainError)
        fault.status = static_cast<int16_t>(
            requiredNumber(request, "status", VELMARNRD_BRAIN_ERROR_LOWEST, VELMARNRD_BRAIN_ERROR_HIGHEST));
    // Every field has passed by now, so a full queue is the only reason left to refuse, and
    // nothing is added.
    if (!brain.faultQueue().add(fault))
        throw Refusal{std::to_string(FaultQueue::kCapacity) + " faults are pending already: clear_faults, or let commands use them up"};
    // The answer lists every pending fault, not only the new one.
    return {{"ok", true}, {"faults", faultsList(brain.faultQueue())}};
}

json listFaults(const json&, Brain& brain, const BrainIdentity&) {
    return {{"ok", true}, {"faults", faultsList(brain.faultQueue())}};
}

json clearFaults(const json&, Brain& brain, const BrainIdentity&) {
    // cleared counts queue entries, not the sum of their counts.
    return {{"ok", true}, {"cleared", brain.faultQueue().clear()}};
}

json received(const json& request, Brain& brain, const BrainIdentity&) {
    bool clear = false;
    // clear defaults to false; a non-boolean such as 1 is refused.
    if (const auto it = request.find("clear"); it != request.end()) {
        if (!it->is_boolean()) throw Refusal{"\"clear\" must be true or false"};
        clear = it->get<bool>();
    }
    json commands = json::array();
    for (const ReceivedCommand& c : brain.log().commands()) commands.push_back(commandEntry(c));
    // Built before clearing, so a request with clear true still gets the commands it removes and
    // the dropped count before the reset.
    json answer{{"ok", true}, {"commands", std::move(commands)}, {"dropped", brain.log().dropped()}};
    if (clear) brain.log().clear();
    return answer;
}

struct Operation {
    const char* name;
    std::vector<const char*> fields;  // besides "op" and "id"
    std::function<json(const json&, Brain&, const BrainIdentity&)> run;
};

// Built once on first use; fields names what each op accepts besides op and id, and run refuses
// any other.
const std::vector<Operation>& operations() {
    static const std::vector<Operation> kOperations{
        {"hello", {}, hello},
        {"set_points", {"address", "first", "values"}, setPoints},
        {"get_points", {"address"}, getPoints},
        {"fault", {"kind", "count", "address", "delay_ms", "status"}, addFault},
        {"faults", {}, listFaults},
        {"clear_faults", {}, clearFaults},
        {"received", {"clear"}, received},
    };
    return kOperations;
}

json run(const json& request, Brain& brain, const BrainIdentity& identity) {
    if (!request.is_object()) throw Refusal{"a request is a JSON object such as {\"op\": \"hello\"}"};
    const auto op = request.find("op");
    if (op == request.end()) throw Refusal{"\"op\" is missing"};
    std::string names;
    // Every op name, joined for the refusal texts below.
    for (const Operation& o : operations()) names += std::string(names.empty() ? "" : ", ") + o.name;
    if (!op->is_string()) throw Refusal{"\"op\" must be one of " + names};
    const auto& ops = operations();
    // *op is compared as JSON, so only a string with the same text matches.
    const auto it = std::find_if(ops.begin(), ops.end(), [&](const Operation& o) { return *op == o.name; });
    if (it == ops.end()) throw Refusal{"unknown op " + op->dump(-1, ' ', false, json::error_handler_t::replace) + "; ops: " + names};
    // Every field is checked before the handler runs, so a misspelled field is refused instead of
    // being passed over.
    for (const auto& item : request.items()) {
        const std::string& field = item.key();
        if (field == "op" || field == "id") continue;
        if (std::none_of(it->fields.begin(), it->fields.end(), [&](const char* f) { return field == f; }))
            throw Refusal{"unknown field " + json(field).dump(-1, ' ', false, json::error_handler_t::replace) +
                          " for op \"" + it->name + "\""};
    }
    return it->run(request, brain, identity);
}

}  // namespace

// An "id" is carried back as it came: a plain value, never a list or object to walk.
bool plainId(const json& id) { return id.is_string() || id.is_number() || id.is_boolean() || id.is_null(); }

std::string answerRequest(std::string_view text, Brain& brain, const BrainIdentity& identity) {
    json request;
    try {
        // Text nested too deep throws JsonTooDeep, answered apart from a syntax error.
        request = parseBoundedJson(text);
    } catch (const json::exception& e) {
        return line({{"ok", false}, {"error", "not JSON: " + jsonErrorText(e.what())}});
    } catch (const JsonTooDeep& e) {
        return line({{"ok", false}, {"error", std::string("the request is ") + e.what()}});
    }
    // The id is looked for only in an object; an array or a number has none to copy back.
    const auto id = request.is_object() ? request.find("id") : request.end();
    // A bad id is answered without any id, and the request is not run.
    if (id != request.end() && !plainId(*id))
        return line({{"ok", false}, {"error", "\"id\" must be a string, a number, true, false or null"}});
    json answer;
    try {
        answer = run(request, brain, identity);
    } catch (const Refusal& refused) {
        answer = {{"ok", false}, {"error", refused.error}};
    }
    // The id is copied onto refusals as well as successes, so a client can pair each answer with
    // its request.
    if (id != request.end()) answer["id"] = *id;
    return line(answer);
}

// Depends on no request, so it carries no id.
std::string overlongRequestAnswer() {
    return line({{"ok", false}, {"error", "request longer than " + std::to_string(kMaxRequestBytes) +
                                              " bytes: the connection is closed"}});
}

}  // namespace velmarbrain
