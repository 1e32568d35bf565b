// velmar-extcap, asked as Wireshark asks it: its interfaces (on a kernel tty tree of the
// test's own), their link type and settings, and its refusals of bad arguments.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <velmar/proto/bauds.h>

#include "background_program.h"
#include "brain_process.h"
#include "program_run.h"
#include "temp_folder.h"
#include "tshark_run.h"

namespace velmar::wireshark::test {
namespace {

using cli::test::ProgramRun;
using cli::test::runProgram;

// Each test gets its own temporary folder, which holds a fake kernel tty tree built in `SetUp`.
class ExtcapTest : public ::testing::Test {
protected:
    // Only entries that have a `device` subfolder count as serial devices. Here that is ttyUSB7
    // and ttyS0, while tty1 is the virtual console that is later refused as `velmar-sniff-tty1`.
    void SetUp() override {
        // Two serial devices with a device behind them, and a virtual console without.
        for (const char* tty : {"ttyUSB7", "ttyS0"})
            std::filesystem::create_directories(folder_.path() / "tty" / tty / "device");
        std::filesystem::create_directories(folder_.path() / "tty" / "tty1");
    }

    ProgramRun extcap(std::vector<std::string> args) {
        // The test tree is passed as `--sysfs` so that the listing never depends on the machine's
        // devices. `--dev /dev` only shapes the paths shown, such as "/dev/ttyS0".
        args.insert(args.begin(), {VELMAR_EXTCAP, "--sysfs", folder_.file("tty"), "--dev", "/dev"});
        return runProgram(args);
    }

