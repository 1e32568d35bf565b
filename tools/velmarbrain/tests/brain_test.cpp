// The simulated brain's logic: its I/O model, and what it answers to the frames it reads.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "brain.h"
#include "control_requests.h"
#include <velmar/proto/frame.h>
#include "wrong_check.h"

namespace velmarbrain {
namespace {

using velmarnrd::Format;
using velmarnrd::Frame;
using velmarnrd::Kind;
using velmarnrd::Outcome;
using velmarnrd::ParseResult;
using velmarnrd::Verify;
using velmarnrd::test::withWrongCheck;

using Points = std::array<int32_t, 16>;

// The status the brain gives when a command's value count, first point or count is out of range,
// as the cases below expect it.
constexpr int16_t kOutOfRange = -5;

// Every command built here uses CRC16 and sequence 200. commandOrStatus holds the command number,
// and the answer reuses it for its status.
Frame command(Kind kind, int32_t number, std::vector<int32_t> values, int32_t address = 5) {
    Frame f;
    f.kind = kind;
    f.verify = Verify::Crc16;
    f.sequence = 200;
    f.address = address;
    f.commandOrStatus = number;
    f.values = std::move(values);
    return f;
}

// A Tavix command: modifiers, positions, info.
Frame tavix(int32_t number, const Points& info, int32_t modifier = 0, Points positions = Points{}, int32_t address = 5) {
    // The modifier and a 0 come first, then 16 positions and 16 info values, which gives 34
    // values. Tavix commands with 33 or 35 values are refused.
    std::vector<int32_t> values{modifier, 0};
    values.insert(values.end(), positions.begin(), positions.end());
    values.insert(values.end(), info.begin(), info.end());
    return command(Kind::TavixCommand, number, std::move(values), address);
}

// A Nimbal command: first point, count, send values.
Frame nimbal(int32_t number, int32_t first, int32_t count, const Points& send = Points{}, int32_t address = 5) {
    // The first point and the count come before the 16 send values, which gives 18 values. Nimbal
    // commands with 17 or 19 values are refused.
    std::vector<int32_t> values{first, count};
    values.insert(values.end(), send.begin(), send.end());
    return command(Kind::NimbalCommand, number, std::move(values), address);
}

Points everyPosition() {
    Points p;
    // Any nonzero position selects its point for a Tavix write or add. All 1 selects all 16
    // points.
    p.fill(1);
    return p;
}

Points counting(int32_t from) {
    Points p;
    // counting(10) yields 10, 11, …, 25.
    for (int i = 0; i < 16; ++i) p[static_cast<std::size_t>(i)] = from + i;
    return p;
}

std::vector<int32_t> valuesOf(const Points& p) { return {p.begin(), p.end()}; }

// The points of an address as a Nimbal read shows them.
std::vector<int32_t> pointsOf(Brain& brain, int32_t address = 5) {
    // A Nimbal read answers all 16 points whatever its first point and count, so 0 and 0 stand in
    // here.
    return brain.respond(nimbal(2, 0, 0, Points{}, address)).values;
}

TEST(BrainTest, TavixAndNimbalShareTheirAddressesPoints) {
    Brain brain;
    // With every position set, the write replaces all 16 points, and the answer carries the points
    // as they are after it.
    const Frame tavixWrite = brain.respond(tavix(1, counting(10), 0, everyPosition()));
    EXPECT_EQ(tavixWrite.commandOrStatus, 0);
    EXPECT_EQ(tavixWrite.values, valuesOf(counting(10)));
    EXPECT_EQ(pointsOf(brain), valuesOf(counting(10)));

    // First point 3 and count 2 take send[0] and send[1], which are -50 and -49, into points 3 and
    // 4.
    EXPECT_EQ(brain.respond(nimbal(1, 3, 2, counting(-50))).commandOrStatus, 0);
    Points expected = counting(10);
    expected[3] = -50;
    expected[4] = -49;
    EXPECT_EQ(brain.respond(tavix(2, Points{})).values, valuesOf(expected));

    // Another address has points of its own, all 0.
    EXPECT_EQ(pointsOf(brain, 6), valuesOf(Points{}));
}

TEST(BrainTest, AnswersCopyTheCommandsSequenceAddressAndVerification) {
    Brain brain;
    Frame c = nimbal(2, 0, 0, Points{}, -77);
    c.verify = Verify::Checksum256;
    c.sequence = 13;
    const Frame a = brain.respond(c);
    EXPECT_EQ(a.kind, Kind::NimbalAnswer);
    EXPECT_EQ(a.sequence, 13);
    EXPECT_EQ(a.address, -77);
    EXPECT_EQ(a.verify, Verify::Checksum256);
    EXPECT_EQ(brain.respond(tavix(2, Points{})).kind, Kind::TavixAnswer);
}

TEST(BrainTest, TavixCommands) {
    // Only points 0 and 15 are selected. start puts INT32_MAX and INT32_MIN on exactly those
    // points, so each add wraps. For example, INT32_MAX + 1 becomes INT32_MIN, INT32_MIN - 1
    // becomes INT32_MAX, and INT32_MIN + INT32_MIN becomes 0.
    Points somePositions{};
    somePositions[0] = 1;
    somePositions[15] = -3;  // any position but 0 counts
    Points start = counting(100);
    start[0] = INT32_MAX;
    start[15] = INT32_MIN;
    // The expected rules are these. Echo returns info and read returns the points, and neither
    // changes them. Write and add answer with the points after the change. An unknown or negative
    // command number gets -1. A wrong value count gets kOutOfRange even when the number is unknown
    // too, so the count is judged first. The write case traces to point 0 = -8 and point 15 = -8 +
    // 15 = 7.
    const struct {
        const char* what;
        Frame command;
        int32_t status;
        std::vector<int32_t> answer;
        Points after;
    } cases[] = {
        {"echo", tavix(0, counting(7), 9, everyPosition()), 0, valuesOf(counting(7)), start},
        {"read", tavix(2, counting(7), 9, everyPosition()), 0, valuesOf(start), start},
        {"write where the position is not 0", tavix(1, counting(-8), 0, somePositions), 0,
         {-8, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 7},
         {-8, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 7}},
        {"add 1, wrapping", tavix(3, Points{}, 1, somePositions), 0,
         {INT32_MIN, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, INT32_MIN + 1},
         {INT32_MIN, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, INT32_MIN + 1}},
        {"add -1, wrapping", tavix(3, Points{}, -1, somePositions), 0,
         {INT32_MAX - 1, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, INT32_MAX},
         {INT32_MAX - 1, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, INT32_MAX}},
        {"add INT32_MIN", tavix(3, Points{}, INT32_MIN, somePositions), 0,
         {-1, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 0},
         {-1, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 0}},
        {"unknown command", tavix(4, counting(7), 0, everyPosition()), -1, {}, start},
        {"negative command", tavix(-1, counting(7), 0, everyPosition()), -1, {}, start},
        {"33 values", command(Kind::TavixCommand, 1, std::vector<int32_t>(33, 1)), kOutOfRange, {}, start},
        {"35 values", command(Kind::TavixCommand, 1, std::vector<int32_t>(35, 1)), kOutOfRange, {}, start},
        {"no values, unknown command", command(Kind::TavixCommand, 9, {}), kOutOfRange, {}, start},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh brain per case, loaded with start through a full write, so no case sees
        // another's changes.
        Brain brain;
        ASSERT_EQ(brain.respond(tavix(1, start, 0, everyPosition())).commandOrStatus, 0);
        const Frame a = brain.respond(c.command);
        EXPECT_EQ(a.commandOrStatus, c.status);
        EXPECT_EQ(a.values, c.answer);
        EXPECT_EQ(pointsOf(brain), valuesOf(c.after));
    }
}

TEST(BrainTest, NimbalCommands) {
    const Points start = counting(100);
    const Points send = counting(-16);
    // Copies send[0..count) over the points from first. For example, written(4, 3) puts -16, -15
    // and -14 at points 4 to 6.
    const auto written = [&](int first, int count) {
        Points p = start;
        for (int i = 0; i < count; ++i) p[static_cast<std::size_t>(first + i)] = send[static_cast<std::size_t>(i)];
        return valuesOf(p);
    };
    // A write needs first and count in 0..16 with first + count ≤ 16. So a count of 0 at point 16
    // is accepted, but 16 with 1 is not. INT32_MAX with INT32_MAX, or 1 with INT32_MAX, must be
    // refused and not wrap to a small sum. Echo and read ignore first and count. Even a read with
    // 34 values is refused.
    const struct {
        const char* what;
        Frame command;
        int32_t status;
        std::vector<int32_t> answer;
        std::vector<int32_t> after;
    } cases[] = {
        {"echo", nimbal(0, 99, -99, send), 0, valuesOf(send), valuesOf(start)},
        {"read", nimbal(2, 99, -99, send), 0, valuesOf(start), valuesOf(start)},
        {"write all", nimbal(1, 0, 16, send), 0, written(0, 16), written(0, 16)},
        {"write the last point", nimbal(1, 15, 1, send), 0, written(15, 1), written(15, 1)},
        {"write points 4 to 6", nimbal(1, 4, 3, send), 0, written(4, 3), written(4, 3)},
        {"write nothing at 0", nimbal(1, 0, 0, send), 0, valuesOf(start), valuesOf(start)},
        {"write nothing at 16", nimbal(1, 16, 0, send), 0, valuesOf(start), valuesOf(start)},
        {"first point 16, count 1", nimbal(1, 16, 1, send), kOutOfRange, {}, valuesOf(start)},
        {"first point 15, count 2", nimbal(1, 15, 2, send), kOutOfRange, {}, valuesOf(start)},
        {"first point 17", nimbal(1, 17, 0, send), kOutOfRange, {}, valuesOf(start)},
        {"first point -1", nimbal(1, -1, 1, send), kOutOfRange, {}, valuesOf(start)},
        {"count 17", nimbal(1, 0, 17, send), kOutOfRange, {}, valuesOf(start)},
        {"count -1", nimbal(1, 1, -1, send), kOutOfRange, {}, valuesOf(start)},
        {"first point and count overflow", nimbal(1, INT32_MAX, INT32_MAX, send), kOutOfRange, {}, valuesOf(start)},
        {"first point 1, the largest count", nimbal(1, 1, INT32_MAX, send), kOutOfRange, {}, valuesOf(start)},
        {"unknown command", nimbal(3, 0, 1, send), -1, {}, valuesOf(start)},
        {"17 values", command(Kind::NimbalCommand, 1, std::vector<int32_t>(17, 0)), kOutOfRange, {}, valuesOf(start)},
        {"19 values", command(Kind::NimbalCommand, 1, std::vector<int32_t>(19, 0)), kOutOfRange, {}, valuesOf(start)},
        {"34 values", command(Kind::NimbalCommand, 2, std::vector<int32_t>(34, 0)), kOutOfRange, {}, valuesOf(start)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Brain brain;
        ASSERT_EQ(brain.respond(nimbal(1, 0, 16, start)).commandOrStatus, 0);
        const Frame a = brain.respond(c.command);
        EXPECT_EQ(a.commandOrStatus, c.status);
        EXPECT_EQ(a.values, c.answer);
        EXPECT_EQ(pointsOf(brain), c.after);
    }
}

// Copies the characters as bytes, so a hand-written frame can be fed to the parser.
std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

TEST(BrainTest, WhatItAnswersToTheFramesItReads) {
    Frame read = nimbal(2, 0, 0);
    read.sequence = 77;
    read.address = -9;
    // The same read checked with a checksum, so each format is tried under both verifications.
    Frame summed = read;
    summed.verify = Verify::Checksum256;
    // An answer-kind frame with 16 values. The brain must never reply to one, whether it checks
    // out or not.
    Frame answer = read;
    answer.kind = Kind::NimbalAnswer;
    answer.values.resize(16);
    const Faults none{};
    Faults overrun{};
    // A brainError fault makes the brain answer -3 to a well-formed command in place of its
    // points.
    overrun.brainError = -3;
    // Status 1 stands for "no answer" below.
    constexpr int32_t kSilent = 1;
    const struct {
        const char* what;
        Format format;
        std::vector<uint8_t> bytes;
        Faults faults;
        int32_t status;
        // A wrong check gets -2 in the command's own verification, as long as the sequence and
        // address can be read. When either can't be read, or the frame is cut after the sequence,
        // the brain sends nothing. For silent cases the verify column is never used.
        Verify verify;
    } cases[] = {
        {"binary command", Format::Binary, encodeFrame(read, Format::Binary), none, 0, Verify::Crc16},
        {"ascii command", Format::Ascii, encodeFrame(summed, Format::Ascii), none, 0, Verify::Checksum256},
        {"tavix command", Format::Tavix, encodeFrame(read, Format::Tavix), none, 0, Verify::Crc16},
        {"binary, wrong CRC16", Format::Binary, withWrongCheck(encodeFrame(read, Format::Binary), Format::Binary),
         none, -2, Verify::Crc16},
        {"binary, wrong checksum", Format::Binary,
         withWrongCheck(encodeFrame(summed, Format::Binary), Format::Binary), none, -2, Verify::Checksum256},
        {"ascii, wrong CRC16", Format::Ascii, withWrongCheck(encodeFrame(read, Format::Ascii), Format::Ascii), none,
         -2, Verify::Crc16},
        {"ascii, wrong checksum", Format::Ascii, withWrongCheck(encodeFrame(summed, Format::Ascii), Format::Ascii),
         none, -2, Verify::Checksum256},
        {"tavix, wrong CRC16", Format::Tavix, withWrongCheck(encodeFrame(read, Format::Tavix), Format::Tavix), none,
         -2, Verify::Crc16},
        {"tavix, wrong checksum", Format::Tavix, withWrongCheck(encodeFrame(summed, Format::Tavix), Format::Tavix),
         none, -2, Verify::Checksum256},
        {"ascii, wrong check, a value unreadable", Format::Ascii,
         bytesOf(">NS4DFFFFFFF7000000020200000000000000ZZ00\r"), none, -2, Verify::Checksum256},
        {"ascii, wrong check, the sequence unreadable", Format::Ascii,
         bytesOf(">NS4ZFFFFFFF70000000202000000000000000000\r"), none, kSilent, Verify::Crc16},
        {"tavix, wrong check, the address unreadable", Format::Tavix, bytesOf("$N,S,77,-9x,2,2,0,0*00\r\n"), none,
         kSilent, Verify::Crc16},
        {"tavix, wrong check, cut after the sequence", Format::Tavix, bytesOf("$N,C,77*0000\r\n"), none, kSilent,
         Verify::Crc16},
        {"malformed command", Format::Ascii, bytesOf(">NC\r"), none, kSilent, Verify::Crc16},
        {"command beyond the longest frame", Format::Ascii, bytesOf(">" + std::string(400, '0') + "\r"), none,
         kSilent, Verify::Crc16},
        {"an answer", Format::Tavix, encodeFrame(answer, Format::Tavix), none, kSilent, Verify::Crc16},
        {"a badly checked answer", Format::Binary,
         withWrongCheck(encodeFrame(answer, Format::Binary), Format::Binary), none, kSilent, Verify::Crc16},
        {"told to send -3", Format::Tavix, encodeFrame(read, Format::Tavix), overrun, -3, Verify::Crc16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Brain brain(c.faults);
        std::vector<uint8_t> reply;
        // Parses frame by frame from offset at, giving each result to the brain and appending any
        // reply. NeedMore stops the loop, so a cut tail adds no answer.
        for (std::size_t at = 0; at < c.bytes.size();) {
            const ParseResult r = velmarnrd::parseFrame(c.bytes.data() + at, c.bytes.size() - at, c.format);
            if (r.outcome == Outcome::NeedMore) break;
            const std::vector<uint8_t> bytes = brain.answer(r, c.format);
            reply.insert(reply.end(), bytes.begin(), bytes.end());
            at += r.consumed;
        }
        if (c.status == kSilent) {
            // A silent case must leave no bytes at all, not even a partial frame.
            EXPECT_TRUE(reply.empty());
            continue;
        }
        // One answer in the command's format and verification, for its sequence and address.
        const ParseResult back = velmarnrd::parseFrame(reply.data(), reply.size(), c.format);
        ASSERT_EQ(back.outcome, Outcome::Complete);
        // consumed equal to the reply's size means exactly one frame, with nothing after it.
        EXPECT_EQ(back.consumed, reply.size());
        EXPECT_EQ(back.frame.kind, Kind::NimbalAnswer);
        EXPECT_EQ(back.frame.commandOrStatus, c.status);
        // Only a successful read carries the 16 points, and an error status carries no values.
        EXPECT_EQ(back.frame.values.size(), c.status == 0 ? 16u : 0u);
        EXPECT_EQ(back.frame.verify, c.verify);
        EXPECT_EQ(back.frame.sequence, 77);
        EXPECT_EQ(back.frame.address, -9);
    }
}

TEST(BrainTest, AddressListsItAnswers) {
    const struct {
        const char* text;
        std::vector<int32_t> answered;
        std::vector<int32_t> silent;
    } lists[] = {
        {"5,7,10-20", {5, 7, 10, 15, 20}, {0, 4, 6, 8, 9, 21, 255, -5}},
        {"0", {0}, {1, -1, INT32_MAX}},
        {"2147483647", {INT32_MAX}, {0, INT32_MIN}},
        {"3-3,1", {1, 3}, {2, 4}},
    };
    for (const auto& l : lists) {
        SCOPED_TRACE(l.text);
        const std::optional<Addresses> addresses = parseAddresses(l.text);
        ASSERT_TRUE(addresses.has_value());
        // No faults, and only the listed addresses are answered.
        Brain brain({}, *addresses);
        for (const int32_t address : l.answered) {
            // Answered addresses are tried in binary, and silent ones in Tavix, so both formats go
            // through the address check.
            const std::vector<uint8_t> bytes = encodeFrame(tavix(2, Points{}, 0, Points{}, address), Format::Binary);
            const ParseResult parsed = velmarnrd::parseFrame(bytes.data(), bytes.size(), Format::Binary);
            EXPECT_FALSE(brain.answer(parsed, Format::Binary).empty()) << address;
        }
        for (const int32_t address : l.silent) {
            const std::vector<uint8_t> bytes = encodeFrame(tavix(2, Points{}, 0, Points{}, address), Format::Tavix);
            const ParseResult parsed = velmarnrd::parseFrame(bytes.data(), bytes.size(), Format::Tavix);
            EXPECT_TRUE(brain.answer(parsed, Format::Tavix).empty()) << address;
            // Not even -2 for a badly checked command to another address.
            const std::vector<uint8_t> bad = withWrongCheck(bytes, Format::Tavix);
            EXPECT_TRUE(brain.answer(velmarnrd::parseFrame(bad.data(), bad.size(), Format::Tavix), Format::Tavix).empty())
                << address;
        }
    }
    // The parser must refuse each of these: an empty list, stray commas, a half-written range, a
    // leading minus, a descending range, letters, a value past INT32_MAX, spaces, and an overlong
    // number.
    for (const char* wrong : {"", ",", "5,", ",5", "5-", "-5", "10-2", "1--2", "x", "5,7a", "2147483648", "1 ,2",
                              "0-99999999999999999999"}) {
        SCOPED_TRACE(wrong);
        EXPECT_FALSE(parseAddresses(wrong).has_value());
    }
}

TEST(BrainTest, TheLogKeepsTheLastCommandsAndCountsThoseDropped) {
    // The log holds 3 commands. Adding addresses 1 to 5 pushes out 1 and 2, which leaves 3 to 5
    // with 2 dropped. clear resets the drop count too.
    CommandLog log(3);
    for (int32_t address = 1; address <= 5; ++address) {
        ReceivedCommand c;
        c.frame.address = address;
        log.add(c);
    }
    ASSERT_EQ(log.commands().size(), 3u);
    EXPECT_EQ(log.commands().front().frame.address, 3);
    EXPECT_EQ(log.commands().back().frame.address, 5);
    EXPECT_EQ(log.dropped(), 2u);
    log.clear();
    EXPECT_TRUE(log.commands().empty());
    EXPECT_EQ(log.dropped(), 0u);
}

TEST(BrainTest, ACommandTakesTheFirstFaultForItsAddress) {
    FaultQueue queue;
    // The second field is how many commands the fault stands for, and the third is the address it
    // applies to, where nullopt means any address. For address 8, brain_error (any address, count
    // 2) is first and drops to 1. For 7, silent is taken, then the remaining brain_error, then
    // garbled. After that nothing matches either address, and the queue is empty.
    queue.add({FaultKind::Silent, 1, 7, 0, 0});
    queue.add({FaultKind::BrainError, 2, std::nullopt, 0, -4});
    queue.add({FaultKind::Garbled, 1, 7, 0, 0});
    const auto kindFor = [&](int32_t address) {
        const std::optional<PendingFault> f = queue.take(address);
        return f ? faultName(f->kind) : "none";
    };
    EXPECT_STREQ(kindFor(8), "brain_error");
    EXPECT_STREQ(kindFor(7), "silent");
    EXPECT_STREQ(kindFor(7), "brain_error");
    EXPECT_STREQ(kindFor(8), "none");
    EXPECT_STREQ(kindFor(7), "garbled");
    EXPECT_STREQ(kindFor(7), "none");
    EXPECT_TRUE(queue.pending().empty());
}

// A pending fault is used up only by a command answered under it, and the log tells what was
// sent.
TEST(BrainTest, APendingFaultIsTakenOnlyByACommandAnsweredUnderIt) {
    const Frame read = nimbal(2, 0, 0);
    const std::vector<uint8_t> good = encodeFrame(read, Format::Binary);
    const std::vector<uint8_t> badlyChecked = withWrongCheck(good, Format::Binary);
    Faults dropOne{};
    dropOne.dropFirst = 1;
    Faults silent{};
    silent.silent = true;
    const struct {
        const char* what;
        Faults faults;
        PendingFault fault;
        std::vector<uint8_t> first;  // the first command's bytes
        const char* action;          // what the log says of it
        std::optional<int> status;   // of its answer
        std::size_t pendingAfter;    // commands the fault still stands for
    } cases[] = {
        {"badly checked, brain error pending", {}, {FaultKind::BrainError, 1, std::nullopt, 0, -4}, badlyChecked,
         "answered", -2, 1},
        {"badly checked, silent pending", {}, {FaultKind::Silent, 1, std::nullopt, 0, 0}, badlyChecked, "answered",
         -2, 1},
        {"dropped by --drop-first", dropOne, {FaultKind::BrainError, 1, std::nullopt, 0, -4}, good, "silent",
         std::nullopt, 1},
        {"left unanswered by --silent", silent, {FaultKind::Garbled, 2, std::nullopt, 0, 0}, good, "silent",
         std::nullopt, 2},
        {"verified, brain error pending", {}, {FaultKind::BrainError, 2, std::nullopt, 0, -4}, good, "brain_error",
         -4, 1},
        {"verified, silent pending", {}, {FaultKind::Silent, 1, std::nullopt, 0, 0}, good, "silent", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Brain brain(c.faults);
        ASSERT_TRUE(brain.faultQueue().add(c.fault));
        brain.reply(velmarnrd::parseFrame(c.first.data(), c.first.size(), Format::Binary), Format::Binary, 0);
        ASSERT_EQ(brain.log().commands().size(), 1u);
        const ReceivedCommand& logged = brain.log().commands().front();
        EXPECT_STREQ(actionName(logged.action), c.action);
        EXPECT_EQ(logged.status, c.status);
        // The count left on the first pending fault, or 0 if none is pending.
        const std::size_t left = brain.faultQueue().pending().empty() ? 0 : brain.faultQueue().pending().front().count;
        EXPECT_EQ(left, c.pendingAfter);
    }
}

TEST(BrainTest, ControlRequestsAreBoundedInDepthIdAndFaults) {
    using nlohmann::json;
    Brain brain;
    const BrainIdentity identity{"/dev/pts/0", 1};
    const auto ask = [&](const std::string& line) { return json::parse(answerRequest(line, brain, identity)); };
    // Filled directly but for the last one: each request's answer lists every pending fault,
    // so a thousand requests would cost half a million entries.
    for (int i = 1; i < static_cast<int>(FaultQueue::kCapacity); ++i)
        ASSERT_TRUE(brain.faultQueue().add(PendingFault{})) << i;
    // The request that brings the queue to kCapacity, which is 1000 by the messages below.
    ASSERT_EQ(ask(R"({"op": "fault", "kind": "silent"})")["ok"], true);
    const json before = ask(R"({"op": "faults"})");
    // One more fault is refused with a message naming the 1000 pending, and the listing before and
    // after must match.
    const json refused = ask(R"({"op": "fault", "kind": "slow", "delay_ms": 1})");
    EXPECT_EQ(refused["ok"], false);
    EXPECT_NE(refused["error"].get<std::string>().find("1000 faults are pending"), std::string::npos) << refused;
    EXPECT_EQ(ask(R"({"op": "faults"})"), before);
    EXPECT_EQ(ask(R"({"op": "clear_faults"})")["cleared"], 1000);

    // Nested 32000 deep, far past the 32-level limit, yet closed so the line is whole JSON.
    const std::string deep = std::string(32000, '[') + std::string(32000, ']');
    const struct {
        std::string line;
        // The id may be a string, a number, true, false or null, and it comes back unchanged. A
        // list or an object is refused. A kind with an embedded NUL must not match a name it
        // begins with.
        const char* error;  // none: answered, the id carried back
    } cases[] = {
        {R"({"op": "hello", "id": "a"})", nullptr},
        {R"({"op": "hello", "id": -1.5})", nullptr},
        {R"({"op": "hello", "id": null})", nullptr},
        {R"({"op": "hello", "id": false})", nullptr},
        {R"({"op": "hello", "id": [1]})", "\"id\" must be a string, a number, true, false or null"},
        {R"({"op": "hello", "id": {"n": 1}})", "\"id\" must be"},
        {R"({"op": "hello", "id": )" + deep + "}", "nested deeper than 32 levels"},
        {"{\"op\": \"hello\", \"id\": " + std::string(500000, '['), "nested deeper than 32 levels"},
        {R"({"op": "fault", "kind": "silent\u0000x"})", "\"kind\" must be"},
        {R"({"op": "fault", "kind": "brain_error\u0000", "status": -1})", "\"kind\" must be"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 60));
        const json answer = ask(c.line);
        // Only the first 200 characters of the answer are shown on failure.
        EXPECT_EQ(answer["ok"], c.error == nullptr) << answer.dump().substr(0, 200);
        if (c.error == nullptr) {
            EXPECT_EQ(answer["id"], json::parse(c.line)["id"]);
            continue;
        }
        // A refused request carries no id back.
        EXPECT_FALSE(answer.contains("id"));
        EXPECT_NE(answer["error"].get<std::string>().find(c.error), std::string::npos) << answer["error"];
    }
    // No fault request in the cases was accepted, so the queue, cleared above, stays empty.
    EXPECT_TRUE(brain.faultQueue().pending().empty());
}

}  // namespace
}  // namespace velmarbrain
