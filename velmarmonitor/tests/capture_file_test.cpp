// Capture files: every good line read, the others told, and what is written reads back the same.
#include <gtest/gtest.h>

#include <QFile>

#include <fstream>
#include <string>
#include <vector>

#include "capture_file.h"
#include "record_builders.h"
#include "temp_folder.h"

namespace velmar::monitor {
namespace {

using namespace test;
using velmar::test::TempFolder;

// Turns a record into its capture line, final line feed included; comparing these lines compares
// records field by field.
std::string lineOf(const traffic::Record& record) { return traffic::recordLine(record); }

TEST(CaptureFileTest, KeepsEveryGoodLineAndTellsTheLinesSkipped) {
    const std::string a = lineOf(command(5));
    const std::string b = lineOf(answer(5));
    std::string crlf = b;
    // Puts a CR before the final line feed, making the line end in CR LF.
    crlf.insert(crlf.size() - 1, "\r");
    std::string badBytes = b;
    // The 9 skips the key and its opening quote, since "bytes":" is nine characters; the next two
    // hexadecimal digits are overwritten.
    badBytes.replace(badBytes.find("\"bytes\":\"") + 9, 2, "ZZ");
    std::string lowerBytes = b;
    lowerBytes.replace(lowerBytes.find("\"bytes\":\"") + 9, 2, "ab");
    // The explicit length of 14 keeps the embedded NUL; the line feed inside splits this garbage
    // into two lines, which is why it costs two line numbers.
    const std::string binary("\x00\x01\xFF\xFE{\x80\n\x7F\x1B[0m\xC3\x28", 14);
    const struct {
        const char* name;
        std::string text;
        std::size_t records;
        std::vector<std::size_t> skipped;  // line numbers
        const char* reason = "";           // of the first line skipped, in part
    } cases[] = {
        {"empty", "", 0, {}},
        {"two records", a + b, 2, {}},
        {"no line feed at the end", a + b.substr(0, b.size() - 1), 2, {}},
        {"CR LF", a + crlf, 2, {}},
        {"blank lines passed over", "\n" + a + "  \n\n\r\n" + b, 2, {}},
        {"lines of blanks and tabs passed over", a + "\t\n \t \r\n\t\r\n" + b, 2, {}},
        {"the last line cut short", a + b + a.substr(0, a.size() / 2), 2, {3}, "not JSON"},
        {"not JSON in the middle", a + "garbage\n" + b, 2, {2}, "not JSON"},
        {"a field missing", a + "{\"time\":\"2026-12-13T15:20:01.123456Z\"}\n" + b, 2, {2}, "no \"port\""},
        {"bytes that are not hexadecimal", a + badBytes + b, 2, {2}, "\"bytes\" is not hexadecimal"},
        {"bytes in lower case", a + lowerBytes + b, 2, {2}, "\"bytes\" is not upper-case hexadecimal"},
        {"line numbers count blank lines", "\n\n" + a + "{}\n" + b, 2, {4}, "no \"time\""},
        {"binary garbage between records", a + binary + "\n" + b, 2, {2, 3}, "not JSON"},
        {"nothing but garbage", binary, 0, {1, 2}, "not JSON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Capture capture = readCaptureText(c.text);
        EXPECT_EQ(capture.records.size(), c.records);
        std::vector<std::size_t> skipped;
        // Only the line numbers are compared here; the reason is checked apart, for the first
        // skipped line alone.
        for (const SkippedLine& line : capture.skipped) skipped.push_back(line.line);
        EXPECT_EQ(skipped, c.skipped);
        // The expected reason need only appear within the reported one; an empty expected reason
        // matches anything.
        if (!capture.skipped.empty())
            EXPECT_NE(capture.skipped.front().reason.find(c.reason), std::string::npos) << capture.skipped.front().reason;
    }
    // The good lines are the records as written, in their order.
    const Capture mixed = readCaptureText(a + "garbage\n" + b + a.substr(0, 9));
    // The garbage line and the trailing nine-character fragment are dropped; the two good lines
    // survive in order and unchanged.
    ASSERT_EQ(mixed.records.size(), 2u);
    EXPECT_EQ(lineOf(mixed.records[0]), a);
    EXPECT_EQ(lineOf(mixed.records[1]), b);
}

TEST(CaptureFileTest, TheLinesSkippedAreToldBriefly) {
    // Builds a capture skipping each listed number for the same reason, marked pcapng or not, with
    // an optional reason the rest was unread.
    const auto lines = [](std::vector<std::size_t> numbers, bool pcapng = false, std::string unreadRest = {}) {
        Capture capture;
        for (const std::size_t n : numbers) capture.skipped.push_back({n, "not JSON"});
        capture.pcapng = pcapng;
        capture.unreadRest = std::move(unreadRest);
        return capture;
    };
    const struct {
        Capture capture;
        QString text;
    } cases[] = {
        {lines({}), ""},
        {lines({238}), "1 line skipped, not a traffic record: line 238 (not JSON)."},
        {lines({7, 8}, true), "2 packets skipped, not traffic records: packet 7 (not JSON), packet 8 (not JSON)."},
        {lines({}, true, "cut short"), "The rest was not read: cut short."},
        {lines({3}, true, "cut short"), "1 packet skipped, not a traffic record: packet 3 (not JSON). The rest was not "
                                        "read: cut short."},
        {lines({4, 9, 12}), "3 lines skipped, not traffic records: line 4 (not JSON), line 9 (not JSON), line 12 (not "
                     "JSON)."},
        {lines({1, 2, 3, 4, 5}), "5 lines skipped, not traffic records: line 1 (not JSON), line 2 (not JSON), line 3 (not "
                          "JSON) and 2 more."},
    };
    // The summary says lines or packets by the capture's kind, names at most three skipped entries
    // and counts the others as more, then adds the unread-rest sentence.
    for (const auto& c : cases) EXPECT_EQ(skippedLinesText(c.capture).toStdString(), c.text.toStdString());
}

TEST(CaptureFileTest, WrittenFramesReadBackTheSame) {
    TempFolder folder;
    // JSON lines, and pcapng by the name's ending in any case.
    for (const char* name : {"capture.jsonl", "capture.pcapng", "capture.PcapNG"}) {
    SCOPED_TRACE(name);
    const QString path = QString::fromStdString(folder.file(name));
    const Line sniffed{"", 0, "/dev/ttyUSB0"};
    // An answer on a line with no program, with skipped bytes, values up to the int32 maximum and
    // dropped frames, so these fields too must survive the round trip.
    traffic::Record noisy = answer(9, -3, 77, kStartUs + 2, sniffed);
    noisy.skipped = 5;
    noisy.values = {1, -2, 2147483647};
    noisy.dropped = 4;
    // Each frame holds the record, then, as the CSV row test reads them out, a number, a delta in
    // microseconds and an address.
    const std::vector<Frame> frames{{command(5, kStartUs), 1, 0, 5},
                                    {timeOut(kStartUs + 1), 2, 1, 5},
                                    {badAnswer(5, kStartUs + 1), 3, 0, 5},
                                    {noisy, 4, 1, 9}};
    // writeCaptureFile takes pointers to frames, so the frames are listed by address here.
    std::vector<const Frame*> pointers;
    for (const Frame& f : frames) pointers.push_back(&f);
    QString writeError;
    ASSERT_TRUE(writeCaptureFile(path, pointers, writeError)) << writeError.toStdString();

    std::string error;
    const auto capture = readCaptureFile(path, error);
    ASSERT_TRUE(capture.has_value()) << error;
    EXPECT_TRUE(capture->skipped.empty());
    ASSERT_EQ(capture->records.size(), frames.size());
    // Both names ending in pcapng, whatever their case, were written as pcapng; only the .jsonl
    // one was written as JSON lines.
    EXPECT_EQ(capture->pcapng, std::string_view(name) != "capture.jsonl");
    for (std::size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(lineOf(capture->records[i]), lineOf(frames[i].record)) << i;
    }
}

TEST(CaptureFileTest, AFileLargerThanOneReadIsReadLineByLine) {
    // About 10 MB of lines, so that lines span the pieces the file is read in.
    constexpr int kLines = 20'000;
    std::vector<std::string> lines;
    for (int i = 0; i < kLines; ++i) {
        // Large values and byte runs make each line long enough that 20,000 of them pass the 8 MiB
        // asserted below.
        traffic::Record r = answer(i % 250, 0, 1000, kStartUs + i);
        r.values.assign(34, i);
        // The i % 7 varies the line length, so line ends fall at shifting offsets through the
        // file.
        r.bytes.assign(150 + i % 7, static_cast<uint8_t>(i));
        lines.push_back(lineOf(r));
        lines.back().pop_back();  // the line feed comes with the separator
    }
    const struct {
        const char* name;
        const char* separator;
        bool lastLineFeed;
        int badLine;  // 1, 2, ...; 0 for none
    } cases[] = {
        {"line feeds, the last line without one", "\n", false, 0},
        {"CR LF, ending in one", "\r\n", true, 0},
        {"a bad line late in the file is named", "\n", true, kLines - 3},
        {"a bad last line without a line feed is named", "\n", false, kLines},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        for (int i = 0; i < kLines; ++i) {
            // The bad line, counted from 1, is an unfinished JSON object in place of the record.
            text += i + 1 == c.badLine ? std::string("{\"time\":") : lines[static_cast<std::size_t>(i)];
            // The separator follows every line but the last, which gets one only when lastLineFeed
            // is set.
            if (i + 1 < kLines || c.lastLineFeed) text += c.separator;
        }
        // 8u << 20 is 8 MiB, the size the text must exceed.
        ASSERT_GT(text.size(), 8u << 20);
        const QString path = QString::fromStdString(folder.file("large.jsonl"));
        QString writeError;
        ASSERT_TRUE(writeWholeFile(path, text, writeError)) << writeError.toStdString();
        std::string error;
        const auto capture = readCaptureFile(path, error);
        ASSERT_TRUE(capture.has_value()) << error;
        // Every good line is read whole, whatever piece it began in; a bad one is named.
        const std::size_t bad = c.badLine > 0 ? 1 : 0;
        ASSERT_EQ(capture->skipped.size(), bad);
        if (bad) EXPECT_EQ(capture->skipped[0].line, static_cast<std::size_t>(c.badLine));
        const std::vector<traffic::Record>& records = capture->records;
        ASSERT_EQ(records.size(), static_cast<std::size_t>(kLines) - bad);
        // record walks the records read while i walks the lines written, passing over the bad one,
        // so a mismatch is reported by its line number.
        for (std::size_t i = 0, record = 0; i < static_cast<std::size_t>(kLines); ++i) {
            if (static_cast<int>(i) + 1 == c.badLine) continue;
            std::string line = lineOf(records[record++]);
            // Drops the line feed the record's line ends in, since lines[] were stored without
            // one.
            line.pop_back();
            ASSERT_EQ(line, lines[i]) << "line " << i + 1;
        }
    }
}

TEST(CaptureFileTest, AFileThatCannotBeReadOrWrittenSaysWhy) {
    TempFolder folder;
    std::string error;
    EXPECT_FALSE(readCaptureFile(QString::fromStdString(folder.file("missing.jsonl")), error).has_value());
    EXPECT_FALSE(error.empty());

    QString writeError;
    EXPECT_FALSE(writeWholeFile(QString::fromStdString(folder.file("no/such/folder/x.csv")), "x", writeError));
    EXPECT_FALSE(writeError.isEmpty());

    // A record pcapng cannot hold is named, and nothing is written.
    traffic::Record early = command(5, -1);
    const Frame frame{early, 1, 0, 5};
    const QString path = QString::fromStdString(folder.file("early.pcapng"));
    // The failure names the record by its position from 1 and its time.
    EXPECT_FALSE(writeCaptureFile(path, {&frame}, writeError));
    EXPECT_NE(writeError.toStdString().find("record 1 (1969-12-31T23:59:59.999999Z) is before 1970"), std::string::npos)
        << writeError.toStdString();
    // A failed pcapng write leaves no file behind at all.
    EXPECT_FALSE(QFile::exists(path));
}

TEST(CaptureFileTest, APcapngCaptureIsReadWhateverItsNameAndItsFaultsAreTold) {
    TempFolder folder;
    const std::vector<Frame> frames{{command(5, kStartUs), 1, 0, 5},
                                    {answer(5, 0, 1000, kStartUs + 1), 2, 0, 5},
                                    {command(6, kStartUs + 2), 3, 0, 6}};
    std::vector<const Frame*> pointers;
    for (const Frame& f : frames) pointers.push_back(&f);
    const QString pcapng = QString::fromStdString(folder.file("x.pcapng"));
    QString writeError;
    ASSERT_TRUE(writeCaptureFile(pcapng, pointers, writeError)) << writeError.toStdString();
    std::string bytes;
    {
        QFile file(pcapng);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        bytes = file.readAll().toStdString();
    }
    // The second packet no velmar record, and the capture cut short in the third.
    bytes[bytes.find("VLMR", bytes.find("VLMR") + 1) + 3] = 'X';
    // Cutting the last three bytes leaves the final block short, so the reader stops there and
    // says why.
    bytes.resize(bytes.size() - 3);
    const std::string path = folder.file("named-as-json.jsonl");
    // Written under a .jsonl name, so the reader must know pcapng by the content.
    std::ofstream(path, std::ios::binary) << bytes;

    std::string error;
    const auto capture = readCaptureFile(QString::fromStdString(path), error);
    ASSERT_TRUE(capture.has_value()) << error;
    EXPECT_TRUE(capture->pcapng);
    // Only packet 1 survives: packet 2 is skipped, and packet 3 lies in the cut block, reported as
    // the unread rest rather than as skipped.
    ASSERT_EQ(capture->records.size(), 1u);
    EXPECT_EQ(lineOf(capture->records[0]), lineOf(frames[0].record));
    ASSERT_EQ(capture->skipped.size(), 1u);
    EXPECT_EQ(capture->skipped[0].line, 2u);
    EXPECT_NE(skippedLinesText(*capture).toStdString().find(
                  "1 packet skipped, not a traffic record: packet 2 (it does not begin with a velmar header (VLMR)). "
                  "The rest was not read: block 5 (at byte "),
              std::string::npos)
        << skippedLinesText(*capture).toStdString();
}

}  // namespace
}  // namespace velmar::monitor
