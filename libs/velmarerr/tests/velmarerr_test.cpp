// The status texts through the library's C interface.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "velmarcom.h"
#include "velmarerr.h"
#include "velmarnrd.h"
#include "velmartools.h"

namespace {

// Pairs each code with its macro name so that a failure names the status.
struct Known {
    int16_t code;
    const char* name;
};

// #name stringizes the list entry's name, and the text is unused here.
#define KNOWN_ENTRY(name, code, text) Known{(code), #name},
// VELMARTOOLS_END is added by hand to match its hand-written table entry. Codes 0 and
// VELMARERR_NO_PORT_OPENED are not in this list.
const Known kKnown[] = {VELMARNRD_BRAIN_ERROR_LIST(KNOWN_ENTRY) VELMARNRD_STATUS_LIST(KNOWN_ENTRY)
                            VELMARCOM_STATUS_LIST(KNOWN_ENTRY) VELMARTOOLS_STATUS_LIST(KNOWN_ENTRY)
                                KNOWN_ENTRY(VELMARTOOLS_END, VELMARTOOLS_END, "")};
#undef KNOWN_ENTRY

std::string textOf(int16_t code) {
    char buffer[257];
    // Blanks fill the buffer so that any text bytes are read back from what the call wrote.
    std::memset(buffer, ' ', 256);
    buffer[256] = '\0';
    int32_t length = 0;
    VelmarErrorAsString(code, buffer, 256, &length);
    // *length counts the zero, so length - 1 is the number of text bytes.
    return std::string(buffer, static_cast<std::size_t>(length - 1));
}

TEST(VelmarErrTest, EveryStatusOfTheLibrariesHasItsOwnText) {
    std::set<std::string> texts;
    for (const Known& known : kKnown) {
        const std::string text = textOf(known.code);
        // Every library status must have a real text: at least 10 characters, not the "Unknown"
        // fallback, and unique across all lists.
        EXPECT_GE(text.size(), 10u) << known.name;
        EXPECT_EQ(text.find("Unknown"), std::string::npos) << known.name;
        EXPECT_TRUE(texts.insert(text).second) << known.name << " repeats " << text;
    }
    EXPECT_EQ(textOf(0), "Success");
    EXPECT_EQ(textOf(VELMARCOM_NO_DEVICE), "No device has this index in the port store");
}

TEST(VelmarErrTest, UnknownCodeIsNamed) {
    const struct {
        int16_t code;
        const char* text;
    } cases[] = {{1234, "Unknown status code 1234"},
                 {-9, "Unknown status code -9"},
                 {INT16_MIN, "Unknown status code -32768"}};
    for (const auto& c : cases) EXPECT_EQ(textOf(c.code), c.text);
}

TEST(VelmarErrTest, WritesFromTheFirstByteAndNeverPastSize) {
    const struct {
        const char* what;
        int32_t size;
        bool nullBuffer;
        bool nullLength;
        std::string written;  // bytes the call may change, from the first
        int32_t length;
        int16_t result;
    } cases[] = {
        {"room for text and zero", 256, false, false, std::string("Success\0", 8), 8, VELMARERR_OK},
        {"room for the text only", 7, false, false, "Success", 8, VELMARERR_OK},
        {"too small", 5, false, false, "Succe", 6, VELMARERR_NO_ROOM},
        {"size 1", 1, false, false, "S", 2, VELMARERR_NO_ROOM},
        {"size 0", 0, false, false, "", 8, VELMARERR_NO_ROOM},
        {"negative size", -4, false, false, "", 8, VELMARERR_NO_ROOM},
        {"null buffer", 256, true, false, "", 8, VELMARERR_NO_ROOM},
        {"null length", 256, false, true, std::string("Success\0", 8), 0, VELMARERR_OK},
        {"null both", 256, true, true, "", 0, VELMARERR_NO_ROOM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        char buffer[300];
        // The '#' fill shows that every byte after the expected ones was left untouched.
        std::memset(buffer, '#', sizeof buffer);
        int32_t length = 0;
        const int16_t result = VelmarErrorAsString(0, c.nullBuffer ? nullptr : buffer, c.size,
                                                   c.nullLength ? nullptr : &length);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(std::string(buffer, c.written.size()), c.written);
        // ASSERT stops at the first changed byte rather than reporting up to 300 failures.
        for (std::size_t i = c.written.size(); i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], '#') << i;
    }
}

}  // namespace
