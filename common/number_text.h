// Numbers in text boxes: reading the number at the start of a text, converting it to
// the 32-bit integer or single-precision float a field holds, and showing a number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmar {

// The number the text starts with. Blanks, tabs and line feeds are ignored wherever
// they stand. The longest leading number is read: an optional sign, digits with one
// period, and an exponent (E or D, an optional sign, digits); or "&H" with hexadecimal
// or "&O" with octal digits. Text without a leading number reads as 0. A value beyond
// the range of a double reads as an infinity; never NaN.
double readNumber(std::u16string_view text);

// The value rounded to the nearest integer, an exact half to the even neighbour; none
// when that does not fit in 32 bits.
std::optional<int32_t> toInt32(double value);

// The value as a single-precision float; none when it is beyond the float's range.
std::optional<float> toSingle(double value);

// Decimal, with one leading blank for 0 and above and a minus sign in its place below.
std::string numberText(int32_t value);

}  // namespace velmar

// The same for the text boxes' QStrings, where Qt is there (the command line has none).
#if defined(QT_CORE_LIB)
#include <QString>
#include <QStringView>

namespace velmar {

inline double readNumber(QStringView text) {
    return readNumber(std::u16string_view(text.utf16(), static_cast<std::size_t>(text.size())));
}
inline QString showNumber(int32_t value) { return QString::fromStdString(numberText(value)); }

}  // namespace velmar
#endif
