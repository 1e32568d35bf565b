// velmar trace and velmar sniff as programs: the records of real exchanges with the simulated
// brain and its faults, captures written and read back, capture lines that are no record, and
// a line's raw bytes decoded from a pseudo-terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "background_velmar.h"
#include "brain_faults.h"
#include "brain_process.h"
#include "exec_program.h"
#include "wrong_check.h"
#include <velmar/proto/frame.h>
#include "program_run.h"
#include "record_reader.h"
#include "sample_frame.h"
#include "stream_decoder.h"
#include "temp_folder.h"
#include "trace_command.h"
#include "traffic_record.h"
#include "velmarnrd.h"

namespace velmar::cli {
namespace {

using test::Background;
using test::contentOf;
using test::Line;
using test::ProgramRun;
using test::runProgram;
using traffic::Direction;
using traffic::Record;
using traffic::Verification;
using velmarnrd::test::BrainProcess;
using velmarnrd::test::frameOf;

using test::linesOf;

// Parses each line of the text as one record with traffic::readRecord. A line that does not parse
// is reported as a test failure with the reader's error and the line, and is left out, so the
// returned count falls short and the callers' size assertions catch it.
std::vector<Record> recordsOf(const std::string& text) {
    std::vector<Record> records;
    for (const std::string& line : linesOf(text)) {
        std::string error;
        const auto record = traffic::readRecord(line, error);
        EXPECT_TRUE(record.has_value()) << error << ": " << line;
        if (record) records.push_back(*record);
    }
    return records;
}

// One fixture name for the trace and sniff tests over test::VelmarRunTest; the folder, file(),
// write() and velmar() calls below are not declared in this file.
class TraceSniffTest : public test::VelmarRunTest {};

TEST_F(TraceSniffTest, TraceShowsEachFrameOfRealExchangesAndTheirFaults) {
    // Each fault case supplies the brain's options, the time-out to pass, the expected exit
    // status, the expected skipped count and the records the monitors should see for it.
    const std::vector<velmarnrd::test::BrainFault>& cases = velmarnrd::test::brainFaults();

    // Two monitors at once: JSON lines saved to a capture, and text; one stopped by SIGTERM,
    // the other by SIGINT.
    Background json({"trace", "--json", "-w", file("capture.jsonl")}, folder.path().string(), "json");
    // Both monitors run in the test folder. The last argument labels each one's captured output,
    // which is read through out(), err() and their paths.
    Background text({"trace"}, folder.path().string(), "text");
    // The whole line, its path and line feed too: standard error writes it in pieces.
    ASSERT_TRUE(json.waitFor(json.errPath(), ".sock\n")) << json.err();
    ASSERT_TRUE(text.waitFor(text.errPath(), ".sock\n")) << text.err();
    // A monitor's first socket is its process's serial 0.
    for (const Background* monitor : {&json, &text})
        EXPECT_NE(monitor->err().find("/velmar/traffic/" + std::to_string(monitor->pid()) + "-0.sock\n"),
                  std::string::npos)
            << monitor->err();

    // The brains live to the end, so that no two share a terminal's path.
    std::vector<std::unique_ptr<BrainProcess>> brains;
    // Each case gets its own brain, kept in brains so that brains[i] matches cases[i] when the
    // records are grouped by device. The exchange exits with 0 only when the case expects status
    // 0, and with 1 for any other status.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        brains.push_back(std::make_unique<BrainProcess>(c.options));
        const ProgramRun run = velmar({"tavix", "--port", brains.back()->path(), "--address", "5", "--command", "2",
                                       "--retries", "1", "--timeout", std::to_string(c.timeOut)});
        EXPECT_EQ(run.exitCode, c.status == 0 ? 0 : 1) << run.out << run.err;
    }
    // Totals over every case's expected records: how many lines each monitor must print, and how
    // many of them must show a failed verification or a time-out in the text form.
    std::size_t total = 0;
    std::size_t badAnswers = 0;
    std::size_t timedOut = 0;
    for (const auto& c : cases) {
        total += c.records.size();
        for (const auto& r : c.records) {
            badAnswers += r.verification == Verification::Bad ? 1 : 0;
            timedOut += r.status == VELMARNRD_TIMEOUT ? 1 : 0;
        }
    }
    // Every record is in before the stop (the senders have ended), and written out after it.
    ASSERT_EQ(json.stop(SIGTERM), 0) << json.err();
    ASSERT_EQ(text.stop(SIGINT), 0) << text.err();

