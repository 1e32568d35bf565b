/*
 * Formats and reads 32-bit numbers as printf and scanf do with %X, %d and %x. Reading first skips
 * white space and takes a sign in skipToDigits. readDigits then collects digits, capping at one
 * past a limit so that an overflow stays detectable without wrapping. scanDecimal clamps the
 * result to the int32 range. scanHex takes it as unsigned 32 bits and negates it modulo 2^32.
 */
#include "c_number_text.h"

#include <algorithm>
#include <limits>

namespace velmar::port {
namespace {

// Skips leading white space and reads an optional sign.
qsizetype skipToDigits(QStringView text, bool& negative) {
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace()) ++i;
    negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    return i;
}

int digitValue(QChar c, int base) {
    const char16_t u = c.unicode();
    int value = -1;
    if (u >= u'0' && u <= u'9') value = u - u'0';
    else if (u >= u'a' && u <= u'f') value = u - u'a' + 10;
    else if (u >= u'A' && u <= u'F') value = u - u'A' + 10;
    // A letter or digit at or above the base ends the number, so "12a" reads as 12 in decimal.
    return value < base ? value : -1;
}

// The digits from `i` on, held at `limit` once beyond it.
uint64_t readDigits(QStringView text, qsizetype i, int base, uint64_t limit) {
    uint64_t value = 0;
    // Capping at limit+1 on every step keeps the multiply far below 2^64: the limit is at most
    // 2^32, so the largest step is (2^32+1)*16+15.
    for (int d; i < text.size() && (d = digitValue(text[i], base)) >= 0; ++i)
        value = std::min<uint64_t>(value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d), limit + 1);
    return std::min(value, limit + 1);
}

}  // namespace

// Converted to unsigned first, so -1 formats as FFFFFFFF rather than "-1".
QString formatHex(int32_t value) { return QString::number(static_cast<uint32_t>(value), 16).toUpper(); }

QString formatDecimal(int32_t value) { return QString::number(value); }

int32_t scanDecimal(QStringView text) {
    bool negative = false;
    const qsizetype start = skipToDigits(text, negative);
    // The limit is 2^31 so that "-2147483648" reads exactly; any larger magnitude comes back as
    // 2^31+1.
    const uint64_t magnitude = readDigits(text, start, 10, uint64_t{1} << 31);
    // A magnitude of 2^31 or more yields INT32_MIN, both for "-2147483648" and for "-99999999999".
    if (negative) return magnitude >= (uint64_t{1} << 31) ? std::numeric_limits<int32_t>::min()
                                                          : -static_cast<int32_t>(magnitude);
    // Positive values clamp: "2147483648" gives 2147483647.
    return static_cast<int32_t>(std::min<uint64_t>(magnitude, std::numeric_limits<int32_t>::max()));
}

int32_t scanHex(QStringView text) {
    bool negative = false;
    qsizetype i = skipToDigits(text, negative);
    // The prefix is skipped only when a hex digit follows it, so "0x" or "0xg" reads the single 0.
    if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X') &&
        i + 2 < text.size() && digitValue(text[i + 2], 16) >= 0)
        i += 2;
    // readDigits reports an overflow as 2^32; clamping turns it into FFFFFFFF.
    const uint64_t digits = std::min<uint64_t>(readDigits(text, i, 16, 0xFFFFFFFFu), 0xFFFFFFFFu);
    const uint32_t value = static_cast<uint32_t>(digits);
    // Negation wraps in unsigned: "-1" gives FFFFFFFF, which is -1, and "-FFFFFFFF" gives 1.
    return static_cast<int32_t>(negative ? 0u - value : value);
}

}  // namespace velmar::port
