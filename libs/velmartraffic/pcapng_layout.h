// The pcapng form of traffic records (docs/traffic-records.md, "Captures in pcapng"): the
// blocks and options velmar writes, and the velmar header in front of each frame's bytes.
// Shared by the writer and the reader; nothing here does I/O.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmar::traffic::pcapng {

// Block types.
inline constexpr uint32_t kSectionHeader = 0x0A0D0D0A;
inline constexpr uint32_t kInterfaceDescription = 1;
inline constexpr uint32_t kObsoletePacket = 2;
inline constexpr uint32_t kSimplePacket = 3;
inline constexpr uint32_t kEnhancedPacket = 6;

inline constexpr uint32_t kByteOrderMagic = 0x1A2B3C4D;
inline constexpr uint16_t kLinkTypeUser0 = 147;
inline constexpr uint8_t kMicroseconds = 6;  // if_tsresol: 10^-6 s

// Option codes.
inline constexpr uint16_t kEndOfOptions = 0;
inline constexpr uint16_t kShbUserApplication = 4;
inline constexpr uint16_t kIfName = 2;
inline constexpr uint16_t kIfDescription = 3;
inline constexpr uint16_t kIfTimeResolution = 9;
inline constexpr uint16_t kIfTimeOffset = 14;
inline constexpr uint16_t kEpbFlags = 2;
// epb_flags bits 0-1: the direction.
inline constexpr uint32_t kDirectionMask = 3;
inline constexpr uint32_t kInbound = 1;   // rx
inline constexpr uint32_t kOutbound = 2;  // tx

// A block: type, total length, body, total length again; lengths are multiples of 4.
inline constexpr std::size_t kBlockFrameBytes = 12;
// The longest block a reader takes; a longer length is taken as a lie, not as a reason to
// wait for (or allocate) that many bytes. A record's block is far shorter.
inline constexpr uint32_t kMaxBlockBytes = 16u << 20;

// The velmar header in front of a frame's bytes; every integer little-endian.
inline constexpr char kHeaderMagic[4] = {'V', 'L', 'M', 'R'};
inline constexpr uint8_t kHeaderVersion = 1;
enum HeaderPresent : uint8_t {
    kHasPid = 0x01,
    kHasStatus = 0x02,
    kHasRtt = 0x04,
    kHasSequence = 0x08,
    kHasAddress = 0x10,
    kHasCommand = 0x20,
    kHasProgram = 0x40,
};
namespace at {
inline constexpr std::size_t kLength = 4, kVersion = 6, kPresent = 7, kFormat = 8, kVerification = 9, kKind = 10,
                             kCount = 11, kAttempt = 12, kStatus = 14, kSequence = 16, kReserved = 18,
                             kAddress = 20, kCommand = 24, kPid = 28, kRtt = 36, kSkipped = 44, kDropped = 52,
                             kValues = 60;
}  // namespace at

}  // namespace velmar::traffic::pcapng