    // Grouping the JSON records by device works only because every brain has its own path. Within
    // a device, the records keep the order in which the monitor wrote them.
    const std::vector<Record> got = recordsOf(json.out());
    ASSERT_EQ(got.size(), total) << json.out();
    std::map<std::string, std::vector<Record>> byDevice;
    for (const Record& r : got) byDevice[r.device].push_back(r);
    // Each device's records are compared in order with its case's expected records. Sends must
    // carry the address 5 and command 2 given on the command line. Every answer, time-outs
    // included, must carry the case's skipped count and a round trip.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::vector<Record>& records = byDevice[brains[i]->path()];
        ASSERT_EQ(records.size(), c.records.size());
        for (std::size_t j = 0; j < records.size(); ++j) {
            SCOPED_TRACE(j);
            const Record& r = records[j];
            velmarnrd::test::expectSeen(r, c.records[j]);
            EXPECT_EQ(r.program, "velmar");
            EXPECT_TRUE(r.pid.has_value());
            EXPECT_EQ(r.format, velmarnrd::Format::Tavix);
            if (r.direction == Direction::Tx) {
                EXPECT_EQ(r.address, 5);
                EXPECT_EQ(r.command, 2);
            } else {
                EXPECT_EQ(r.skipped, c.skipped);
                EXPECT_TRUE(r.rttUs.has_value());
                // A time-out has no frame.
                EXPECT_EQ(r.bytes.empty(), r.verification == Verification::None);
            }
        }
    }

    // The text shows the same records, one a line.
    const std::vector<std::string> lines = linesOf(text.out());
    ASSERT_EQ(lines.size(), total) << text.out();
    std::size_t bad = 0;
    std::size_t timeOuts = 0;
    // Every text line names the program as " velmar[". A BAD line must also show the verification
    // status and its text. A time-out line shows dashes in place of the sequence and address.
    for (const std::string& line : lines) {
        EXPECT_NE(line.find(" velmar["), std::string::npos) << line;
        if (line.find(" BAD ") != std::string::npos) {
            ++bad;
            EXPECT_NE(line.find(" <- t seq "), std::string::npos) << line;
            EXPECT_NE(line.find(" status -28 (Driver: the brain's answer failed verification) BAD rtt "),
                      std::string::npos)
                << line;
        }
        if (line.find(" status -27 (") != std::string::npos) {
            ++timeOuts;
            EXPECT_NE(line.find(" <- - seq - addr - status -27 (Time-out: no answer from the brain) - rtt "),
                      std::string::npos)
                << line;
        }
    }
    // The counts of marked text lines must equal the counts taken from the expected records, so no
    // answer is shown in the wrong way.
    EXPECT_EQ(bad, badAnswers);
    EXPECT_EQ(timeOuts, timedOut);

    // The capture reads back as the same records and prints as the live monitors did.
    EXPECT_EQ(contentOf(file("capture.jsonl")), json.out());
    // Reading the capture back with -r reproduces each live monitor's output exactly: with --json
    // the JSON lines, without it the text lines.
    const ProgramRun readJson = velmar({"trace", "-r", file("capture.jsonl"), "--json"});
    EXPECT_EQ(readJson.exitCode, 0) << readJson.err;
    EXPECT_EQ(readJson.out, json.out());
    const ProgramRun readText = velmar({"trace", "-r", file("capture.jsonl")});
    EXPECT_EQ(readText.exitCode, 0) << readText.err;
    EXPECT_EQ(readText.out, text.out());
    // Filters.
    const ProgramRun oneDevice = velmar({"trace", "-r", file("capture.jsonl"), "--port", brains[1]->path()});
    EXPECT_EQ(linesOf(oneDevice.out).size(), cases[1].records.size()) << oneDevice.out;
}

