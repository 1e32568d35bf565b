/*
 * Runs a loop on the poller's own thread (run()). It opens the port, retrying every
 * kReopenSeconds. It then asks the LineSchedule what comes next, and waits, sends one queued write
 * or polls one entry. The mutex guards only the stop flag, the open flag and the write queue. It
 * is released around every driver call and every sink call, so queueWrite() from other threads
 * holds it only briefly. An I/O error closes the port here, and run() then refuses the waiting
 * writes and opens it again. Each outcome goes to the statistics and to every sink.
 */
#include "line_poller.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <velmar/proto/frame.h>

#include "exchange_command.h"
#include "traffic_record.h"
#include "velmarnrd.h"

namespace velmar::serve {
namespace {

using Clock = std::chrono::steady_clock;

int64_t nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

Clock::time_point timeOf(int64_t us) { return Clock::time_point(std::chrono::microseconds(us)); }

// The command that writes points: Tavix and Nimbal command 1 (docs/protocol.md).
constexpr int32_t kWriteCommand = 1;

// One entry per poll of each device, in device order, with the interval turned from ms to µs (250
// ms gives 250000). Due time and skipped count start at 0 and are set by the schedule.
std::vector<LineSchedule::Entry> entriesOf(const cli::ServeLine& line) {
    std::vector<LineSchedule::Entry> entries;
    for (std::size_t d = 0; d < line.devices.size(); ++d)
        for (std::size_t p = 0; p < line.devices[d].polls.size(); ++p)
            entries.push_back({d, p, int64_t{line.devices[d].polls[p].intervalMs} * 1000, 0, 0});
    return entries;
}

// One exchange with `address`: `positions` and `send` as the protocol takes them (Tavix:
// 16 positions, the 16 info values; Nimbal: 2 positions, the 16 send values); `answer`
// gets the 16 values that came back.
int16_t exchange(int32_t handle, bool tavix, int32_t address, int32_t command, std::vector<int32_t> positions,
                 std::vector<int32_t> send, std::vector<int32_t>& answer) {
    // Tavix sends its values and gets the answer in one buffer, so `answer` takes over `send`; the
    // modifiers are all zeros. Nimbal gets a separate answer of kPoints zeros.
    if (tavix) {
        std::vector<int32_t> modifiers(velmarnrd::kTavixModifiers, 0);
        answer = std::move(send);
        return SendTavix(handle, address, command, positions.data(), modifiers.data(), answer.data());
    }
    answer.assign(velmarnrd::kPoints, 0);
    return SendNIO(handle, address, command, positions.data(), send.data(), answer.data());
}

}  // namespace

LinePoller::LinePoller(cli::ServeLine line, std::vector<ServeSink*> sinks, ServeStatistics& statistics)
    : line_(std::move(line)), settings_(lineSettings(line_)), sinks_(std::move(sinks)), statistics_(statistics) {}

// Stopping, then joining, makes destruction wait for the exchange in progress. join() does nothing
// if start() was never called.
LinePoller::~LinePoller() {
    requestStop();
    join();
}

// Call once: assigning to a std::thread that is still joinable ends the program.
void LinePoller::start() { thread_ = std::thread([this] { run(); }); }

// The flag is set under the mutex and every waiter is woken, so each of run()'s waits sees it at
// once. An exchange in progress still finishes, since run() checks the flag only between steps.
void LinePoller::requestStop() {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
}

void LinePoller::join() {
    if (thread_.joinable()) thread_.join();
}

// The first device with the address wins; nullptr when none has it.
const cli::ServeDevice* LinePoller::device(int32_t address) const {
    const auto found = std::find_if(line_.devices.begin(), line_.devices.end(),
                                    [&](const cli::ServeDevice& d) { return d.address == address; });
    return found == line_.devices.end() ? nullptr : &*found;
}

// The device and point checks need no lock, because line_ is const. The stop, open and queue
// checks are made under the lock, so they agree with run().
std::string LinePoller::queueWrite(const WriteRequest& request) {
    const cli::ServeDevice* target = device(request.address);
    if (target == nullptr)
        return "line \"" + line_.name + "\" has no device " + std::to_string(request.address);
    if (!target->writable)
        return "device " + std::to_string(request.address) + " on line \"" + line_.name + "\" is not writable";
    if (request.point < 0 || request.point >= static_cast<int32_t>(velmarnrd::kPoints))
        return "point " + std::to_string(request.point) + " is not allowed: from 0 to " +
               std::to_string(velmarnrd::kPoints - 1);
    const std::lock_guard lock(mutex_);
    if (stopping_) return "the service is stopping";
    // While the port is closed, writes are refused rather than kept until it opens.
    if (!open_) return "the port of line \"" + line_.name + "\" is not open";
    if (writes_.size() >= kMaxQueuedWrites)
        return "line \"" + line_.name + "\" has " + std::to_string(kMaxQueuedWrites) + " writes waiting already";
    writes_.push_back(request);
    wake_.notify_all();
    return {};
}

void LinePoller::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (!open_) {
            // open() runs unlocked, so requestStop() and queueWrite() do not wait on the driver.
            lock.unlock();
            const bool opened = open();
            lock.lock();
            open_ = opened;
            // Waits kReopenSeconds before the next try, but a stop ends the wait at once.
            if (!opened) wake_.wait_for(lock, std::chrono::seconds(kReopenSeconds), [this] { return stopping_; });
            continue;
        }
        const LineSchedule::Step step = schedule_.next(nowUs(), !writes_.empty());
        switch (step.kind) {
        case LineSchedule::Step::Wait: {
            // Woken by the next due time, a write or a stop; never a busy loop.
            const auto woken = [this] { return stopping_ || !writes_.empty(); };
            // INT64_MAX comes only when the line has no polls; then only a write or a stop wakes
            // the thread.
            if (step.untilUs == INT64_MAX)
                wake_.wait(lock, woken);  // nothing to poll
            else
                wake_.wait_until(lock, timeOf(step.untilUs), woken);
            break;
        }
        case LineSchedule::Step::Write: {
            // The request is taken off the queue under the lock before being sent unlocked, so its
            // place is free for another at once.
            const WriteRequest request = std::move(writes_.front());
            writes_.pop_front();
            lock.unlock();
            write(request);
            lock.lock();
            // Recorded so that next() puts a due poll before a second write.
            schedule_.wrote();
            break;
        }
        case LineSchedule::Step::Poll:
            lock.unlock();
            poll(step.entry);
            lock.lock();
            break;
        }
        // poll() and write() set handle_ to 0 after an I/O error. Marking the port closed makes
        // the next turn reopen it. The writes waiting are refused, as new ones are while open_ is
        // false.
        if (handle_ == 0) {
            // The device went away under the port (an I/O error): opened again from the start.
            open_ = false;
            refuseWaiting(lock, "the port of line \"" + line_.name + "\" failed");
        }
    }
    // On stop, writes still waiting are refused, and the port is closed outside the lock.
    refuseWaiting(lock, "the service is stopping");
    lock.unlock();
    if (handle_ != 0) velmarNrdPortClose(handle_);
    handle_ = 0;
}

