// The same traffic seen two ways: `velmar trace --json` and a pcapng capture of `velmar
// trace -w` opened by tshark with our dissector. Every field of every record must agree,
// and the dissector's own reading of each whole frame must agree with the driver's.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "background_program.h"
#include "brain_process.h"
#include "program_run.h"
#include "record_reader.h"
#include "temp_folder.h"
#include "traffic_record.h"
#include "tshark_run.h"

namespace velmar::wireshark::test {
namespace {

using traffic::Record;
using traffic::Verification;

std::string optionalText(const std::optional<int64_t>& n) { return n ? std::to_string(*n) : ""; }

std::string valuesText(const std::vector<int32_t>& values) {
    std::string text;
    for (const int32_t v : values) text += (text.empty() ? "" : ",") + std::to_string(v);
    return text;
}

// The fields tshark prints for `r`, by name, as tshark prints them.
std::map<std::string, std::string> expectedFields(const Record& r) {
    char time[40];
    std::snprintf(time, sizeof time, "%lld.%06lld000", static_cast<long long>(r.timeUs / 1000000),
                  static_cast<long long>(r.timeUs % 1000000));
    std::map<std::string, std::string> f{
        {"frame.time_epoch", time},
        {"frame.p2p_dir", r.direction == traffic::Direction::Tx ? "0" : "1"},
        {"velmar.program", r.program.value_or("")},
        {"velmar.pid", optionalText(r.pid)},
        {"velmar.port", r.port},
        {"velmar.device", r.device},
        {"velmar.format", std::to_string(r.format ? static_cast<int>(*r.format) : 0)},
        {"velmar.attempt", std::to_string(r.attempt)},
        {"velmar.verification", std::to_string(static_cast<int>(r.verification))},
        {"velmar.record.kind", std::to_string(r.kind ? static_cast<int>(velmarnrd::kindLetter(*r.kind)) : 0)},
        {"velmar.record.sequence", optionalText(r.sequence)},
        {"velmar.record.address", optionalText(r.address)},
        {"velmar.record.command", optionalText(r.command)},
        {"velmar.record.value", valuesText(r.values)},
        {"velmar.status", optionalText(r.status)},
        {"velmar.rtt", optionalText(r.rttUs)},
        {"velmar.skipped", std::to_string(r.skipped)},
        {"velmar.dropped", std::to_string(r.dropped)},
        {"velmar.frame", traffic::hexBytes(r.bytes)},
    };
    // A whole frame, read anew by the dissector: what the driver read of it.
    if (r.verification == Verification::Ok) {
        f["velmar.kind"] = std::string(1, velmarnrd::kindLetter(*r.kind));
        f["velmar.sequence"] = optionalText(r.sequence);
        f["velmar.address"] = optionalText(r.address);
        f["velmar.command"] = optionalText(r.command);
        f["velmar.value"] = valuesText(r.values);
        f["velmar.check.status"] = "1";
    }
    return f;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
    if (!text.empty() && text.back() == separator) parts.emplace_back();
    return parts;
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

TEST(TraceComparisonTest, TheDissectorShowsWhatTheJsonRecordsHold) {
    if (!haveTshark()) GTEST_SKIP() << "tshark is not installed";
    velmar::test::TempFolder folder;
    const velmar::test::ScopedEnv runtime{"XDG_RUNTIME_DIR", folder.path().string()};
    const std::string capture = folder.file("capture.pcapng");
    velmar::test::BackgroundProgram json({VELMAR_PROGRAM, "trace", "--json"}, folder.path().string(), "json");
    velmar::test::BackgroundProgram pcapng({VELMAR_PROGRAM, "trace", "-w", capture}, folder.path().string(), "pcapng");
    ASSERT_TRUE(json.waitFor(json.errPath(), ".sock\n")) << json.err();
    ASSERT_TRUE(pcapng.waitFor(pcapng.errPath(), ".sock\n")) << pcapng.err();

    // Every format and verification; a success, a brain error, bad checks with a retry, a
    // time-out with half a frame, one with nothing and its retry, noise, a wrong address.
    const struct {
        std::vector<std::string> brain;
        std::vector<std::string> exchange;
    } cases[] = {
        {{}, {"tavix", "--command", "2", "--format", "1", "--verify", "5"}},
        {{}, {"nimbal", "--command", "2", "--format", "10", "--verify", "4"}},
        {{"--brain-error", "-5"}, {"tavix", "--command", "2", "--format", "11", "--verify", "5"}},
        {{"--bad-verification"}, {"tavix", "--command", "2", "--format", "10", "--verify", "5", "--retries", "1"}},
        {{"--partial"}, {"nimbal", "--command", "2", "--format", "11", "--verify", "4", "--retries", "0", "--timeout", "0.3"}},
        {{"--drop-first", "1"}, {"tavix", "--command", "2", "--format", "1", "--verify", "4", "--retries", "1", "--timeout", "0.3"}},
        {{"--noise"}, {"nimbal", "--command", "2", "--format", "1", "--verify", "5"}},
        {{"--wrong-address"}, {"tavix", "--command", "2", "--format", "11", "--verify", "4"}},
    };
    std::vector<std::unique_ptr<velmarnrd::test::BrainProcess>> brains;
    for (const auto& c : cases) {
        brains.push_back(std::make_unique<velmarnrd::test::BrainProcess>(c.brain));
        std::vector<std::string> args{VELMAR_PROGRAM};
        args.insert(args.end(), c.exchange.begin(), c.exchange.end());
        args.insert(args.end(), {"--port", brains.back()->path(), "--address", "5"});
        cli::test::runProgram(args);  // the exit status is the exchange's: failures are wanted here
    }
    // The senders have ended: every record is in before the stop, and written out after it.
    ASSERT_EQ(json.stop(SIGTERM), 0) << json.err();
    ASSERT_EQ(pcapng.stop(SIGTERM), 0) << pcapng.err();

    std::vector<Record> records;
    for (const std::string& line : split(json.out(), '\n')) {
        if (line.empty()) continue;
        std::string error;
        const std::optional<Record> r = traffic::readRecord(line, error);
        ASSERT_TRUE(r) << error << ": " << line;
        records.push_back(*r);
    }
    ASSERT_GE(records.size(), 2 * std::size(cases));

    // Every field any record has.
    std::set<std::string> every;
    for (const Record& r : records)
        for (const auto& [name, value] : expectedFields(r)) every.insert(name);
    const std::vector<std::string> names(every.begin(), every.end());
    std::string error;
    const std::vector<std::string> lines = tsharkFields(capture, names, "", error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(lines.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i + 1) + ": " + traffic::recordLine(records[i]));
        const std::vector<std::string> got = split(lines[i], '\t');
        ASSERT_EQ(got.size(), names.size()) << lines[i];
        const std::map<std::string, std::string> expected = expectedFields(records[i]);
        for (std::size_t n = 0; n < names.size(); ++n) {
            const auto wanted = expected.find(names[n]);
            if (wanted == expected.end()) continue;  // not a whole frame: nothing to read anew
            const std::string value = names[n] == "velmar.frame" ? upper(got[n]) : got[n];
            EXPECT_EQ(value, wanted->second) << names[n];
        }
    }
}

}  // namespace
}  // namespace velmar::wireshark::test
