// A sniffer never writes to the line it reads. A pseudo-terminal stands for the line: the test
// sends commands and answers from its other end while velmar sniff, or velmarmonitor sniffing,
// reads them, and once the frames are decoded not one byte has come back to that end (neither
// written by the sniffer nor echoed by the terminal it set up), and the line has its settings
// back when the sniffer ends.
#include <gtest/gtest.h>

#include <signal.h>
#include <termios.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "background_velmar.h"
#include <velmar/proto/frame.h>
#include "temp_folder.h"

namespace velmar::cli {
namespace {

using test::contentOf;
using test::Line;
using velmar::test::BackgroundProgram;
using velmar::test::ScopedEnv;

// Long enough for a loaded machine.
constexpr auto kDeadline = std::chrono::minutes(1);

// A Tavix command to address 5 and its answer, as a master and a brain put them on the line.
std::vector<uint8_t> exchange(uint8_t sequence) {
    using velmarnrd::Format;
    using velmarnrd::Kind;
    using velmarnrd::Verify;
    const velmarnrd::Frame command{Kind::TavixCommand, Verify::Crc16, sequence, 5, 2,
                                   std::vector<int32_t>(velmarnrd::kTavixCommandValues, 13)};
    const velmarnrd::Frame answer{Kind::TavixAnswer, Verify::Crc16, sequence, 5, 0,
                                  std::vector<int32_t>(velmarnrd::kAnswerValues, 10)};
    std::vector<uint8_t> bytes = velmarnrd::encodeFrame(command, Format::Binary);
    const std::vector<uint8_t> back = velmarnrd::encodeFrame(answer, Format::Binary);
    bytes.insert(bytes.end(), back.begin(), back.end());
    return bytes;
}

bool sameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc)) &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

class SniffSilenceTest : public test::VelmarRunTest {};

TEST_F(SniffSilenceTest, TheFarEndOfTheLineGetsNoByte) {
    const std::string recording = file("recording.jsonl");
    // The window draws nowhere and keeps its settings in the test's folder.
    const ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
    const ScopedEnv config("XDG_CONFIG_HOME", file("config"));
    const struct {
        const char* program;
        std::vector<std::string> options;  // after the program, before the device
        std::string records;                // the file that gets a line for each frame read
    } cases[] = {
        {"velmar", {VELMAR_PROGRAM, "sniff", "--json"}, file("velmar.out")},
        {"velmarmonitor", {VELMARMONITOR_PROGRAM, "--no-listen", "--record", recording, "--sniff"}, recording},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        std::filesystem::remove(recording);
        const Line line;
        const termios before = line.settings();
        std::vector<std::string> args = c.options;
        args.push_back(line.path());
        BackgroundProgram sniffer(args, folder.path().string(), c.program);

        // The traffic goes once the sniffer has set the line up, and again until it has read
        // a command and its answer: what came while it was opening may have been dropped.
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        while (sameSettings(line.settings(), before) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_FALSE(sameSettings(line.settings(), before)) << "the sniffer did not set the line up\n" << sniffer.err();
        uint8_t sequence = 0;
        const auto frames = [&] {
            const std::string text = contentOf(c.records);
            return std::count(text.begin(), text.end(), '\n');
        };
        for (auto sent = std::chrono::steady_clock::time_point{};
             frames() < 2 && std::chrono::steady_clock::now() < deadline;
             std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
            if (std::chrono::steady_clock::now() - sent < std::chrono::seconds(1)) continue;
            line.write(exchange(++sequence));
            sent = std::chrono::steady_clock::now();
        }
        ASSERT_GE(frames(), 2) << "the sniffer decoded no exchange\n" << sniffer.err();
        EXPECT_EQ(sniffer.stop(SIGTERM), 0) << sniffer.err();

        EXPECT_EQ(line.cameBack(), std::vector<uint8_t>{}) << "bytes on the line's other end";
        EXPECT_TRUE(sameSettings(line.settings(), before)) << "the line's settings are not put back";
    }
}

}  // namespace
}  // namespace velmar::cli
