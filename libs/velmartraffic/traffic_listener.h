// The receiving side of the traffic sockets: a monitor's socket in the traffic folder. Only
// datagrams from processes of this user are taken (the kernel vouches for the sender's user
// id); the socket is closed to other users as well. Beside the socket, a count file where
// programs that end tell what they could not deliver (traffic_folder.h). Both go when the
// listener does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "traffic_record.h"

namespace velmar::traffic {

class TrafficListener {
public:
    struct Counts {
        uint64_t dropped = 0;     // records the senders could not deliver (they said so)
        uint64_t rejected = 0;    // datagrams from another user, or without credentials
        uint64_t unreadable = 0;  // datagrams that were no records, or longer than a datagram may be
    };

    TrafficListener() = default;
    ~TrafficListener();
    TrafficListener(const TrafficListener&) = delete;
    TrafficListener& operator=(const TrafficListener&) = delete;

    // Listens in the traffic folder (made when missing): false, with the reason, if it cannot.
    bool open(std::string& error);
    // Listens in `folder` as it is (for tests).
    bool openIn(const std::string& folder, std::string& error);
    void close();

    // Readable when a datagram waits or a program has told the count file: poll it, then
    // receive() or takeDatagrams().
    int fd() const { return poll_; }
    const std::string& path() const { return path_; }
    // Counted so far; `dropped` also holds what the count file told and no record carries yet.
    Counts counts() const;

    // What programs that ended told the count file and no record has carried: taken, that is
    // counted as told (for a reader that tells it itself when no record comes to carry it).
    uint64_t takeUntold();

    // Waits at most `timeoutMs` (-1: no limit) for something to read.
    bool wait(int timeoutMs) const;
    // Reads every datagram waiting, without blocking, and appends their records to `out`;
    // at most `limit` datagrams. Returns the number of datagrams read.
    std::size_t receive(std::vector<Record>& out, std::size_t limit = SIZE_MAX);

    // The same in two steps, for a reader that must empty the socket's short queue before it
    // spends time on the records: appends the datagrams waiting from this user's processes to
    // `out` as they are, without blocking (at most `limit`), and returns how many it took...
    std::size_t takeDatagrams(std::vector<std::string>& out, std::size_t limit);
    // ...then appends the records of one of them to `out`. The first record read after the
    // count file told of records missed carries them in `dropped`.
    void readDatagram(std::string_view datagram, std::vector<Record>& out);

private:
    // What takeOne() returns for a datagram refused (and counted).
    static constexpr std::size_t kRejected = SIZE_MAX;
    // Takes one datagram into `buffer`: its length, kRejected, or none when nothing waits.
    std::optional<std::size_t> takeOne(char* buffer, std::size_t size);
    // Reads what the count file was told since the last look into untold_.
    void readCountFile();

    int socket_ = -1;
    int countFile_ = -1;  // read as it grows
    int countWatch_ = -1;  // inotify: the count file was written
    int poll_ = -1;        // epoll of the socket and the watch
    std::string path_;
    std::string countPath_;
    std::string countText_;  // the count file's last line, while it is incomplete
    uint64_t untold_ = 0;
    Counts counts_;
    std::vector<char> buffer_;
};

}  // namespace velmar::traffic