// Builds one fixed Binary record carrying two bytes. Only the dropped count varies, so that the
// drop case can add up the drops across its lines.
Record sampleRecord(uint64_t dropped) {
    Record r;
    r.timeUs = 1'797'174'001'123'456;
    r.program = "tavixuser";
    r.pid = 42;
    r.port = "COM1";
    r.device = "/dev/ttyUSB0";
    r.format = velmarnrd::Format::Binary;
    r.attempt = 1;
    r.bytes = {0x01, 'T'};
    r.dropped = dropped;
    return r;
}

TEST_F(TraceSniffTest, CaptureReadBackTellsDropsAndRefusesLinesThatAreNoRecord) {
    // good is one whole capture line, ending in its line feed. The cases below build their content
    // from it.
    const std::string good = traffic::recordLine(sampleRecord(0));
    std::string lowerCase = good;
    lowerCase.replace(lowerCase.find(R"("bytes":"0154")"), 14, R"("bytes":"015a")");
    const struct {
        const char* name;
        std::string content;
        int exitCode;
        std::size_t printed;
        std::string error;  // expected on standard error, with the capture's path before it
    } cases[] = {
        {"records", good + good, 0, 2, ""},
        {"drops", good + traffic::recordLine(sampleRecord(5)) + traffic::recordLine(sampleRecord(2)), 0, 3,
         "velmar: 7 records dropped by the senders"},
        {"not JSON on line 3", good + good + "hello\n" + good, 1, 2, " line 3: not JSON"},
        {"blank lines and CR LF", "\n" + good + "\r\n" + good.substr(0, good.size() - 1) + "\r\n", 0, 2, ""},
        {"lines of blanks and tabs", good + " \n\t \t\n  \r\n" + good, 0, 2, ""},
        {"bytes in lower case", good + lowerCase, 1, 1, " line 2: \"bytes\" is not upper-case hexadecimal"},
        {"a field missing", good + R"({"time":"2026-12-13T15:00:01.123456Z"})" + "\n", 1, 1, " line 2: no \""},
        {"no line feed at the end", good + good.substr(0, good.size() - 1), 0, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write("capture.jsonl", c.content);
        const ProgramRun run = velmar({"trace", "-r", file("capture.jsonl")});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_EQ(linesOf(run.out).size(), c.printed) << run.out;
        if (c.error.empty()) {
            EXPECT_EQ(run.err, "");
        } else {
            // A failure message is matched with "velmar: " and the capture's path before the
            // fragment. A drop notice, which comes with exit code 0, is matched as written.
            const std::string expected = c.exitCode == 0 ? c.error : "velmar: " + file("capture.jsonl") + c.error;
            EXPECT_NE(run.err.find(expected), std::string::npos) << run.err;
        }
    }
    // A capture that does not exist gives exit code 1 and names the path it could not read.
    const ProgramRun missing = velmar({"trace", "-r", file("nothing.jsonl")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("cannot read " + file("nothing.jsonl")), std::string::npos) << missing.err;
}

using Bytes = std::vector<uint8_t>;

// a is taken by value, so the result is a new vector holding a's bytes followed by b's. The tests
// use it to join frames and fragments into one write.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(TraceSniffTest, SniffDecodesBothDirectionsOfALine) {
    using velmarnrd::Format;
    using velmarnrd::Kind;
    using velmarnrd::Verify;
    // Every frame here has address 9. The fourth argument of frameOf is the command in a command
    // frame and the status in an answer, as the expected records show.
    const auto frame = [](Kind kind, uint8_t sequence, int32_t number, Verify verify, Format format) {
        return velmarnrd::encodeFrame(frameOf(kind, sequence, 9, number, verify), format);
    };
    // A Binary answer whose check withWrongCheck has altered, so that the sniffer must report it
    // as Bad with VELMARNRD_VERIFY_FAILED.
    const Bytes badAnswer = velmarnrd::test::withWrongCheck(frame(Kind::NimbalAnswer, 2, 0, Verify::Crc16, Format::Binary),
                                                            Format::Binary);
    // The four noise bytes sit between the Tavix command and its answer, which is why that
    // answer's expected skipped count is 4 in the "every format found" case.
    const Bytes noise{0x00, 0x01, 0x00, 'Z'};
    // A command and its answer in each format, a bad check, noise, a malformed answer.
    const std::vector<Bytes> stream = {
        frame(Kind::TavixCommand, 1, 2, Verify::Checksum256, Format::Tavix),
        noise,
        frame(Kind::TavixAnswer, 1, 0, Verify::Checksum256, Format::Tavix),
        frame(Kind::NimbalCommand, 2, 2, Verify::Crc16, Format::Binary),
        badAnswer,
        frame(Kind::TavixCommand, 3, 1, Verify::Crc16, Format::Ascii),
        Bytes{'<', 'Z', '?', '\r'},
        frame(Kind::TavixCommand, 4, 2, Verify::Crc16, Format::Ascii),
        frame(Kind::TavixAnswer, 4, -6, Verify::Crc16, Format::Ascii),
    };
    // With the ASCII format fixed, the frames of the other formats before it are noise.
    uint64_t beforeAscii = 0;
    // The first five entries of the stream come before the first ASCII frame. In the "ASCII only"
    // case all their bytes are skipped and counted on that first ASCII record.
    for (std::size_t i = 0; i < 5; ++i) beforeAscii += stream[i].size();
    // An expected record: status is empty for sends, and rtt tells whether the record must carry a
    // round trip. In these cases, that holds for decoded answers, including the Bad one, but not
    // for the malformed one.
    struct Expected {
        Format format;
        Direction direction;
        Verification verification;
        std::optional<int> status;
        uint64_t skipped;
        bool rtt;
    };
    using D = Direction;
    using V = Verification;
    using F = Format;
    // The options of each case narrow what the sniffer decodes. In the "checksum frames only"
    // case, only the Checksum256 pair and the malformed ASCII answer remain, and that answer has
    // no verification to filter on.
    const struct {
        const char* name;
        std::vector<std::string> options;
        std::vector<Expected> records;
    } cases[] = {
        {"every format found",
         {},
         {{F::Tavix, D::Tx, V::Ok, {}, 0, false},
          {F::Tavix, D::Rx, V::Ok, 0, 4, true},
          {F::Binary, D::Tx, V::Ok, {}, 0, false},
          {F::Binary, D::Rx, V::Bad, VELMARNRD_VERIFY_FAILED, 0, true},
          {F::Ascii, D::Tx, V::Ok, {}, 0, false},
          {F::Ascii, D::Rx, V::None, VELMARNRD_MALFORMED, 0, false},
          {F::Ascii, D::Tx, V::Ok, {}, 0, false},
          {F::Ascii, D::Rx, V::Ok, -6, 0, true}}},
        {"ASCII only", {"--format", "10"}, {{F::Ascii, D::Tx, V::Ok, {}, beforeAscii, false},
                                            {F::Ascii, D::Rx, V::None, VELMARNRD_MALFORMED, 0, false},
                                            {F::Ascii, D::Tx, V::Ok, {}, 0, false},
                                            {F::Ascii, D::Rx, V::Ok, -6, 0, true}}},
        {"checksum frames only",
         {"--verify", "4"},
         {{F::Tavix, D::Tx, V::Ok, {}, 0, false},
          {F::Tavix, D::Rx, V::Ok, 0, 4, true},
          {F::Ascii, D::Rx, V::None, VELMARNRD_MALFORMED, 0, false}}},
    };
    // Each case gets a fresh Line and its own sniffer, which also writes a capture. The bytes are
    // written only after the sniffer reports that it is reading the line.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Line line;
        std::vector<std::string> args{"sniff", line.path(), "--json", "-w", file("sniffed.jsonl")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        Background sniff(args, folder.path().string(), "sniff");
        ASSERT_TRUE(sniff.waitFor(sniff.errPath(), "velmar: reading " + line.path())) << sniff.err();
        for (const Bytes& bytes : stream) line.write(bytes);
        // The last frame is a whole one: once it is out, everything before it is.
        ASSERT_TRUE(sniff.waitFor(sniff.outPath(), "\n", c.records.size())) << sniff.out() << sniff.err();
        ASSERT_EQ(sniff.stop(SIGTERM), 0) << sniff.err();

        // Sniffed records have no program and no pid, attempt 0, and the line's path as their
        // port. The address is checked only where a frame was verified, because a malformed answer
        // has none decoded.
        const std::vector<Record> got = recordsOf(sniff.out());
        ASSERT_EQ(got.size(), c.records.size()) << sniff.out();
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            const Record& r = got[i];
            EXPECT_FALSE(r.program.has_value());
            EXPECT_FALSE(r.pid.has_value());
            EXPECT_EQ(r.port, line.path());
            EXPECT_EQ(r.attempt, 0);
            EXPECT_EQ(r.format, c.records[i].format);
            EXPECT_EQ(r.direction, c.records[i].direction);
            EXPECT_EQ(r.verification, c.records[i].verification);
            EXPECT_EQ(r.status, c.records[i].status);
            EXPECT_EQ(r.skipped, c.records[i].skipped);
            EXPECT_EQ(r.rttUs.has_value(), c.records[i].rtt);
            if (r.verification != Verification::None) EXPECT_EQ(r.address, 9);
        }
        // The capture is the same records; trace reads it back.
        EXPECT_EQ(contentOf(file("sniffed.jsonl")), sniff.out());
        // trace reads the sniff capture back. The missing program and pid print as "-[-]" before
        // the port.
        const ProgramRun back = velmar({"trace", "-r", file("sniffed.jsonl")});
        EXPECT_EQ(back.exitCode, 0) << back.err;
        EXPECT_EQ(linesOf(back.out).size(), got.size());
        EXPECT_NE(back.out.find(" -[-]/" + line.path() + " -> "), std::string::npos) << back.out;
    }
}

