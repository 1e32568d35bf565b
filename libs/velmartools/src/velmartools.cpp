// The exported C operations: argument checks, the tables of open handles, and a barrier that
// turns any C++ failure into a status. What they do is velmar's own code, in the libraries
// below.
#include "velmartools.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <vector>

#include <velmar/devices/store_document.h>
#include <velmar/devices/store_transfer.h>
#include <velmar/tools/input_file.h>
#include <velmar/tools/poll_statistics.h>
#include <velmar/tools/port_choice.h>
#include <velmar/tools/round_trip_stats.h>

#include "capture_reader.h"
#include "handle_table.h"
#include "traffic_listener.h"
#include "traffic_record.h"
#include "velmarnrd.h"

namespace velmar::tools {
namespace {

// Open handles of each kind at most: a caller that forgets to close finds out.
constexpr std::size_t kMaxHandles = 256;

// This thread's message for its last failure. Each guarded call clears it first, so after a
// success it is empty.
thread_local std::string tLastError;
// Owns the text whose pointer an export hands out, so that text outlives the call until this
// thread's next successful export.
thread_local std::string tDocument;  // the last export of this thread
// Owns the device text whose pointer velmarToolsReadPort hands out; it is empty for COM and TQ3.
thread_local std::string tDevice;    // the device path of this thread's last port read

// Stores the message for this thread and returns the status, so a failed check fits in one return
// statement.
int16_t failure(int16_t status, std::string message) {
    tLastError = std::move(message);
    return status;
}

// The barrier every exported call runs through. The message is cleared first, and any exception
// becomes VELMARTOOLS_INTERNAL with its text, so no exception reaches the C caller.
template <typename Operation>
int16_t guarded(Operation operation) noexcept {
    try {
        tLastError.clear();
        return operation();
    } catch (const std::bad_alloc&) {
        tLastError = "out of memory";
    } catch (const std::exception& e) {
        tLastError = e.what();
    } catch (...) {
        tLastError = "internal error";
    }
    return VELMARTOOLS_INTERNAL;
}

// A record as its capture line, without the line feed.
void setLine(std::string& line, const traffic::Record& record) {
    line.clear();
    traffic::appendRecordLine(line, record);
    // appendRecordLine ends a line with a line feed; the C caller gets the line without it.
    if (!line.empty() && line.back() == '\n') line.pop_back();
}

// One live trace: the listener's socket, records received but not yet handed out one at a time,
// and an eventfd that a close writes to, so a poll in nextTrace wakes.
struct Trace {
    // The eventfd is nonblocking and close-on-exec. If it cannot be made, wake stays negative and
    // velmarToolsTraceOpen refuses the trace.
    Trace() : wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Trace() {
        if (wake >= 0) ::close(wake);
    }
    // Not copyable, since a copy would close the same descriptor twice.
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    int wake;  // written by a close, to end a call that waits for records
    // Set by a close before the eventfd is written. nextTrace checks it after each poll, so a
    // woken call returns instead of reading.
    std::atomic<bool> closing{false};
    traffic::TrafficListener listener;
    std::deque<traffic::Record> waiting;  // received, not yet handed out
    std::vector<traffic::Record> received;
    std::string line;

