/*
 * Reads a serial device through a LineReader and feeds each chunk it gets into a StreamDecoder,
 * which turns the bytes into traffic records stamped with the wall clock. Reader, decoder and read
 * buffer live together in one Line, which open creates and close drops, so a null line_ means
 * nothing is open. readWaiting and close append to the caller's vector, and close has the decoder
 * finish so that bytes still held come out as a record.
 */
#include "line_sniffer.h"

#include <chrono>

#include "line_reader.h"
#include "stream_decoder.h"

namespace velmar::monitor {

// The decoder is built from the device (given twice), the decoded format, the baud and the gap in
// microseconds.
struct LineSniffer::Line {
    Line(const std::string& device, std::optional<velmarnrd::Format> format, int32_t baud, int64_t gapUs)
        : decoder({device, device, format, baud, gapUs}) {}

    traffic::LineReader reader;
    traffic::StreamDecoder decoder;
    // Reused for every read: 64 KiB is the most one read call can return.
    std::vector<uint8_t> buffer = std::vector<uint8_t>(64 * 1024);
};

LineSniffer::LineSniffer() = default;

LineSniffer::~LineSniffer() = default;

bool LineSniffer::open(const std::string& device, int32_t baud, std::optional<int32_t> format,
                       std::optional<double> gapMs, std::string& error) {
    // Any line already open is dropped first, so a failed open leaves the sniffer closed rather
    // than on the old device.
    line_.reset();
    std::optional<velmarnrd::Format> decoded;
    if (format) {
        decoded = velmarnrd::formatFromCode(*format);
        if (!decoded) {
            error = device + ": " + std::to_string(*format) + " is not a message format (1, 10 or 11)";
            return false;
        }
    }
    // line_ is set only after the reader opens, so a device that fails leaves it null.
    auto line = std::make_unique<Line>(device, decoded, baud, traffic::StreamDecoder::gapUs(gapMs, baud));
    if (!line->reader.open(device, baud, error)) return false;
    line_ = std::move(line);
    return true;
}

double LineSniffer::defaultGapMs(int32_t baud) {
    return static_cast<double>(traffic::StreamDecoder::defaultGapUs(baud)) / 1000.0;
}

int LineSniffer::fd() const { return line_ ? line_->reader.fd() : -1; }

LineSniffer::State LineSniffer::readWaiting(std::vector<traffic::Record>& out, std::size_t limit,
                                            std::string& error) {
    if (!line_) {
        error = "the line is not open";
        return State::Failed;
    }
    std::size_t total = 0;
    // The limit is checked only before each read, so the total can pass it by up to one buffer; a
    // limit of 0 reads nothing and returns Open.
    while (total < limit) {
        std::size_t count = 0;
        const auto result = line_->reader.read(line_->buffer.data(), line_->buffer.size(), 0, count, error);
        switch (result) {
        case traffic::LineReader::Read::Data:
            line_->decoder.feed(line_->buffer.data(), count, traffic::wallClockUs(), out);
            total += count;
            continue;
        // No more bytes for now: the line stays open.
        case traffic::LineReader::Read::Nothing: return State::Open;
        case traffic::LineReader::Read::HungUp:
            error = "the line hung up";
            // Closing here turns the decoder's leftover bytes into a last record in `out`, and
            // leaves line_ null.
            close(out);
            return State::HungUp;
        case traffic::LineReader::Read::Failed:
            close(out);
            return State::Failed;
        }
    }
    return State::Open;
}

void LineSniffer::close(std::vector<traffic::Record>& out) {
    // Closing twice, or before any open, does nothing.
    if (!line_) return;
    line_->reader.close();
    line_->decoder.finish(traffic::wallClockUs(), out);
    line_.reset();
}

}  // namespace velmar::monitor
