// The sniffer's decoder on a recorded line: a poll of the brains at addresses 1 to 32 in every
// format, with noise between the frames and silence after each answer, read as a serial
// adapter delivers it at 921,600 baud (small reads, each at the time its last byte came).
// The bytes decoded per second are set against the 92,160 a second that line carries.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include <velmar/proto/frame.h>

#include "sample_frame.h"
#include "stream_decoder.h"

namespace {

using velmar::traffic::StreamDecoder;
using velmarnrd::Format;
using velmarnrd::Kind;
using velmarnrd::Verify;
using velmarnrd::test::frameOf;

constexpr int32_t kBaud = 921600;
constexpr std::size_t kReadBytes = 32;  // what one read of an adapter brings, at most

struct Read {
    std::vector<uint8_t> bytes;
    int64_t timeUs;
};

// About `size` bytes of a line, cut into reads.
std::vector<Read> recordedLine(std::size_t size) {
    const int64_t charUs = StreamDecoder::characterUs(kBaud);
    const std::vector<uint8_t> noise{0x00, 0x01, 0xFF, 'Z', 0x01, 0x7F};
    std::vector<Read> reads;
    int64_t timeUs = 1'700'000'000'000'000;
    std::size_t total = 0;
    uint8_t sequence = 0;
    for (int n = 0; total < size; ++n) {
        const Format format = velmarnrd::kFormats[static_cast<std::size_t>(n) % velmarnrd::kFormats.size()];
        const Verify verify = n % 2 == 0 ? Verify::Crc16 : Verify::Checksum256;
        const bool tavix = n % 4 < 2;
        const int32_t address = 1 + n % 32;
        ++sequence;
        std::vector<uint8_t> line = velmarnrd::encodeFrame(
            frameOf(tavix ? Kind::TavixCommand : Kind::NimbalCommand, sequence, address, 2, verify), format);
        line.insert(line.end(), noise.begin(), noise.end());
        const std::vector<uint8_t> answer = velmarnrd::encodeFrame(
            frameOf(tavix ? Kind::TavixAnswer : Kind::NimbalAnswer, sequence, address, 0, verify), format);
        line.insert(line.end(), answer.begin(), answer.end());
        for (std::size_t at = 0; at < line.size(); at += kReadBytes) {
            const std::size_t end = std::min(line.size(), at + kReadBytes);
            timeUs += static_cast<int64_t>(end - at) * charUs;
            reads.push_back({std::vector<uint8_t>(line.begin() + static_cast<std::ptrdiff_t>(at),
                                                  line.begin() + static_cast<std::ptrdiff_t>(end)),
                             timeUs});
        }
        timeUs += 5 * StreamDecoder::defaultGapUs(kBaud);  // the master's pause before its next command
        total += line.size();
    }
    return reads;
}

void BM_DecodeRecordedLine(benchmark::State& state) {
    const std::vector<Read> reads = recordedLine(8 << 20);
    std::size_t bytes = 0;
    for (const Read& r : reads) bytes += r.bytes.size();
    std::vector<velmar::traffic::Record> records;
    std::size_t frames = 0;
    for (auto _ : state) {
        StreamDecoder decoder({"COM1", "/dev/ttyUSB0", std::nullopt, kBaud, StreamDecoder::defaultGapUs(kBaud)});
        for (const Read& r : reads) {
            records.clear();
            decoder.feed(r.bytes.data(), r.bytes.size(), r.timeUs, records);
            frames += records.size();
        }
        benchmark::DoNotOptimize(frames);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    state.counters["line_bytes"] = static_cast<double>(bytes);
    state.counters["frames"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DecodeRecordedLine)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
