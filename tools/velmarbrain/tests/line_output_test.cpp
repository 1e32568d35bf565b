// The brain's queue of answers for its line, on a pipe that nobody reads for a while.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "line_output.h"

namespace velmarbrain {
namespace {

// An answer of 1000 bytes that names its number in each pair of bytes.
std::vector<uint8_t> numbered(std::size_t number) {
    std::vector<uint8_t> answer;
    for (int i = 0; i < 500; ++i) answer.insert(answer.end(), {static_cast<uint8_t>(number & 0xFF), static_cast<uint8_t>(number >> 8)});
    return answer;
}

TEST(LineOutputTest, ALineThatTakesNothingCostsTheOldestAnswersWholeAndInOrder) {
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK), 0);
    LineOutput output(pipeFds[1]);
    // Twice what the queue keeps.
    constexpr std::size_t kAnswerBytes = 1000;
    constexpr std::size_t kAnswers = 2 * LineOutput::kMaxQueuedBytes / kAnswerBytes;
    for (std::size_t i = 0; i < kAnswers; ++i) {
        output.add(numbered(i));
        ASSERT_TRUE(output.flush());
    }
    EXPECT_GT(output.dropped(), 0u);
    // Then the line is read: what comes is whole answers, oldest first, as many as not dropped.
    std::vector<uint8_t> came;
    uint8_t chunk[65536];
    while (output.waiting()) {
        ASSERT_TRUE(output.flush());
        const ssize_t n = ::read(pipeFds[0], chunk, sizeof chunk);
        if (n > 0) came.insert(came.end(), chunk, chunk + n);
    }
    for (ssize_t n; (n = ::read(pipeFds[0], chunk, sizeof chunk)) > 0;) came.insert(came.end(), chunk, chunk + n);
    ASSERT_EQ(came.size() % kAnswerBytes, 0u);
    EXPECT_EQ(came.size() / kAnswerBytes + output.dropped(), kAnswers);
    std::optional<std::size_t> previous;
    for (std::size_t at = 0; at < came.size(); at += kAnswerBytes) {
        const std::size_t number = came[at] | static_cast<std::size_t>(came[at + 1]) << 8;
        const std::vector<uint8_t> answer(came.begin() + static_cast<std::ptrdiff_t>(at),
                                          came.begin() + static_cast<std::ptrdiff_t>(at + kAnswerBytes));
        ASSERT_EQ(answer, numbered(number)) << "the answer at byte " << at << " is cut";
        if (previous) EXPECT_GT(number, *previous);
        previous = number;
    }
    // The newest answers are kept.
    EXPECT_EQ(previous, kAnswers - 1);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

TEST(LineOutputTest, ALineThatIsGoneIsTold) {
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK), 0);
    ::close(pipeFds[0]);
    ::signal(SIGPIPE, SIG_IGN);  // the brain's terminal gives an error, never the signal
    LineOutput output(pipeFds[1]);
    output.add({1, 2, 3});
    EXPECT_FALSE(output.flush());
    ::close(pipeFds[1]);
}

}  // namespace
}  // namespace velmarbrain
