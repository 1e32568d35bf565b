// The traffic sockets: monitors in a private folder get what the publisher sends, and no
// other folder is listened in or sent to; a monitor that does not read makes the publisher
// queue, then drop and count, never wait; other users can neither listen nor send; a datagram
// is at most 64 KiB.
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
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <utility>

#include "exec_program.h"
#include "send_datagram.h"
#include "temp_folder.h"
#include "traffic_folder.h"
#include "traffic_listener.h"
#include "traffic_publisher.h"
#include "traffic_record.h"
#include "traffic_wire.h"

namespace velmar::traffic {
namespace {

using test::ScopedEnv;
using test::sendDatagram;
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
    ASSERT_EQ(sendDatagram(listener.path(), datagramOf({1, 2})), 0);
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
    ASSERT_EQ(sendDatagram(listener.path(), datagramOf({1, 2})), 0);
    ASSERT_EQ(sendDatagram(listener.path(), "no records"), 0);
    ASSERT_EQ(sendDatagram(listener.path(), datagramOf({3})), 0);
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

TEST_F(TrafficSocketTest, OtherUsersCanNeitherReachNorFeedAMonitor) {
    if (::geteuid() != 0) GTEST_SKIP() << "switching to another user needs root";
    TrafficListener listener;
    std::string error;
    ASSERT_TRUE(listener.open(error)) << error;
    const std::string path = listener.path();
    ::chmod(runtime.path().c_str(), 0755);  // the runtime folder itself is no barrier here

    // Through the private folder: refused by the file system.
    EXPECT_EQ(asOtherUser([&] { return sendDatagram(path, datagramOf({9})) == EACCES ? 0 : 1; }), 0);

    // Through a folder open to all, to a socket open to all: refused by the monitor, which
    // checks the sender's user id on every datagram.
    TempFolder open;
    ::chmod(open.path().c_str(), 0777);
    TrafficListener exposed;
    ASSERT_TRUE(exposed.openIn(open.path().string(), error)) << error;
    ::chmod(exposed.path().c_str(), 0666);
    EXPECT_EQ(asOtherUser([&] { return sendDatagram(exposed.path(), datagramOf({9})); }), 0);
    ASSERT_TRUE(exposed.wait(5000));
    std::vector<Record> got;
    EXPECT_EQ(exposed.receive(got), 1u);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(exposed.counts().rejected, 1u);
    // Taken as they are, too, another user's datagram is refused.
    EXPECT_EQ(asOtherUser([&] { return sendDatagram(exposed.path(), datagramOf({9})); }), 0);
    ASSERT_TRUE(exposed.wait(5000));
    std::vector<std::string> taken;
    EXPECT_EQ(exposed.takeDatagrams(taken, 10), 0u);
    EXPECT_TRUE(taken.empty());
    EXPECT_EQ(exposed.counts().rejected, 2u);
}

// The folders a monitor listens in: $XDG_RUNTIME_DIR/velmar/traffic, or
// /tmp/velmar-<uid>/traffic when that variable is unset or not absolute. Each is made private
// when missing; when it or the folder holding it is a link, another user's or open to others,
// a monitor refuses it, saying which, and a sender sends nothing into it.
enum class Base { Runtime, Tmp };

class TrafficFolderTest : public testing::TestWithParam<Base> {
protected:
    void SetUp() override {
        if (GetParam() == Base::Runtime) return;
        // The user's own folder is never touched: tested only where no program of this user
        // has made it.
        if (std::filesystem::exists(std::filesystem::symlink_status(base)))
            GTEST_SKIP() << base << " is there already, maybe a monitor's of this user: left alone";
        made = true;
    }
    void TearDown() override {
        if (made) std::filesystem::remove_all(base);
    }

    // The values of $XDG_RUNTIME_DIR that lead to the base (none: unset).
    std::vector<std::optional<std::string>> runtimeDirs() const {
        if (GetParam() == Base::Runtime) return {runtime.path().string()};
        return {std::nullopt, "run/user"};
    }

