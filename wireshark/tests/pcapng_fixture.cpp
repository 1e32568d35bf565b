/*
 * Builds pcapng captures in memory for the dissector's tests, with no file or tshark involved.
 * `Bytes` appends little-endian integers, length-prefixed strings and pcapng options to a growing
 * string, and `block` wraps a body with its type and its total length, which comes both first and
 * last. `capture` writes one section header and then, for each packet, an interface description
 * the first time its (port, device) pair is seen, followed by an enhanced packet block that refers
 * to that interface. `recordPacket` lays out a record's header and frame bytes, and the two
 * `pcapngCapture` overloads feed `capture` either records or raw packet data.
 */
#include "pcapng_fixture.h"

#include <cstdint>
#include <map>
#include <utility>

namespace velmar::wireshark::test {
namespace {

constexpr uint32_t kSectionHeader = 0x0A0D0D0A;
constexpr uint32_t kInterfaceDescription = 1;
constexpr uint32_t kEnhancedPacket = 6;
constexpr uint16_t kLinkTypeUser0 = 147;

// Little-endian bytes.
class Bytes {
public:
    template <typename T>
    Bytes& put(T value) {
        const auto u = static_cast<uint64_t>(value);
        // Bytes are emitted low byte first, and only `sizeof(T)` of them, so a negative value
        // keeps its two's complement. For example, `put(int16_t{-5})` appends 0xFB 0xFF, and
        // `put(int64_t{-1})` appends eight 0xFF bytes.
        for (std::size_t i = 0; i < sizeof(T); ++i) text_ += static_cast<char>((u >> (8 * i)) & 0xFF);
        return *this;
    }
    Bytes& raw(const std::string& bytes) {
        text_ += bytes;
        return *this;
    }
    // The length is a `uint16_t` written before the text, with no padding after it.
    Bytes& counted(const std::string& text) { return put(static_cast<uint16_t>(text.size())).raw(text); }
    Bytes& pad() {
        // This pads the whole buffer to a multiple of 4, not just the last item. A size of 6 gains
        // 2 zero bytes, and a size of 8 gains none.
        text_.append((4 - text_.size() % 4) % 4, '\0');
        return *this;
    }
    // The length field holds the unpadded value size, while the padding after it follows the
    // buffer. That only aligns the option if the buffer was aligned before it. For example,
    // `option(4, "velmar")` takes 2+2+6 = 10 bytes and is then padded to 12.
    Bytes& option(uint16_t code, const std::string& value) {
        return put(code).put(static_cast<uint16_t>(value.size())).raw(value).pad();
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

std::string block(uint32_t type, Bytes body) {
    body.pad();
    // The 12 extra bytes are the type and the two copies of the length. A 16-byte body, for
    // instance, gives a block length of 28.
    const auto length = static_cast<uint32_t>(body.text().size() + 12);
    return Bytes().put(type).put(length).raw(body.text()).put(length).text();
}

struct Packet {
    std::string data;
    std::string port;
    std::string device;
    traffic::Direction direction;
    int64_t timeUs;
};

std::string capture(const std::vector<Packet>& packets) {
    // The section header holds the byte-order magic, version 1.0 and a section length of -1,
    // meaning not given. It has an application-name option and ends with the end-of-options option
    // (code 0).
    std::string out = block(kSectionHeader, Bytes()
                                                .put(uint32_t{0x1A2B3C4D})
                                                .put(uint16_t{1})
                                                .put(uint16_t{0})
                                                .put(int64_t{-1})
                                                .option(4, "velmar")
                                                .option(0, ""));
    std::map<std::pair<std::string, std::string>, uint32_t> interfaces;
    for (const Packet& r : packets) {
        // The new id is `size()` as it was before the insert, so interfaces are numbered 0, 1, …
        // in order of first appearance. A repeated pair gets `added == false` and reuses its id.
        const auto [found, added] = interfaces.emplace(std::pair(r.port, r.device), interfaces.size());
        if (added) {
            Bytes idb;
            idb.put(kLinkTypeUser0).put(uint16_t{0}).put(uint32_t{0}).option(2, r.port);
            if (!r.device.empty()) idb.option(3, r.device);
            // Option 9 is the timestamp resolution. The value 6 means microseconds, which matches
            // the `timeUs` written below.
            idb.option(9, std::string(1, '\x06')).option(0, "");
            out += block(kInterfaceDescription, idb);
        }
        const std::string& data = r.data;
        const auto time = static_cast<uint64_t>(r.timeUs);
        Bytes epb;
        // The timestamp is split into a high and a low 32-bit word. The captured length and the
        // original length are both the full data size.
        epb.put(found->second)
            .put(static_cast<uint32_t>(time >> 32))
            .put(static_cast<uint32_t>(time))
            .put(static_cast<uint32_t>(data.size()))
            .put(static_cast<uint32_t>(data.size()))
            .raw(data)
            .pad()
            .option(2, Bytes().put(uint32_t{r.direction == traffic::Direction::Rx ? 1u : 2u}).text())
            .option(0, "");
        out += block(kEnhancedPacket, epb);
    }
    return out;
}

}  // namespace

std::string recordPacket(const traffic::Record& r) {
    const std::string program = r.program.value_or("");
    // Each optional field that is present sets one bit. For example, a record with only a pid and
    // an address gives 0x01 | 0x10 = 0x11. Absent fields are still written below as 0, and the bit
    // is what tells the reader apart.
    uint8_t presence = 0;
    const std::pair<bool, uint8_t> bits[] = {{r.pid.has_value(), 0x01},     {r.status.has_value(), 0x02},
                                             {r.rttUs.has_value(), 0x04},   {r.sequence.has_value(), 0x08},
                                             {r.address.has_value(), 0x10}, {r.command.has_value(), 0x20},
                                             {r.program.has_value(), 0x40}};
    for (const auto& [there, bit] : bits)
        if (there) presence = static_cast<uint8_t>(presence | bit);
    Bytes tail;
    for (const int32_t value : r.values) tail.put(value);
    // The tail holds each value as an `int32_t`, followed by the program, port and device, each
    // prefixed with its length.
    tail.counted(program).counted(r.port).counted(r.device);
    Bytes h;
    h.raw("VLMR")
        .put(static_cast<uint16_t>(60 + tail.text().size()))
        .put(uint8_t{1})
        .put(presence)
        .put(static_cast<uint8_t>(r.format ? static_cast<int>(*r.format) : 0))
        .put(static_cast<uint8_t>(r.verification))
        .put(static_cast<uint8_t>(r.kind ? velmarnrd::kindLetter(*r.kind) : 0))
        .put(static_cast<uint8_t>(r.values.size()))
        .put(static_cast<uint16_t>(r.attempt))
        .put(static_cast<int16_t>(r.status.value_or(0)))
        .put(static_cast<uint16_t>(r.sequence.value_or(0)))
        .put(uint16_t{0})
        .put(r.address.value_or(0))
        .put(r.command.value_or(0))
        .put(r.pid.value_or(0))
        .put(r.rttUs.value_or(0))
        .put(r.skipped)
        .put(r.dropped)
        .raw(tail.text())
        .raw(std::string(r.bytes.begin(), r.bytes.end()));
    return h.text();
}

std::string pcapngCapture(const std::vector<traffic::Record>& records) {
    std::vector<Packet> packets;
    for (const traffic::Record& r : records)
        packets.push_back({recordPacket(r), r.port, r.device, r.direction, r.timeUs});
    return capture(packets);
}

std::string pcapngCapture(const std::vector<std::string>& packets) {
    std::vector<Packet> all;
    // Every packet goes on port "COM1" with no device, so all of them share interface 0. Their
    // times rise by 1 µs each, which keeps them in the given order.
    int64_t timeUs = 1'765'000'000'000'000;
    for (const std::string& data : packets) all.push_back({data, "COM1", "", traffic::Direction::Rx, timeUs++});
    return capture(all);
}

}  // namespace velmar::wireshark::test
