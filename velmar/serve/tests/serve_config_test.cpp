// The configuration of `velmar serve`: a full file read into its fields, and bad files
// each refused with a message that names the file's line and the key.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "line_settings.h"
#include "serve_config.h"
#include "temp_folder.h"

namespace velmar::cli {
namespace {

// Puts each error on its own line, for messages from failed expectations.
std::string joined(const std::vector<std::string>& errors) {
    std::string all;
    for (const std::string& e : errors) all += e + "\n";
    return all;
}

// Covers names and codes for format and verify, a port given in TQ3 form, a 32-bit command written
// in hex, and positions written both as an array and as a comma string with a gap.
constexpr const char* kFull = R"(# two lines
[[line]]
name = "north"
port = "com1"
baud = 9600
format = "ascii"
verify = "crc16"
timeout = 0.5
retries = 2

  [[line.device]]
  address = 5
  protocol = "tavix"
  writable = true

    [[line.device.poll]]
    command = 2
    points = [2, 0, 1]
    positions = [7, 8]
    interval_ms = 100

    [[line.device.poll]]
    command = 0xFFFFFFFF
    positions = "1,,3"
    interval_ms = 86400000

[[line]]
name = "south_2"
port = "TQ3:340"
format = 11
verify = 4
timeout = 2

  [[line.device]]
  address = 7
  protocol = "Nimbal"

