// Finding frames by bytes or text, and pairing commands with their answers.
#include <gtest/gtest.h>

#include "frame_find.h"
#include "record_builders.h"

namespace velmar::monitor {
namespace {

using namespace test;

TEST(FrameFindTest, BytesTypedInHexadecimal) {
    const struct {
        const char* text;
        std::optional<std::vector<uint8_t>> bytes;
    } cases[] = {
        {"01 0A ff", std::vector<uint8_t>{0x01, 0x0A, 0xFF}},
        {"010aFF", std::vector<uint8_t>{0x01, 0x0A, 0xFF}},
        {"  7e\t", std::vector<uint8_t>{0x7E}},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"1 0A", std::nullopt},   // a digit without its pair
        {"01 0", std::nullopt},
        {"0x01", std::nullopt},
        {"GG", std::nullopt},
    };
    // Whitespace between bytes is optional and case is ignored. Text with no hex digits gives no
    // pattern rather than an empty one, and a lone digit, a 0x prefix or a non-hex character fails
    // the whole text.
    for (const auto& c : cases) EXPECT_EQ(hexPattern(c.text), c.bytes) << '"' << c.text << '"';
}

TEST(FrameFindTest, AFrameHoldsTheBytesOrTheText) {
    Frame frame{answer(5, -6, 1234), 1, 0, 5};  // bytes 01 74 05 00
    frame.record.values.assign(30, 0);
    // With thirty zeros before it, 777 lies past the values the table shows, and the "0 777" case
    // still finds it, so the text search covers every value and not only the shown column.
    frame.record.values.push_back(777);  // past what the table's values column shows
    const TimeFormat time;
    const struct {
        FindQuery query;
        bool found;
    } cases[] = {
        {{FindQuery::In::Bytes, "", {0x74, 0x05}}, true},
        {{FindQuery::In::Bytes, "", {0x05, 0x74}}, false},
        {{FindQuery::In::Bytes, "", {0x01, 0x74, 0x05, 0x00, 0x00}}, false},
        {{FindQuery::In::Text, "STATUS -6", {}}, true},
        {{FindQuery::In::Text, "1234", {}}, true},  // the round trip
        {{FindQuery::In::Text, "TAVIXUSER", {}}, true},
        {{FindQuery::In::Text, "0 777", {}}, true},
        {{FindQuery::In::Text, "74 05", {}}, true},
        {{FindQuery::In::Text, "status -5", {}}, false},
        {{FindQuery::In::Text, "", {}}, false},
    };
    // Bytes must appear together and in order, and a pattern longer than the frame never matches.
    // Text matches without regard to case ("TAVIXUSER" finds tavixuser), it also searches the
    // spaced hex of the bytes, and empty text matches nothing.
    for (const auto& c : cases)
        EXPECT_EQ(frameMatches(frame, c.query, time), c.found) << c.query.text << c.query.bytes.size();
}

TEST(FrameFindTest, ACommandAndItsAnswer) {
    const Line a{"tavixuser", 10, "COM1"};
    const Line b{"nimbaluser", 20, "COM1"};
    // Pairing looks at the sequence, so each built record gets one set here before it goes into
    // the deque.
    const auto withSequence = [](traffic::Record r, int sequence) {
        r.sequence = sequence;
        return r;
    };
    std::deque<Frame> frames;
    // Frame numbers start at 1, but the cases refer to deque indices starting at 0, as the
    // trailing comments do.
    for (traffic::Record r : {
             withSequence(command(5, kStartUs, a), 1),  // 0
             withSequence(command(6, kStartUs, b), 7),  // 1: another program on the same port
             withSequence(answer(6, 0, 1, kStartUs, b), 7),  // 2
             withSequence(answer(5, 0, 1, kStartUs, a), 1),  // 3
             withSequence(command(5, kStartUs, a), 2),  // 4
             timeOut(kStartUs, a),                      // 5
             withSequence(command(5, kStartUs, a), 3),  // 6: the retry
             withSequence(answer(5, 0, 1, kStartUs, a), 2),  // 7: late, to the first attempt
             withSequence(answer(9, 0, 1, kStartUs, a), 3),  // 8: from another address
             withSequence(answer(5, 0, 1, kStartUs, a), 3),  // 9
             withSequence(command(5, kStartUs, a), 4),  // 10: no answer held
         })
        frames.push_back(Frame{r, frames.size() + 1, 0, r.address});
    const struct {
        std::size_t from;
        std::optional<std::size_t> answer;
        std::optional<std::size_t> command;
    } cases[] = {
        {0, 3, std::nullopt},
        {1, 2, std::nullopt},
        {2, std::nullopt, 1},
        {3, std::nullopt, 0},
        {4, 5, std::nullopt},
        {5, std::nullopt, 4},
        {6, 9, std::nullopt},
        {7, std::nullopt, 4},
        {8, std::nullopt, std::nullopt},
        {9, std::nullopt, 6},
        {10, std::nullopt, std::nullopt},
    };
    // Command 0 skips frames 1 and 2, from another program on the same port, to reach answer 3.
    // Command 6 skips the late answer 7 (sequence 2) and answer 8 from address 9 to reach 9.
    // Command 4 takes time-out 5 as its answer, yet late answer 7 still points back to 4. Answer
    // 8, which matches no command, and command 10, which has no answer held, both give nullopt.
    for (const auto& c : cases) {
        EXPECT_EQ(answerOf(frames, c.from), c.answer) << c.from;
        EXPECT_EQ(commandOf(frames, c.from), c.command) << c.from;
    }
}

}  // namespace
}  // namespace velmar::monitor