// On a noisy line, the silence before a frame ends the noise and any frame begun before it, so
// the frame after it is found whole, and timed by its first byte.
TEST_F(TraceSniffTest, SniffFindsFramesAfterNoiseByTheSilenceBeforeThem) {
    using velmarnrd::Format;
    using velmarnrd::Kind;
    using velmarnrd::Verify;
    // The command and the answer share sequence 7 and address 5, so they form one exchange.
    const Bytes command = velmarnrd::encodeFrame(frameOf(Kind::TavixCommand, 7, 5, 2, Verify::Crc16), Format::Binary);
    const Bytes answer = velmarnrd::encodeFrame(frameOf(Kind::TavixAnswer, 7, 5, 0, Verify::Crc16), Format::Binary);
    // Binary headers with nothing after them: without the silence, each would take the frame
    // after it for its own rest.
    const Bytes beganCommand{0x01, 'T', 'C', 0x07, 0x05, 0x00, 0x00, 0x00};
    const Bytes beganAnswer{'$', 'Z', 'Z', 0x01, 'n', 'C'};
    // Sleeps 1200 ms, more than the 1000 passed as --gap, so that each call makes a silence the
    // sniffer must act on.
    const auto silence = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1200)); };
    const Line line;
    Background sniff({"sniff", line.path(), "--json", "--baud", "115200", "--gap", "1000"}, folder.path().string(),
                     "sniff");
    ASSERT_TRUE(sniff.waitFor(sniff.errPath(), "velmar: reading " + line.path())) << sniff.err();
    line.write(beganCommand);
    silence();
    // The command in two pieces, the second well within the gap after the first was read.
    const std::size_t half = command.size() / 2;
    const int64_t beforeUs = traffic::wallClockUs();
    line.write(Bytes(command.begin(), command.begin() + static_cast<std::ptrdiff_t>(half)));
    ASSERT_TRUE(line.drained());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int64_t secondHalfUs = traffic::wallClockUs();
    line.write(Bytes(command.begin() + static_cast<std::ptrdiff_t>(half), command.end()) + beganAnswer);
    silence();
    line.write(answer);
    ASSERT_TRUE(sniff.waitFor(sniff.outPath(), "\n", 4)) << sniff.out() << sniff.err();
    ASSERT_EQ(sniff.stop(SIGTERM), 0) << sniff.err();

    const std::vector<Record> got = recordsOf(sniff.out());
    ASSERT_EQ(got.size(), 4u) << sniff.out();
    // Each frame begun is a frame cut short, the noise before it counted.
    EXPECT_EQ(got[0].bytes, beganCommand);
    EXPECT_EQ(got[0].direction, Direction::Tx);
    EXPECT_EQ(got[0].verification, Verification::None);
    EXPECT_EQ(got[1].bytes, command);
    EXPECT_EQ(got[1].verification, Verification::Ok);
    EXPECT_EQ(got[2].bytes, (Bytes{0x01, 'n', 'C'}));
    EXPECT_EQ(got[2].skipped, 3u);
    EXPECT_EQ(got[2].status, VELMARNRD_MALFORMED);
    EXPECT_EQ(got[3].bytes, answer);
    EXPECT_EQ(got[3].verification, Verification::Ok);
    EXPECT_EQ(got[3].skipped, 0u);
    EXPECT_TRUE(got[3].rttUs.has_value());
    // The command's time is its first byte's: no later than the read of the first piece, and
    // no earlier than the wire at 115200 baud could have carried that piece.
    const int64_t wireUs = static_cast<int64_t>(half - 1) * traffic::StreamDecoder::characterUs(115200);
    EXPECT_GE(got[1].timeUs, beforeUs - wireUs);
    EXPECT_LT(got[1].timeUs, secondHalfUs);
    EXPECT_LT(got[1].timeUs, got[3].timeUs);
}