    // Appends every record the listener has right now to waiting, in order; received is only a
    // reused buffer.
    void receive() {
        received.clear();
        listener.receive(received);
        waiting.insert(waiting.end(), received.begin(), received.end());
    }
};

// A capture file being read, plus the last line handed out, which the caller's pointer points into
// until the next call on this handle.
struct Capture {
    traffic::CaptureReader reader;
    std::string line;
};

// A poll's statistics and its last summary, which the caller's summary pointer points into.
struct Stats {
    RoundTripStats stats;
    std::string text;
};

// Each kind has its own table, made on first use and limited to kMaxHandles. All tables draw
// numbers from the shared count, so one kind's handle is unknown to another kind's table.
HandleTable<Trace>& traces() {
    static HandleTable<Trace> table(kMaxHandles);
    return table;
}

HandleTable<Capture>& captures() {
    static HandleTable<Capture> table(kMaxHandles);
    return table;
}

HandleTable<Stats>& statistics() {
    static HandleTable<Stats> table(kMaxHandles);
    return table;
}

// Makes a new object and gives it a handle in `table`: 0, or a status with its message.
template <typename T, typename Start>
int16_t openHandle(HandleTable<T>& table, int32_t* handle, Start start) {
    if (handle == nullptr) return failure(VELMARTOOLS_NULL_ARGUMENT, "no place for the handle");
    *handle = 0;
    // The object is made and started before it gets a number, so a start that fails frees it and
    // never takes a slot. *handle stays 0 on every failure.
    auto entry = std::make_shared<typename HandleTable<T>::Entry>();
    if (const int16_t status = start(entry->object); status != 0) return status;
    const int32_t given = table.insert(std::move(entry));
    // Insert returns 0 when the table already holds kMaxHandles entries; the started object is
    // then dropped together with entry.
    if (given == 0)
        return failure(VELMARTOOLS_TOO_MANY_HANDLES, std::to_string(kMaxHandles) + " handles of this kind are open");
    *handle = given;
    return 0;
}

int16_t closedWhileWaiting(int32_t handle) {
    return failure(VELMARTOOLS_BAD_HANDLE, "handle " + std::to_string(handle) + " was closed");
}

// Runs `use` on the object of `handle` in `table`, its turn taken.
template <typename T, typename Use>
int16_t withHandle(HandleTable<T>& table, int32_t handle, Use use) {
    // find returns a shared pointer, so a close during this call removes the entry from the table
    // while the object lives on until this call lets go.
    const auto entry = table.find(handle);
    if (entry == nullptr) return failure(VELMARTOOLS_BAD_HANDLE, "handle " + std::to_string(handle) + " is not open");
    // Waits only for other calls on this same handle, because the table's own lock was already
    // released inside find.
    std::lock_guard<std::mutex> lock(entry->mutex);
    // Closed while this call waited for its turn.
    if (entry->closed) return closedWhileWaiting(handle);
    return use(entry->object);
}

// Nothing to wake but for a trace.
template <typename T>
void wakeWaiting(T&) {}
// A trace call may be blocked in poll inside nextTrace while holding the entry's mutex. So the
// close sets closing first, then makes the eventfd readable with one 8-byte write; eventfd only
// accepts 8-byte writes.
void wakeWaiting(Trace& trace) {
    trace.closing = true;
    const uint64_t one = 1;
    if (trace.wake >= 0 && ::write(trace.wake, &one, sizeof one) < 0) {
        // Full (it never is: one close writes once), or closed: no call waits then.
    }
}

template <typename T>
int16_t closeHandle(HandleTable<T>& table, int32_t handle) {
    // Removed first, so no new call can find the handle. Calls already holding the entry see
    // closed once they get the mutex.
    const auto entry = table.remove(handle);
    if (entry == nullptr) return failure(VELMARTOOLS_BAD_HANDLE, "handle " + std::to_string(handle) + " is not open");
    // A call that waits on it is woken and ends; the object goes with the last holder.
    entry->closed = true;
    wakeWaiting(entry->object);
    // Taking the mutex waits for a call that is using the object right now, so the close returns
    // only after that call has ended.
    std::lock_guard<std::mutex> lock(entry->mutex);
    return 0;
}

// Hands out one record line. Records already waiting come first; otherwise it polls the listener
// and the wake descriptor until records come, the deadline passes, or a close happens. With waitMs
// 0 the deadline is now, so one receive is tried and, if nothing waits, the call returns
// VELMARTOOLS_END without polling.
int16_t nextTrace(Trace& trace, int32_t handle, int32_t waitMs, const char** line) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    // One receive before any poll, so records already queued come back even when waitMs is 0.
    if (trace.waiting.empty()) trace.receive();
    while (trace.waiting.empty()) {
        // Rounded up to whole milliseconds, so 0.3 ms left still polls for 1 ms instead of ending
        // early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        pollfd ready[2] = {{trace.listener.fd(), POLLIN, 0}, {trace.wake, POLLIN, 0}};
        const int n = ::poll(ready, 2, static_cast<int>(left));
        // Checked before poll's result, because the close's write makes poll return as if
        // something were ready.
        if (trace.closing) return closedWhileWaiting(handle);
        // A signal interrupted poll; the loop polls again with whatever is left of the deadline.
        if (n < 0 && errno == EINTR) continue;
        // 0 means the deadline passed. Any other poll failure also ends the wait, as though
        // nothing came.
        if (n <= 0) break;
        trace.receive();
    }
    if (trace.waiting.empty()) return VELMARTOOLS_END;
    // The line is built in trace.line before the record is dropped; the pointer stays valid until
    // the next call on this handle.
    setLine(trace.line, trace.waiting.front());
    trace.waiting.pop_front();
    *line = trace.line.c_str();
    return 0;
}

// Maps the reader's steps to statuses. A record becomes a line, End ends, Refused becomes
// VELMARTOOLS_BAD_RECORD, and Failed falls through to VELMARTOOLS_CANNOT_READ, all with the
// reader's message.
int16_t nextOfCapture(Capture& capture, const char** line) {
    traffic::Record record;
    std::string error;
    switch (capture.reader.next(record, error)) {
    case traffic::CaptureReader::Step::Record:
        setLine(capture.line, record);
        *line = capture.line.c_str();
        return 0;
    case traffic::CaptureReader::Step::End: return VELMARTOOLS_END;
    case traffic::CaptureReader::Step::Refused: return failure(VELMARTOOLS_BAD_RECORD, error);
    case traffic::CaptureReader::Step::Failed: break;
    }
    return failure(VELMARTOOLS_CANNOT_READ, error);
}

// Only called for outcomes other than Imported. Refusals of the document itself get the tool
// statuses listed in the table.
int16_t importStatus(const port::StoreImport& result) {
    using Outcome = port::StoreImport::Outcome;
    struct Mapping {
        Outcome outcome;
        int16_t status;
    };
    static constexpr Mapping kStatuses[] = {
        {Outcome::BadDocument, VELMARTOOLS_BAD_DOCUMENT},
        {Outcome::TooManyDevices, VELMARTOOLS_TOO_MANY_DEVICES},
        {Outcome::DuplicateDevice, VELMARTOOLS_DUPLICATE_DEVICE},
    };
    for (const Mapping& m : kStatuses)
        if (m.outcome == result.outcome) return m.status;
    return result.storeStatus;  // the store could not be read, or refused the change
}

}  // namespace
}  // namespace velmar::tools

