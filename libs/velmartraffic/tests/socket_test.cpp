// The traffic sockets: monitors in a private folder get what the publisher sends; a monitor
// that does not read makes the publisher drop and count, never wait; other users can neither
// listen nor send.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>
#include <utility>

#include "exec_program.h"
#include "temp_folder.h"
#include "traffic_folder.h"
#include "traffic_listener.h"
#include "traffic_publisher.h"
#include "traffic_record.h"
#include "traffic_wire.h"

namespace velmar::traffic {
namespace {

using test::ScopedEnv;
using test::TempFolder;

constexpr uid_t kOtherUser = 65534;

// A datagram of records for the attempts given.
std::string datagramOf(std::initializer_list<int> attempts) {
    std::string datagram(kWireMark);
    for (const int attempt : attempts) {
        Record r;
        r.port = "COM1";
        r.attempt = attempt;
        appendWireRecord(datagram, r);
    }
    return datagram;
}

mode_t modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

// Runs `body` in a child process as another user: its exit code (or -1).
template <typename Body>
int asOtherUser(Body body) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 ||
            ::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0)
            ::_exit(100);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Sends one datagram to `path`: 0 when it went, else errno.
int sendTo(const std::string& path, const std::string& data) {
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const ssize_t n =
        ::sendto(fd, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int error = n < 0 ? errno : 0;
    ::close(fd);
    return error;
}

// Whether the publisher comes to see `listening`: it looks at the folder now and then only.
bool comesToSee(TrafficPublisher& publisher, bool listening) {
    for (int i = 0; i < 500; ++i) {
        if (publisher.listening() == listening) return true;
        ::usleep(10'000);
    }
    return false;
}

class TrafficSocketTest : public testing::Test {
protected:
    TempFolder runtime;
    ScopedEnv runtimeDir{"XDG_RUNTIME_DIR", runtime.path().string()};
    std::string folder = runtime.file("velmar/traffic");
};

TEST_F(TrafficSocketTest, MonitorsGetWhatIsPublishedWhileTheyListen) {
    TrafficPublisher publisher;
    EXPECT_FALSE(publisher.listening());
    EXPECT_FALSE(std::filesystem::exists(folder)) << "a sender makes no folder";

    TrafficListener first;
    TrafficListener second;
    std::string error;
    ASSERT_TRUE(first.open(error)) << error;
    ASSERT_TRUE(second.open(error)) << error;
    EXPECT_EQ(modeOf(runtime.file("velmar")), 0700u);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(first.path()), 0600u);
    EXPECT_EQ(std::filesystem::path(first.path()).parent_path(), folder);

    ASSERT_TRUE(comesToSee(publisher, true));
    publisher.publish(datagramOf({1, 2}));
    for (TrafficListener* listener : {&first, &second}) {
        std::vector<Record> got;
        ASSERT_TRUE(listener->wait(5000));
        EXPECT_EQ(listener->receive(got), 1u);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].attempt, 1);
        EXPECT_EQ(got[1].attempt, 2);
    }

    const std::string gone = first.path();
    first.close();
    second.close();
    EXPECT_FALSE(std::filesystem::exists(gone));
    EXPECT_TRUE(comesToSee(publisher, false));
    publisher.publish(datagramOf({3}));  // to nobody, harmlessly
}

// The process's umask as the kernel shows it, read without changing it.
std::string processUmask() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Umask:", 0) == 0) return line;
    return "";
}

// A monitor's socket is private whatever the umask, and opening one leaves the umask, which
// every thread of the process shares, alone.
TEST_F(TrafficSocketTest, ListeningLeavesTheProcessUmaskAlone) {
    const mode_t before = ::umask(0);
    const std::string open = processUmask();
    ASSERT_NE(open, "") << "the kernel does not show the umask";
    std::atomic<bool> done{false};
    std::atomic<int> changed{0};
    std::thread watcher([&] {
        while (!done)
            if (processUmask() != open) ++changed;
    });
    for (int i = 0; i < 500; ++i) {
        TrafficListener listener;
        std::string error;
        ASSERT_TRUE(listener.open(error)) << error;
        ASSERT_EQ(modeOf(listener.path()), 0600u);
        ASSERT_EQ(modeOf(countFilePath(listener.path())), 0600u);
    }
    done = true;
    watcher.join();
    EXPECT_EQ(changed, 0) << "the umask was changed while listening started";
    EXPECT_EQ(::umask(before), 0u);
}

