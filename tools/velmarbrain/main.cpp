// velmarbrain: a brain on a pseudo-terminal. It prints the terminal's path, then answers
// the Tavix and Nimbal commands that arrive there, in the format and verification of each
// command (see docs/protocol.md), until SIGINT or SIGTERM. With --control, a program may
// also steer it through a local socket (docs/brain-control.md) while it runs.
#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <velmar/proto/frame.h>
#include <velmar/proto/statuses.h>

#include "brain.h"
#include "control_requests.h"
#include "control_socket.h"
#include "line_output.h"
#include "points_file.h"
#include "traffic_record.h"

namespace {

std::atomic<bool> gStopping{false};

void usage(FILE* out) {
    std::fprintf(out,
                 "usage: velmarbrain [options]\n"
                 "  --link PATH         also make PATH a symbolic link to the terminal\n"
                 "  --tap PATH          make PATH a symbolic link to a second terminal that gets a\n"
                 "                      copy of every byte of both directions (for a sniffer)\n"
                 "  --addresses LIST    answer only these addresses, such as 5,7,10-20 (default:\n"
                 "                      every address); stay silent for the others\n"
                 "  --silent            never answer\n"
                 "  --drop-first N      leave the first N commands unanswered\n"
                 "  --bad-verification  answer with a wrong check\n"
                 "  --garbage           answer with bytes that are no frame\n"
                 "  --partial           answer with half a frame\n"
                 "  --delay MS          wait MS milliseconds before each answer\n"
                 "  --brain-error N     answer every command with brain error N (-1 to -8)\n"
                 "  --wrong-address     answer as the brain at the next address\n"
                 "  --noise             send bytes of line noise before each answer\n"
                 "  --verbose           tell each command and answer on standard error\n"
                 "  --points FILE       start with the points of a JSON file, such as\n"
                 "                      {\"5\": [1, 2, 3]} (address: its first points; the rest 0)\n"
                 "  --control PATH      listen for control requests (JSON lines) at the local socket\n"
                 "                      PATH, of mode 600, before the terminal's path is printed;\n"
                 "                      see docs/brain-control.md\n");
}

bool parseInt(const char* text, long low, long high, int& out) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < low || value > high) return false;
    out = static_cast<int>(value);
    return true;
}

// The format of a frame that `byte` starts, when it starts a command (answers are not read).
std::optional<velmarnrd::Format> commandFormatStartingWith(uint8_t byte) {
    if (velmarnrd::startsAnswer(byte)) return std::nullopt;
    return velmarnrd::formatStartingWith(byte);
}

// A pseudo-terminal in raw mode whose other end the brain holds: its master and its path.
struct Terminal {
    int master = -1;
    int slave = -1;
    std::string path;
};