TEST_F(TraceSniffTest, SniffStopsAtEitherSignalWithWhatWasLeft) {
    // Runs once with each stop signal. Either one must flush the unfinished frame and exit with 0.
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const Line line;
        Background sniff({"sniff", line.path(), "--json"}, folder.path().string(), "sniff");
        ASSERT_TRUE(sniff.waitFor(sniff.errPath(), "velmar: reading ")) << sniff.err();
        const Bytes command = velmarnrd::encodeFrame(
            frameOf(velmarnrd::Kind::NimbalCommand, 7, 1, 2, velmarnrd::Verify::Crc16), velmarnrd::Format::Binary);
        // Half an answer after it is still waiting for the rest when the stop comes.
        line.write(command + Bytes{'#', 'n', ',', 'C'});
        // Waits only for the command's line, because the partial answer cannot be reported before
        // the stop.
        ASSERT_TRUE(sniff.waitFor(sniff.outPath(), "\n")) << sniff.err();
        ASSERT_TRUE(line.drained());  // the half answer is read too, however the line split them
        ASSERT_EQ(sniff.stop(signal), 0) << sniff.err();
        const std::vector<Record> got = recordsOf(sniff.out());
        // The stop turns the pending bytes into a second, malformed record, so exactly two records
        // are written.
        ASSERT_EQ(got.size(), 2u) << sniff.out();
        EXPECT_EQ(got[0].command, 2);
        EXPECT_EQ(got[1].bytes, (Bytes{'#', 'n', ',', 'C'}));
        EXPECT_EQ(got[1].status, VELMARNRD_MALFORMED);
    }
}

