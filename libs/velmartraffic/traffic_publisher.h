// The sending side of the traffic sockets: hands records to every monitor listening in the
// traffic folder. A sender never waits for a monitor: records are queued and a thread of the
// publisher sends them in batches, every few milliseconds. Each monitor has a socket and a
// queue of its own here: what its socket cannot take now waits in its queue and goes later,
// so a monitor that stops reading costs no other monitor anything. A monitor whose queue is
// full misses records, and the next record it gets tells how many; what a program could not
// deliver when it ends is added to the monitor's count file (traffic_folder.h). With no
// monitor, a check costs a look at the clock, and a stat() of the folder now and then.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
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
    // Sends what is queued now, from the caller's thread, and what the monitors' queues hold
    // as far as their sockets take it.
    void flush();
    // Sends one datagram of records (traffic_wire.h) to every monitor now, or queues it for
    // the monitors whose sockets are full; never waits.
    void publish(const std::string& datagram);
    // For the program's end: sends what is queued, waits at most `waitMs` for the monitors
    // to take what their queues hold, and adds what is left to their count files. From then
    // on, whatever is sent goes at once, and what a monitor cannot take is told the same way.
    void finish(int waitMs);

    // Records some monitor missed, in all.
    uint64_t dropped();

private:
    struct Monitor {
        std::string path;
        int socket = -1;                  // connected to path
        std::deque<std::string> waiting;  // datagrams its socket did not take yet, oldest first
        uint64_t waitingRecords = 0;
        uint64_t dropped = 0;  // records it missed, to be told by the next datagram it is given
        bool gone = false;
    };
    void refresh();
    void sendQueued(std::unique_lock<std::mutex>& queueLock);
    // Sends what `monitor`'s queue holds while its socket takes it: false when some is left.
    bool sendWaiting(Monitor& monitor);
    // Hands `datagram` (holding `records`) to `monitor`: sent, queued or counted as missed.
    void give(Monitor& monitor, const std::string& datagram, uint64_t records);
    // Adds what the monitors' queues hold, and what they missed untold, to their count files.
    void tellWhatIsLeft();
    bool anyWaiting();
    void forget(Monitor& monitor);
    // Closes and lets go the monitors whose programs have ended.
    void forgetGone();
    void run();

    // The monitors and their sockets (mutex_).
    std::mutex mutex_;
    std::string folder_;
    bool known_ = false;  // whether monitors_ is the listing of folder_ as stamped below
    ino_t inode_ = 0;
    int64_t modifiedNs_ = 0;
    int64_t listedAtNs_ = 0;
    int64_t lookedAtNs_ = 0;
    std::vector<Monitor> monitors_;
    uint64_t droppedInAll_ = 0;
    std::atomic<bool> waiting_{false};  // whether some monitor's queue holds datagrams
    std::atomic<bool> finished_{false};  // finish() has run: the program is ending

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
