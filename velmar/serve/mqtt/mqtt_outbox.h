// The MQTT outbox: a bounded first-in first-out queue of messages kept on disk, so that
// what the service published while the broker was away, or before a restart, still
// reaches it, in order.
//
// The folder holds segment files (NNNNNNNNNNNNNNNNNNNN.seg, named by the index of their
// first message), which are only ever appended to, and a head file ("head": the index of
// the oldest message not yet acknowledged and the count of messages dropped). A message
// leaves the queue when the broker acknowledged it (acknowledge()), or when the queue is
// full and a newer one comes: the oldest is dropped and counted. A segment whose messages
// have all left is deleted. Every record carries a checksum: a record cut short or damaged
// ends its segment's reading.
//
// Writes go through the C library's buffer; flush() hands them to the kernel and writes the
// head, and at most once a second sync() asks the kernel to put them on the disk. A crash
// of the process loses nothing that was flushed; a power cut can lose what was pushed since
// the last sync (about a second), and can bring back messages that had been acknowledged
// since then (sent twice, which QoS 1 allows).
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>

namespace velmar::serve::mqtt {

struct OutboxMessage {
    std::string topic;
    std::string payload;
    bool retained = false;
    int qos = 1;
};

class Outbox {
public:
    // Opens (creating it, mode 0700, with its parents) the outbox in `folder`, reading
    // what an earlier run left there. None, with the reason in `error`, when the folder is
    // a symbolic link, not a folder, not this user's, open to others (not 0700) or cannot
    // be read or written.
    static std::unique_ptr<Outbox> open(const std::string& folder, std::size_t limit, std::string& error);
    ~Outbox();
    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;

    // Queues `message` at the end, dropping the oldest when the queue holds `limit`.
    void push(OutboxMessage message);
    // The message with `index`, for head() <= index < end().
    const OutboxMessage& at(uint64_t index) const { return entries_[index - head_].message; }
    uint64_t head() const { return head_; }
    uint64_t end() const { return head_ + entries_.size(); }
    std::size_t size() const { return entries_.size(); }
    // The next push() drops the oldest.
    bool full() const { return entries_.size() >= limit_; }
    uint64_t dropped() const { return dropped_; }
    // The broker has the message with `index`: it leaves the queue once every older one
    // has. An index that already left is ignored.
    void acknowledge(uint64_t index);

    // Hands what was written to the kernel and writes the head if it moved. False, with
    // the reason in `error`, when the disk refused (the messages stay queued in memory).
    bool flush(std::string& error);
    // flush(), then asks the kernel to put the newest segment and the head on the disk.
    bool sync(std::string& error);

private:
    struct Entry {
        OutboxMessage message;
        bool acknowledged = false;
    };
    struct Segment {
        uint64_t first = 0;  // index of its first message
        uint64_t end = 0;    // one past its last
    };
    Outbox(std::string folder, std::size_t limit);
    bool load(std::string& error);
    bool startSegment(std::string& error);
    bool writeHead(std::string& error);
    void advance();
    std::string segmentPath(uint64_t first) const;

    std::string folder_;
    std::size_t limit_;
    uint64_t head_ = 0;
    uint64_t dropped_ = 0;
    std::deque<Entry> entries_;
    std::deque<Segment> segments_;  // oldest first; the last one is being written
    int lock_ = -1;                  // held while the outbox is open: one service per folder
    std::FILE* writing_ = nullptr;
    bool writeFailed_ = false;       // the segment being written is incomplete: start another
    int writeError_ = 0;             // the system's error when it became so
    uint64_t writtenHead_ = UINT64_MAX;
    uint64_t writtenDropped_ = UINT64_MAX;
};

// The outbox folder when none is given: $XDG_STATE_HOME/velmar/mqtt-outbox, else
// ~/.local/state/velmar/mqtt-outbox. Empty when neither variable is set.
std::string defaultOutboxFolder();

}  // namespace velmar::serve::mqtt