TEST_F(TrafficSocketTest, MonitorThatDoesNotReadIsToldWhatItMissed) {
    TrafficListener listener;
    std::string error;
    ASSERT_TRUE(listener.open(error)) << error;
    TrafficPublisher publisher;
    ASSERT_TRUE(publisher.listening());
    // Far more than its socket and its queue at the sender hold, each datagram two records;
    // none of it may wait.
    const int datagrams = 20000;
    for (int i = 0; i < datagrams; ++i) publisher.publish(datagramOf({1, 2}));

    // Read as the sender offers again what waited for the monitor.
    std::vector<Record> got;
    for (std::size_t before = SIZE_MAX; before != got.size();) {
        before = got.size();
        publisher.flush();
        while (listener.receive(got) > 0) {
        }
    }
    EXPECT_LT(got.size(), 2u * datagrams) << "everything was held: nothing was tested";
    EXPECT_EQ(listener.counts().dropped, 0u) << "told before the next record after the loss";
    publisher.publish(datagramOf({1, 2}));  // carries the count of what was missed
    ASSERT_TRUE(listener.wait(5000));
    listener.receive(got);
    EXPECT_EQ(got.back().dropped, 0u);
    EXPECT_GT(got[got.size() - 2].dropped, 0u);
    EXPECT_EQ(got.size() + listener.counts().dropped, 2u * (datagrams + 1));
}

// A program that sends `records` and ends: its exit code.
int sendAndEnd(std::size_t records) {
    const pid_t child = ::fork();
    if (child == 0) test::execProgram({TRAFFIC_SENDER, std::to_string(records)});
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every record sent is received or counted as missed by each monitor, exactly: by one that
// reads all along, and by one that reads nothing until the sender has ended.
TEST_F(TrafficSocketTest, EachMonitorReceivesOrIsToldOfEveryRecordWhenOneStalls) {
    for (const std::size_t sent : {std::size_t{3000}, std::size_t{30000}}) {
        for (int run = 1; run <= 3; ++run) {
            SCOPED_TRACE(std::to_string(sent) + " records, run " + std::to_string(run));
            TrafficListener healthy;
            TrafficListener stalled;
            std::string error;
            ASSERT_TRUE(healthy.open(error)) << error;
            ASSERT_TRUE(stalled.open(error)) << error;
            std::vector<Record> healthyGot;
            std::atomic<bool> ended{false};
            std::thread reader([&] {
                while (!ended) {
                    if (healthy.wait(10)) healthy.receive(healthyGot);
                }
            });
            EXPECT_EQ(sendAndEnd(sent), 0);
            ended = true;
            reader.join();

            // All is either waiting in the sockets or in the count files now.
            std::vector<Record> stalledGot;
            for (auto& [listener, got] : {std::pair{&healthy, &healthyGot}, std::pair{&stalled, &stalledGot}}) {
                while (listener->receive(*got) > 0) {
                }
                listener->takeUntold();
            }
            EXPECT_EQ(healthyGot.size() + healthy.counts().dropped, sent)
                << healthyGot.size() << " received, " << healthy.counts().dropped << " told missed";
            EXPECT_EQ(stalledGot.size() + stalled.counts().dropped, sent)
                << stalledGot.size() << " received, " << stalled.counts().dropped << " told missed";
            // 30,000 records are more than the sender's queue for a monitor and the socket's
            // buffer hold, however the system sizes the latter.
            if (sent > 16384) EXPECT_GT(stalled.counts().dropped, 0u) << "the stalled monitor missed nothing";
            EXPECT_EQ(healthy.counts().dropped, 0u) << "the stalled monitor cost the healthy one";
        }
    }
}

// Records sent in a program's last moments, after its end was handled (by static objects that
// go after it), are sent at once, and what a monitor cannot take is told, not left waiting.
TEST_F(TrafficSocketTest, WhatIsSentAfterTheEndIsToldToo) {
    TrafficListener listener;
    std::string error;
    ASSERT_TRUE(listener.open(error)) << error;
    TrafficPublisher publisher;
    ASSERT_TRUE(publisher.listening());
    publisher.finish(0);
    const int datagrams = 2000;  // more than any monitor's socket holds
    for (int i = 0; i < datagrams; ++i) publisher.publish(datagramOf({1, 2}));
    publisher.flush();

    std::vector<Record> got;
    while (listener.receive(got) > 0) {
    }
    listener.takeUntold();
    EXPECT_GT(listener.counts().dropped, 0u) << "the socket took everything: nothing was tested";
    EXPECT_EQ(got.size() + listener.counts().dropped, 2u * datagrams);
}

// What a program that ended could not deliver is told by the count file, also to a monitor
// that gets no record after it; the monitor's poll wakes for it.
TEST_F(TrafficSocketTest, TheCountFileWakesTheMonitorAndIsCountedOnce) {
    TrafficListener listener;
    std::string error;
    ASSERT_TRUE(listener.open(error)) << error;
    const std::string countFile = countFilePath(listener.path());
    EXPECT_EQ(modeOf(countFile), 0600u);
    EXPECT_FALSE(listener.wait(0));
    {
        std::ofstream told(countFile, std::ios::app);
        told << "4242 7\n" << "not a count\n" << "4243 5\n" << "4244 1";  // the last line is not whole yet
    }
    ASSERT_TRUE(listener.wait(5000));
    std::vector<Record> got;
    EXPECT_EQ(listener.receive(got), 0u);
    EXPECT_EQ(listener.counts().dropped, 12u);
    EXPECT_FALSE(listener.wait(0)) << "read, it wakes no more";
    // The first record that comes carries it, and it is counted once.
    ASSERT_EQ(sendTo(listener.path(), datagramOf({1, 2})), 0);
    ASSERT_TRUE(listener.wait(5000));
    listener.receive(got);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].dropped, 12u);
    EXPECT_EQ(listener.counts().dropped, 12u);
    {
        std::ofstream told(countFile, std::ios::app);
        told << "0\n";
    }
    ASSERT_TRUE(listener.wait(5000));
    EXPECT_EQ(listener.takeUntold(), 10u) << "the line that was not whole, now whole";
    EXPECT_EQ(listener.counts().dropped, 22u);

    listener.close();
    EXPECT_FALSE(std::filesystem::exists(countFile));
}