// The simulated brain's tap gets a copy of both directions: what sniff decodes from it is what
// the driver published of the same exchanges.
TEST_F(TraceSniffTest, SniffOnATapShowsTheExchangesTraceShows) {
    // Expected frames per case: four exchanges give 8 (a command and an answer each). One exchange
    // with one retry against wrong checks gives 4 (two attempts, each a command and a Bad answer).
    // Two exchanges with noise give 4.
    const struct {
        const char* name;
        std::vector<std::string> brain;
        std::vector<std::vector<std::string>> exchanges;  // velmar's arguments but the port
        std::size_t frames;
    } cases[] = {
        {"answers in every format",
         {},
         {{"tavix", "--address", "5", "--command", "1", "--positions", "1,1,0,1", "--info", "7,-8,9,-2147483648"},
          {"tavix", "--address", "5", "--command", "2", "--format", "1", "--verify", "5"},
          {"nimbal", "--address", "-3", "--command", "2", "--format", "10", "--verify", "4"},
          {"nimbal", "--address", "6", "--command", "9"}},
         8},
        {"wrong checks", {"--bad-verification"}, {{"tavix", "--command", "2", "--retries", "1"}}, 4},
        {"noise before each answer", {"--noise"}, {{"nimbal", "--command", "2"}, {"tavix", "--command", "2"}}, 4},
    };
    // One trace monitor sees every case, so it is started, and confirmed listening, before any
    // brain exists.
    Background trace({"trace", "--json"}, folder.path().string(), "trace");
    ASSERT_TRUE(trace.waitFor(trace.errPath(), "velmar: listening at ")) << trace.err();
    std::vector<std::unique_ptr<BrainProcess>> brains;  // to the end: no two share a path
    std::vector<std::vector<Record>> sniffed;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        // Each case has its own tap path, and its sniffer is reading that tap before any exchange
        // starts.
        const std::string tap = file("tap" + std::to_string(i));
        std::vector<std::string> options = c.brain;
        options.insert(options.end(), {"--tap", tap});
        brains.push_back(std::make_unique<BrainProcess>(options));
        Background sniff({"sniff", tap, "--json"}, folder.path().string(), "sniff");
        ASSERT_TRUE(sniff.waitFor(sniff.errPath(), "velmar: reading " + tap)) << sniff.err();
        for (std::vector<std::string> args : c.exchanges) {
            // Puts "--port" and the brain's path right after the subcommand. The exit status is
            // not checked, because the wrong-checks exchange fails by design.
            args.insert(args.begin() + 1, {"--port", brains.back()->path()});
            velmar(args);
        }
        ASSERT_TRUE(sniff.waitFor(sniff.outPath(), "\n", c.frames)) << sniff.out() << sniff.err();
        ASSERT_EQ(sniff.stop(SIGTERM), 0) << sniff.err();
        sniffed.push_back(recordsOf(sniff.out()));
    }
    std::size_t frames = 0;
    for (const auto& c : cases) frames += c.frames;
    // The monitor must have printed every frame of every case, 16 in all, before it is stopped.
    ASSERT_TRUE(trace.waitFor(trace.outPath(), "\n", frames)) << trace.out() << trace.err();
    ASSERT_EQ(trace.stop(SIGTERM), 0) << trace.err();
    // Grouping by device lets each case's driver records be compared in order with what its
    // sniffer decoded from the tap.
    std::map<std::string, std::vector<Record>> traced;
    for (const Record& r : recordsOf(trace.out())) traced[r.device].push_back(r);

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::vector<Record>& driver = traced[brains[i]->path()];
        const std::vector<Record>& line = sniffed[i];
        ASSERT_EQ(driver.size(), cases[i].frames);
        ASSERT_EQ(line.size(), driver.size());
        for (std::size_t j = 0; j < line.size(); ++j) {
            SCOPED_TRACE(j);
            EXPECT_EQ(line[j].direction, driver[j].direction);
            EXPECT_EQ(line[j].format, driver[j].format);
            EXPECT_EQ(line[j].verification, driver[j].verification);
            EXPECT_EQ(line[j].kind, driver[j].kind);
            EXPECT_EQ(line[j].sequence, driver[j].sequence);
            EXPECT_EQ(line[j].address, driver[j].address);
            EXPECT_EQ(line[j].command, driver[j].command);
            EXPECT_EQ(line[j].values, driver[j].values);
            EXPECT_EQ(line[j].status, driver[j].status);
            EXPECT_EQ(line[j].skipped, driver[j].skipped);
            // The sniffer gives a round trip exactly on the frames that the driver recorded as
            // received.
            EXPECT_EQ(line[j].rttUs.has_value(), driver[j].direction == Direction::Rx);
        }
    }
}

