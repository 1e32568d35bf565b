// The sending side of the traffic sockets: hands records to every monitor listening in the
// traffic folder. A sender never waits for a monitor: records are queued and a thread of the
// publisher sends them in batches, every few milliseconds; a monitor whose queue is full
// misses a batch, and the next record it gets tells how many it missed. With no monitor, a
// check costs a look at the clock, and a stat() of the folder now and then.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "traffic_record.h"

namespace velmar::traffic {

class TrafficPublisher {
public:
    // The process's one publisher.
    static TrafficPublisher& instance();

    TrafficPublisher();
    ~TrafficPublisher();
    TrafficPublisher(const TrafficPublisher&) = delete;
    TrafficPublisher& operator=(const TrafficPublisher&) = delete;

    // Whether any monitor listened at the last look (a look at most every few milliseconds).
    bool listening();
    // Queues records for the monitors; they go out within a few milliseconds, or at flush().
    void post(std::vector<Record>& records);
    // Sends what is queued now, from the caller's thread.
    void flush();
    // Sends one datagram of records (traffic_wire.h) to every monitor now; never waits.
    void publish(const std::string& datagram);

    // Records some monitor missed, in all.
    uint64_t dropped();

private:
    struct Monitor {
        std::string path;
        uint64_t dropped = 0;  // records it missed since the last it got
        bool gone = false;
    };
    void refresh();
    void sendQueued(std::unique_lock<std::mutex>& queueLock);
    void run();

    // The monitors and the socket (mutex_).
    std::mutex mutex_;
    int socket_ = -1;
    std::string folder_;
    bool known_ = false;  // whether monitors_ is the listing of folder_ as stamped below
    ino_t inode_ = 0;
    int64_t modifiedNs_ = 0;
    int64_t listedAtNs_ = 0;
    int64_t lookedAtNs_ = 0;
    std::vector<Monitor> monitors_;
    uint64_t droppedInAll_ = 0;

    // The queue and its thread (queueMutex_); sending holds sendMutex_ so batches keep order.
    std::mutex sendMutex_;
    std::mutex queueMutex_;
    std::condition_variable queued_;
    std::vector<Record> queue_;
    uint64_t queueDropped_ = 0;       // records that did not fit in the queue, not told yet
    uint64_t queueDroppedInAll_ = 0;  // and in all
    bool sleeping_ = false;
    bool started_ = false;
};

}  // namespace velmar::traffic
