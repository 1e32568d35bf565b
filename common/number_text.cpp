/*
 * Reads numbers typed into boxes, ignoring spaces, tabs and newlines anywhere, and reads text that
 * does not start as a number as 0. Text with an &H or &O prefix is read digit by digit. Decimal
 * text is rebuilt as a plain ASCII string and parsed by std::from_chars, and overflow is settled
 * by beyondRange. toInt32 and toSingle turn the double into a field value or nothing, and
 * numberText writes an int32 back out.
 */
#include "number_text.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace velmar {
namespace {

// Blanks count nowhere, so "1 2" reads as 12.
bool ignored(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n'; }
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The text without the characters that do not count.
class Reader {
public:
    explicit Reader(std::u16string_view text) : text_(text) { skip(); }
    bool atEnd() const { return pos_ >= text_.size(); }
    char16_t peek() const { return atEnd() ? u'\0' : text_[pos_]; }
    // Looks past blanks without moving the position, so "& H1F" is still taken as hexadecimal.
    char16_t peekAfter() const {
        std::size_t p = pos_ + 1;
        while (p < text_.size() && ignored(text_[p])) ++p;
        return p < text_.size() ? text_[p] : u'\0';
    }
    void next() {
        ++pos_;
        skip();
    }

private:
    void skip() {
        while (pos_ < text_.size() && ignored(text_[pos_])) ++pos_;
    }
    std::u16string_view text_;
    std::size_t pos_ = 0;
};

int digitValue(char16_t c, int base) {
    int value = -1;
    if (c >= u'0' && c <= u'9') value = c - u'0';
    else if (c >= u'a' && c <= u'f') value = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F') value = c - u'A' + 10;
    // A character worth more than the base gives -1, so in octal both '8' and 'A' end the digits.
    return value < base ? value : -1;
}

double readPrefixed(Reader& in, int base) {
    double value = 0;
    // Stops at the first character that is not a digit of the base and ignores the rest; with no
    // digits the result is 0. The value is unsigned, so "&HFFFFFFFF" gives 4294967295, not -1.
    for (int digit; (digit = digitValue(in.peek(), base)) >= 0; in.next()) value = value * base + digit;
    return value;
}

// For a decimal text the correctly rounding parser found out of range: an infinity
// when its magnitude is above 1, else 0, with the text's sign.
double beyondRange(const std::string& mantissa, long long exponent, bool negative) {
    const std::size_t point = mantissa.find('.');
    const std::string whole = mantissa.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : mantissa.substr(point + 1);
    long long magnitude;
    const std::size_t firstWhole = whole.find_first_not_of('0');
    if (firstWhole != std::string::npos) {
        // For example, "123.4" has three whole digits, so its magnitude is 3.
        magnitude = static_cast<long long>(whole.size() - firstWhole);
    } else {
        const std::size_t firstFraction = fraction.find_first_not_of('0');
        // "0.001" has two zeros before its first fraction digit, so its magnitude is -2. With an
        // exponent of -400 the sum is -402 and the result is 0, while "1e400" sums to 401 and
        // gives infinity.
        magnitude = -static_cast<long long>(firstFraction == std::string::npos ? 0 : firstFraction);
    }
    const double result = magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -result : result;
}

}  // namespace

double readNumber(std::u16string_view text) {
    Reader in(text);
    if (in.peek() == u'&') {
        const char16_t kind = in.peekAfter();
        if (kind == u'H' || kind == u'h' || kind == u'O' || kind == u'o') {
            in.next();
            in.next();
            return readPrefixed(in, kind == u'H' || kind == u'h' ? 16 : 8);
        }
        // An & not followed by H or O reads as 0.
        return 0;
    }

    bool negative = false;
    if (in.peek() == u'+' || in.peek() == u'-') {
        negative = in.peek() == u'-';
        in.next();
    }
    std::string mantissa;
    bool digits = false;
    for (; isDigit(in.peek()); in.next(), digits = true) mantissa += static_cast<char>(in.peek());
    if (in.peek() == u'.') {
        mantissa += '.';
        in.next();
        for (; isDigit(in.peek()); in.next(), digits = true) mantissa += static_cast<char>(in.peek());
    }
    // A sign or point on its own, or text that does not start with a digit, reads as 0.
    if (!digits) return 0;

    // The exponent counts only with at least one digit; a huge one saturates.
    long long exponent = 0;
    std::string exponentText;
    const char16_t e = in.peek();
    if (e == u'E' || e == u'e' || e == u'D' || e == u'd') {
        // The exponent is read on a copy, so in "1e" or "1e+" the letter stays unread and the
        // value is just 1.
        Reader look = in;
        look.next();
        bool negativeExponent = false;
        if (look.peek() == u'+' || look.peek() == u'-') {
            negativeExponent = look.peek() == u'-';
            look.next();
        }
        if (isDigit(look.peek())) {
            exponentText = negativeExponent ? "e-" : "e";
            for (; isDigit(look.peek()); look.next()) {
                exponentText += static_cast<char>(look.peek());
                // The value stops growing past 10^12, which is far beyond any double's exponent,
                // so the long long cannot overflow; exponentText still keeps every digit.
                if (exponent < 1'000'000'000'000LL) exponent = exponent * 10 + (look.peek() - u'0');
            }
            if (negativeExponent) exponent = -exponent;
        }
    }

    const std::string number = (negative ? "-" : "") + mantissa + exponentText;
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // from_chars reports out of range without saying in which direction, so beyondRange works out
    // whether the value overflowed or underflowed.
    if (error == std::errc::result_out_of_range) return beyondRange(mantissa, exponent, negative);
    // Any other parse trouble, or text left unparsed, reads as 0.
    if (error != std::errc() || end != number.data() + number.size()) return 0;
    return value;
}

std::optional<int32_t> toInt32(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    double rounded = std::round(value);  // halves away from zero
    // An exact half goes to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2.
    if (std::fabs(value - std::trunc(value)) == 0.5) rounded = 2.0 * std::round(value / 2.0);
    // The range is checked after rounding, so 2147483647.4 converts, while 2147483647.5 rounds to
    // 2147483648 and gives nothing.
    if (rounded < -2147483648.0 || rounded > 2147483647.0) return std::nullopt;
    return static_cast<int32_t>(rounded);
}

std::optional<float> toSingle(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    constexpr double kMax = std::numeric_limits<float>::max();
    // Values up to half a step above the largest float still round to it.
    constexpr double kRoundsToMax = 340282356779733661637539395458142568448.0;  // 2^128 - 2^103
    if (std::fabs(value) >= kRoundsToMax) return std::nullopt;
    // A value between the largest float and the cut-off is clamped to the largest float of its
    // sign.
    if (std::fabs(value) > kMax) return static_cast<float>(value < 0 ? -kMax : kMax);
    return static_cast<float>(value);
}

std::string numberText(int32_t value) {
    const std::string digits = std::to_string(value);
    // A non-negative value gets a leading blank where a negative one has its minus sign, so 5
    // shows as " 5" and -5 shows as "-5".
    return value < 0 ? digits : " " + digits;
}

}  // namespace velmar