// A regular file, used for the "not a terminal" case.
TEST_F(TraceSniffTest, SniffRefusesWhatItCannotRead) {
    write("plain", "not a terminal");
    // Devices that cannot be read give exit code 1, and invalid options give 2. Standard output
    // stays empty in every case, the trace case included.
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string error;
    } cases[] = {
        {{"sniff", "/nonexistent/ttyUSB9"}, 1, "velmar: /nonexistent/ttyUSB9: no such device"},
        {{"sniff", file("plain")}, 1, "velmar: " + file("plain") + ": not a terminal"},
        {{"sniff", "/dev/null", "--baud", "1234"}, 2, "--baud"},
        {{"sniff", "/dev/null", "--format", "7"}, 2, "--format"},
        {{"sniff", "/dev/null", "--verify", "3"}, 2, "--verify"},
        {{"sniff"}, 2, "DEVICE"},
        {{"trace", "--address", "1E10"}, 2, "--address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const ProgramRun run = velmar(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

// A sniffer never shares a line: not with a program that holds it through the driver (it
// would take the brain's answers from that program), nor with another sniffer (each would
// get some of the frames).
TEST_F(TraceSniffTest, SniffRefusesALineInUse) {
    // The brain copies its traffic to file("tap"). The first sniffer holds that tap, so a second
    // sniffer on it must be refused with this exact message.
    BrainProcess brain({"--tap", file("tap")});
    Background first({"sniff", file("tap")}, folder.path().string(), "first");
    ASSERT_TRUE(first.waitFor(first.errPath(), "velmar: reading ")) << first.err();
    ProgramRun run = velmar({"sniff", file("tap")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "velmar: " + file("tap") + ": in use by another program\n");

    // A poll with --repeat 0 holds the brain's own path. A sniffer on that path must be refused,
    // and the poll must never see a time-out, so the refused attempt takes no answers from it.
    Background poll({"tavix", "--port", brain.path(), "--command", "2", "--repeat", "0", "--interval", "50"},
                    folder.path().string(), "poll");
    ASSERT_TRUE(poll.waitFor(poll.outPath(), "status 0 (Success)")) << poll.err();
    run = velmar({"sniff", brain.path()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "velmar: " + brain.path() + ": in use by another program\n");
    EXPECT_EQ(poll.stop(SIGINT), 0) << poll.err();
    EXPECT_EQ(poll.out().find("Time-out"), std::string::npos) << poll.out();
    EXPECT_EQ(first.stop(SIGTERM), 0);
}

// A record's port matches a filter that names it in any spelling.
TEST(RecordFilterTest, PortInEverySpelling) {
    // TQ3 ports match with a space or a colon, in any case and with a leading zero in the number.
    // COM names match in any case, but COM11 does not match COM1. A device path passes with the
    // same path, and a COM name does not match it.
    const struct {
        const char* recordPort;
        const char* filter;
        bool passes;
    } cases[] = {
        {"TQ3 340", "TQ3 340", true}, {"TQ3 340", "TQ3:340", true}, {"TQ3 340", "tq3:0340", true},
        {"TQ3 340", "TQ3 348", false}, {"COM1", "com1", true},      {"COM1", "COM11", false},
        {"/dev/ttyS0", "/dev/ttyS0", true}, {"/dev/ttyS0", "COM1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.recordPort) + " / " + c.filter);
        Record record;
        record.port = c.recordPort;
        // The device is set to an unrelated path so that only the port can make the filter pass.
        record.device = "/dev/other";
        RecordFilter filter;
        filter.port = c.filter;
        EXPECT_EQ(filter.passes(record), c.passes);
    }
}

}  // namespace
}  // namespace velmar::cli
