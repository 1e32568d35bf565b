// The round trip of one Tavix and one Nimbal command through the driver to the
// simulated brain over a pseudo-terminal, against the same bytes going out and coming
// back over a pseudo-terminal with a bare echoing process (no driver, no brain).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <string>
#include <vector>

#include "brain.h"
#include "brain_process.h"
#include "temp_folder.h"
#include "traffic_listener.h"
#include "velmarnrd.h"

namespace {

// Binary frames with CRC16 (see docs/protocol.md).
constexpr std::size_t kTavixCommandBytes = 4 + 4 + 4 + 1 + 34 * 4 + 2;
constexpr std::size_t kNimbalCommandBytes = 4 + 4 + 4 + 1 + 18 * 4 + 2;
constexpr std::size_t kAnswerBytes = 4 + 4 + 2 + 1 + 16 * 4 + 2;

class DriverFixture {
public:
    DriverFixture() : env_("VELMAR_COM9", brain_.path()) {
        if (velmarNrdPortOpenWinApi(&handle_, 9, 115200, 2.0f, 0, 1, 5) != 0) std::abort();
    }
    ~DriverFixture() { velmarNrdPortClose(handle_); }
    int32_t handle() const { return handle_; }

private:
    velmarnrd::test::BrainProcess brain_;
    velmar::test::ScopedEnv env_;
    int32_t handle_ = 0;
};

void BM_TavixCommand(benchmark::State& state) {
    DriverFixture port;
    std::array<int32_t, 16> positions{}, info{};
    std::array<int32_t, 2> modifiers{};
    for (auto _ : state) {
        if (SendTavix(port.handle(), 1, 0, positions.data(), modifiers.data(), info.data()) != 0)
            state.SkipWithError("send failed");
    }
}

// A traffic monitor reading every record on a thread of its own while the commands go.
class DrainingMonitor {
public:
    DrainingMonitor() {
        std::string error;
        if (!listener_.open(error)) std::abort();
        thread_ = std::thread([this] {
            std::vector<velmar::traffic::Record> records;
            while (!stop_) {
                if (listener_.wait(50)) listener_.receive(records);
                received_ += records.size();
                records.clear();
            }
        });
    }
    ~DrainingMonitor() {
        stop_ = true;
        thread_.join();
    }
    std::size_t received() const { return received_; }

private:
    velmar::traffic::TrafficListener listener_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> received_{0};
    std::thread thread_;
};

void BM_TavixCommandWithMonitor(benchmark::State& state) {
    DrainingMonitor monitor;
    BM_TavixCommand(state);
}

void BM_NimbalCommand(benchmark::State& state) {
    DriverFixture port;
    std::array<int32_t, 2> positions{};
    std::array<int32_t, 16> send{}, receive{};
    for (auto _ : state) {
        if (SendNIO(port.handle(), 1, 0, positions.data(), send.data(), receive.data()) != 0)
            state.SkipWithError("send failed");
    }
}

// How the echoing process waits for the next bytes: in the read itself, or in a poll before
// it (as the brain does, which also waits on its control socket and delayed answers).
enum class PeerWait { InRead, InPoll };

// A child process on the terminal's other end: reads `in` bytes, writes `out` bytes back.
class EchoPeer {
public:
    EchoPeer(std::size_t in, std::size_t out, PeerWait wait = PeerWait::InRead) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(master_);
        unlockpt(master_);
        slave_ = ::open(ptsname(master_), O_RDWR | O_NOCTTY);
        termios raw{};
        tcgetattr(slave_, &raw);
        cfmakeraw(&raw);
        tcsetattr(slave_, TCSANOW, &raw);
        pid_ = fork();
        if (pid_ == 0) {
            std::vector<uint8_t> buffer(in);
            const std::vector<uint8_t> answer(out, 0x55);
            for (;;) {
                std::size_t got = 0;
                while (got < in) {
                    if (wait == PeerWait::InPoll) {
                        pollfd p{master_, POLLIN, 0};
                        if (::poll(&p, 1, -1) < 0) _exit(1);
                    }
                    const ssize_t n = ::read(master_, buffer.data() + got, in - got);
                    if (n <= 0) _exit(0);
                    got += static_cast<std::size_t>(n);
                }
                if (::write(master_, answer.data(), out) != static_cast<ssize_t>(out)) _exit(1);
            }
        }
    }
    ~EchoPeer() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        ::close(slave_);
        ::close(master_);
    }
    int fd() const { return slave_; }

