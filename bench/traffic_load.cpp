// Publishes traffic records at a steady rate, as a busy line would, to the monitors listening:
//   traffic_load RATE SECONDS
// RATE records a second for SECONDS seconds, half commands and half answers. At the end it
// prints "sent N dropped M": M counts the records a monitor missed because it fell behind.
//   traffic_load --write FILE COUNT
// writes COUNT of the same records to a capture file instead, 500 microseconds apart.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "traffic_publisher.h"
#include "traffic_record.h"

namespace {

using namespace velmar::traffic;

Record frame(int64_t timeUs, int n) {
    Record r;
    r.timeUs = timeUs;
    r.program = "traffic_load";
    r.pid = 1;
    r.port = "COM1";
    r.device = "/dev/ttyS0";
    r.format = velmarnrd::Format::Binary;
    r.direction = n % 2 == 0 ? Direction::Tx : Direction::Rx;
    r.attempt = 1;
    r.bytes.assign(n % 2 == 0 ? 151 : 77, static_cast<uint8_t>(n));
    r.verification = Verification::Ok;
    r.kind = n % 2 == 0 ? velmarnrd::Kind::TavixCommand : velmarnrd::Kind::TavixAnswer;
    r.sequence = (n / 2) % 256;
    r.address = n % 7;
    if (n % 2 == 0) r.command = 2;
    else r.status = n % 50 == 1 ? -3 : 0;
    if (n % 2 == 1) r.rttUs = 200 + n % 100;
    r.values.assign(n % 2 == 0 ? 34 : 16, n);
    return r;
}

int writeCapture(const char* path, long count) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string lines;
    const int64_t startUs = wallClockUs();
    for (long n = 0; n < count; ++n) {
        appendRecordLine(lines, frame(startUs + n * 500, static_cast<int>(n)));
        if (lines.size() > (1u << 20)) {
            out << lines;
            lines.clear();
        }
    }
    out << lines;
    out.close();
    if (!out) {
        std::fprintf(stderr, "traffic_load: cannot write %s\n", path);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--write") == 0) return writeCapture(argv[2], std::atol(argv[3]));
    if (argc != 3) {
        std::fprintf(stderr, "usage: traffic_load RATE SECONDS\n       traffic_load --write FILE COUNT\n");
        return 2;
    }
    const long rate = std::atol(argv[1]);
    const long seconds = std::atol(argv[2]);
    TrafficPublisher& publisher = TrafficPublisher::instance();
    for (int i = 0; i < 1000 && !publisher.listening(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!publisher.listening()) {
        std::fprintf(stderr, "traffic_load: no monitor listens\n");
        return 1;
    }
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto wallStart = std::chrono::system_clock::now();
    long sent = 0;
    std::vector<Record> batch;
    for (long ms = 0; ms < seconds * 1000; ++ms) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(ms));
        const long due = rate * (ms + 1) / 1000;
        const auto nowUs = std::chrono::duration_cast<std::chrono::microseconds>(
                               (wallStart + (Clock::now() - start)).time_since_epoch())
                               .count();
        for (; sent < due; ++sent) batch.push_back(frame(nowUs, static_cast<int>(sent)));
        publisher.post(batch);
        batch.clear();
    }
    // What waits for a monitor still goes, if it reads within a second; the rest it missed.
    publisher.finish(1000);
    std::printf("sent %ld dropped %llu\n", sent, static_cast<unsigned long long>(publisher.dropped()));
    return 0;
}