// The queue is swapped out under the lock and the sinks are told unlocked, so a sink may call
// queueWrite() without deadlocking. The caller's lock is held again on return.
void LinePoller::refuseWaiting(std::unique_lock<std::mutex>& lock, const std::string& why) {
    std::deque<WriteRequest> refused;
    refused.swap(writes_);
    lock.unlock();
    for (WriteRequest& request : refused) {
        WriteEvent event;
        event.request = std::move(request);
        event.refused = why;
        event.wallUs = traffic::wallClockUs();
        tell(event);
    }
    lock.lock();
}

// Sinks hear of the open status only when it changes. lastOpenStatus_ starts empty, so the first
// try is always told, while repeated failures with one status are told once.
bool LinePoller::open() {
    int32_t handle = 0;
    const int16_t status = cli::openPort(line_.port, settings_.baud, settings_.timeOut, settings_.retries,
                                         settings_.format, settings_.verify, handle);
    if (status != lastOpenStatus_) {
        lastOpenStatus_ = status;
        tell(LineEvent{line_.name, status, status == 0 ? std::string() : velmarNrdLastErrorMessage(),
                       traffic::wallClockUs()});
    }
    if (status != 0) return false;
    handle_ = handle;
    // Polls start afresh whenever the port opens: the time it was closed is an outage, not
    // lateness nor polls skipped by an overloaded line.
    schedule_ = LineSchedule(entriesOf(line_), nowUs(), LineSchedule::Start::Spread);
    return true;
}