    TempFolder runtime;
    const std::string base = GetParam() == Base::Runtime ? runtime.file("velmar")
                                                         : "/tmp/velmar-" + std::to_string(::geteuid());
    const std::string folder = base + "/traffic";
    bool made = false;  // the folder in /tmp is the test's: it goes with it
};

TEST_P(TrafficFolderTest, OnlyAPrivateFolderIsListenedInAndSentTo) {
    enum class Fault { None, Link, OtherUser, OpenToOthers };
    const struct {
        const char* name;
        Fault fault;
        bool inBase;  // the fault is the base's, else the traffic folder's
    } cases[] = {
        {"both private", Fault::None, false},
        {"the base is a link", Fault::Link, true},
        {"the traffic folder is a link", Fault::Link, false},
        {"the base is another user's", Fault::OtherUser, true},
        {"the traffic folder is another user's", Fault::OtherUser, false},
        {"the base is open to its group", Fault::OpenToOthers, true},
        {"the traffic folder can be entered by others", Fault::OpenToOthers, false},
    };
    std::size_t notTested = 0;
    for (const std::optional<std::string>& runtimeDir : runtimeDirs()) {
        SCOPED_TRACE("XDG_RUNTIME_DIR " + runtimeDir.value_or("unset"));
        ScopedEnv environment("XDG_RUNTIME_DIR", runtimeDir);
        EXPECT_EQ(trafficFolderPath(), folder);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            if (c.fault == Fault::OtherUser && ::geteuid() != 0) {
                ++notTested;
                continue;
            }
            std::filesystem::remove_all(base);
            TempFolder elsewhere;  // a private folder of ours, where a link leads
            const std::string faulty = c.inBase ? base : folder;
            if (c.fault == Fault::None) {
                // Made when missing, private.
                TrafficListener listener;
                std::string error;
                ASSERT_TRUE(listener.open(error)) << error;
                EXPECT_EQ(modeOf(base), 0700u);
                EXPECT_EQ(modeOf(folder), 0700u);
                EXPECT_EQ(std::filesystem::path(listener.path()).parent_path(), folder);
                TrafficPublisher publisher;
                EXPECT_TRUE(publisher.listening());
                publisher.publish(datagramOf({1}));
                std::vector<Record> got;
                EXPECT_GE(listener.receive(got), 1u) << "a private folder was not sent into";
                continue;
            }
            if (c.fault == Fault::Link && c.inBase) {
                ASSERT_EQ(::mkdir(elsewhere.file("traffic").c_str(), 0700), 0);
                std::filesystem::create_directory_symlink(elsewhere.path(), base);
            } else if (c.fault == Fault::Link) {
                ASSERT_EQ(::mkdir(base.c_str(), 0700), 0);
                std::filesystem::create_directory_symlink(elsewhere.path(), folder);
            } else {
                ASSERT_EQ(::mkdir(base.c_str(), 0700), 0);
                ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
                if (c.fault == Fault::OtherUser) ASSERT_EQ(::chown(faulty.c_str(), kOtherUser, kOtherUser), 0);
                else ASSERT_EQ(::chmod(faulty.c_str(), c.inBase ? 0750 : 0701), 0);
            }

            TrafficListener refused;
            std::string error;
            EXPECT_FALSE(refused.open(error));
            EXPECT_EQ(error, faulty + " is not a folder of this user closed to others");

            // A monitor's socket placed there anyway is not sent to.
            TrafficListener placed;
            ASSERT_TRUE(placed.openIn(folder, error)) << error;
            TrafficPublisher publisher;
            EXPECT_FALSE(publisher.listening());
            publisher.publish(datagramOf({1}));
            std::vector<Record> got;
            EXPECT_EQ(placed.receive(got), 0u) << "sent into a folder a monitor refuses";
        }
    }
    if (notTested > 0)
        GTEST_SKIP() << "another user's folders need root, to give a folder away: " << notTested
                     << " cases not tested";
}

INSTANTIATE_TEST_SUITE_P(Bases, TrafficFolderTest, testing::Values(Base::Runtime, Base::Tmp),
                         [](const testing::TestParamInfo<Base>& param) {
                             return param.param == Base::Runtime ? "RuntimeFolder"
                                                                 : "TmpWithoutAnAbsoluteRuntimeFolder";
                         });

// A monitor that does not read: its socket takes what it holds, then the sender's queue for it
// takes whole datagrams while it holds fewer than 16,384 records, and the monitor misses the
// rest. The next record it gets tells how many; when the sender ends, its count file does,
// with what still waits for it.
TEST_F(TrafficSocketTest, ASendersQueueForAMonitorHolds16384Records) {
    constexpr std::size_t kQueued = 16384;
    constexpr std::size_t kSent = 30000;  // far more than the socket and the queue hold
    for (const std::size_t perDatagram : {1u, 2u, 3u}) {
        SCOPED_TRACE(std::to_string(perDatagram) + " records a datagram");
        TrafficListener listener;
        std::string error;
        ASSERT_TRUE(listener.open(error)) << error;
        TrafficPublisher publisher;
        ASSERT_TRUE(publisher.listening());
        std::string datagram(kWireMark);
        for (std::size_t i = 0; i < perDatagram; ++i) datagram += datagramOf({1}).substr(kWireMark.size());
        const auto publishAll = [&] {
            for (std::size_t sent = 0; sent < kSent; sent += perDatagram) publisher.publish(datagram);
        };
        const auto receiveAll = [&](std::vector<Record>& got) {
            while (listener.receive(got) > 0) {
            }
        };

        publishAll();
        // What the socket took; nothing more comes unless the sender offers it again.
        std::vector<Record> got;
        receiveAll(got);
        const std::size_t inSocket = got.size();
        ASSERT_GT(inSocket, 0u);
        for (std::size_t before = 0; before != got.size();) {
            before = got.size();
            publisher.flush();
            receiveAll(got);
        }
        const std::size_t queued = got.size() - inSocket;
        const std::size_t wholeDatagrams = (kQueued + perDatagram - 1) / perDatagram;
        EXPECT_EQ(queued, wholeDatagrams * perDatagram);
        const uint64_t missed = kSent - got.size();
        EXPECT_EQ(listener.counts().dropped, 0u) << "told before a record carries it";
        publisher.publish(datagram);
        receiveAll(got);
        ASSERT_EQ(got.size(), kSent - missed + perDatagram);
        EXPECT_EQ(got[kSent - missed].dropped, missed);
        EXPECT_EQ(listener.counts().dropped, missed);

        // Again, and the sender ends: what waits and what was missed go to the count file, in
        // one line, and the first record read after carries it.
        publishAll();
        publisher.finish(0);
        std::vector<Record> again;
        receiveAll(again);
        const uint64_t told = kSent - again.size();
        EXPECT_GT(told, kQueued);
        std::ifstream countFile(countFilePath(listener.path()));
        std::stringstream text;
        text << countFile.rdbuf();
        EXPECT_EQ(text.str(), std::to_string(::getpid()) + " " + std::to_string(told) + "\n");
        ASSERT_FALSE(again.empty());
        EXPECT_EQ(again[0].dropped, told);
        EXPECT_EQ(listener.counts().dropped, missed + told);
    }
}

// A datagram of 64 KiB is taken whole; one a byte longer is refused and counted as no records,
// whatever it holds.
TEST_F(TrafficSocketTest, AMonitorTakesDatagramsOf64KiBAndRefusesLonger) {
    const struct {
        std::size_t size;
        bool taken;
    } cases[] = {{kMaxDatagramBytes - 1, true}, {kMaxDatagramBytes, true}, {kMaxDatagramBytes + 1, false}};
    ASSERT_EQ(kMaxDatagramBytes, 65536u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        TrafficListener listener;
        std::string error;
        ASSERT_TRUE(listener.open(error)) << error;
        Record r;
        r.port = "COM1";
        r.bytes.resize(c.size - datagramOf({1}).size(), 0xA5);
        std::string datagram(kWireMark);
        appendWireRecord(datagram, r);
        ASSERT_EQ(datagram.size(), c.size);
        ASSERT_EQ(sendDatagram(listener.path(), datagram), 0);
        ASSERT_TRUE(listener.wait(5000));
        std::vector<Record> got;
        EXPECT_EQ(listener.receive(got), 1u);
        ASSERT_EQ(got.size(), c.taken ? 1u : 0u);
        if (c.taken) EXPECT_EQ(got[0].bytes, r.bytes);
        EXPECT_EQ(listener.counts().unreadable, c.taken ? 0u : 1u);
        EXPECT_EQ(listener.counts().rejected, 0u) << "refused as another user's";
    }
}

}  // namespace
}  // namespace velmar::traffic