    velmar::test::TempFolder folder_;
};

TEST_F(ExtcapTest, ListsTheProgramsTrafficAndASniffingInterfaceForEachSerialDevice) {
    const ProgramRun run = extcap({"--extcap-interfaces", "--extcap-version=4.0"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The trace interface comes first. The sniffing interfaces follow with ttyS0 before ttyUSB7,
    // even though ttyUSB7 was created first.
    EXPECT_EQ(run.out,
              "extcap {version=" VELMAR_VERSION "}{display=Velmar serial traffic}\n"
              "interface {value=velmar-trace}{display=Velmar: traffic of this computer's programs}\n"
              "interface {value=velmar-sniff-ttyS0}{display=Velmar: sniff /dev/ttyS0}\n"
              "interface {value=velmar-sniff-ttyUSB7}{display=Velmar: sniff /dev/ttyUSB7}\n");
}

TEST_F(ExtcapTest, EveryInterfaceHasTheLinkTypeOfOurRecords) {
    // Both kinds of interface must give the same single link-type line.
    for (const char* interface : {"velmar-trace", "velmar-sniff-ttyUSB7"}) {
        const ProgramRun run = extcap({"--extcap-dlts", "--extcap-interface", interface});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // 147 is the link type that pcapng_fixture.cpp writes into its interface blocks as
        // `kLinkTypeUser0`.
        EXPECT_EQ(run.out, "dlt {number=147}{name=USER0}{display=Velmar traffic records}\n") << interface;
    }
}

TEST_F(ExtcapTest, ASniffingInterfaceOffersEveryBaudRateAndFormat) {
    const ProgramRun run = extcap({"--extcap-config", "--extcap-interface", "velmar-sniff-ttyS0"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::string expected =
        "arg {number=0}{call=--baud}{display=Baud rate}{type=selector}{tooltip=The line's baud rate}\n";
    // There is one value line per baud rate in `kBaudRates`, and only 19200 is marked as the
    // default.
    for (const int32_t baud : velmarnrd::kBaudRates) {
        const std::string b = std::to_string(baud);
        expected += "value {arg=0}{value=" + b + "}{display=" + b + "}{default=" + (baud == 19200 ? "true" : "false") +
                    "}\n";
    }
    // The validation pattern accepts an empty value, "2", "2." or "3.5". An empty gap means the
    // program works out the gap from the baud rate.
    expected +=
        "arg {number=1}{call=--format}{display=Message format}{type=selector}"
        "{tooltip=The line's message format, or found from each frame's start}\n"
        "value {arg=1}{value=auto}{display=each frame's start says}{default=true}\n"
        "value {arg=1}{value=1}{display=binary (1)}{default=false}\n"
        "value {arg=1}{value=10}{display=ASCII (10)}{default=false}\n"
        "value {arg=1}{value=11}{display=Tavix (11)}{default=false}\n"
        "arg {number=2}{call=--gap}{display=Gap that ends a frame (ms)}{type=string}"
        "{tooltip=The silence in milliseconds that ends a frame; empty: 3.5 characters' time at the baud rate}"
        "{validation=^([0-9]+([.][0-9]*)?)?$}\n";
    EXPECT_EQ(run.out, expected);

    // The trace interface has no settings, so the answer is an empty output with exit status 0.
    const ProgramRun trace = extcap({"--extcap-config", "--extcap-interface", "velmar-trace"});
    EXPECT_EQ(trace.exitCode, 0) << trace.err;
    EXPECT_EQ(trace.out, "");
}

// Every bad call must exit with status 2 and print nothing to stdout. Its stderr must start with
// "velmar-extcap: " and contain the case's text, and the FIFO path must never be created.
TEST_F(ExtcapTest, RefusesBadArgumentsNamingThem) {
    const std::string fifo = folder_.file("capture");
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{}, "one of --extcap-interfaces"},
        {{"--extcap-interfaces", "--capture"}, "one of --extcap-interfaces"},
        {{"--extcap-dlts"}, "--extcap-interface is needed"},
        {{"--extcap-dlts", "--extcap-interface", "velmar-sniff-tty1"}, "no interface velmar-sniff-tty1"},
        {{"--extcap-config", "--extcap-interface", "eth0"}, "no interface eth0"},
        {{"--capture", "--extcap-interface", "velmar-trace"}, "--fifo"},
        {{"--capture", "--extcap-interface", "velmar-trace", "--fifo", fifo, "--baud", "9600"},
         "settings of the sniffing interfaces only"},
        {{"--capture", "--extcap-interface", "velmar-trace", "--fifo", fifo, "--gap", "2"},
         "settings of the sniffing interfaces only"},
        {{"--capture", "--extcap-interface", "velmar-sniff-ttyS0", "--fifo", fifo, "--baud", "12345"},
         "--baud: 12345 is not a baud rate"},
        {{"--capture", "--extcap-interface", "velmar-sniff-ttyS0", "--fifo", fifo, "--format", "7"},
         "--format: 7 is not"},
        {{"--capture", "--extcap-interface", "velmar-trace", "--fifo", fifo, "--extcap-capture-filter", "port 1"},
         "capture filters are not supported"},
        {{"--extcap-interfaces", "--bogus"}, "--bogus"},
    };
    for (const auto& c : cases) {
        const ProgramRun run = extcap(c.args);
        std::string args;
        for (const std::string& a : c.args) args += a + " ";
        EXPECT_EQ(run.exitCode, 2) << args;
        EXPECT_EQ(run.out, "") << args;
        // `rfind` at position 0 only matches a prefix, so this checks that the message starts with
        // the program's name.
        EXPECT_EQ(run.err.rfind("velmar-extcap: ", 0), 0u) << args << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << args << run.err;
        // The `--fifo` path is shared by all the cases, so if any case created it, every later
        // case would fail here as well.
        EXPECT_FALSE(std::filesystem::exists(fifo)) << args;
    }
}

// Captures as Wireshark starts them: the extcap program becomes `velmar trace` or `velmar
// sniff`, writes what passes on the line, and ends the file whole on SIGTERM.
TEST_F(ExtcapTest, CapturesUntilStoppedIntoAFileTsharkReads) {
    if (!haveTshark()) GTEST_SKIP() << "tshark is not installed";
    // The variable points at the test folder for this test's scope, and the programs started here
    // inherit it.
    const velmar::test::ScopedEnv runtime{"XDG_RUNTIME_DIR", folder_.path().string()};
    // A serial device of our own: the brain's tap, which sees both directions.
    std::filesystem::create_directories(folder_.path() / "tty" / "ttyV0" / "device");
    std::filesystem::create_directories(folder_.path() / "dev");
    const std::string tap = folder_.file("dev/ttyV0");
    velmarnrd::test::BrainProcess brain({"--tap", tap});
    const struct {
        std::string interface;
        std::vector<std::string> settings;
        std::string ready;    // what it says once it reads
        std::string program;  // the records' program: none for a sniffed line
    } cases[] = {
        {"velmar-trace", {}, ".sock\n", "velmar"},
        {"velmar-sniff-ttyV0", {"--baud", "9600", "--format", "1", "--gap", "5"}, "velmar: reading " + tap, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interface);
        const std::string capture = folder_.file(c.interface + ".pcapng");
        // The arguments are built here rather than through `extcap()`, because `--dev` must point
        // at the test's dev folder where the tap lives.
        std::vector<std::string> args{VELMAR_EXTCAP,       "--sysfs",   folder_.file("tty"), "--dev",
                                      folder_.file("dev"), "--capture", "--extcap-interface", c.interface,
                                      "--fifo",            capture};
        args.insert(args.end(), c.settings.begin(), c.settings.end());
        velmar::test::BackgroundProgram extcap(args, folder_.path().string(), c.interface);
        // The exchange must not start before the capture reads, or its records could be missed.
        ASSERT_TRUE(extcap.waitFor(extcap.errPath(), c.ready)) << extcap.err();

        const ProgramRun exchange = runProgram(
            {VELMAR_PROGRAM, "tavix", "--port", brain.path(), "--address", "5", "--command", "2", "--format", "1"});
        ASSERT_EQ(exchange.exitCode, 0) << exchange.err;
        // Each packet begins with the record header's mark.
        ASSERT_TRUE(extcap.waitFor(capture, "VLMR", 2)) << extcap.err();
        EXPECT_EQ(extcap.stop(SIGTERM), 0) << extcap.err();
        // The extcap program sends `velmar`'s stdout to /dev/null before it execs, so nothing
        // should reach stdout.
        EXPECT_EQ(extcap.out(), "");

        std::string error;
        // The expected records are the request (kind T, with no status) and the reply (kind t,
        // status 0), both at address 5. The program field is "velmar" for the trace and empty for
        // a sniffed line.
        EXPECT_EQ(tsharkFields(capture, {"velmar.kind", "velmar.address", "velmar.status", "velmar.program"}, "", error),
                  (std::vector<std::string>{"T\t5\t\t" + c.program, "t\t5\t0\t" + c.program}));
        EXPECT_EQ(error, "");
    }
}

}  // namespace
}  // namespace velmar::wireshark::test
