// The status text through a stand-in for velmarerr, and the status line.
#include <gtest/gtest.h>

#include "fake_velmarerr.h"
#include "library_binding.h"
#include "status_text.h"

namespace {

// Each test loads velmarerr from FAKE_VELMARERR_DIR; TearDown points the search back at
// VELMAR_BIN_DIR so later tests find the library built with the programs.
class StatusTextTest : public testing::Test {
protected:
    void SetUp() override { velmar::velmarErrLibrary().setSearchFolders({FAKE_VELMARERR_DIR}); }
    void TearDown() override { velmar::velmarErrLibrary().setSearchFolders({VELMAR_BIN_DIR}); }

    FakeVelmarErr fake;
};

// `fake` reports `length` as the text's size; StatusText keeps length − 1 characters, none at 1 or
// below, and at most 256: from 257 up the eight letters are followed by 248 blanks.
TEST_F(StatusTextTest, KeepsLengthMinusOneCharactersClampedToTheBuffer) {
    const QString eight = QStringLiteral("ABCDEFGH");
    const struct {
        int32_t length;
        QString expected;
    } cases[] = {
        {9, eight},
        {8, QStringLiteral("ABCDEFG")},
        {1, QString()},
        {0, QString()},
        {-5, QString()},
        {-40000, QString()},
        {INT32_MIN, QString()},
        {257, eight + QString(248, ' ')},
        {32768, eight + QString(248, ' ')},
        {40000, eight + QString(248, ' ')},
        {INT32_MAX, eight + QString(248, ' ')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        fake.set("ABCDEFGH", c.length);
        const int16_t code = 42;
        EXPECT_EQ(velmar::StatusText(code), c.expected);
        // The code reaches the library unchanged.
        EXPECT_EQ(fake.lastCode(), 42);
    }
}

// Codes -1 to -8 get a fixed text with no library call; every other code, -9 and 0 included, is
// looked up.
TEST_F(StatusTextTest, TavixErrorAsksTheLibraryOutsideTheBrainsRange) {
    fake.set("from lib", 9);
    const struct {
        int16_t code;
        bool asksLibrary;
        const char* text;
    } cases[] = {
        {-1, false, "Error from Tavix brain"}, {-5, false, "Error from Tavix brain"},
        {-8, false, "Error from Tavix brain"}, {-9, true, "from lib"},
        {0, true, "from lib"},                 {5, true, "from lib"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const int calls = fake.calls();
        EXPECT_EQ(velmar::TavixError(c.code), c.text);
        EXPECT_EQ(fake.calls() - calls, c.asksLibrary ? 1 : 0);
        // The library is asked about this code, not another.
        if (c.asksLibrary) EXPECT_EQ(fake.lastCode(), c.code);
    }
    // Every code goes to the library in StatusText.
    const int calls = fake.calls();
    EXPECT_EQ(velmar::StatusText(-1), "from lib");
    EXPECT_EQ(fake.calls() - calls, 1);
}

// Single digits get a leading blank so 0 lines up with -5; a null text leaves only the three
// blanks.
TEST_F(StatusTextTest, StatusLineIsNumberThreeBlanksAndText) {
    EXPECT_EQ(velmar::statusLine(0, "Success"), " 0   Success");
    EXPECT_EQ(velmar::statusLine(-5, velmar::TavixError(-5)), "-5   Error from Tavix brain");
    EXPECT_EQ(velmar::statusLine(3, QString()), " 3   ");
}

TEST(StatusTextRealLibraryTest, TextsComeFromVelmarErr) {
    // Sets the folders itself, since it does not run under StatusTextTest's SetUp.
    velmar::velmarErrLibrary().setSearchFolders({VELMAR_BIN_DIR});
    EXPECT_EQ(velmar::StatusText(-129), "No device has this index in the port store");
    EXPECT_EQ(velmar::StatusText(0), "Success");
    // -9 lies outside -1 to -8, so TavixError passes it to the library.
    EXPECT_EQ(velmar::TavixError(-9), "Unknown status code -9");
}

}  // namespace