private:
    int master_ = -1;
    int slave_ = -1;
    pid_t pid_ = -1;
};

void rawRoundTrip(benchmark::State& state, std::size_t in, std::size_t out, PeerWait wait = PeerWait::InRead) {
    EchoPeer peer(in, out, wait);
    const std::vector<uint8_t> request(in, 0xAA);
    std::vector<uint8_t> reply(out);
    for (auto _ : state) {
        if (::write(peer.fd(), request.data(), in) != static_cast<ssize_t>(in)) state.SkipWithError("write");
        std::size_t got = 0;
        while (got < out) {
            pollfd p{peer.fd(), POLLIN, 0};
            ::poll(&p, 1, 2000);
            const ssize_t n = ::read(peer.fd(), reply.data() + got, out - got);
            if (n <= 0) {
                state.SkipWithError("read");
                break;
            }
            got += static_cast<std::size_t>(n);
        }
    }
}

void BM_RawTavixBytes(benchmark::State& state) { rawRoundTrip(state, kTavixCommandBytes, kAnswerBytes); }
void BM_RawNimbalBytes(benchmark::State& state) { rawRoundTrip(state, kNimbalCommandBytes, kAnswerBytes); }

// Where the driver's time over the raw echo goes: the echo with a peer that waits in poll,
// and the frames' work of one exchange on both ends without any I/O (the driver encodes
// the command and reads the answer, the brain reads the command and builds its answer).
void BM_RawTavixBytesPollingPeer(benchmark::State& state) {
    rawRoundTrip(state, kTavixCommandBytes, kAnswerBytes, PeerWait::InPoll);
}

void BM_TavixFramesWithoutIo(benchmark::State& state) {
    velmarbrain::Brain brain;
    velmarnrd::Frame command;
    command.kind = velmarnrd::Kind::TavixCommand;
    command.verify = velmarnrd::Verify::Crc16;
    command.address = 1;
    command.values.assign(velmarnrd::kTavixCommandValues, 0);
    uint8_t sequence = 0;
    for (auto _ : state) {
        command.sequence = ++sequence;
        const std::vector<uint8_t> sent = velmarnrd::encodeFrame(command, velmarnrd::Format::Binary);
        const velmarnrd::ParseResult atBrain = velmarnrd::parseFrame(sent.data(), sent.size(), velmarnrd::Format::Binary);
        const velmarbrain::Brain::Reply reply = brain.reply(atBrain, velmarnrd::Format::Binary, 0);
        const velmarnrd::ParseResult atDriver =
            velmarnrd::parseFrame(reply.bytes.data(), reply.bytes.size(), velmarnrd::Format::Binary);
        if (atDriver.outcome != velmarnrd::Outcome::Complete || atDriver.frame.sequence != sequence)
            state.SkipWithError("no answer");
        benchmark::DoNotOptimize(atDriver);
    }
}

BENCHMARK(BM_TavixCommand)->UseRealTime();
BENCHMARK(BM_TavixCommandWithMonitor)->UseRealTime();
BENCHMARK(BM_RawTavixBytes)->UseRealTime();
BENCHMARK(BM_NimbalCommand)->UseRealTime();
BENCHMARK(BM_RawNimbalBytes)->UseRealTime();
BENCHMARK(BM_RawTavixBytesPollingPeer)->UseRealTime();
BENCHMARK(BM_TavixFramesWithoutIo);

}  // namespace

// Traffic goes to monitors of this run only: the runtime folder is a fresh one.
int main(int argc, char** argv) {
    velmar::test::TempFolder runtime;
    velmar::test::ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.path().string());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
