// Reading a number from a text box, converting it, and showing it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "number_text.h"

namespace {

using velmar::readNumber;
using velmar::toInt32;
using velmar::toSingle;

// The value expected when an exponent overflows, as in 1E999.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Blanks, tabs and newlines are skipped even inside a number ("1 2" is 12), but a carriage return
// ends the read. Reading stops at the first character that cannot continue the number, and a comma
// is not a decimal point. &H and &O take hex and octal in either case; a bad digit ("&o8") or a
// sign before & gives 0. E or D starts an exponent, and one without digits is ignored. Results too
// large become ±infinity and ones too small become 0.
TEST(NumberTextTest, ReadsTheLeadingNumber) {
    const struct {
        const char16_t* text;
        double value;
    } cases[] = {
        {u"", 0},
        {u"0", 0},
        {u"x", 0},
        {u"7x", 7},
        {u"1 2", 12},
        {u"1 5", 15},
        {u" 5", 5},
        {u"\t-\n3", -3},
        {u"+4", 4},
        {u"2.5", 2.5},
        {u"-2.5", -2.5},
        {u".5", 0.5},
        {u"5.", 5},
        {u".", 0},
        {u"-", 0},
        {u"1.2.3", 1.2},
        {u"1,5", 1},
        {u"\r5", 0},  // a carriage return is not ignored
        {u"&HFF", 255},
        {u"&hff", 255},
        {u"& H 1 0", 16},
        {u"&O17", 15},
        {u"&o8", 0},
        {u"&HFFFFFFFF", 4294967295.0},
        {u"&H", 0},
        {u"&X1", 0},
        {u"-&H10", 0},
        {u"1E3", 1000},
        {u"1D3", 1000},
        {u"1e+3", 1000},
        {u"2.5E-1", 0.25},
        {u"1E", 1},
        {u"1E+", 1},
        {u"3D-x", 3},
        {u"2147483646.5", 2147483646.5},
        {u"99999999999", 99999999999.0},
        {u"1E999", kInf},
        {u"-1E999", -kInf},
        {u"1E99999999999999999999999", kInf},
        {u"0.000001E-999", 0},
        {u"1E-400", 0},
        {u"0E999", 0},
        {u"123456789012345678901234567890", 1.2345678901234568e29},
    };
    for (const auto& c : cases) {
        const std::u16string_view text(c.text);
        // The input text is printed with each failure, so the failing case can be told apart.
        EXPECT_EQ(readNumber(text), c.value) << QString::fromStdU16String(std::u16string(text)).toStdString();
    }
}

// Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4. At the edges, 2147483647.5 would
// round to 2147483648 and so gives nullopt, while -2147483648.5 rounds to the even -2147483648,
// which fits. &H80000000 reads as 2147483648 and does not fit.
TEST(NumberTextTest, RoundsToInt32HalfToEvenOrTellsItDoesNotFit) {
    const struct {
        const char16_t* text;
        std::optional<int32_t> value;
    } cases[] = {
        {u"2.5", 2},
        {u"3.5", 4},
        {u"-2.5", -2},
        {u"-3.5", -4},
        {u".5", 0},
        {u"1.5", 2},
        {u"2.4999", 2},
        {u"2.5001", 3},
        {u"2147483646.5", 2147483646},
        {u"2147483647", 2147483647},
        {u"2147483647.4", 2147483647},
        {u"2147483647.5", std::nullopt},
        {u"-2147483648", INT32_MIN},
        {u"-2147483648.5", INT32_MIN},
        {u"-2147483648.6", std::nullopt},
        {u"-2147483649", std::nullopt},
        {u"99999999999", std::nullopt},
        {u"1E10", std::nullopt},
        {u"1E999", std::nullopt},
        {u"-1E999", std::nullopt},
        {u"&H7FFFFFFF", 2147483647},
        {u"&H80000000", std::nullopt},
        {u"", 0},
    };
    for (const auto& c : cases) {
        const std::u16string_view text(c.text);
        EXPECT_EQ(toInt32(readNumber(text)), c.value)
            << QString::fromStdU16String(std::u16string(text)).toStdString();
    }
}

// 3.40282356E38 still rounds down to the largest float, but 3.4028236E38 is past it. An overflow
// gives nullopt rather than infinity, and 1E-50 becomes 0.
TEST(NumberTextTest, ConvertsToSingleOrTellsItDoesNotFit) {
    const struct {
        const char16_t* text;
        std::optional<float> value;
    } cases[] = {
        {u"1.0", 1.0f},
        {u"", 0.0f},
        {u".5", 0.5f},
        {u"1 5", 15.0f},
        {u"-2", -2.0f},
        {u"3.4028234E38", std::numeric_limits<float>::max()},
        {u"3.40282356E38", std::numeric_limits<float>::max()},  // rounds down to the largest
        {u"3.4028236E38", std::nullopt},
        {u"9E99", std::nullopt},
        {u"-9E99", std::nullopt},
        {u"1E999", std::nullopt},
        {u"1E-50", 0.0f},
    };
    for (const auto& c : cases) {
        const std::u16string_view text(c.text);
        EXPECT_EQ(toSingle(readNumber(text)), c.value)
            << QString::fromStdU16String(std::u16string(text)).toStdString();
    }
}

// A value that is not negative gets a leading blank, as in " 5". Reading the shown text back skips
// that blank and returns the same value, even at INT32_MIN.
TEST(NumberTextTest, ShowsABlankOrAMinusInFront) {
    const struct {
        int32_t value;
        const char* text;
    } cases[] = {{0, " 0"},
                 {5, " 5"},
                 {-5, "-5"},
                 {INT32_MAX, " 2147483647"},
                 {INT32_MIN, "-2147483648"}};
    for (const auto& c : cases) {
        EXPECT_EQ(velmar::showNumber(c.value), c.text);
        EXPECT_EQ(toInt32(readNumber(velmar::showNumber(c.value))), c.value);
    }
}

}  // namespace
