// Captures in pcapng from velmar trace and velmar sniff: the same records as the JSON lines of
// the same traffic, read back by velmar and by tshark, written live to a pipe, whole after a
// stop, and every target or record that cannot be written told.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "background_velmar.h"
#include "brain_faults.h"
#include "brain_process.h"
#include "exec_program.h"
#include "pcapng_reader.h"
#include "pcapng_writer.h"
#include "traffic_record.h"

namespace velmar::cli {
namespace {

using test::Background;
using test::contentOf;
using test::Line;
using test::ProgramRun;
using test::runProgram;
using traffic::Record;
using velmarnrd::test::BrainProcess;

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
    return found;
}

class PcapngCaptureTest : public test::VelmarRunTest {
protected:
    Background background(std::vector<std::string> args, const std::string& name) {
        return {std::move(args), folder.path().string(), name};
    }
};

// The records of a pcapng capture, and why reading stopped early, if it did.
std::vector<Record> pcapngRecords(const std::string& bytes, std::string& error) {
    traffic::PcapngReader reader;
    reader.feed(bytes);
    std::vector<Record> records;
    for (Record r;;) {
        switch (reader.next(r, error)) {
        case traffic::PcapngReader::Step::Record: records.push_back(r); continue;
        case traffic::PcapngReader::Step::More: reader.finish(error); return records;
        default: return records;
        }
    }
}

TEST_F(PcapngCaptureTest, TraceWritesPcapngThatReadsBackAsTheJsonLinesOfTheSameTraffic) {
    // Three monitors of the same traffic: JSON lines, pcapng by its name, pcapng forced onto
    // standard output.
    auto json = background({"trace", "--json", "-w", file("capture.jsonl")}, "json");
    auto named = background({"trace", "-w", file("capture.pcapng")}, "named");
    auto piped = background({"trace", "--pcapng", "-w", "-"}, "piped");
    for (const Background* monitor : {&json, &named, &piped})
        ASSERT_TRUE(monitor->waitFor(monitor->errPath(), ".sock\n")) << monitor->err();

    // Answers, bad checks, time-outs with no bytes, a brain error, noise before an answer; in
    // the binary format and the Tavix format by turns.
    std::size_t records = 0;
    std::vector<std::unique_ptr<BrainProcess>> brains;
    for (const auto& fault : velmarnrd::test::brainFaults()) {
        brains.push_back(std::make_unique<BrainProcess>(fault.options));
        velmar({"tavix", "--port", brains.back()->path(), "--address", "5", "--command", "2", "--retries", "1",
                "--timeout", std::to_string(fault.timeOut), "--format", brains.size() % 2 == 0 ? "1" : "11"});
        records += fault.records.size();
    }
    ASSERT_TRUE(json.waitFor(json.outPath(), "\n", records)) << json.err();
    // Written live: what came is in the pcapng files before any stop.
    ASSERT_TRUE(named.waitFor(file("capture.pcapng"), "VLMR", records)) << named.err();
    ASSERT_TRUE(piped.waitFor(piped.outPath(), "VLMR", records)) << piped.err();
    ASSERT_EQ(json.stop(SIGTERM), 0) << json.err();
    ASSERT_EQ(named.stop(SIGINT), 0) << named.err();
    ASSERT_EQ(piped.stop(SIGTERM), 0) << piped.err();
    const std::string jsonLines = contentOf(file("capture.jsonl"));
    ASSERT_EQ(countOf(jsonLines, "\n"), records);
    // The monitor writing pcapng on standard output printed nothing else there.
    EXPECT_EQ(contentOf(piped.outPath()), contentOf(file("capture.pcapng")));
    EXPECT_EQ(contentOf(named.outPath()), velmar({"trace", "-r", file("capture.jsonl")}).out);

    // Read back as JSON lines and as text, whatever the file's name, and from a pipe.
    ::rename(piped.outPath().c_str(), file("piped.jsonl").c_str());
    for (const std::string& capture : {file("capture.pcapng"), file("piped.jsonl"), file("capture.jsonl")}) {
        SCOPED_TRACE(capture);
        const ProgramRun asJson = velmar({"trace", "-r", capture, "--json"});
        EXPECT_EQ(asJson.exitCode, 0) << asJson.err;
        EXPECT_EQ(asJson.out, jsonLines);
        const ProgramRun fromPipe =
            runProgram({"/bin/sh", "-c", "cat \"$1\" | \"$0\" trace -r /dev/stdin --json", VELMAR_PROGRAM, capture});
        EXPECT_EQ(fromPipe.exitCode, 0) << fromPipe.err;
        EXPECT_EQ(fromPipe.out, jsonLines);
        const ProgramRun asText = velmar({"trace", "-r", capture});
        EXPECT_EQ(asText.exitCode, 0) << asText.err;
        EXPECT_EQ(asText.out, velmar({"trace", "-r", file("capture.jsonl")}).out);
        const ProgramRun filtered = velmar({"trace", "-r", capture, "--port", brains[1]->path(), "--json"});
        EXPECT_EQ(countOf(filtered.out, "\n"), velmarnrd::test::brainFaults()[1].records.size()) << filtered.out;
    }
    // A JSON lines capture converted is the same file byte for byte.
    const ProgramRun converted = velmar({"trace", "-r", file("capture.jsonl"), "-w", file("converted.PCAPNG")});
    EXPECT_EQ(converted.exitCode, 0) << converted.err;
    EXPECT_EQ(contentOf(file("converted.PCAPNG")), contentOf(file("capture.pcapng")));

    // tshark reads it, every packet whole.
    const ProgramRun tshark = runProgram(
        {"/usr/bin/tshark", "-r", file("capture.pcapng"), "-T", "fields", "-e", "frame.number", "-e", "frame.len"});
    EXPECT_EQ(tshark.exitCode, 0) << tshark.err;
    std::string error;
    const std::vector<Record> read = pcapngRecords(contentOf(file("capture.pcapng")), error);
    ASSERT_EQ(read.size(), records) << error;
    std::istringstream lines(tshark.out);
    std::size_t number = 0;
    for (std::size_t frame = 0, length = 0; lines >> frame >> length; ++number) {
        EXPECT_EQ(frame, number + 1);
        // The velmar header (60 bytes, 4 a value, three names) and the frame's bytes.
        const Record& r = read[number];
        EXPECT_EQ(length, 60 + 4 * r.values.size() + 6 + r.program.value_or("").size() + r.port.size() +
                              r.device.size() + r.bytes.size());
    }
    EXPECT_EQ(number, records) << tshark.out;
}

TEST_F(PcapngCaptureTest, SniffWritesPcapngLiveToAFifoAndWholeAtEitherSignal) {
    velmarnrd::Frame command;
    command.kind = velmarnrd::Kind::NimbalCommand;
    command.verify = velmarnrd::Verify::Crc16;
    command.sequence = 7;
    command.address = 1;
    command.commandOrStatus = 2;
    command.values.assign(18, -5);
    const std::vector<uint8_t> bytes = velmarnrd::encodeFrame(command, velmarnrd::Format::Binary);
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const std::string fifo = file("fifo" + std::to_string(signal));
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const Line line;
        auto sniff = background({"sniff", line.path(), "--pcapng", "-w", fifo}, "sniff");
        // The FIFO's reader: the capture as it comes.
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        ASSERT_TRUE(sniff.waitFor(sniff.errPath(), "velmar: reading ")) << sniff.err();
        std::string got;
        const auto readUntil = [&](std::size_t packets) {
            char buffer[4096];
            while (countOf(got, "VLMR") < packets) {
                // At most a minute, for a loaded machine: a capture that never comes fails, not hangs.
                pollfd ready{reader, POLLIN, 0};
                if (::poll(&ready, 1, 60'000) <= 0) return false;
                const ssize_t n = ::read(reader, buffer, sizeof buffer);
                if (n <= 0) return false;
                got.append(buffer, static_cast<std::size_t>(n));
            }
            return true;
        };
        // Each frame reaches the reader while sniff still runs.
        line.write(bytes);
        ASSERT_TRUE(readUntil(1));
        line.write(bytes);
        ASSERT_TRUE(readUntil(2));
        line.write({'#', 'n', ','});  // cut short by the stop: one more record, written at the end
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // in case the line split them
        ASSERT_EQ(sniff.stop(signal), 0) << sniff.err();
        char buffer[4096];
        for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
        ::close(reader);
        std::string error;
        const std::vector<Record> records = pcapngRecords(got, error);
        EXPECT_EQ(error, "");
        ASSERT_EQ(records.size(), 3u);
        EXPECT_EQ(records[0].bytes, bytes);
        EXPECT_EQ(records[1].values, command.values);
        EXPECT_EQ(records[2].bytes, (std::vector<uint8_t>{'#', 'n', ','}));
        EXPECT_EQ(records[2].port, line.path());
    }
}

// Whether the process `pid` blocks SIGINT and SIGTERM, as velmar does once it waits for them.
bool blocksStopSignals(pid_t pid) {
    std::istringstream status(contentOf("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigBlk:", 0) != 0) continue;
        const unsigned long long blocked = std::stoull(line.substr(7), nullptr, 16);
        const unsigned long long stops = (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1));
        return (blocked & stops) == stops;
    }
    return false;
}

