// Which frames the filters let through, in the table's order.
#include <gtest/gtest.h>

#include <vector>

#include "frame_filter.h"
#include "frame_table_model.h"
#include "frame_text.h"
#include "record_builders.h"

namespace velmar::monitor {
namespace {

using namespace test;

// The frames' numbers the proxy shows.
std::vector<uint64_t> shown(const FrameFilterProxy& proxy, const FrameTableModel& model) {
    std::vector<uint64_t> numbers;
    // Rows are walked in the proxy's order and each is mapped back to its source row, so the list
    // follows the view's sort and filter while the number is read from the model.
    for (int row = 0; row < proxy.rowCount(); ++row)
        numbers.push_back(model.frame(proxy.mapToSource(proxy.index(row, 0)).row()).number);
    return numbers;
}

TEST(FrameFilterTest, ShowsTheFramesThatMatchEveryChoice) {
    const Line tavix{"tavixuser", 10, "COM1"};
    const Line nimbal{"nimbaluser", 20, "COM2"};
    // An empty program and pid 0 mark a sniffed line; the case "sniff /dev/ttyUSB0" shows that the
    // program filter still reaches it through its device.
    const Line sniffed{"", 0, "/dev/ttyUSB0"};
    FrameTableModel model;
    model.append({
        command(5, kStartUs, tavix),       // 1
        answer(5, 0, 900, kStartUs, tavix),  // 2
        command(6, kStartUs, nimbal),      // 3
        timeOut(kStartUs, nimbal),         // 4: address 6, from its command
        command(5, kStartUs, sniffed),     // 5
        badAnswer(5, kStartUs, sniffed),   // 6
        command(6, kStartUs, tavix),       // 7
        answer(6, -4, 900, kStartUs, tavix),  // 8: a brain error
    });
    FrameFilterProxy proxy;
    proxy.setSourceModel(&model);

    // Fields a case leaves out keep their defaults, which the "none" case shows match every frame.
    // The fields that are set must all match, so "all at once" narrows tavixuser on COM1 (1, 2, 7,
    // 8) to address 6 (7, 8) and then to errors (8).
    const struct {
        const char* name;
        FrameFilter filter;
        // The time-out, frame 4, counts as an error and under its command's address, but not as a
        // TavixAnswer, and it is the only frame with Verification::None.
        std::vector<uint64_t> frames;
    } cases[] = {
        {"none", {}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"a program", {.program = "nimbaluser"}, {3, 4}},
        {"a sniffed line, by its device", {.program = "sniff /dev/ttyUSB0"}, {5, 6}},
        {"a program never seen", {.program = "velmar"}, {}},
        {"a port", {.port = "COM1"}, {1, 2, 7, 8}},
        {"an address, with the time-out of its command", {.address = 6}, {3, 4, 7, 8}},
        {"errors only", {.errorsOnly = true}, {4, 6, 8}},
        {"all at once", {.program = "tavixuser", .port = "COM1", .address = 6, .errorsOnly = true}, {8}},
        {"a status", {.status = -4}, {8}},
        {"the time-out's status", {.status = VELMARNRD_TIMEOUT}, {4}},
        {"a kind", {.kind = velmarnrd::Kind::TavixAnswer}, {2, 6, 8}},
        {"a check that failed", {.verification = traffic::Verification::Bad}, {6}},
        {"no whole frame", {.verification = traffic::Verification::None}, {4}},
        {"a kind on a line", {.port = "COM1", .kind = velmarnrd::Kind::TavixCommand}, {1, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each call replaces the whole filter on the same proxy, so no case carries a field over
        // from the one before.
        proxy.setFilter(c.filter);
        EXPECT_EQ(shown(proxy, model), c.frames);
    }
}

// Sorting a column orders by what it shows, numbers as numbers; frames alike stay in time order.
TEST(FrameFilterTest, SortsByEveryColumn) {
    const Line tavix{"tavixuser", 10, "COM1"};
    const Line nimbal{"nimbaluser", 20, "COM2"};
    const Line sniffed{"", 0, "/dev/ttyUSB0"};
    // Frame 5 alone has an empty program, pid 0, address 3 and the device as its port, which puts
    // it first in those columns.
    traffic::Record sniffedAnswer = badAnswer(3, kStartUs + 301'000, sniffed);
    // Attempt 0 sorts this frame before frames 1 to 4 in the Attempt column; those keep their time
    // order, as frames alike do.
    sniffedAnswer.attempt = 0;
    FrameTableModel model;
    model.append({
        command(5, kStartUs, tavix),                     // 1
        answer(5, 0, 900, kStartUs + 1'000, tavix),      // 2
        command(12, kStartUs + 2'000, nimbal),           // 3
        timeOut(kStartUs + 300'000, nimbal),             // 4: address 12, from its command
        sniffedAnswer,                                   // 5
    });
    FrameFilterProxy proxy;
    proxy.setSourceModel(&model);
    const struct {
        Column column;
        // Delta comes from the times: 0, 1 000, 1 000, 298 000 and 1 000 µs for frames 1 to 5, so
        // ascending gives 1, 2, 3, 5, 4 with the ties in time order. Address compares numbers, so
        // 5 comes before 12 even though "12" comes before "5" as text.
        std::vector<uint64_t> ascending;
    } cases[] = {
        {Column::Time, {1, 2, 3, 4, 5}},
        {Column::Delta, {1, 2, 3, 5, 4}},
        {Column::Program, {5, 3, 4, 1, 2}},
        {Column::Pid, {5, 1, 2, 3, 4}},
        {Column::Port, {5, 1, 2, 3, 4}},
        {Column::Direction, {1, 3, 2, 4, 5}},
        {Column::Address, {5, 1, 2, 3, 4}},
        {Column::CommandOrStatus, {1, 3, 5, 4, 2}},
        {Column::Verification, {4, 1, 2, 3, 5}},
        {Column::RoundTrip, {1, 3, 2, 5, 4}},
        {Column::Attempt, {5, 1, 2, 3, 4}},
        {Column::Bytes, {4, 1, 3, 5, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(columnTitle(c.column));
        proxy.sort(static_cast<int>(c.column), Qt::AscendingOrder);
        EXPECT_EQ(shown(proxy, model), c.ascending);
    }
    proxy.sort(static_cast<int>(Column::Time), Qt::DescendingOrder);
    // Descending fully reverses the time order, since no two frames here share a time.
    EXPECT_EQ(shown(proxy, model), (std::vector<uint64_t>{5, 4, 3, 2, 1}));
    // Sorted and filtered at once; a frame that arrives goes where the order puts it.
    proxy.sort(static_cast<int>(Column::Address), Qt::AscendingOrder);
    proxy.setFilter({});
    // The new frame, number 6, has address 4, so it lands between frame 5 (address 3) and frames 1
    // and 2 (address 5) instead of at the end.
    model.append({command(4, kStartUs + 302'000, tavix)});
    EXPECT_EQ(shown(proxy, model), (std::vector<uint64_t>{5, 6, 1, 2, 3, 4}));
    proxy.setFilter({.errorsOnly = true});
    // The filter keeps the sort: frame 5 (address 3) comes before the time-out, frame 4, which has
    // address 12 from its command.
    EXPECT_EQ(shown(proxy, model), (std::vector<uint64_t>{5, 4}));
}

// A record that comes late goes where its time puts it in a view sorted by time, and the
// frames after it are numbered on.
TEST(FrameFilterTest, ALateFrameTakesItsPlaceInASortedView) {
    FrameTableModel model;
    FrameFilterProxy proxy;
    proxy.setSourceModel(&model);
    // The sort is set before any frame arrives, so each later append has to be placed by the proxy
    // itself.
    proxy.sort(static_cast<int>(Column::Time), Qt::AscendingOrder);
    model.append({command(5, kStartUs), command(6, kStartUs + 100'000)});
    // This command's time, 50 ms, falls between the two already held, so the model places it
    // before the 100 ms frame.
    model.append({command(7, kStartUs + 50'000)});
    std::vector<int32_t> addresses;
    for (int row = 0; row < proxy.rowCount(); ++row)
        addresses.push_back(*model.frame(proxy.mapToSource(proxy.index(row, 0)).row()).record.address);
    EXPECT_EQ(addresses, (std::vector<int32_t>{5, 7, 6}));
    // The numbers still read 1, 2, 3 in time order: the late frame took number 2 and the 100 ms
    // frame moved to 3, so numbers follow time and not arrival.
    EXPECT_EQ(shown(proxy, model), (std::vector<uint64_t>{1, 2, 3}));
}

TEST(FrameFilterTest, AnAddressIsReadInDecimalOrHexadecimal) {
    const struct {
        const char* text;
        std::optional<int32_t> address;
    } cases[] = {
        {"12", 12},       {"0x0C", 12},    {"0X0c", 12},       {"&H0C", 12},      {" 0x0C ", 12},
        {"012", 12},      {"-1", -1},      {"0xFFFFFFFF", -1}, {"", std::nullopt}, {"0x", std::nullopt},
        {"&H", std::nullopt}, {"0x-1", std::nullopt}, {"12abc", std::nullopt}, {"0x1G", std::nullopt},
        {"0x100000000", std::nullopt},
    };
    // The text is trimmed, then read as decimal or after a 0x, 0X or &H prefix, and "012" stays
    // decimal 12. Hex fills 32 bits, so 0xFFFFFFFF reads as -1 and 0x100000000 is refused, as are
    // a bare prefix, a sign after it and any trailing junk.
    for (const auto& c : cases) EXPECT_EQ(readFilterAddress(QString::fromLatin1(c.text)), c.address) << c.text;
}

TEST(FrameFilterTest, NewFramesAreFilteredAsTheyArrive) {
    FrameTableModel model(4);
    FrameFilterProxy proxy;
    proxy.setSourceModel(&model);
    proxy.setFilter({.errorsOnly = true});
    model.append({command(1), timeOut(), command(1), answer(1)});
    // In the first batch only frame 2, the time-out, is an error.
    EXPECT_EQ(shown(proxy, model), std::vector<uint64_t>({2}));
    // The ring drops frames 1 to 3; only errors among the newest four are shown.
    model.append({command(1), timeOut(), command(1)});
    // Frame 4, an answer, is the oldest kept and is not an error; frame 2 left with the dropped
    // rows, so the proxy follows removals as well as insertions.
    EXPECT_EQ(shown(proxy, model), std::vector<uint64_t>({6}));
}

}  // namespace
}  // namespace velmar::monitor