using namespace velmar::tools;

extern "C" VELMARTOOLS_API const char* velmarToolsLastErrorMessage(void) { return tLastError.c_str(); }

extern "C" VELMARTOOLS_API int16_t velmarToolsTraceOpen(int32_t* handle) {
    return guarded([&] {
        // A trace without a wake descriptor is refused, because a close could not end a call
        // waiting on it.
        return openHandle(traces(), handle, [](Trace& trace) -> int16_t {
            std::string error;
            if (trace.wake < 0)
                return failure(VELMARTOOLS_CANNOT_LISTEN, std::string("cannot listen for traffic: ") + std::strerror(errno));
            if (!trace.listener.open(error))
                return failure(VELMARTOOLS_CANNOT_LISTEN, "cannot listen for traffic: " + error);
            return 0;
        });
    });
}

extern "C" VELMARTOOLS_API int16_t velmarToolsTraceNext(int32_t handle, int32_t waitMs, const char** line) {
    return guarded([&] {
        // *line is nulled before any other check, so every failure leaves the caller no line.
        if (line == nullptr) return failure(VELMARTOOLS_NULL_ARGUMENT, "no place for the line");
        *line = nullptr;
        // The wait is checked before the handle is looked up, so a negative wait is BAD_ARGUMENT
        // whatever the handle is.
        if (waitMs < 0)
            return failure(VELMARTOOLS_BAD_ARGUMENT, "the wait is " + std::to_string(waitMs) +
                                                         " milliseconds; it must be 0 or more");
        return withHandle(traces(), handle, [&](Trace& trace) { return nextTrace(trace, handle, waitMs, line); });
    });
}