TEST_F(TrafficSocketTest, DatagramsTakenAsTheyAreReadInTheirOrder) {
    TrafficListener listener;
    std::string error;
    ASSERT_TRUE(listener.open(error)) << error;
    ASSERT_EQ(sendTo(listener.path(), datagramOf({1, 2})), 0);
    ASSERT_EQ(sendTo(listener.path(), "no records"), 0);
    ASSERT_EQ(sendTo(listener.path(), datagramOf({3})), 0);
    ASSERT_TRUE(listener.wait(5000));

    std::vector<std::string> taken;
    EXPECT_EQ(listener.takeDatagrams(taken, 2), 2u) << "no more than asked";
    EXPECT_EQ(listener.takeDatagrams(taken, 10), 1u) << "the rest, after those taken";
    EXPECT_EQ(listener.takeDatagrams(taken, 10), 0u) << "nothing waits, and nothing is waited for";
    ASSERT_EQ(taken.size(), 3u);
    std::vector<Record> got;
    for (const std::string& datagram : taken) listener.readDatagram(datagram, got);
    std::vector<int> attempts;
    for (const Record& r : got) attempts.push_back(r.attempt);
    EXPECT_EQ(attempts, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(listener.counts().unreadable, 1u);
}

TEST_F(TrafficSocketTest, MonitorsAreNamedByProcessAndASerial) {
    TrafficListener first;
    TrafficListener second;
    std::string error;
    ASSERT_TRUE(first.open(error)) << error;
    ASSERT_TRUE(second.open(error)) << error;
    // <pid>-<n>.sock, n in decimal without leading zeros, one more for each socket made.
    const std::regex name(std::to_string(::getpid()) + "-(0|[1-9][0-9]*)\\.sock");
    std::smatch firstName;
    std::smatch secondName;
    const std::string firstFile = std::filesystem::path(first.path()).filename().string();
    const std::string secondFile = std::filesystem::path(second.path()).filename().string();
    ASSERT_TRUE(std::regex_match(firstFile, firstName, name)) << firstFile;
    ASSERT_TRUE(std::regex_match(secondFile, secondName, name)) << secondFile;
    EXPECT_EQ(std::stoull(secondName[1]), std::stoull(firstName[1]) + 1);
}

TEST_F(TrafficSocketTest, SendersTakeEverySocketWhoseNameEndsInSock) {
    std::string error;
    ASSERT_TRUE(makeTrafficFolder(error).has_value()) << error;
    const struct {
        const char* name;
        bool sentTo;
    } cases[] = {
        {"42-0.sock", true},
        {"monitor.sock", true},
        {"0042-007.sock", true},
        {"-.sock", true},
        {"42-0.socket", false},
        {"42-0.sock.old", false},
    };
    std::vector<int> sockets;
    const mode_t oldMask = ::umask(0177);
    for (const auto& c : cases) {
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = folder + "/" + c.name;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
        sockets.push_back(fd);
    }
    ::umask(oldMask);

    TrafficPublisher publisher;
    ASSERT_TRUE(comesToSee(publisher, true));
    publisher.publish(datagramOf({1}));
    // The publisher sends to every monitor before it returns: what is not there now never comes.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        char buffer[256];
        const ssize_t n = ::recv(sockets[i], buffer, sizeof buffer, MSG_DONTWAIT);
        EXPECT_EQ(n > 0, cases[i].sentTo);
        if (n > 0) EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), datagramOf({1}));
        ::close(sockets[i]);
    }
}

