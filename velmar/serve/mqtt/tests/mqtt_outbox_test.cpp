// The MQTT outbox on a real folder: order, acknowledgement, the limit, what a restart
// finds, damaged segments, and folders it must refuse.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "mqtt_outbox.h"
#include "temp_folder.h"

namespace velmar::serve::mqtt {
namespace {

// Topics cycle through t/0, t/1 and t/2 by n mod 3, and even n are retained, all at QoS 1. Message
// 3, for example, is on t/0 and is not retained.
OutboxMessage message(int n) { return OutboxMessage{"t/" + std::to_string(n % 3), "payload " + std::to_string(n), n % 2 == 0, 1}; }

// A failed open is recorded as a test failure, but the null pointer is still returned, so callers
// that go on use it at their own risk.
std::unique_ptr<Outbox> openOutbox(const std::string& folder, std::size_t limit = 1000) {
    std::string error;
    auto outbox = Outbox::open(folder, limit, error);
    EXPECT_TRUE(outbox) << error;
    return outbox;
}

// The payloads queued, oldest first.
std::vector<std::string> payloads(const Outbox& outbox) {
    // Indices run from head() up to end() exclusive; at() takes the absolute index, not an offset
    // from the head.
    std::vector<std::string> all;
    for (uint64_t i = outbox.head(); i < outbox.end(); ++i) all.push_back(outbox.at(i).payload);
    return all;
}

std::vector<std::string> payloadsOf(int from, int to) {
    std::vector<std::string> all;
    for (int n = from; n < to; ++n) all.push_back("payload " + std::to_string(n));
    return all;
}

// Acknowledging head+1 first keeps all 10, because the head cannot move past the unacknowledged
// head. Acknowledging head then lets it jump over head and head+1, and head+2 makes three.
// Repeated, already-passed and never-queued indices change nothing.
TEST(MqttOutbox, KeepsWhatWasNotAcknowledgedAcrossARestartInOrder) {
    test::TempFolder temp;
    const std::string folder = temp.file("outbox");
    {
        auto outbox = openOutbox(folder);
        for (int n = 0; n < 10; ++n) outbox->push(message(n));
        const uint64_t head = outbox->head();
        // Acknowledged out of order: the queue moves only past an unbroken run.
        outbox->acknowledge(head + 1);
        EXPECT_EQ(outbox->size(), 10u);
        outbox->acknowledge(head);
        outbox->acknowledge(head + 2);
        outbox->acknowledge(head + 2);   // twice
        outbox->acknowledge(head - 1);   // already gone
        outbox->acknowledge(head + 99);  // never queued
        EXPECT_EQ(payloads(*outbox), payloadsOf(3, 10));
        std::string error;
        ASSERT_TRUE(outbox->flush(error)) << error;
    }
    // open creates the folder with mode 0700, and the refusal test below requires that mode of a
    // folder that already exists.
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    auto again = openOutbox(folder);
    EXPECT_EQ(payloads(*again), payloadsOf(3, 10));
    // After the restart the head is message 3: topic t/0 by 3 mod 3, and not retained because 3 is
    // odd. Message 4, being even, is retained.
    const OutboxMessage& first = again->at(again->head());
    EXPECT_EQ(first.topic, "t/0");
    EXPECT_FALSE(first.retained);
    EXPECT_EQ(first.qos, 1);
    EXPECT_TRUE(again->at(again->head() + 1).retained);
    again->push(message(10));
    // h is read once, when the loop starts. Acknowledging the head four times drops messages 3 to
    // 6, so the reopened outbox holds 7 to 10.
    for (const uint64_t h = again->head(); again->head() < h + 4;) again->acknowledge(again->head());
    again.reset();
    EXPECT_EQ(payloads(*openOutbox(folder)), payloadsOf(7, 11));
}

// With limit 5, twelve pushes drop the oldest seven, and the count of drops lasts over the
// restart. Reopening with limit 3 drops two more, 7 and 8, giving 9.
TEST(MqttOutbox, FullDropsTheOldestAndCountsThem) {
    test::TempFolder temp;
    const std::string folder = temp.file("outbox");
    {
        auto outbox = openOutbox(folder, 5);
        for (int n = 0; n < 12; ++n) outbox->push(message(n));
        EXPECT_EQ(payloads(*outbox), payloadsOf(7, 12));
        EXPECT_EQ(outbox->dropped(), 7u);
    }
    auto again = openOutbox(folder, 3);  // a smaller limit drops more at the start
    EXPECT_EQ(payloads(*again), payloadsOf(9, 12));
    EXPECT_EQ(again->dropped(), 9u);
}

// 150000 records need more than one ".seg" file. Once 140000 are acknowledged, each segment whose
// records are all acknowledged is deleted, leaving one. The reopened queue still starts at payload
// "140000" and holds 10000 records.
TEST(MqttOutbox, ManySegmentsDrainAndLeaveNoFilesBehind) {
    test::TempFolder temp;
    const std::string folder = temp.file("outbox");
    auto outbox = openOutbox(folder, 200000);
    for (int n = 0; n < 150000; ++n) outbox->push(OutboxMessage{"t", std::to_string(n), false, 1});
    std::string error;
    ASSERT_TRUE(outbox->flush(error)) << error;
    const auto segments = [&] {
        int count = 0;
        for (const auto& f : std::filesystem::directory_iterator(folder)) count += f.path().extension() == ".seg";
        return count;
    };
    EXPECT_GT(segments(), 1);
    for (const uint64_t h = outbox->head(); outbox->head() < h + 140000;) outbox->acknowledge(outbox->head());
    EXPECT_EQ(segments(), 1);
    EXPECT_EQ(outbox->at(outbox->head()).payload, "140000");
    outbox.reset();
    auto again = openOutbox(folder, 200000);
    EXPECT_EQ(again->size(), 10000u);
    EXPECT_EQ(again->at(again->head()).payload, "140000");
    EXPECT_EQ(again->at(again->end() - 1).payload, "149999");
}

TEST(MqttOutbox, ADamagedTailEndsTheSegment) {
    test::TempFolder temp;
    const std::string folder = temp.file("outbox");
    {
        auto outbox = openOutbox(folder);
        for (int n = 0; n < 5; ++n) outbox->push(message(n));
    }
    std::filesystem::path segment;
    for (const auto& f : std::filesystem::directory_iterator(folder))
        if (f.path().extension() == ".seg") segment = f.path();
    ASSERT_FALSE(segment.empty());
    // A segment holds records back to back, so cutting its last three bytes leaves only the final
    // record incomplete. Reopening keeps payloads 0 to 3 of 0 to 4.
    const auto size = std::filesystem::file_size(segment);
    {
        // The last record cut short, as a crash while writing it would leave it.
        std::filesystem::resize_file(segment, size - 3);
    }
    EXPECT_EQ(payloads(*openOutbox(folder)), payloadsOf(0, 4));

    // A byte changed in the middle of the second record: the rest of the segment is not trusted.
    for (const auto& f : std::filesystem::directory_iterator(folder))
        if (f.path().extension() == ".seg") segment = f.path();
    {
        std::fstream file(segment, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(12 + 3 + 9 + 12 + 4);
        file.put('X');
    }
    // Only record 0 survives. The changed record and every record after it in the segment are
    // dropped, including ones whose own bytes are intact.
    EXPECT_EQ(payloads(*openOutbox(folder)), payloadsOf(0, 1));
}

// Every refusal below leaves error holding words that name the reason. A symbolic link is refused
// even when it points at a folder with mode 0700. A path below a regular file gets the system's
// "Not a directory".
TEST(MqttOutbox, RefusesFoldersThatAreNotItsOwn) {
    test::TempFolder temp;
    std::filesystem::create_directory(temp.file("real"));
    ::chmod(temp.file("real").c_str(), 0700);
    std::filesystem::create_directory_symlink(temp.file("real"), temp.file("link"));
    std::ofstream(temp.file("file")) << "x";
    std::filesystem::create_directory(temp.file("open"));
    ::chmod(temp.file("open").c_str(), 0755);
    std::filesystem::create_directory(temp.file("locked"));
    ::chmod(temp.file("locked").c_str(), 0700);
    std::string error;
    // first stays open until the end of the test, so "locked" is held by a live outbox when the
    // loop tries to open it again.
    auto first = Outbox::open(temp.file("locked"), 10, error);
    ASSERT_TRUE(first) << error;

    const struct {
        std::string folder;
        const char* words;
    } cases[] = {{temp.file("link"), "is a symbolic link"},
                 {temp.file("file"), "is not a folder"},
                 {temp.file("file") + "/below", "Not a directory"},
                 {temp.file("open"), "is open to others (mode 0755): it must be 0700"},
                 {"/dev/null", "is not a folder"},
                 {temp.file("locked"), "is the outbox of another running velmar serve"},
                 {"", "no outbox folder"}};
    for (const auto& c : cases) {
        error.clear();
        EXPECT_FALSE(Outbox::open(c.folder, 10, error)) << c.folder;
        EXPECT_NE(error.find(c.words), std::string::npos) << c.folder << ": " << error;
    }
}

TEST(MqttOutbox, DefaultFolderFollowsTheStateHome) {
    {
        // The inner block ends this setting before the second case unsets XDG_STATE_HOME and falls
        // back to HOME plus ".local/state".
        test::ScopedEnv state("XDG_STATE_HOME", "/srv/state");
        EXPECT_EQ(defaultOutboxFolder(), "/srv/state/velmar/mqtt-outbox");
    }
    test::ScopedEnv state("XDG_STATE_HOME", std::nullopt);
    test::ScopedEnv home("HOME", "/home/eng");
    EXPECT_EQ(defaultOutboxFolder(), "/home/eng/.local/state/velmar/mqtt-outbox");
}

}  // namespace
}  // namespace velmar::serve::mqtt
