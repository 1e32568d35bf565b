/*
 * Names faults and actions for the control protocol and keeps the pending-fault queue and the
 * command log. faultName and faultNamed read one table, so a name and its kind map to each other
 * both ways. actionName reuses the fault names for actions that stand for a fault.
 */
#include "brain_control.h"

#include <utility>

namespace velmarbrain {
namespace {

struct FaultText {
    FaultKind kind;
    const char* name;
};
constexpr FaultText kFaultNames[] = {
    {FaultKind::Silent, "silent"},   {FaultKind::Slow, "slow"},
    {FaultKind::BadCheck, "bad_check"}, {FaultKind::Garbled, "garbled"},
    {FaultKind::BrainError, "brain_error"},
};

}  // namespace

const char* faultName(FaultKind kind) {
    for (const FaultText& f : kFaultNames)
        if (f.kind == kind) return f.name;
    return "?";
}

std::optional<FaultKind> faultNamed(std::string_view name) {
    for (const FaultText& f : kFaultNames)
        if (name == f.name) return f.kind;
    return std::nullopt;
}

const char* actionName(Action action) {
    switch (action) {
    case Action::Answered: return "answered";
    case Action::Silent: return faultName(FaultKind::Silent);
    case Action::Slow: return faultName(FaultKind::Slow);
    case Action::BadCheck: return faultName(FaultKind::BadCheck);
    case Action::Garbled: return faultName(FaultKind::Garbled);
    case Action::BrainError: return faultName(FaultKind::BrainError);
    case Action::NotAddressed: return "not_addressed";
    }
    return "?";
}

bool FaultQueue::add(const PendingFault& fault) {
    if (faults_.size() >= kCapacity) return false;
    faults_.push_back(fault);
    return true;
}

// Takes the oldest fault whose address is unset or matches, returned with its count before the
// decrement; a count of 2 is handed out twice, then erased.
std::optional<PendingFault> FaultQueue::take(int32_t address) {
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->address && *it->address != address) continue;
        PendingFault taken = *it;
        if (--it->count <= 0) faults_.erase(it);
        return taken;
    }
    return std::nullopt;
}

std::size_t FaultQueue::clear() {
    const std::size_t n = faults_.size();
    faults_.clear();
    return n;
}

void CommandLog::add(ReceivedCommand command) {
    // With capacity 0 nothing is kept and every command only adds to dropped.
    if (capacity_ == 0) {
        ++dropped_;
        return;
    }
    // At capacity the oldest goes first, so the log keeps the last capacity commands.
    if (commands_.size() == capacity_) {
        commands_.pop_front();
        ++dropped_;
    }
    commands_.push_back(std::move(command));
}

void CommandLog::clear() {
    commands_.clear();
    dropped_ = 0;
}

}  // namespace velmarbrain
