// velmarbrain --points: the points a brain starts with, read back through the driver, and the
// files it refuses before it makes a terminal.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <fstream>
#include <string>
#include <vector>

#include "brain_process.h"
#include "program_run.h"
#include "temp_folder.h"
#include "velmarnrd.h"

namespace velmarbrain {
namespace {

using velmar::cli::test::runProgram;

// Binary mode writes the bytes unchanged, including NULs. The temporary stream is flushed and
// closed at the end of the statement.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The 16 points of `address` as a Nimbal read through the driver gets them.
std::array<int32_t, 16> readPoints(const std::string& terminal, int32_t address) {
    int32_t handle = 0;
    std::array<int32_t, 16> points{};
    // Points the read leaves unset would show as -99 and not 0, so an address with fewer than 16
    // points proves that the brain itself sent the zeros.
    points.fill(-99);
    // Opens the terminal in ASCII format with CRC16 verification. The result is expected to be 0,
    // and a failure is recorded without ending the read.
    EXPECT_EQ(velmarNrdPortOpenDevice(&handle, terminal.c_str(), 19200, 5.0f, 0, VELMARNRD_FORMAT_ASCII,
                                      VELMARNRD_VERIFICATION_CRC16),
              0);
    std::array<int32_t, 2> positions{};
    std::array<int32_t, 16> send{};
    // Nimbal command 2 reads all 16 points of the address. The position and send buffers stay all
    // 0.
    EXPECT_EQ(SendNIO(handle, address, 2, positions.data(), send.data(), points.data()), 0);
    velmarNrdPortClose(handle);
    return points;
}

// The file covers the int32 extremes as points, a negative address, the largest address, a full
// list of 16 and an empty list.
TEST(BrainPointsTest, PointsFromAFileAreWhatTheDriverReads) {
    velmar::test::TempFolder folder;
    const std::string file = folder.file("points.json");
    writeFile(file, R"({"5": [1, -2, 2147483647, -2147483648], "-7": [0, 0, 9],
                        "2147483647": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16], "8": []})");
    velmarnrd::test::BrainProcess brain({"--points", file});
    // A shorter brace list fills the rest of the std::array with 0. So {0, 0, 9} expects points 3
    // to 15 to be 0, and addresses 8 and 6 expect all 16 points to be 0.
    const struct {
        int32_t address;
        std::array<int32_t, 16> points;
    } cases[] = {
        {5, {1, -2, 2147483647, -2147483648}},
        {-7, {0, 0, 9}},
        {2147483647, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {8, {}},
        {6, {}},  // not in the file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(readPoints(brain.path(), c.address), c.points);
    }
}

// Every bad file must end the program with status 2 and print nothing on stdout. Stderr must name
// "--points" and the path, followed by the case's reason.
TEST(BrainPointsTest, BadFilesAreRefusedBeforeAnyTerminal) {
    velmar::test::TempFolder folder;
    // The size limits are traced here. nested-point reaches 32 levels (the object, the list and 30
    // brackets) and fails only as a list value. too-deep-closed reaches 33 and is refused for
    // depth. too-deep's 500000 unclosed brackets must hit the depth limit and not be reported as
    // cut. too-long is 10 + 1048576 = 1048586 bytes. binary.json passes its length, 13, so the NUL
    // and the two bytes after it are kept.
    const struct {
        const char* name;
        std::string content;  // none made when empty and `made` is false
        bool made;
        // Only a substring of stderr, so a reason may stop partway through its message.
        const char* reason;
    } cases[] = {
        {"missing.json", "", false, "No such file or directory"},
        {"empty.json", "", true, "is empty"},
        {"blank.json", " \n\t\n", true, "is empty"},
        {"binary.json", std::string("{\"5\": [1]}\0\x01\x02", 13), true, "NUL byte"},
        {"text.json", "points: 5 = 1 2 3\n", true, "is not JSON: parse error at line 1, column"},
        {"cut.json", "{\"5\": [1, 2", true, "is not JSON"},
        {"list.json", "[[1, 2, 3]]", true, "is not a JSON object of addresses"},
        {"number.json", "5", true, "is not a JSON object of addresses"},
        {"word.json", R"({"five": [1]})", true, "\"five\" is not an address"},
        {"plus.json", R"({"+5": [1]})", true, "\"+5\" is not an address"},
        {"blank-address.json", R"({" 5": [1]})", true, "\" 5\" is not an address"},
        {"wide.json", R"({"2147483648": [1]})", true, "\"2147483648\" is not an address"},
        {"twice.json", R"({"5": [1], "5": [2]})", true, "address 5 is given twice"},
        {"twice-spelled.json", R"({"5": [1], "005": [2]})", true, "address 5 is given twice"},
        {"not-a-list.json", R"({"5": 1})", true, "the points of address 5 are not a list of numbers"},
        {"too-many.json", R"({"5": [1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17]})", true,
         "address 5 has 17 points; a brain has 16"},
        {"too-large.json", R"({"5": [2147483648]})", true, "point 0 of address 5 (2147483648) is not a whole number"},
        {"too-small.json", R"({"5": [0, -2147483649]})", true, "point 1 of address 5 (-2147483649) is not"},
        {"fraction.json", R"({"5": [1.5]})", true, "point 0 of address 5 (1.5) is not a whole number"},
        {"text-value.json", R"({"5": ["1"]})", true, "point 0 of address 5 (a text) is not"},
        {"list-value.json", R"({"5": [[1]]})", true, "point 0 of address 5 (a list) is not"},
        {"object-value.json", R"({"5": [1, {"a": 1}]})", true, "point 1 of address 5 (an object) is not"},
        {"null-value.json", R"({"5": [null]})", true, "point 0 of address 5 (null) is not"},
        {"nested-point.json", "{\"5\": [" + std::string(30, '[') + std::string(30, ']') + "]}", true,
         "point 0 of address 5 (a list) is not"},
        {"too-deep.json", "{\"5\": " + std::string(500000, '['), true, "is nested deeper than 32 levels"},
        {"too-deep-closed.json", "{\"5\": [" + std::string(31, '[') + std::string(31, ']') + "]}", true,
         "is nested deeper than 32 levels"},
        {"too-long.json", "{\"5\": [1]}" + std::string(1024 * 1024, ' '), true, "larger than 1048576 bytes"},
        {"true.json", R"({"5": [true]})", true, "point 0 of address 5 (true) is not"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file(c.name);
        // missing.json is never written, so the program is given a path that does not exist.
        if (c.made) writeFile(path, c.content);
        const auto run = runProgram({VELMARBRAIN, "--points", path});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");  // no terminal was made, so no path printed
        EXPECT_NE(run.err.find("velmarbrain: --points " + path + ": "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    }
    // A folder given as the points file is refused with the same status 2.
    const auto run = runProgram({VELMARBRAIN, "--points", folder.path().string()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(folder.path().string() + ": it is a folder"), std::string::npos) << run.err;
    // A named pipe nobody writes to is read as empty, not waited on (a brain that waited is
    // ended by the time-out, status 124).
    const std::string fifo = folder.file("nobody-writes.json");
    // Mode 0600 lets only the test's own user open the pipe. The test stops if it can't be made.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto fromFifo = runProgram({"/usr/bin/timeout", "60", VELMARBRAIN, "--points", fifo});
    EXPECT_EQ(fromFifo.exitCode, 2);
    EXPECT_NE(fromFifo.err.find(fifo + ": is empty"), std::string::npos) << fromFifo.err;
}

}  // namespace
}  // namespace velmarbrain