extern "C" VELMARTOOLS_API int16_t velmarToolsTraceClose(int32_t handle) {
    return guarded([&] { return closeHandle(traces(), handle); });
}

extern "C" VELMARTOOLS_API int16_t velmarToolsTraceCounts(int32_t handle, int64_t* droppedBySenders, int64_t* refused,
                                                          int64_t* unreadable) {
    return guarded([&] {
        // All given counts are zeroed first, so a bad handle leaves zeros behind.
        for (int64_t* count : {droppedBySenders, refused, unreadable})
            if (count != nullptr) *count = 0;
        return withHandle(traces(), handle, [&](Trace& trace) {
            // What has come so far is counted (its records wait for the next calls).
            trace.receive();
            const velmar::traffic::TrafficListener::Counts counts = trace.listener.counts();
            // The listener's counts are unsigned, so each is capped at INT64_MAX before the signed
            // conversion.
            const auto give = [](int64_t* to, uint64_t count) {
                if (to != nullptr) *to = static_cast<int64_t>(std::min<uint64_t>(count, INT64_MAX));
            };
            give(droppedBySenders, counts.dropped);
            give(refused, counts.rejected);
            give(unreadable, counts.unreadable);
            return int16_t{0};
        });
    });
}

extern "C" VELMARTOOLS_API int16_t velmarToolsCaptureOpen(const char* path, int32_t* handle) {
    return guarded([&] {
        if (path == nullptr) return failure(VELMARTOOLS_NULL_ARGUMENT, "no capture file named");
        return openHandle(captures(), handle, [&](Capture& capture) -> int16_t {
            std::string error;
            // checkInputFile runs first, so a folder gets its own words ("it is a folder") before
            // the reader tries to open it.
            if (!checkInputFile(path, error) || !capture.reader.open(path, error))
                return failure(VELMARTOOLS_CANNOT_READ, error);
            return 0;
        });
    });
}

extern "C" VELMARTOOLS_API int16_t velmarToolsCaptureNext(int32_t handle, const char** line) {
    return guarded([&] {
        if (line == nullptr) return failure(VELMARTOOLS_NULL_ARGUMENT, "no place for the line");
        *line = nullptr;
        return withHandle(captures(), handle, [&](Capture& capture) { return nextOfCapture(capture, line); });
    });
}

extern "C" VELMARTOOLS_API int16_t velmarToolsCaptureClose(int32_t handle) {
    return guarded([&] { return closeHandle(captures(), handle); });
}

extern "C" VELMARTOOLS_API int16_t velmarToolsStoreExport(const char** document) {
    return guarded([&] {
        if (document == nullptr) return failure(VELMARTOOLS_NULL_ARGUMENT, "no place for the document");
        *document = nullptr;
        std::vector<DeviceRecord> devices;
        std::string reason;
        // The store's own status is passed on as it is, with its reason as the message.
        if (const int16_t status = velmar::port::readAllDevices(devices, reason); status != VELMARCOM_OK)
            return failure(status, reason);
        // Kept in tDocument, so the pointer handed out stays readable after the call returns.
        tDocument = velmar::port::writeStoreDocument(devices);
        *document = tDocument.c_str();
        return int16_t{0};
    });
}