TEST_F(PcapngCaptureTest, AStopWhileNoOneReadsTheFifoEndsTheProgram) {
    const Line line;
    const struct {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"sniff", {"sniff", line.path(), "-w"}},
        {"trace", {"trace", "--pcapng", "-w"}},
    };
    for (const auto& c : cases) {
        for (const int signal : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(signal));
            const std::string fifo = file(std::string(c.name) + std::to_string(signal));
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
            std::vector<std::string> args = c.args;
            args.push_back(fifo);
            auto run = background(args, c.name);
            // At most a minute, for a loaded machine: the stop is then no longer fatal.
            for (int i = 0; i < 3000 && !blocksStopSignals(run.pid()); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ASSERT_TRUE(blocksStopSignals(run.pid())) << run.err();
            EXPECT_EQ(run.stop(signal), 0) << run.err();
            EXPECT_NE(run.err().find("velmar: stopped before anyone read " + fifo), std::string::npos) << run.err();
        }
    }
}

TEST_F(PcapngCaptureTest, WhatCannotBeWrittenOrReadIsToldAndEndsWithStatus1) {
    Record r;
    r.timeUs = 1'797'174'001'123'456;
    r.port = "COM1";
    r.bytes = {0x01, 'T'};
    Record early = r;
    early.timeUs = -86'400'000'000;  // 1969-12-31
    std::ofstream(file("good.jsonl")) << traffic::recordLine(r) << traffic::recordLine(r);
    std::ofstream(file("early.jsonl")) << traffic::recordLine(r) << traffic::recordLine(early);
    ::mkdir(file("folder.pcapng").c_str(), 0700);
    // pcapng that is no velmar capture: another link type, a capture cut short.
    std::string good;
    traffic::PcapngWriter writer;
    writer.start(good);
    std::string error;
    ASSERT_TRUE(writer.append(good, r, error));
    ASSERT_TRUE(writer.append(good, r, error));
    std::string otherLink = good;
    otherLink[good.find(std::string("\x93\x00", 2), 28)] = 1;  // the interface's link type 147
    std::ofstream(file("other.cap"), std::ios::binary) << otherLink;
    std::ofstream(file("short.pcapng"), std::ios::binary) << good.substr(0, good.size() - 3);
    const struct {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string error;
        std::size_t printed;
        std::string runtime = "";  // XDG_RUNTIME_DIR, when not the fixture's folder
    } cases[] = {
        {"a full disk", {"-r", file("good.jsonl"), "--pcapng", "-w", "/dev/full"}, 1,
         "velmar: cannot write /dev/full: No space left on device", 0},
        {"a folder", {"-r", file("good.jsonl"), "-w", file("folder.pcapng")}, 1,
         "velmar: cannot write " + file("folder.pcapng") + ": Is a directory", 0},
        {"a folder that does not exist", {"-r", file("good.jsonl"), "-w", file("none/x.pcapng")}, 1,
         "velmar: cannot write " + file("none/x.pcapng") + ": No such file or directory", 0},
        {"a record before 1970", {"-r", file("early.jsonl"), "-w", file("early.pcapng")}, 1,
         "velmar: cannot write " + file("early.pcapng") + ": record 2 (1969-12-31T00:00:00.000000Z) is before 1970",
         2},
        {"another link type", {"-r", file("other.cap")}, 1,
         "velmar: " + file("other.cap") + ": packet 1: link type 1, not velmar's records (147)", 0},
        {"cut short", {"-r", file("short.pcapng")}, 1, "velmar: " + file("short.pcapng") + ": block 4 (at byte", 1},
        {"--pcapng without a capture", {"--pcapng"}, 2, "--pcapng requires --write", 0},
        // A capture is not made anew, and so lost, when what is read cannot be.
        {"reading what is written", {"-r", file("kept.pcapng"), "-w", file("kept.pcapng")}, 1,
         "velmar: -r and -w name the same file", 0},
        {"reading nothing", {"-r", file("none.jsonl"), "-w", file("kept.pcapng")}, 1,
         "velmar: cannot read " + file("none.jsonl"), 0},
        {"sniffing no line", {"sniff", file("none"), "-w", file("kept.pcapng")}, 1, "velmar: ", 0},
        {"tracing with no place for the socket", {"-w", file("kept.pcapng")}, 1, "velmar: cannot listen for traffic: ",
         0, file("good.jsonl")},
    };
    std::ofstream(file("kept.pcapng"), std::ios::binary) << good;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder of the traffic's socket, when another one than the fixture's.
        std::optional<velmar::test::ScopedEnv> otherRuntime;
        if (!c.runtime.empty()) otherRuntime.emplace("XDG_RUNTIME_DIR", c.runtime);
        std::vector<std::string> args{"trace"};
        if (c.args.front() == "sniff") args.clear();
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramRun run = velmar(args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
        EXPECT_EQ(countOf(run.out, "\n"), c.printed) << run.out;
    }
    EXPECT_EQ(contentOf(file("kept.pcapng")), good);
    // Before the record it could not hold, the capture holds the one before, whole.
    const std::vector<Record> kept = pcapngRecords(contentOf(file("early.pcapng")), error);
    EXPECT_EQ(kept.size(), 1u);
    EXPECT_EQ(error, "");
}

}  // namespace
}  // namespace velmar::cli
