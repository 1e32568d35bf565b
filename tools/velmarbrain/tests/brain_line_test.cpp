// The simulated brain as a program on its terminal: what comes before a command on the line,
// and its tap.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "brain_process.h"
#include <velmar/proto/frame.h>
#include "temp_folder.h"

namespace velmarbrain {
namespace {

using velmarnrd::Format;
using velmarnrd::Frame;
using velmarnrd::Kind;

// A raw terminal end, closed with the object.
class Line {
public:
    explicit Line(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY)) {
        termios raw{};
        ::tcgetattr(fd_, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(fd_, TCSANOW, &raw);
    }
    ~Line() { ::close(fd_); }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    void write(const std::vector<uint8_t>& bytes) const {
        ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // What arrives until nothing more comes for a while.
    std::vector<uint8_t> readAll(int quietMs = 500) const {
        std::vector<uint8_t> got;
        pollfd p{fd_, POLLIN, 0};
        while (::poll(&p, 1, quietMs) > 0) {
            uint8_t chunk[512];
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n <= 0) break;
            got.insert(got.end(), chunk, chunk + n);
        }
        return got;
    }

private:
    int fd_;
};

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
    f.values.assign(16, 0);
    return velmarnrd::encodeFrame(f, format);
}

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
    velmarnrd::test::BrainProcess brain;
    Line line(brain.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = c.before;
        const std::vector<uint8_t> command = tavixRead(c.format);
        bytes.insert(bytes.end(), command.begin(), command.end());
        line.write(bytes);
        EXPECT_EQ(line.readAll(), answerTo(c.format));
    }
}

TEST(BrainLineTest, TapGetsBothDirectionsInOrder) {
    velmar::test::TempFolder folder;
    const std::string tapPath = folder.file("tap");
    velmarnrd::test::BrainProcess brain({"--tap", tapPath});
    Line tap(tapPath);
    Line line(brain.path());
    const std::vector<uint8_t> command = tavixRead(Format::Ascii);
    line.write(command);
    const std::vector<uint8_t> answer = line.readAll();
    ASSERT_EQ(answer, answerTo(Format::Ascii));
    std::vector<uint8_t> both = command;
    both.insert(both.end(), answer.begin(), answer.end());
    EXPECT_EQ(tap.readAll(), both);
}

}  // namespace
}  // namespace velmarbrain
