// What the polling service tells its exporters (the metrics, MQTT): the configuration it
// runs, each exchange as it ends, each write's result; and how an exporter asks for a
// write. One ServeSink serves every line: exchanged() and wrote() come on the lines' own
// threads, several at once, and must return at once (copy, queue, never wait on the
// network or the disk), or they would hold up the line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "serve_config.h"

namespace velmar::serve {

// One exchange of a poll, as it ended.
struct ExchangeEvent {
    std::string line;               // the line's name
    int32_t address = 0;
    bool tavix = true;              // false: Nimbal
    std::size_t poll = 0;           // which of the device's polls, from 0
    int32_t command = 0;
    int16_t status = 0;             // the driver's status: 0 an answer
    int32_t attempts = 0;           // 1 + the retries it took
    int64_t roundTripUs = 0;        // of the last attempt; 0 after a time-out
    int64_t wallUs = 0;             // when it ended: microseconds since the epoch
    int64_t latenessUs = 0;         // how long after its due time it started
    std::vector<int32_t> values;    // the 16 values that came back; empty unless status is 0
    std::vector<int32_t> points;    // which of them the poll publishes, ascending
};

// A write of one point, asked by an exporter.
struct WriteRequest {
    std::string line;
    int32_t address = 0;
    int32_t point = 0;    // 0 to 15
    int32_t value = 0;
    uint64_t id = 0;      // the asker's own, given back in the result
};

struct WriteEvent {
    WriteRequest request;
    // Empty when the write was sent; else why it was not (no such line or device, the
    // device is not writable, the point is out of range, the service is stopping).
    std::string refused;
    int16_t status = 0;           // the driver's status when it was sent
    int64_t wallUs = 0;
    std::vector<int32_t> values;  // the 16 points the brain answered with; empty unless status is 0
};

// The state of a line's port: opened (status 0), or why it could not be (it is tried
// again while the service runs).
struct LineEvent {
    std::string line;
    int16_t status = 0;
    std::string why;  // the system's words when the open failed
    int64_t wallUs = 0;
};

class ServeSink {
public:
    virtual ~ServeSink() = default;
    // The configuration in force, before the first exchange and after each reload that
    // took effect. No exchange runs meanwhile: the old lines have stopped, the new ones
    // start after it returns.
    virtual void configured(const cli::ServeConfig& config) { (void)config; }
    virtual void lineChanged(const LineEvent& event) { (void)event; }
    virtual void exchanged(const ExchangeEvent& event) = 0;
    virtual void wrote(const WriteEvent& event) { (void)event; }
    // The service is stopping: the lines have stopped; flush what can be flushed quickly.
    virtual void stopping() {}
};

// Asks the service for writes. requestWrite may be called from any thread; it only
// queues the write, which its line sends between two polls. The result comes to every
// sink's wrote(), a refusal too.
class PointWriter {
public:
    virtual ~PointWriter() = default;
    virtual void requestWrite(const WriteRequest& request) = 0;
    // A write the asker refused itself, before asking (a payload that is not a number, say):
    // the service tells every sink, as it tells a refusal of its own.
    virtual void refuseWrite(const WriteRequest& request, const std::string& why) = 0;
};

}  // namespace velmar::serve
