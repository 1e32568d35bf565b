// A program that sends records to the monitors at a busy line's pace, two at a time as an
// exchange does, and ends:   traffic_sender COUNT
// It waits (at most 10 s) until it sees a monitor, so that every record is meant for one.
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "traffic_publisher.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const long long count = std::atoll(argv[1]);
    auto& publisher = velmar::traffic::TrafficPublisher::instance();
    for (int i = 0; i < 1000 && !publisher.listening(); ++i) ::usleep(10'000);
    if (!publisher.listening()) return 1;
    std::vector<velmar::traffic::Record> records;
    for (long long sent = 0; sent < count;) {
        records.clear();
        for (int i = 0; i < 2 && sent < count; ++i, ++sent) {
            velmar::traffic::Record r;
            r.port = "COM1";
            r.device = "/dev/ttyS0";
            r.timeUs = sent;
            r.attempt = 1;
            records.push_back(r);
        }
        publisher.post(records);
        // About as fast as a busy line (20 records a millisecond at most), which a monitor
        // that reads keeps up with: what a monitor misses is then its own doing.
        if (sent % 20 == 0) ::usleep(1000);
    }
    return 0;  // what is not sent yet goes at the program's end
}
