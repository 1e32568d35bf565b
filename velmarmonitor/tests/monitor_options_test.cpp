// The command line: velmarmonitor [--sniff DEVICE] [--baud N] [--format N] [--no-listen] [--record FILE]
// [CAPTURE]
#include <gtest/gtest.h>

#include "monitor_options.h"

namespace velmar::monitor {
namespace {

TEST(MonitorOptionsTest, ReadsTheCommandLine) {
    struct Expected {
        bool listen;
        const char* sniff;  // nullptr: none
        // Compared only when sniffing; 19200 is what a sniff gets with no --baud.
        int32_t baud;
        std::optional<int32_t> format;
        const char* capture;
        // Defaults to nullptr, so the cases without --record can leave it out.
        const char* record = nullptr;
    };
    const struct {
        QStringList arguments;
        Expected expected;
    } cases[] = {
        {{}, {true, nullptr, 0, {}, nullptr}},
        {{"--no-listen", "old.jsonl"}, {false, nullptr, 0, {}, "old.jsonl"}},
        {{"--sniff", "/dev/ttyUSB0"}, {true, "/dev/ttyUSB0", 19200, {}, nullptr}},
        {{"--sniff=/dev/ttyS4", "--baud", "9600", "--format", "11", "--no-listen"},
         {false, "/dev/ttyS4", 9600, 11, nullptr}},
        {{"--format", "1", "--sniff", "/dev/ttyS0", "c.jsonl"}, {true, "/dev/ttyS0", 19200, 1, "c.jsonl"}},
        {{"--record", "today.jsonl"}, {true, nullptr, 0, {}, nullptr, "today.jsonl"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        MonitorOptions options;
        QString text;
        // The program name comes first, as in argv, and any outcome other than Run fails the case
        // with the parser's text.
        ASSERT_EQ(parseMonitorOptions(QStringList{"velmarmonitor"} + c.arguments, options, text), OptionsOutcome::Run)
            << text.toStdString();
        // Listening is on unless --no-listen is given. Options may come in any order, --sniff may
        // take its value after '=', and one bare argument is the capture.
        EXPECT_EQ(options.listen, c.expected.listen);
        ASSERT_EQ(options.sniff.has_value(), c.expected.sniff != nullptr);
        if (options.sniff) {
            EXPECT_EQ(options.sniff->device, QString::fromUtf8(c.expected.sniff));
            EXPECT_EQ(options.sniff->baud, c.expected.baud);
            EXPECT_EQ(options.sniff->format, c.expected.format);
        }
        ASSERT_EQ(options.capture.has_value(), c.expected.capture != nullptr);
        if (options.capture) EXPECT_EQ(*options.capture, QString::fromUtf8(c.expected.capture));
        ASSERT_EQ(options.record.has_value(), c.expected.record != nullptr);
        if (options.record) EXPECT_EQ(*options.record, QString::fromUtf8(c.expected.record));
    }
}

TEST(MonitorOptionsTest, PlotsOpenOnRequest) {
    const struct {
        QStringList arguments;
        bool plots;
    } cases[] = {
        {{}, false},
        {{"--plots"}, true},
        {{"--no-listen", "--plots", "old.jsonl"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        MonitorOptions options;
        QString text;
        ASSERT_EQ(parseMonitorOptions(QStringList{"velmarmonitor"} + c.arguments, options, text), OptionsOutcome::Run);
        // --plots is off unless given, and it may sit among other options and before the capture.
        EXPECT_EQ(options.plots, c.plots);
    }
    MonitorOptions options;
    QString help;
    parseMonitorOptions({"velmarmonitor", "--help"}, options, help);
    // The help text mentions --plots as well.
    EXPECT_TRUE(help.contains("--plots"));
}

TEST(MonitorOptionsTest, AUsageErrorNamesTheOption) {
    const struct {
        QStringList arguments;
        const char* named;
    } cases[] = {
        {{"--baud", "9600"}, "--baud"},
        {{"--format", "1"}, "--format"},
        {{"--sniff", "/dev/ttyS0", "--baud", "fast"}, "--baud"},
        {{"--sniff", "/dev/ttyS0", "--baud", "-9600"}, "--baud"},
        {{"--sniff", "/dev/ttyS0", "--format", "2"}, "--format"},
        {{"--sniff", "/dev/ttyS0", "--format", "0x0B"}, "--format"},
        {{"--sniff"}, "sniff"},
        {{"--sniff", ""}, "--sniff"},
        {{"--listen"}, "listen"},
        {{"a.jsonl", "b.jsonl"}, "capture"},
        {{"--record", ""}, "--record"},
        {{"--record"}, "record"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        MonitorOptions options;
        // Set against the default, so an unchanged field shows that the failed parse wrote nothing
        // to options.
        options.listen = false;
        QString text;
        // --baud and --format need --sniff. A baud of "fast" or -9600 fails, and the format must
        // be 1, 10 or 11 in decimal, so 0x0B fails even though it equals 11. A second capture, an
        // empty or missing value and the unknown --listen are usage errors too.
        EXPECT_EQ(parseMonitorOptions(QStringList{"velmarmonitor"} + c.arguments, options, text),
                  OptionsOutcome::Usage);
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.named))) << text.toStdString();
        EXPECT_TRUE(text.contains("Usage:")) << text.toStdString();
        EXPECT_FALSE(options.listen) << "the options are left as they were";
    }
}

TEST(MonitorOptionsTest, HelpAndVersionEnd) {
    for (const char* option : {"--help", "-h", "--version"}) {
        MonitorOptions options;
        QString text;
        // --help, -h and --version all end the run and give text to print.
        EXPECT_EQ(parseMonitorOptions({"velmarmonitor", option}, options, text), OptionsOutcome::Exit) << option;
        EXPECT_FALSE(text.isEmpty()) << option;
    }
    MonitorOptions options;
    QString help;
    parseMonitorOptions({"velmarmonitor", "--help"}, options, help);
    // The help names every option and the CAPTURE argument.
    for (const char* option : {"--sniff", "--baud", "--format", "--no-listen", "--record", "CAPTURE"})
        EXPECT_TRUE(help.contains(option)) << option;
}

}  // namespace
}  // namespace velmar::monitor