TEST_F(TrafficSocketTest, FolderOpenToOthersIsRefused) {
    std::filesystem::create_directories(folder);
    ::chmod(runtime.file("velmar").c_str(), 0755);
    ::chmod(folder.c_str(), 0700);
    std::string error;
    TrafficListener listener;
    EXPECT_FALSE(listener.open(error));
    EXPECT_NE(error.find("closed to others"), std::string::npos) << error;

    // A socket someone placed in a folder open to all is not sent to.
    ::chmod(runtime.file("velmar").c_str(), 0700);
    ::chmod(folder.c_str(), 0777);
    ASSERT_TRUE(listener.openIn(folder, error)) << error;
    TrafficPublisher publisher;
    EXPECT_FALSE(publisher.listening());
}

TEST_F(TrafficSocketTest, OtherUsersCanNeitherReachNorFeedAMonitor) {
    if (::geteuid() != 0) GTEST_SKIP() << "switching to another user needs root";
    TrafficListener listener;
    std::string error;
    ASSERT_TRUE(listener.open(error)) << error;
    const std::string path = listener.path();
    ::chmod(runtime.path().c_str(), 0755);  // the runtime folder itself is no barrier here

    // Through the private folder: refused by the file system.
    EXPECT_EQ(asOtherUser([&] { return sendTo(path, datagramOf({9})) == EACCES ? 0 : 1; }), 0);

    // Through a folder open to all, to a socket open to all: refused by the monitor, which
    // checks the sender's user id on every datagram.
    TempFolder open;
    ::chmod(open.path().c_str(), 0777);
    TrafficListener exposed;
    ASSERT_TRUE(exposed.openIn(open.path().string(), error)) << error;
    ::chmod(exposed.path().c_str(), 0666);
    EXPECT_EQ(asOtherUser([&] { return sendTo(exposed.path(), datagramOf({9})); }), 0);
    ASSERT_TRUE(exposed.wait(5000));
    std::vector<Record> got;
    EXPECT_EQ(exposed.receive(got), 1u);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(exposed.counts().rejected, 1u);
    // Taken as they are, too, another user's datagram is refused.
    EXPECT_EQ(asOtherUser([&] { return sendTo(exposed.path(), datagramOf({9})); }), 0);
    ASSERT_TRUE(exposed.wait(5000));
    std::vector<std::string> taken;
    EXPECT_EQ(exposed.takeDatagrams(taken, 10), 0u);
    EXPECT_TRUE(taken.empty());
    EXPECT_EQ(exposed.counts().rejected, 2u);
}

}  // namespace
}  // namespace velmar::traffic