void LinePoller::poll(std::size_t entry) {
    const LineSchedule::Entry& e = schedule_.entries()[entry];
    const cli::ServeDevice& target = line_.devices[e.device];
    const cli::ServePoll& asked = target.polls[e.poll];
    const int64_t startUs = nowUs();
    ExchangeEvent event;
    event.line = line_.name;
    event.address = target.address;
    event.tavix = target.tavix;
    event.poll = e.poll;
    event.command = asked.command;
    // Lateness is taken from the due time before polled() moves it on.
    event.latenessUs = startUs - e.dueUs;
    // A poll sends kPoints zeros as its values.
    event.status = exchange(handle_, target.tavix, target.address, asked.command, asked.positions,
                            std::vector<int32_t>(velmarnrd::kPoints, 0), event.values);
    velmarNrdLastExchange(handle_, &event.attempts, &event.roundTripUs);
    // A time-out has no round trip to report, so it counts as 0.
    if (event.status == VELMARNRD_TIMEOUT) event.roundTripUs = 0;
    event.wallUs = traffic::wallClockUs();
    // Sinks never get the values of a failed exchange.
    if (event.status != 0) event.values.clear();
    event.points = asked.points;
    // The skips counted by polled() are taken as a difference. If polled() finds 2 polls missed,
    // the statistics get 2.
    const uint64_t skippedBefore = schedule_.skipped();
    schedule_.polled(entry, nowUs());
    statistics_.exchanged(line_.name, target.address, event.status, event.attempts,
                          static_cast<uint64_t>(std::max<int64_t>(event.roundTripUs, 0)));
    statistics_.polled(line_.name, event.latenessUs, schedule_.skipped() - skippedBefore);
    // run() sees handle_ at 0 after this step and reopens the port; the sinks are still told of
    // this exchange below.
    if (event.status == VELMARNRD_IO_ERROR) {
        velmarNrdPortClose(handle_);
        handle_ = 0;
    }
    for (ServeSink* sink : sinks_) sink->exchanged(event);
}

void LinePoller::write(const WriteRequest& request) {
    // device() cannot be null here: queueWrite() checked the address, and line_ is const.
    const cli::ServeDevice& target = *device(request.address);
    WriteEvent event;
    event.request = request;
    std::vector<int32_t> positions;
    std::vector<int32_t> send(velmarnrd::kPoints, 0);
    // Example: point 3, value 7. Tavix gets positions[3] = 1 and send[3] = 7; Nimbal gets
    // positions {3, 1} and send[0] = 7.
    if (target.tavix) {
        // Position N marks the point written; info N is its value.
        positions.assign(velmarnrd::kPoints, 0);
        positions[static_cast<std::size_t>(request.point)] = 1;
        send[static_cast<std::size_t>(request.point)] = request.value;
    } else {
        // The first point and the count: one point, its value the first send value.
        positions = {request.point, 1};
        send[0] = request.value;
    }
    event.status = exchange(handle_, target.tavix, request.address, kWriteCommand, positions, send, event.values);
    int32_t attempts = 0;
    int64_t roundTripUs = 0;
    // Attempts and round trip go only to the statistics; the write event carries neither.
    velmarNrdLastExchange(handle_, &attempts, &roundTripUs);
    statistics_.exchanged(line_.name, request.address, event.status, attempts,
                          static_cast<uint64_t>(std::max<int64_t>(roundTripUs, 0)));
    event.wallUs = traffic::wallClockUs();
    if (event.status != 0) event.values.clear();
    if (event.status == VELMARNRD_IO_ERROR) {
        velmarNrdPortClose(handle_);
        handle_ = 0;
    }
    tell(event);
}

void LinePoller::tell(const LineEvent& event) {
    for (ServeSink* sink : sinks_) sink->lineChanged(event);
}

void LinePoller::tell(const WriteEvent& event) {
    for (ServeSink* sink : sinks_) sink->wrote(event);
}

}  // namespace velmar::serve