    [[line.device.poll]]
    command = 3
    positions = [4, 9]
    interval_ms = 1
)";

TEST(ServeConfig, FullExampleReadIntoEveryField) {
    ServeConfig config;
    std::vector<std::string> errors;
    ASSERT_TRUE(parseServeConfig(kFull, "serve.toml", config, errors)) << joined(errors);
    ASSERT_EQ(config.lines.size(), 2u);
    const ServeLine& north = config.lines[0];
    EXPECT_EQ(north.name, "north");
    EXPECT_EQ(north.portText, "com1");
    EXPECT_EQ(north.port.kind, tools::PortChoice::Com);
    EXPECT_EQ(north.port.number, 1);
    EXPECT_EQ(north.baud, 9600);
    // "ascii" is read as format 10 and "crc16" as verify 5, the same codes the second line gives
    // directly as 11 and 4.
    EXPECT_EQ(north.format, 10);
    EXPECT_EQ(north.verify, 5);
    EXPECT_EQ(north.timeOut, 0.5f);
    EXPECT_EQ(north.retries, 2);
    ASSERT_EQ(north.devices.size(), 1u);
    const ServeDevice& five = north.devices[0];
    EXPECT_EQ(five.address, 5);
    EXPECT_TRUE(five.tavix);
    EXPECT_TRUE(five.writable);
    ASSERT_EQ(five.polls.size(), 2u);
    EXPECT_EQ(five.polls[0].command, 2);
    // Points come back sorted: [2, 0, 1] becomes 0, 1, 2.
    EXPECT_EQ(five.polls[0].points, (std::vector<int32_t>{0, 1, 2}));
    // Tavix positions are padded with zeros to 16 values, while the nimbal device below keeps its
    // two values unpadded.
    EXPECT_EQ(five.polls[0].positions, (std::vector<int32_t>{7, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(five.polls[0].intervalMs, 100);
    // 0xFFFFFFFF fills all 32 bits, so it is read back as -1.
    EXPECT_EQ(five.polls[1].command, -1);
    // With no points given, all 16 points from 0 to 15 are polled.
    EXPECT_EQ(five.polls[1].points.size(), 16u);
    EXPECT_EQ(five.polls[1].points.back(), 15);
    // The empty field in "1,,3" becomes 0.
    EXPECT_EQ(five.polls[1].positions, (std::vector<int32_t>{1, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(five.polls[1].intervalMs, 86400000);

    const ServeLine& south = config.lines[1];
    EXPECT_EQ(south.name, "south_2");
    EXPECT_EQ(south.port.kind, tools::PortChoice::Tq3);
    // The number after "TQ3:" in the port text is read as hex, so 340 becomes 0x340.
    EXPECT_EQ(south.port.number, 0x340);
    // Baud and retries left out stay empty here; lineSettings later supplies the defaults.
    EXPECT_FALSE(south.baud.has_value());
    EXPECT_EQ(south.format, 11);
    EXPECT_EQ(south.verify, 4);
    EXPECT_EQ(south.timeOut, 2.0f);
    EXPECT_FALSE(south.retries.has_value());
    ASSERT_EQ(south.devices.size(), 1u);
    EXPECT_FALSE(south.devices[0].tavix);
    EXPECT_FALSE(south.devices[0].writable);
    ASSERT_EQ(south.devices[0].polls.size(), 1u);
    EXPECT_EQ(south.devices[0].polls[0].positions, (std::vector<int32_t>{4, 9}));
}

// A line "n" on COM1 with device 5 and one poll, after `lineKeys`, with `deviceKeys` and `pollKeys`.
std::string file(const std::string& lineKeys, const std::string& deviceKeys = "", const std::string& pollKeys = "") {
    return "[[line]]\nname = \"n\"\nport = \"COM1\"\n" + lineKeys +
           "\n[[line.device]]\naddress = 5\nprotocol = \"tavix\"\n" + deviceKeys +
           "\n[[line.device.poll]]\ncommand = 1\ninterval_ms = 100\n" + pollKeys + "\n";
}

// That file (or `text`) with `from` written as `to`.
std::string edited(const std::string& from, const std::string& to, std::string text = file("")) {
    // `from` has to appear in the text; if it does not, find returns npos and replace throws
    // std::out_of_range.
    return text.replace(text.find(from), from.size(), to);
}

struct BadFile {
    std::string text;
    std::string error;
};

TEST(ServeConfig, BadFilesNameTheLineAndKey) {
    const std::string secondLine = "[[line]]\nname = \"m\"\nport = \"com1\"\n[[line.device]]\naddress = 1\n"
                                   "protocol = \"nimbal\"\n[[line.device.poll]]\ncommand = 1\ninterval_ms = 5\n";
    // Each row is checked only for its message being contained in the joined errors, so other
    // messages may come with it.
    const std::vector<BadFile> rows{
        {"[[line]\nname = 1", "f.toml line 1: column"},
        {"", "f.toml line 1: line: at least one [[line]] is needed"},
        {"line = 3", "line: [[line]] tables are needed"},
        {"other = 1\n" + file(""), "f.toml line 1: other: unknown key"},
        {file("colour = \"red\""), "f.toml line 4: line \"n\": colour: unknown key"},
        {file("", "", "intervall = 1"), "f.toml line 12: line \"n\" device 5 poll 1: intervall: unknown key"},
        {edited("interval_ms = 100", "\ninterval_ms = 0"),
         "f.toml line 12: line \"n\" device 5 poll 1: interval_ms: 0 is not allowed: from 1 to 86400000"},
        {edited("interval_ms = 100", "interval_ms = 86400001"),
         "interval_ms: 86400001 is not allowed: from 1 to 86400000"},
        {edited("interval_ms = 100", "interval_ms = \"100\""),
         "interval_ms: a whole number is needed"},
        {edited("command = 1", ""), "device 5 poll 1: command: missing"},
        {edited("command = 1", "command = 4294967296"),
         "command: 4294967296 does not fit in 32 bits"},
        {"[[line]]\nname = \"a b\"\nport = \"COM1\"\n", "f.toml line 2: line #1: name: \"a b\" is not allowed"},
        {"[[line]]\nport = \"COM1\"\n", "line #1: name: missing"},
        {"[[line]]\nname = \"n\"\nport = \"COM1\"\n", "f.toml line 1: line \"n\": device: at least one [[line.device]]"},
        {"[[line]]\nname = \"n\"\nport = \"COM1\"\n[[line.device]]\naddress = 5\nprotocol = \"tavix\"\n",
         "line \"n\" device 5: poll: at least one [[line.device.poll]]"},
        {file("baud = 1234"), "line \"n\": baud: 1234 is not allowed: one of 300, 600"},
        {file("format = 3"), "format: 3 is not allowed: binary, ascii, tavix, or a code: 1 binary, 10 ASCII or 11 Tavix"},
        {file("format = \"morse\""), "format: \"morse\" is not allowed"},
        {file("verify = \"crc32\""), "verify: \"crc32\" is not allowed: checksum256, crc16, or a code"},
        {file("verify = true"), "verify: a name or a code is needed"},
        {file("timeout = 0"), "timeout: 0.0 is not allowed: above 0 and at most 3600 seconds"},
        {file("timeout = \"1\""), "timeout: a number of seconds is needed"},
        {file("retries = 101"), "retries: 101 is not allowed: from 0 to 100"},
        {file("port = \"COM1\""), "f.toml line 4: column 8: "},  // a key twice is a syntax error
        {edited("COM1", "LPT9"), "line \"n\": port: "},
        {file("", "protocol2 = 1"), "line \"n\" device 5: protocol2: unknown key"},
        {edited("\"tavix\"", "\"modbus\""),
         "protocol: \"modbus\" is not allowed: tavix or nimbal"},
        {file("", "writable = 1"), "device 5: writable: true or false is needed"},
        {edited("address = 5", "address = -2147483649"),
         "line \"n\" device #1: address: -2147483649 does not fit in 32 bits"},
        {file("", "", "points = [0, 16]"), "poll 1: points: 16 is not allowed: from 0 to 15"},
        {file("", "", "points = [3, 3]"), "points: a point is named twice"},
        {file("", "", "points = []"), "points: at least one point is needed"},
        {file("", "", "points = [\"1\"]"), "points: an array of whole numbers is needed"},
        {file("", "", "positions = \"1,x\""), "positions: \"x\" is no number"},
        {file("", "", "positions = [1111111111111111]"),
         "positions: 1111111111111111 does not fit in 32 bits"},
        {file("", "", "positions = [1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17]"), "positions: more than 16 values"},
        {edited("\"tavix\"", "\"nimbal\"", file("", "", "positions = [1, 2, 3]")), "positions: more than 2 values"},
        {file("") + secondLine, "f.toml line 15: line \"m\": port: \"com1\" is line \"n\"'s port too"},
        {file("") + "[[line]]\nname = \"n\"\nport = \"COM2\"\n[[line.device]]\naddress = 1\nprotocol = \"tavix\"\n"
                    "[[line.device.poll]]\ncommand = 1\ninterval_ms = 5\n",
         "f.toml line 14: line \"n\": name: another line has it too"},
        {file("") + "[[line.device]]\naddress = 5\nprotocol = \"nimbal\"\n[[line.device.poll]]\ncommand = 1\n"
                    "interval_ms = 5\n",
         "f.toml line 14: line \"n\" device 5: address: another device on the line has it too"},
    };
    for (const BadFile& row : rows) {
        ServeConfig config;
        std::vector<std::string> errors;
        EXPECT_FALSE(parseServeConfig(row.text, "f.toml", config, errors)) << row.text;
        EXPECT_NE(joined(errors).find(row.error), std::string::npos)
            << "wanted: " << row.error << "\ngot:\n" << joined(errors) << "from:\n" << row.text;
    }
}

// Two lines cannot share a port however it is written: a COM name and the device the
// driver maps it to, a link and the device it leads to.
TEST(ServeConfig, OnePortUnderTwoSpellingsIsRefused) {
    const velmar::test::TempFolder folder;
    const std::string device = (folder.path() / "ttyUSB7").string();
    const std::string link = (folder.path() / "by-id").string();
    // The file has to exist so that the link leads to something the parser can resolve.
    std::ofstream(device).put('\n');
    std::filesystem::create_symlink(device, link);
    // VELMAR_COM3 maps COM3 to the temporary file, so COM3, com3, the link and the file all name
    // the same port.
    const velmar::test::ScopedEnv com("VELMAR_COM3", device);
    const auto twoLines = [](const std::string& first, const std::string& second) {
        return edited("COM1", first) + "[[line]]\nname = \"m\"\nport = \"" + second +
               "\"\n[[line.device]]\naddress = 1\nprotocol = \"tavix\"\n[[line.device.poll]]\ncommand = 1\n"
               "interval_ms = 5\n";
    };
    // The second spelling is always checked against line "n"'s port, so the error names "n" for
    // every pair.
    const std::pair<std::string, std::string> same[] = {{"COM3", device}, {link, device}, {"com3", link}};
    for (const auto& [first, second] : same) {
        ServeConfig config;
        std::vector<std::string> errors;
        EXPECT_FALSE(parseServeConfig(twoLines(first, second), "f.toml", config, errors)) << first << " " << second;
        EXPECT_NE(joined(errors).find("is line \"n\"'s port too"), std::string::npos) << joined(errors);
    }
    ServeConfig config;
    std::vector<std::string> errors;
    // COM4 has no mapping to the file, so the two lines use different ports and the file is
    // accepted.
    EXPECT_TRUE(parseServeConfig(twoLines("COM4", device), "f.toml", config, errors)) << joined(errors);
}

// A line has one port, so one setting for all its devices: a setting left out takes the
// default of the devices' protocol, and must be given where their protocols disagree.
TEST(ServeConfig, LineSettingsFromTheLineOrTheProtocolsDefault) {
    const std::string conflict = "f.toml line 1: line \"n\": ";
    const struct {
        const char* port;
        std::string lineKeys;
        std::vector<const char*> protocols;
        std::vector<std::string> errors;
        serve::LineSettings settings;
    } rows[] = {
        {"COM1", "", {"tavix", "nimbal"},
         {conflict + "baud: its devices default to different values (tavix 19200, nimbal 115200): give it",
          conflict + "format: its devices default to different values (tavix 11, nimbal 1): give it",
          conflict + "verify: its devices default to different values (tavix 4, nimbal 5): give it"},
         {}},
        {"TQ3:340", "", {"nimbal", "tavix"},
         {conflict + "format: its devices default to different values (tavix 11, nimbal 1): give it",
          conflict + "verify: its devices default to different values (tavix 4, nimbal 5): give it"},
         {}},
        {"COM1", "format = 10\n", {"tavix", "nimbal"},
         {conflict + "baud: its devices default to different values (tavix 19200, nimbal 115200): give it",
          conflict + "verify: its devices default to different values (tavix 4, nimbal 5): give it"},
         {}},
        {"/dev/ttyUSB0", "baud = 9600\nformat = \"ascii\"\nverify = \"crc16\"\n", {"tavix", "nimbal"}, {},
         {9600, 10, 5, 1.0f, 1}},
        {"COM1", "timeout = 0.25\nretries = 3\n", {"nimbal", "nimbal"}, {}, {115200, 1, 5, 0.25f, 3}},
        {"COM1", "", {"tavix"}, {}, {19200, 11, 4, 1.0f, 1}},
        {"TQ3 340", "", {"nimbal"}, {}, {19200, 1, 5, 1.0f, 1}},
    };
    for (const auto& row : rows) {
        std::string text = "[[line]]\nname = \"n\"\nport = \"" + std::string(row.port) + "\"\n" + row.lineKeys;
        for (std::size_t i = 0; i < row.protocols.size(); ++i)
            text += "[[line.device]]\naddress = " + std::to_string(i) + "\nprotocol = \"" + row.protocols[i] +
                    "\"\n[[line.device.poll]]\ncommand = 2\ninterval_ms = 10\n";
        SCOPED_TRACE(text);
        ServeConfig config;
        std::vector<std::string> errors;
        EXPECT_EQ(parseServeConfig(text, "f.toml", config, errors), row.errors.empty());
        EXPECT_EQ(errors, row.errors);
        if (!row.errors.empty()) continue;
        const serve::LineSettings s = serve::lineSettings(config.lines.at(0));
        EXPECT_EQ(s.baud, row.settings.baud);
        EXPECT_EQ(s.format, row.settings.format);
        EXPECT_EQ(s.verify, row.settings.verify);
        EXPECT_EQ(s.timeOut, row.settings.timeOut);
        EXPECT_EQ(s.retries, row.settings.retries);
    }
}

TEST(ServeConfig, EveryFaultIsReportedNotOnlyTheFirst) {
    ServeConfig config;
    std::vector<std::string> errors;
    // One fault each at line, device and poll level shows that reading goes on after a fault and
    // reports all three.
    EXPECT_FALSE(parseServeConfig(file("baud = 1", "writable = 2", "points = [99]"), "f.toml", config, errors));
    EXPECT_EQ(errors.size(), 3u) << joined(errors);
}

// The example in docs/serve.md is a good file.
TEST(ServeConfig, DocumentedExampleIsGood) {
    std::ifstream doc(VELMAR_SERVE_DOC);
    std::stringstream whole;
    whole << doc.rdbuf();
    const std::string text = whole.str();
    const std::size_t start = text.find("```toml\n");
    ASSERT_NE(start, std::string::npos);
    // 8 is the length of "```toml\n", so the search and the substring both start just past the
    // fence.
    const std::size_t end = text.find("```", start + 8);
    ASSERT_NE(end, std::string::npos);
    ServeConfig config;
    std::vector<std::string> errors;
    EXPECT_TRUE(parseServeConfig(text.substr(start + 8, end - start - 8), "serve.md", config, errors)) << joined(errors);
    ASSERT_EQ(config.lines.size(), 2u);
    EXPECT_EQ(config.lines[0].devices.size(), 2u);
}

TEST(ServeConfig, FilesThatCannotBeReadSayWhy) {
    test::TempFolder folder;
    const std::string binary = folder.file("binary.toml");
    // The explicit length keeps every byte, including those after the first zero byte.
    std::ofstream(binary, std::ios::binary) << std::string("\x00\x01\xff\xfe[[line]]\x00", 13);
    const std::string empty = folder.file("empty.toml");
    std::ofstream(empty).flush();
    const std::vector<BadFile> rows{
        {folder.path().string(), "cannot read " + folder.path().string() + ": "},
        {folder.file("missing.toml"), "cannot read " + folder.file("missing.toml") + ": "},
        {empty, empty + " line 1: line: at least one [[line]] is needed"},
        {binary, binary + " line 1: column"},
    };
    for (const BadFile& row : rows) {
        ServeConfig config;
        std::vector<std::string> errors;
        // readServeConfig opens the file itself, so here `text` holds a path, not file contents.
        EXPECT_FALSE(readServeConfig(row.text, config, errors));
        // Exactly one error each: a file that cannot be read, or cannot be parsed, stops at that
        // single message.
        ASSERT_EQ(errors.size(), 1u) << joined(errors);
        // rfind at position 0 tests that the error starts with the expected text.
        EXPECT_EQ(errors[0].rfind(row.error, 0), 0u) << row.error << "\ngot: " << errors[0];
    }
    const std::string good = folder.file("good.toml");
    // The same kFull text, read from disk, gives the two lines that parseServeConfig gives.
    std::ofstream(good) << kFull;
    ServeConfig config;
    std::vector<std::string> errors;
    EXPECT_TRUE(readServeConfig(good, config, errors)) << joined(errors);
    EXPECT_EQ(config.lines.size(), 2u);
}

}  // namespace
}  // namespace velmar::cli
