// CSV as RFC 4180 writes it, and frames as CSV rows.
#include <gtest/gtest.h>

#include "csv_writer.h"
#include "frame_csv.h"
#include "record_builders.h"

namespace velmar::monitor {
namespace {

TEST(CsvTest, QuotesOnlyWhatNeedsIt) {
    const struct {
        const char* field;
        const char* written;
    } cases[] = {
        {"", ""},
        {"COM1", "COM1"},
        {"TQ3 340", "TQ3 340"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\rhere", "\"cr\rhere\""},
        {"'single'", "'single'"},
        {" blanks ", " blanks "},
    };
    for (const auto& c : cases) {
        std::string out;
        // Going by the cases, a field is quoted only when it holds a comma, a quote, a CR or an
        // LF, and quotes inside it are doubled; blanks and single quotes pass as they are.
        appendCsvField(out, c.field);
        EXPECT_EQ(out, c.written) << c.field;
    }
}

TEST(CsvTest, RowsEndInCrLf) {
    std::string out;
    appendCsvRow(out, {"a", "b,c", ""});
    // An empty row is just CR LF; the empty last field of the first row leaves a trailing comma.
    appendCsvRow(out, {});
    EXPECT_EQ(out, "a,\"b,c\",\r\n\r\n");
}

// The named column of a frame's row.
std::string csvColumn(const Frame& frame, const std::string& name) {
    // Finds the column by name in the header and takes the field at the same position, with times
    // in UTC; a missing column fails the test and gives an empty string.
    const auto header = csvHeader();
    const auto fields = csvFields(frame, TimeZoneChoice::Utc);
    for (std::size_t i = 0; i < header.size() && i < fields.size(); ++i)
        if (header[i] == name) return fields[i];
    ADD_FAILURE() << "no column " << name;
    return {};
}

TEST(CsvTest, ARowHoldsTheDecodedFrame) {
    traffic::Record r = test::command(5);
    r.sequence = 42;
    r.values = {0, 0, 100, -1};
    const Frame frame{r, 1, 0, 5};
    EXPECT_EQ(csvColumn(frame, "kind"), "T");
    EXPECT_EQ(csvColumn(frame, "sequence"), "42");
    EXPECT_EQ(csvColumn(frame, "values"), "0 0 100 -1");
    EXPECT_EQ(csvColumn(frame, "verification"), "ok");
    // A time-out has no decoded kind, sequence or values, so those columns are empty.
    const Frame timedOut{test::timeOut(), 2, 0, 5};
    EXPECT_EQ(csvColumn(timedOut, "kind"), "");
    EXPECT_EQ(csvColumn(timedOut, "sequence"), "");
    EXPECT_EQ(csvColumn(timedOut, "values"), "");
}

TEST(CsvTest, ABadFramesRowHoldsBothChecks) {
    // docs/protocol.md's answer with brain error -5, checked by CRC16 0x19D0 and by checksum 0xEA;
    // each sent with a check one more.
    const struct {
        std::vector<uint8_t> bytes;
        const char* carried;
        const char* computed;
    } cases[] = {
        {{0x01, 0x6E, 0x43, 0x2A, 0x05, 0x00, 0x00, 0x00, 0xFB, 0xFF, 0x00, 0xD1, 0x19}, "19D1", "19D0"},
        {{0x01, 0x6E, 0x53, 0x2A, 0x05, 0x00, 0x00, 0x00, 0xFB, 0xFF, 0x00, 0xEB}, "EB", "EA"},
    };
    // The check columns come from these bytes; the CRC case carries its check low byte first, so
    // D1 19 reads as 19D1, while the checksum case carries the one byte EB.
    for (const auto& c : cases) {
        Frame frame{test::badAnswer(5), 1, 0, 5};
        frame.record.bytes = c.bytes;
        EXPECT_EQ(csvColumn(frame, "verification"), "bad");
        EXPECT_EQ(csvColumn(frame, "check"), c.carried);
        EXPECT_EQ(csvColumn(frame, "check_computed"), c.computed);
    }
    const Frame timedOut{test::timeOut(), 2, 0, 5};
    EXPECT_EQ(csvColumn(timedOut, "check"), "");
    EXPECT_EQ(csvColumn(timedOut, "check_computed"), "");
}

TEST(CsvTest, AFrameRowMatchesTheHeader) {
    // A program with quotes and a port with a comma exercise the row's quoting below.
    test::Line line{"my \"tool\"", 7, "/dev/odd,name"};
    Frame frame{test::timeOut(test::kStartUs, line), 3, 250, 5};
    frame.record.bytes = {0xDE, 0xAD};
    const auto header = csvHeader();
    const auto fields = csvFields(frame, TimeZoneChoice::Utc);
    ASSERT_EQ(fields.size(), header.size());
    const auto field = [&](const std::string& name) {
        for (std::size_t i = 0; i < header.size(); ++i)
            if (header[i] == name) return fields[i];
        ADD_FAILURE() << "no column " << name;
        return std::string();
    };
    EXPECT_EQ(field("number"), "3");
    EXPECT_EQ(field("time"), "2025-12-06T05:46:40.000000Z");
    // The delta of 250 microseconds shows as 0.000250 seconds.
    EXPECT_EQ(field("delta_s"), "0.000250");
    EXPECT_EQ(field("program"), "my \"tool\"");
    EXPECT_EQ(field("port"), "/dev/odd,name");
    EXPECT_EQ(field("address"), "5");
    EXPECT_EQ(field("command"), "");
    EXPECT_EQ(field("status"), "-27");
    EXPECT_EQ(field("verification"), "");
    EXPECT_EQ(field("rtt_us"), "300000");
    EXPECT_EQ(field("bytes"), "DEAD");
    std::string row;
    appendCsvRow(row, fields);
    // Joined, the program's quotes are doubled and the port is wrapped for its comma, with the
    // number 7 between them unquoted.
    EXPECT_NE(row.find(",\"my \"\"tool\"\"\",7,\"/dev/odd,name\","), std::string::npos) << row;
}

}  // namespace
}  // namespace velmar::monitor