bool openTerminal(Terminal& t) {
    t.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (t.master < 0 || grantpt(t.master) != 0 || unlockpt(t.master) != 0) return false;
    t.path = ptsname(t.master);
    // The brain holds the terminal's other end open too, so that a program closing it does
    // not hang the line up.
    t.slave = ::open(t.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (t.slave < 0) return false;
    termios raw{};
    if (::tcgetattr(t.slave, &raw) == 0) {
        ::cfmakeraw(&raw);
        ::tcsetattr(t.slave, TCSANOW, &raw);
    }
    ::fcntl(t.master, F_SETFL, ::fcntl(t.master, F_GETFL) | O_NONBLOCK);
    return true;
}

// Makes `link` a symbolic link to `target`, replacing an older link.
bool makeLink(const std::string& link, const std::string& target) {
    struct stat info {};
    if (::lstat(link.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) ::unlink(link.c_str());
    if (::symlink(target.c_str(), link.c_str()) == 0) return true;
    std::fprintf(stderr, "velmarbrain: cannot make the link %s: %s\n", link.c_str(), std::strerror(errno));
    return false;
}

// Copies bytes to the tap when one is open. A tap nobody reads fills and then misses bytes:
// the line is never held up for it.
void copyToTap(int tap, const uint8_t* data, std::size_t size) {
    if (tap < 0) return;
    while (size > 0) {
        const ssize_t n = ::write(tap, data, size);
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

}  // namespace

int main(int argc, char** argv) {
    velmarbrain::Faults faults;
    velmarbrain::Addresses addresses;
    std::string link;
    std::string tapLink;
    std::string pointsPath;
    std::string controlPath;
    bool verbose = false;
    static const option kOptions[] = {
        {"link", required_argument, nullptr, 'l'},     {"tap", required_argument, nullptr, 't'},
        {"silent", no_argument, nullptr, 's'},
        {"drop-first", required_argument, nullptr, 'd'}, {"bad-verification", no_argument, nullptr, 'b'},
        {"garbage", no_argument, nullptr, 'g'},        {"partial", no_argument, nullptr, 'p'},
        {"delay", required_argument, nullptr, 'w'},    {"brain-error", required_argument, nullptr, 'e'},
        {"wrong-address", no_argument, nullptr, 'a'},  {"verbose", no_argument, nullptr, 'v'},
        {"noise", no_argument, nullptr, 'n'},           {"addresses", required_argument, nullptr, 'A'},
        {"points", required_argument, nullptr, 'P'},   {"control", required_argument, nullptr, 'C'},
        {"help", no_argument, nullptr, 'h'},           {nullptr, 0, nullptr, 0},
    };
    for (int c; (c = getopt_long(argc, argv, "", kOptions, nullptr)) != -1;) {
        int number = 0;
        switch (c) {
        case 'l': link = optarg; break;
        case 't': tapLink = optarg; break;
        case 's': faults.silent = true; break;
        case 'd':
            if (!parseInt(optarg, 0, 1000000, faults.dropFirst)) return usage(stderr), 2;
            break;
        case 'b': faults.badVerification = true; break;
        case 'g': faults.garbage = true; break;
        case 'p': faults.partial = true; break;
        case 'w':
            if (!parseInt(optarg, 0, 600000, faults.delayMs)) return usage(stderr), 2;
            break;
        case 'e':
            if (!parseInt(optarg, VELMARNRD_BRAIN_ERROR_LOWEST, VELMARNRD_BRAIN_ERROR_HIGHEST, number))
                return usage(stderr), 2;
            faults.brainError = static_cast<int16_t>(number);
            break;
        case 'a': faults.wrongAddress = true; break;
        case 'n': faults.noise = true; break;
        case 'v': verbose = true; break;
        case 'A':
            if (const auto list = velmarbrain::parseAddresses(optarg)) {
                addresses = *list;
                break;
            }
            std::fprintf(stderr, "velmarbrain: --addresses: \"%s\" is no list of addresses such as 5,7,10-20\n", optarg);
            return usage(stderr), 2;
        case 'P': pointsPath = optarg; break;
        case 'C': controlPath = optarg; break;
        case 'h': return usage(stdout), 0;
        default: return usage(stderr), 2;
        }
    }
    if (optind != argc) return usage(stderr), 2;

    velmarbrain::Brain brain(faults, addresses);
    if (!pointsPath.empty()) {
        std::string error;
        const auto table = velmarbrain::readPointsFile(pointsPath, error);
        if (!table) {
            std::fprintf(stderr, "velmarbrain: --points %s: %s\n", pointsPath.c_str(), error.c_str());
            return 2;
        }
        for (const auto& [address, points] : *table) brain.setPoints(address, 0, points);
    }

    // SIGINT and SIGTERM are taken by a thread of their own, which wakes the poll of the
    // line below (with a byte from the terminal's other end), so the loop ends cleanly.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);

    // The control socket listens before the terminal's path is printed: a program that waits
    // for the path can connect at once.
    velmarbrain::ControlSocket control;
    if (!controlPath.empty()) {
        std::string error;
        if (!control.open(controlPath, error)) {
            std::fprintf(stderr, "velmarbrain: --control %s: %s\n", controlPath.c_str(), error.c_str());
            return 1;
        }
    }

    Terminal line;
    Terminal tap;
    if (!openTerminal(line) || (!tapLink.empty() && !openTerminal(tap))) {
        std::perror("velmarbrain: pseudo-terminal");
        return 1;
    }
    const int master = line.master;
    if (!link.empty() && !makeLink(link, line.path)) return 1;
    if (!tapLink.empty() && !makeLink(tapLink, tap.path)) return 1;
    // What the brain made outside itself goes at its end.
    const auto removeNames = [&] {
        control.close();
        if (!link.empty()) ::unlink(link.c_str());
        if (!tapLink.empty()) ::unlink(tapLink.c_str());
    };
    // Whoever started the brain waits for this line: a brain that cannot say where it is ends.
    if (std::printf("%s\n", line.path.c_str()) < 0 || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "velmarbrain: the terminal's path cannot be written: %s\n", std::strerror(errno));
        removeNames();
        return 1;
    }

    std::thread([stopSignals, wake = line.slave] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        gStopping = true;
        const uint8_t byte = 0;
        if (::write(wake, &byte, 1) < 0) std::_Exit(0);  // the line is gone: nothing to end cleanly
    }).detach();

    const velmarbrain::BrainIdentity identity{line.path, static_cast<int64_t>(::getpid())};
    const velmarbrain::ControlSocket::Handler answerRequest = [&](std::string_view request) {
        return velmarbrain::answerRequest(request, brain, identity);
    };
    // Answers that wait for their delay, in the order they go out: the line and the control
    // socket are served meanwhile.
    using Clock = std::chrono::steady_clock;
    struct Delayed {
        Clock::time_point due;
        std::vector<uint8_t> bytes;
    };
    std::deque<Delayed> delayed;
    velmarbrain::LineOutput lineOutput(master, [&tap](const uint8_t* data, std::size_t size) {
        copyToTap(tap.master, data, size);
    });
    const auto send = [&](std::vector<uint8_t> bytes) { lineOutput.add(std::move(bytes)); };

    std::vector<uint8_t> received;
    std::vector<pollfd> fds;
    bool running = true;
    while (running && !gStopping) {
        fds.assign({{master, static_cast<short>(POLLIN | (lineOutput.waiting() ? POLLOUT : 0)), 0}});
        control.addPollFds(fds);
        int timeoutMs = -1;
        if (!delayed.empty()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(delayed.front().due - Clock::now());
            timeoutMs = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
        }
        if (::poll(fds.data(), fds.size(), timeoutMs) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (gStopping) break;

        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            uint8_t chunk[512];
            const ssize_t n = ::read(master, chunk, sizeof chunk);
            if (n < 0 && errno != EINTR && errno != EAGAIN) break;
            if (n == 0) break;
            const int64_t receivedAt = velmar::traffic::wallClockUs();
            if (n > 0) {
                received.insert(received.end(), chunk, chunk + n);
                copyToTap(tap.master, chunk, static_cast<std::size_t>(n));
            }
            for (;;) {
                // Skip to the first byte that starts a command in any format.
                const auto start = std::find_if(received.begin(), received.end(),
                                                [](uint8_t b) { return commandFormatStartingWith(b).has_value(); });
                received.erase(received.begin(), start);
                if (received.empty()) break;
                const velmarnrd::Format format = *commandFormatStartingWith(received.front());
                const velmarnrd::ParseResult parsed = velmarnrd::parseFrame(received.data(), received.size(), format);
                if (parsed.outcome == velmarnrd::Outcome::NeedMore) {
                    // A start byte its own format takes for noise (a 0x01 with no binary header
                    // behind it) is dropped alone: a command of another format may follow.
                    if (parsed.consumed == 0) break;
                    received.erase(received.begin());
                    continue;
                }
                received.erase(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(parsed.consumed));
                velmarbrain::Brain::Reply reply = brain.reply(parsed, format, receivedAt);
                if (verbose)
                    std::fprintf(stderr, "velmarbrain: %s command %d for address %d: %zu bytes back\n",
                                 parsed.outcome == velmarnrd::Outcome::Complete ? "got" : "bad",
                                 parsed.frame.commandOrStatus, parsed.frame.address, reply.bytes.size());
                if (reply.bytes.empty()) continue;
                if (reply.delayMs == 0 && delayed.empty()) {
                    send(std::move(reply.bytes));
                    continue;
                }
                Clock::time_point due = Clock::now() + std::chrono::milliseconds(reply.delayMs);
                if (!delayed.empty()) due = std::max(due, delayed.back().due);
                delayed.push_back({due, std::move(reply.bytes)});
            }
        }
        while (!delayed.empty() && delayed.front().due <= Clock::now()) {
            send(std::move(delayed.front().bytes));
            delayed.pop_front();
        }
        if (!lineOutput.flush()) running = false;
        control.serve(fds, 1, answerRequest);
    }
    removeNames();
    if (lineOutput.dropped() > 0)
        std::fprintf(stderr, "velmarbrain: %llu answers dropped: the line did not take them\n",
                     static_cast<unsigned long long>(lineOutput.dropped()));
    for (const Terminal* t : {&line, &tap}) {
        if (t->slave >= 0) ::close(t->slave);
        if (t->master >= 0) ::close(t->master);
    }
    return 0;
}
