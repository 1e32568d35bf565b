// Capture files: read all or nothing, and what is written reads back the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture_file.h"
#include "record_builders.h"
#include "temp_folder.h"

namespace velmar::monitor {
namespace {

using namespace test;
using velmar::test::TempFolder;

std::string lineOf(const traffic::Record& record) { return traffic::recordLine(record); }

TEST(CaptureFileTest, ReadsEveryLineOrRefusesNamingTheLine) {
    const std::string a = lineOf(command(5));
    const std::string b = lineOf(answer(5));
    std::string crlf = b;
    crlf.insert(crlf.size() - 1, "\r");
    const struct {
        const char* name;
        std::string text;
        std::size_t records;   // when read
        std::size_t badLine;  // 0: read
    } cases[] = {
        {"empty", "", 0, 0},
        {"two records", a + b, 2, 0},
        {"no line feed at the end", a + b.substr(0, b.size() - 1), 2, 0},
        {"CR LF", a + crlf, 2, 0},
        {"blank lines passed over", "\n" + a + "  \n\n" + b, 2, 0},
        {"a bad line in the middle", a + "{\"time\":1}\n" + b, 0, 2},
        {"not JSON", a + b + "garbage\n", 0, 3},
        {"line numbers count blank lines", "\n\n" + a + "{}\n", 0, 4},
        {"a record cut short", a + b.substr(0, b.size() / 2), 0, 2},
        {"bytes that are not hexadecimal", a + [&] {
             std::string bad = b;
             bad.replace(bad.find("\"bytes\":\"") + 9, 2, "ZZ");
             return bad;
         }(), 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureError error;
        const auto records = readCaptureText(c.text, error);
        if (c.badLine == 0) {
            ASSERT_TRUE(records.has_value()) << "line " << error.line << ": " << error.reason;
            EXPECT_EQ(records->size(), c.records);
        } else {
            EXPECT_FALSE(records.has_value());
            EXPECT_EQ(error.line, c.badLine);
            EXPECT_FALSE(error.reason.empty());
        }
    }
}

TEST(CaptureFileTest, WrittenFramesReadBackTheSame) {
    TempFolder folder;
    const QString path = QString::fromStdString(folder.file("capture.jsonl"));
    const Line sniffed{"", 0, "/dev/ttyUSB0"};
    traffic::Record noisy = answer(9, -3, 77, kStartUs + 2, sniffed);
    noisy.skipped = 5;
    noisy.values = {1, -2, 2147483647};
    noisy.dropped = 4;
    const std::vector<Frame> frames{{command(5, kStartUs), 1, 0, 5},
                                    {timeOut(kStartUs + 1), 2, 1, 5},
                                    {badAnswer(5, kStartUs + 1), 3, 0, 5},
                                    {noisy, 4, 1, 9}};
    std::vector<const Frame*> pointers;
    for (const Frame& f : frames) pointers.push_back(&f);
    QString writeError;
    ASSERT_TRUE(writeCaptureFile(path, pointers, writeError)) << writeError.toStdString();

    CaptureError error;
    const auto records = readCaptureFile(path, error);
    ASSERT_TRUE(records.has_value()) << error.reason;
    ASSERT_EQ(records->size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(lineOf((*records)[i]), lineOf(frames[i].record)) << i;
}

TEST(CaptureFileTest, AFileLargerThanOneReadIsReadLineByLine) {
    // About 10 MB of lines, so that lines span the pieces the file is read in.
    constexpr int kLines = 20'000;
    std::vector<std::string> lines;
    for (int i = 0; i < kLines; ++i) {
        traffic::Record r = answer(i % 250, 0, 1000, kStartUs + i);
        r.values.assign(34, i);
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
            text += i + 1 == c.badLine ? std::string("{\"time\":") : lines[static_cast<std::size_t>(i)];
            if (i + 1 < kLines || c.lastLineFeed) text += c.separator;
        }
        ASSERT_GT(text.size(), 8u << 20);
        const QString path = QString::fromStdString(folder.file("large.jsonl"));
        QString writeError;
        ASSERT_TRUE(writeWholeFile(path, text, writeError)) << writeError.toStdString();
        CaptureError error;
        const auto records = readCaptureFile(path, error);
        if (c.badLine > 0) {
            EXPECT_FALSE(records.has_value());
            EXPECT_EQ(error.line, static_cast<std::size_t>(c.badLine));
            continue;
        }
        ASSERT_TRUE(records.has_value()) << "line " << error.line << ": " << error.reason;
        ASSERT_EQ(records->size(), static_cast<std::size_t>(kLines));
        for (int i = 0; i < kLines; ++i) {
            std::string line = lineOf((*records)[static_cast<std::size_t>(i)]);
            line.pop_back();
            ASSERT_EQ(line, lines[static_cast<std::size_t>(i)]) << "line " << i + 1;
        }
    }
}

TEST(CaptureFileTest, AFileThatCannotBeReadOrWrittenSaysWhy) {
    TempFolder folder;
    CaptureError error;
    EXPECT_FALSE(readCaptureFile(QString::fromStdString(folder.file("missing.jsonl")), error).has_value());
    EXPECT_EQ(error.line, 0u);
    EXPECT_FALSE(error.reason.empty());

    QString writeError;
    EXPECT_FALSE(writeWholeFile(QString::fromStdString(folder.file("no/such/folder/x.csv")), "x", writeError));
    EXPECT_FALSE(writeError.isEmpty());
}

}  // namespace
}  // namespace velmar::monitor
