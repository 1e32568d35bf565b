// libFuzzer target for reading pcapng captures, as a file may hold anything: no crash, no read
// out of bounds, no wait for bytes a lying length promises; every refusal says why, and every
// record read is written again as pcapng that reads back as the same record. The first byte
// chooses the size of the pieces the rest is fed in.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pcapng_reader.h"
#include "pcapng_writer.h"
#include "traffic_record.h"

using velmar::traffic::PcapngReader;
using velmar::traffic::Record;

namespace {

std::vector<Record> readAll(std::string_view bytes, std::size_t piece) {
    PcapngReader reader;
    std::vector<Record> records;
    std::string error;
    for (;;) {
        Record record;
        const PcapngReader::Step step = reader.next(record, error);
        if (step == PcapngReader::Step::Record) {
            records.push_back(std::move(record));
        } else if (step == PcapngReader::Step::More) {
            if (bytes.empty()) {
                if (!reader.finish(error) && error.empty()) __builtin_trap();
                break;
            }
            reader.feed(bytes.substr(0, piece));
            bytes.remove_prefix(std::min(piece, bytes.size()));
        } else {
            if (error.empty()) __builtin_trap();
            error.clear();
            if (step == PcapngReader::Step::Failed) break;
        }
    }
    return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = std::size_t{data[0]} * 7 + 1;
    const std::vector<Record> records = readAll(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), piece);
    std::string written;
    velmar::traffic::PcapngWriter writer;
    writer.start(written);
    std::string error;
    std::vector<Record> writable;
    for (const Record& record : records) {
        // Another writer's time offset may put a packet before 1970, which velmar never writes.
        if (record.timeUs < 0) continue;
        if (!writer.append(written, record, error)) __builtin_trap();
        writable.push_back(record);
    }
    const std::vector<Record> again = readAll(written, written.size());
    if (again.size() != writable.size()) __builtin_trap();
    for (std::size_t i = 0; i < writable.size(); ++i)
        if (velmar::traffic::recordLine(again[i]) != velmar::traffic::recordLine(writable[i])) __builtin_trap();
    return 0;
}