extern "C" VELMARTOOLS_API int16_t velmarToolsStoreImport(const char* document, int32_t replaceAll) {
    return guarded([&] {
        if (document == nullptr) return failure(VELMARTOOLS_NULL_ARGUMENT, "no document");
        // replaceAll is a C boolean: any nonzero value replaces the whole store.
        const velmar::port::StoreImport result = velmar::port::importStoreDocument(document, replaceAll != 0);
        if (result.outcome == velmar::port::StoreImport::Outcome::Imported) return int16_t{0};
        return failure(importStatus(result), result.reason);
    });
}

extern "C" VELMARTOOLS_API int16_t velmarToolsStatsNew(int32_t* handle) {
    return guarded([&] { return openHandle(statistics(), handle, [](Stats&) -> int16_t { return 0; }); });
}

extern "C" VELMARTOOLS_API int16_t velmarToolsStatsAdd(int32_t handle, int16_t status, int32_t attempts,
                                                       int64_t roundTripUs) {
    return guarded([&] {
        // Both values are checked before the handle lookup; after the check, the cast to unsigned
        // keeps the round trip's value.
        if (attempts < 0 || roundTripUs < 0)
            return failure(VELMARTOOLS_BAD_ARGUMENT, "attempts " + std::to_string(attempts) + ", round trip " +
                                                         std::to_string(roundTripUs) +
                                                         " us: neither may be negative");
        return withHandle(statistics(), handle, [&](Stats& s) {
            s.stats.add(status, attempts, static_cast<uint64_t>(roundTripUs));
            return int16_t{0};
        });
    });
}

extern "C" VELMARTOOLS_API int16_t velmarToolsStatsSummary(int32_t handle, int32_t json, const char** text) {
    return guarded([&] {
        if (text == nullptr) return failure(VELMARTOOLS_NULL_ARGUMENT, "no place for the summary");
        *text = nullptr;
        return withHandle(statistics(), handle, [&](Stats& s) {
            // Rebuilt into s.text on every call, so the pointer is valid until the next summary or
            // the free of this handle.
            s.text = json != 0 ? statisticsJson(s.stats, velmar::traffic::wallClockUs()) : statisticsText(s.stats);
            *text = s.text.c_str();
            return int16_t{0};
        });
    });
}

extern "C" VELMARTOOLS_API int16_t velmarToolsStatsFree(int32_t handle) {
    return guarded([&] { return closeHandle(statistics(), handle); });
}

extern "C" VELMARTOOLS_API int16_t velmarToolsReadPort(const char* text, int32_t* kind, int32_t* number,
                                                      const char** device) {
    return guarded([&] {
        // Every output is cleared first, and each may be null, so a caller can ask for the kind
        // alone.
        if (kind != nullptr) *kind = 0;
        if (number != nullptr) *number = 0;
        if (device != nullptr) *device = nullptr;
        if (text == nullptr) return failure(VELMARTOOLS_NULL_ARGUMENT, "no port named");
        std::string error;
        const std::optional<PortChoice> port = readPortChoice(text, error);
        // A text that names no port gets the driver's port-name status and the message velmar
        // prints for it.
        if (!port) return failure(VELMARNRD_BAD_PORT_NAME, error);
        struct Kinds {
            PortChoice::Kind kind;
            int32_t code;
        };
        static constexpr Kinds kKinds[] = {{PortChoice::Com, VELMARTOOLS_PORT_COM},
                                           {PortChoice::Tq3, VELMARTOOLS_PORT_TQ3},
                                           {PortChoice::Device, VELMARTOOLS_PORT_DEVICE}};
        for (const Kinds& k : kKinds)
            if (k.kind == port->kind && kind != nullptr) *kind = k.code;
        if (number != nullptr) *number = port->number;
        // tDevice is empty for COM and TQ3, so *device then points at an empty string, not null.
        tDevice = port->device;
        if (device != nullptr) *device = tDevice.c_str();
        return int16_t{0};
    });
}
