// The value dialog and its reading and writing of numbers as C's formats do.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "c_number_text.h"
#include "value_dlg.h"
#include "value_template.h"

namespace velmar::port {
namespace {

// Both scanners skip leading spaces and take a sign. They stop at the first character the base
// can't use. Only hex takes a 0x or 0X prefix, and text without digits reads 0. Decimal that
// overflows clamps to INT32_MAX or INT32_MIN. Hex of up to eight digits wraps into int32, so
// FFFFFFFF reads -1. Longer hex reads -1, and a leading minus turns that into 1.
TEST(CNumberTextTest, ReadsAndWritesAsCFormats) {
    const struct {
        const char16_t* text;
        int32_t decimal;
        int32_t hex;
    } cases[] = {
        {u"", 0, 0},
        {u"768", 768, 0x768},
        {u"3f8", 3, 0x3F8},
        {u"0x3F8", 0, 0x3F8},
        {u"0X3f8", 0, 0x3F8},
        {u"  -12", -12, -0x12},
        {u"+7z", 7, 7},
        {u"x", 0, 0},
        {u"0x", 0, 0},
        {u"FFFFFFFF", 0, -1},
        {u"123456789", 123456789, -1},
        {u"99999999999", INT32_MAX, -1},
        {u"-99999999999", INT32_MIN, 1},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(scanDecimal(text), c.decimal) << text.toStdString();
        EXPECT_EQ(scanHex(text), c.hex) << text.toStdString();
    }
    EXPECT_EQ(formatHex(-1), "FFFFFFFF");
    EXPECT_EQ(formatHex(0x3F8), "3F8");
    EXPECT_EQ(formatHex(0), "0");
    EXPECT_EQ(formatDecimal(-1), "-1");
}

// Wraps one CValueDlg built on `current` and reaches its controls by their template numbers.
struct ValueDialog {
    // `current` is declared before `dlg`, so it is set before the dialog's constructor copies
    // *value.
    explicit ValueDialog(int32_t value) : current(value), dlg("Modifying Port Address", &current) {
        EXPECT_TRUE(dlg.Create());
    }
    QLineEdit* newValue() { return dlg.item<QLineEdit>(IDC_NEW_VALUE); }
    QLineEdit* currentValue() { return dlg.item<QLineEdit>(IDC_CURRENT_VALUE); }
    void hex() { dlg.item<QRadioButton>(IDC_HEX)->click(); }
    void decimal() { dlg.item<QRadioButton>(IDC_DECIMAL)->click(); }
    // Clicks OK and returns what the dialog scanned into m_nNewValue.
    int32_t ok() {
        dlg.item<QPushButton>(dlg::IDOK)->click();
        EXPECT_EQ(dlg.result(), dlg::IDOK);
        return dlg.m_nNewValue;
    }
    int32_t current;
    CValueDlg dlg;
};

// 0x2E0 is 736, and the current value is shown in decimal.
TEST(ValueDlgTest, StartsInDecimalWithTheCallersCaption) {
    ValueDialog v(0x2E0);
    EXPECT_EQ(v.dlg.windowTitle(), "Modifying Port Address");
    EXPECT_EQ(v.currentValue()->text(), "736");
    EXPECT_FALSE(v.currentValue()->isEnabled());
    EXPECT_TRUE(v.newValue()->text().isEmpty());
    EXPECT_TRUE(v.dlg.item<QRadioButton>(IDC_DECIMAL)->isChecked());
    EXPECT_EQ(v.dlg.m_bHex, 0);
}

// Switching to hex shows -1 as FFFFFFFF. The typed 255 is scanned as decimal and written back as
// FF.
TEST(ValueDlgTest, SwitchingBaseRewritesBothBoxes) {
    ValueDialog v(-1);
    EXPECT_EQ(v.currentValue()->text(), "-1");
    v.newValue()->setText("255");
    v.hex();
    EXPECT_EQ(v.currentValue()->text(), "FFFFFFFF");
    EXPECT_EQ(v.newValue()->text(), "FF");
    v.newValue()->setText("ff");
    v.hex();  // already hexadecimal: nothing changes
    EXPECT_EQ(v.newValue()->text(), "ff");
    EXPECT_EQ(v.ok(), 255);

    ValueDialog back(768);
    back.hex();
    // Read as hex, 0x3F8 is 1016.
    back.newValue()->setText("0x3F8");
    back.decimal();
    EXPECT_EQ(back.currentValue()->text(), "768");
    EXPECT_EQ(back.newValue()->text(), "1016");

    // A switch reads the box's first nine characters, as OK does.
    ValueDialog longer(0);
    // The first nine characters are 123456789, which is 0x75BCD15.
    longer.newValue()->setText("12345678901");
    longer.hex();
    EXPECT_EQ(longer.newValue()->text(), "75BCD15");
    // The first nine characters are all zeros, so the FF is never read.
    longer.newValue()->setText("000000000FF");
    longer.decimal();
    EXPECT_EQ(longer.newValue()->text(), "0");
}

// "1234567891" gives 123456789 because its tenth character is dropped, and "abc" has no decimal
// digit, so it reads 0.
TEST(ValueDlgTest, OkReadsTheFirstNineCharacters) {
    const struct {
        const char* text;
        bool hex;
        int32_t value;
    } cases[] = {
        {"768", false, 768},       {"", false, 0},       {"", true, 0},          {"3f8", true, 0x3F8},
        {"0x3F8", true, 0x3F8},    {"1234567891", false, 123456789},            {"abc", false, 0},
        {"FFFFFFFF", true, -1},    {"-5", false, -5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ValueDialog v(1);
        // Hex is chosen while the box is still empty, so the switch leaves it empty and the text
        // is then read only by OK.
        if (c.hex) v.hex();
        v.newValue()->setText(c.text);
        EXPECT_EQ(v.ok(), c.value);
    }
}

}  // namespace
}  // namespace velmar::port
