// The simulated brain as a program on its terminal: what comes before a command on the line,
// and its tap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brain_process.h"
#include <velmar/proto/frame.h>
#include "temp_folder.h"
#include "terminal_line.h"

namespace velmarbrain {
namespace {

using velmarnrd::Format;
using velmarnrd::Frame;
using velmarnrd::Kind;
using velmar::test::TerminalLine;

// A Tavix read, command 2, of address 4 under sequence 9. Its 34 values are all 0, which is the
// modifier pair, 16 positions and 16 info values that a Tavix command carries.
std::vector<uint8_t> tavixRead(Format format) {
    Frame f;
    f.kind = Kind::TavixCommand;
    f.sequence = 9;
    f.address = 4;
    f.commandOrStatus = 2;
    f.values.assign(34, 0);
    return velmarnrd::encodeFrame(f, format);
}

// The brain's answer to that read of an address never written.
std::vector<uint8_t> answerTo(Format format) {
    Frame f;
    f.kind = Kind::TavixAnswer;
    f.sequence = 9;
    f.address = 4;
    // A read of an untouched address answers with its 16 points, all still 0, under the command's
    // sequence and address.
    f.values.assign(16, 0);
    return velmarnrd::encodeFrame(f, format);
}

// Each case puts stray bytes on the line ahead of a whole command. It expects the exact encoded
// answer back, so the brain must skip those bytes rather than wait on them as the start of a
// frame.
TEST(BrainLineTest, StrayStartBytesDoNotHoldUpACommandOfAnotherFormat) {
    const struct {
        const char* name;
        std::vector<uint8_t> before;
        Format format;
    } cases[] = {
        {"0x01 with no binary header, then ASCII", {0x01, 'Z'}, Format::Ascii},
        {"0x01 with no binary header, then the Tavix format", {0x01, 0x01, 'x'}, Format::Tavix},
        {"noise, then binary", {0x00, 0xFF, 'Z'}, Format::Binary},
    };
    // All three cases share one brain and one line, so each case reads its whole answer before the
    // next case writes.
    velmarnrd::test::BrainProcess brain;
    const TerminalLine line(brain.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The stray bytes and the command go out in a single write, so the brain sees them back to
        // back.
        std::vector<uint8_t> bytes = c.before;
        const std::vector<uint8_t> command = tavixRead(c.format);
        bytes.insert(bytes.end(), command.begin(), command.end());
        ASSERT_TRUE(line.write(bytes));
        EXPECT_EQ(line.readFrame(c.format), answerTo(c.format));
    }
}

TEST(BrainLineTest, TapGetsBothDirectionsInOrder) {
    velmar::test::TempFolder folder;
    const std::string tapPath = folder.file("tap");
    velmarnrd::test::BrainProcess brain({"--tap", tapPath});
    // The tap is opened before any command is written, so it can see the first byte in either
    // direction.
    const TerminalLine tap(tapPath);
    const TerminalLine line(brain.path());
    const std::vector<uint8_t> command = tavixRead(Format::Ascii);
    ASSERT_TRUE(line.write(command));
    const std::vector<uint8_t> answer = line.readFrame(Format::Ascii);
    ASSERT_EQ(answer, answerTo(Format::Ascii));
    // The tap should carry the command's bytes followed by the answer's bytes, and nothing between
    // or after them.
    std::vector<uint8_t> both = command;
    both.insert(both.end(), answer.begin(), answer.end());
    EXPECT_EQ(tap.read(both.size()), both);
}

}  // namespace
}  // namespace velmarbrain
