// The live traffic: a socket in the traffic folder that every program's driver sends its
// exchanges to. A thread of its own reads the socket as datagrams come: the kernel keeps only
// a few datagrams waiting for a socket (net.unix.max_dgram_qlen, often 10), which a window
// that is drawing would let overflow. The thread empties the socket before it reads the
// records of what it took, and again after each datagram read, since a sender sends a
// batch's datagrams back to back. The records reach the window's thread in batches.
// Qt Core only.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "stop_pipe.h"
#include "traffic_listener.h"

namespace velmar::monitor {

class LiveSource : public QObject {
    Q_OBJECT
public:
    // Records read and not yet taken by the window, at most; more are counted as overflowed.
    static constexpr std::size_t kMostWaiting = 200'000;

    explicit LiveSource(QObject* parent = nullptr);
    ~LiveSource() override;

    // Starts listening: false with the reason when the socket cannot be made.
    bool open(QString& error);
    void close();
    bool isOpen() const { return thread_.joinable(); }

    struct Counts {
        traffic::TrafficListener::Counts listener;
        uint64_t overflowed = 0;  // records read while the window took none, beyond kMostWaiting
    };
    Counts counts() const;

signals:
    // The records read since the last time, on the object's thread; the receiver may take
    // them (move from the vector). Also comes with no record when only the counts changed.
    void recordsArrived(std::vector<velmar::traffic::Record>& records);

private:
    void run();
    // Puts the records read with those waiting for the window (and empties `read`).
    void handOver(std::vector<traffic::Record>& read);
    void deliver();

    traffic::TrafficListener listener_;
    std::thread thread_;
    StopPipe stop_;  // ends the thread
    std::atomic<bool> stopping_{false};  // the thread ends at its next datagram

    mutable std::mutex mutex_;  // guards what follows
    std::vector<traffic::Record> waiting_;
    Counts counts_;
    bool deliveryPosted_ = false;
};

}  // namespace velmar::monitor
