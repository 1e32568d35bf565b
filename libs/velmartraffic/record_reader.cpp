#include "record_reader.h"

#include <array>
#include <cstring>
#include <limits>

#include <velmar/proto/frame.h>

namespace velmar::traffic {
namespace {

// A line of JSON (RFC 8259) read in one pass from its start, without building a document.
// Every method that reads returns false when the text is not JSON there, and is then done
// with it. Texts are taken byte for byte, as writers pass them (8-bit names are not checked
// as UTF-8); their escapes are read, \uXXXX ones as UTF-8, a surrogate pair as one character
// (an unpaired surrogate is not JSON).
class JsonText {
public:
    explicit JsonText(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    // The next character after white space (blanks, tabs, carriage returns, line feeds), or
    // '\0' at the end.
    char peek() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\r' || *p_ == '\n')) ++p_;
        return p_ != end_ ? *p_ : '\0';
    }
    // Takes `c` when it comes next after white space.
    bool take(char c) {
        if (peek() != c || p_ == end_) return false;
        ++p_;
        return true;
    }
    // Nothing but white space is left.
    bool atEnd() { return peek() == '\0' && p_ == end_; }

    // A text, next after white space: a view of the line when it holds no escape, else of
    // `scratch`, which holds it with its escapes read.
    bool string(std::string_view& text, std::string& scratch) {
        if (peek() != '"') return false;
        const char* start = ++p_;
        while (p_ != end_) {
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                text = std::string_view(start, static_cast<std::size_t>(p_ - start));
                ++p_;
                return true;
            }
            if (c == '\\') break;
            if (c < 0x20) return false;
            ++p_;
        }
        scratch.assign(start, p_);
        while (p_ != end_) {
            const auto c = static_cast<unsigned char>(*p_++);
            if (c == '"') {
                text = scratch;
                return true;
            }
            if (c < 0x20) return false;
            if (c != '\\') {
                scratch += static_cast<char>(c);
                continue;
            }
            if (p_ == end_) return false;
            switch (*p_++) {
            case '"': scratch += '"'; break;
            case '\\': scratch += '\\'; break;
            case '/': scratch += '/'; break;
            case 'b': scratch += '\b'; break;
            case 'f': scratch += '\f'; break;
            case 'n': scratch += '\n'; break;
            case 'r': scratch += '\r'; break;
            case 't': scratch += '\t'; break;
            case 'u': {
                uint32_t code = 0;
                if (!hex4(code) || (code >= 0xDC00 && code <= 0xDFFF)) return false;
                if (code >= 0xD800 && code <= 0xDBFF) {
                    uint32_t low = 0;
                    if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
                    p_ += 2;
                    if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                }
                appendUtf8(scratch, code);
                break;
            }
            default: return false;
            }
        }
        return false;
    }

    // A number, next after white space. `integer` when it has neither fraction nor exponent and
    // fits in 64 signed bits, its value then in `value`.
    bool number(bool& integer, int64_t& value) {
        peek();
        const char* q = p_;
        const bool minus = q != end_ && *q == '-';
        if (minus) ++q;
        if (q == end_ || !digit(*q)) return false;
        uint64_t magnitude = 0;
        bool tooLarge = false;
        if (*q == '0') {
            ++q;
        } else {
            for (; q != end_ && digit(*q); ++q) {
                const auto d = static_cast<uint64_t>(*q - '0');
                if (magnitude > (std::numeric_limits<uint64_t>::max() - d) / 10) tooLarge = true;
                else magnitude = magnitude * 10 + d;
            }
        }
        integer = !tooLarge && magnitude <= uint64_t{std::numeric_limits<int64_t>::max()} + (minus ? 1 : 0);
        if (q != end_ && *q == '.') {
            if (++q == end_ || !digit(*q)) return false;
            while (q != end_ && digit(*q)) ++q;
            integer = false;
        }
        if (q != end_ && (*q == 'e' || *q == 'E')) {
            ++q;
            if (q != end_ && (*q == '+' || *q == '-')) ++q;
            if (q == end_ || !digit(*q)) return false;
            while (q != end_ && digit(*q)) ++q;
            integer = false;
        }
        p_ = q;
        if (integer) value = minus ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
        return true;
    }

    // `word` (true, false or null), next after white space.
    bool literal(std::string_view word) {
        peek();
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0)
            return false;
        p_ += word.size();
        return true;
    }

    // Passes over one value of any kind, lists and objects however deeply nested (without
    // recursion: the open ones are kept as their opening characters).
    bool skipValue() {
        std::string open;
        for (;;) {
            // At a value.
            const char c = peek();
            if (c == '{' || c == '[') {
                ++p_;
                if (take(c == '{' ? '}' : ']')) {
                    // empty: a whole value
                } else {
                    open += c;
                    if (c == '{' && !memberName()) return false;
                    continue;
                }
            } else if (!skipScalar(c)) {
                return false;
            }
            // After a value: the lists and objects it ends, then the next value, if any.
            for (;;) {
                if (open.empty()) return true;
                const bool inObject = open.back() == '{';
                if (take(',')) {
                    if (inObject && !memberName()) return false;
                    break;
                }
                if (!take(inObject ? '}' : ']')) return false;
                open.pop_back();
            }
        }
    }

    // Passes over a value that is no list nor object, starting with `c`.
    bool skipScalar(char c) {
        switch (c) {
        case '"': {
            std::string_view text;
            return string(text, scratch_);
        }
        case 't': return literal("true");
        case 'f': return literal("false");
        case 'n': return literal("null");
        default: {
            bool integer = false;
            int64_t value = 0;
            return number(integer, value);
        }
        }
    }

private:
    static bool digit(char c) { return c >= '0' && c <= '9'; }

    bool memberName() {
        std::string_view name;
        return string(name, scratch_) && take(':');
    }

    bool hex4(uint32_t& code) {
        if (end_ - p_ < 4) return false;
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *p_++;
            uint32_t d = 0;
            if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
            else if (c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
            else if (c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
            else return false;
            code = code * 16 + d;
        }
        return true;
    }

    static void appendUtf8(std::string& out, uint32_t code) {
        const auto byte = [&out](uint32_t b) { out += static_cast<char>(static_cast<unsigned char>(b)); };
        if (code < 0x80) {
            byte(code);
        } else if (code < 0x800) {
            byte(0xC0 | (code >> 6));
            byte(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            byte(0xE0 | (code >> 12));
            byte(0x80 | ((code >> 6) & 0x3F));
            byte(0x80 | (code & 0x3F));
        } else {
            byte(0xF0 | (code >> 18));
            byte(0x80 | ((code >> 12) & 0x3F));
            byte(0x80 | ((code >> 6) & 0x3F));
            byte(0x80 | (code & 0x3F));
        }
    }

    const char* p_;
    const char* end_;
    std::string scratch_;  // the texts passed over
};

// A value that is no list nor object, as a field of a record holds it.
struct Scalar {
    enum class Kind { Text, Integer, Null, Other } kind = Kind::Other;
    std::string_view text;  // Text
    int64_t integer = 0;    // Integer: a whole number in 64 signed bits
};

// Reads the next value; lists, objects, true, false and numbers that are not such whole
// numbers are passed over as Other.
bool readScalar(JsonText& json, Scalar& value, std::string& scratch) {
    switch (json.peek()) {
    case '"': value.kind = Scalar::Kind::Text; return json.string(value.text, scratch);
    case 'n': value.kind = Scalar::Kind::Null; return json.literal("null");
    case '{':
    case '[': value.kind = Scalar::Kind::Other; return json.skipValue();
    case 't': value.kind = Scalar::Kind::Other; return json.literal("true");
    case 'f': value.kind = Scalar::Kind::Other; return json.literal("false");
    default: {
        bool integer = false;
        if (!json.number(integer, value.integer)) return false;
        value.kind = integer ? Scalar::Kind::Integer : Scalar::Kind::Other;
        return true;
    }
    }
}

enum class Field {
    Time, Program, Pid, Port, Device, Format, Direction, Attempt, Bytes, Skipped, Verification, Kind,
    Sequence, Address, Command, Values, Status, RttUs, Dropped, Unknown
};

Field fieldNamed(std::string_view name) {
    // By length first: one comparison or two for every name.
    switch (name.size()) {
    case 3:
        if (name == "pid") return Field::Pid;
        break;
    case 4:
        if (name == "time") return Field::Time;
        if (name == "port") return Field::Port;
        if (name == "kind") return Field::Kind;
        break;
    case 5:
        if (name == "bytes") return Field::Bytes;
        break;
    case 6:
        if (name == "device") return Field::Device;
        if (name == "format") return Field::Format;
        if (name == "values") return Field::Values;
        if (name == "status") return Field::Status;
        if (name == "rtt_us") return Field::RttUs;
        break;
    case 7:
        if (name == "program") return Field::Program;
        if (name == "attempt") return Field::Attempt;
        if (name == "skipped") return Field::Skipped;
        if (name == "address") return Field::Address;
        if (name == "command") return Field::Command;
        if (name == "dropped") return Field::Dropped;
        break;
    case 8:
        if (name == "sequence") return Field::Sequence;
        break;
    case 9:
        if (name == "direction") return Field::Direction;
        break;
    case 12:
        if (name == "verification") return Field::Verification;
        break;
    default: break;
    }
    return Field::Unknown;
}

// Upper-case hexadecimal digits' values; -1 for every other character.
constexpr std::array<int8_t, 256> kHexDigits = [] {
    std::array<int8_t, 256> digits{};
    digits.fill(-1);
    for (int i = 0; i < 10; ++i) digits['0' + i] = static_cast<int8_t>(i);
    for (int i = 0; i < 6; ++i) digits['A' + i] = static_cast<int8_t>(10 + i);
    return digits;
}();

// The fields of one record as they come, in any order; unknown fields are passed over. The
// first field that is not as a record states it gives the reason the line is refused.
class RecordFields {
public:
    enum Required : unsigned { kTime = 1, kPort = 2, kDirection = 4, kAttempt = 8, kBytes = 16 };

    Record record;
    unsigned seen = 0;
    std::string bad;  // the first field's reason, empty while every field reads

    // Reads the value of the field `name`: false when the line is no JSON there.
    bool read(std::string_view name, JsonText& json) {
        const Field field = fieldNamed(name);
        if (field == Field::Unknown) return json.skipValue();
        if (field == Field::Values) return readValues(json);
        Scalar v;
        if (!readScalar(json, v, scratch_)) return false;
        if (bad.empty()) take(field, v);
        return true;
    }

private:
    void refuse(std::string reason) {
        if (bad.empty()) bad = std::move(reason);
    }

    static std::string quoted(const char* name) { return std::string("\"") + name + "\""; }

    // The field's text; none, with the reason, when it holds another kind of value.
    const std::string_view* text(const Scalar& v, const char* name) {
        if (v.kind == Scalar::Kind::Text) return &v.text;
        refuse(quoted(name) + " is not a text");
        return nullptr;
    }

    // The field's whole number when it is in [low, high].
    template <typename T>
    bool number(const Scalar& v, const char* name, T& out, int64_t low = std::numeric_limits<T>::min(),
                int64_t high = static_cast<int64_t>(std::numeric_limits<T>::max())) {
        if (v.kind == Scalar::Kind::Integer && v.integer >= low && v.integer <= high) {
            out = static_cast<T>(v.integer);
            return true;
        }
        refuse(quoted(name) + " is not a number in range");
        return false;
    }

    template <typename T>
    void optionalNumber(const Scalar& v, const char* name, std::optional<T>& out,
                        int64_t low = std::numeric_limits<T>::min(),
                        int64_t high = static_cast<int64_t>(std::numeric_limits<T>::max())) {
        T value{};
        if (v.kind == Scalar::Kind::Null) out.reset();
        else if (number(v, name, value, low, high)) out = value;
    }

    // Refuses a field that holds none of the texts a record may state in it (or null).
    void notOneOf(const char* name, const auto& known, const auto& textOf, const char* unknown = nullptr) {
        std::string allowed;
        for (const auto& each : known) allowed += "\"" + std::string(textOf(each)) + "\", ";
        if (unknown != nullptr) allowed += std::string("\"") + unknown + "\", ";
        allowed.resize(allowed.size() - 2);
        refuse(quoted(name) + " is not " + allowed + " or null");
    }

    void take(Field field, const Scalar& v) {
        Record& r = record;
        const bool null = v.kind == Scalar::Kind::Null;
        switch (field) {
        case Field::Time:
            if (const auto* t = text(v, "time")) {
                const auto time = readIsoTime(*t);
                if (time) r.timeUs = *time;
                else refuse("\"time\" is not a UTC time with microseconds");
            }
            seen |= kTime;
            break;
        case Field::Port:
            if (const auto* t = text(v, "port")) r.port.assign(*t);
            seen |= kPort;
            break;
        case Field::Direction:
            if (const auto* t = text(v, "direction")) {
                if (*t == "tx") r.direction = Direction::Tx;
                else if (*t == "rx") r.direction = Direction::Rx;
                else refuse("\"direction\" is neither \"tx\" nor \"rx\"");
            }
            seen |= kDirection;
            break;
        case Field::Attempt:
            number(v, "attempt", r.attempt, 0, 1000);
            seen |= kAttempt;
            break;
        case Field::Bytes:
            if (const auto* t = text(v, "bytes")) bytes(*t);
            seen |= kBytes;
            break;
        // Every other field may be null: it is then unknown (0 for `skipped` and `dropped`).
        case Field::Program:
            if (null) r.program.reset();
            else if (const auto* t = text(v, "program")) r.program.emplace(*t);
            break;
        case Field::Pid: optionalNumber(v, "pid", r.pid, 1, std::numeric_limits<int64_t>::max()); break;
        case Field::Device:
            if (null) r.device.clear();
            else if (const auto* t = text(v, "device")) r.device.assign(*t);
            break;
        case Field::Format:
            if (null) {
                r.format.reset();
            } else if (const auto* t = text(v, "format")) {
                if (t->empty()) r.format.reset();  // a format a sniffer could not tell
                else if (const auto format = velmarnrd::formatNamed(*t)) r.format = format;
                else notOneOf("format", velmarnrd::kFormats, velmarnrd::formatName, "");
            }
            break;
        case Field::Skipped:
            if (null) r.skipped = 0;
            else number(v, "skipped", r.skipped, 0, std::numeric_limits<int64_t>::max());
            break;
        case Field::Verification:
            if (null) {
                r.verification = Verification::None;
            } else if (const auto* t = text(v, "verification")) {
                if (*t == "ok") r.verification = Verification::Ok;
                else if (*t == "bad") r.verification = Verification::Bad;
                else refuse("\"verification\" is neither \"ok\", \"bad\" nor null");
            }
            break;
        case Field::Kind:
            if (null) {
                r.kind.reset();
            } else if (const auto* t = text(v, "kind")) {
                const auto kind = t->size() == 1 ? velmarnrd::kindOfLetter(t->front()) : std::nullopt;
                if (kind) r.kind = kind;
                else notOneOf("kind", velmarnrd::kKinds, [](velmarnrd::Kind k) { return std::string(1, velmarnrd::kindLetter(k)); });
            }
            break;
        case Field::Sequence: optionalNumber(v, "sequence", r.sequence, 0, 255); break;
        case Field::Address: optionalNumber(v, "address", r.address); break;
        case Field::Command: optionalNumber(v, "command", r.command); break;
        case Field::Status: optionalNumber(v, "status", r.status, -32768, 32767); break;
        case Field::RttUs: optionalNumber(v, "rtt_us", r.rttUs, 0, std::numeric_limits<int64_t>::max()); break;
        case Field::Dropped:
            if (null) r.dropped = 0;
            else number(v, "dropped", r.dropped, 0, std::numeric_limits<int64_t>::max());
            break;
        case Field::Values:
        case Field::Unknown: break;
        }
    }

    // Upper-case hexadecimal, as writers write it: lower-case digits are refused as such.
    void bytes(std::string_view hex) {
        if (hex.size() % 2 != 0) return refuse("\"bytes\" has an odd number of digits");
        std::vector<uint8_t>& out = record.bytes;
        out.resize(hex.size() / 2);
        for (std::size_t i = 0; i < out.size(); ++i) {
            const int high = kHexDigits[static_cast<unsigned char>(hex[2 * i])];
            const int low = kHexDigits[static_cast<unsigned char>(hex[2 * i + 1])];
            if ((high | low) < 0) {
                const char first = high < 0 ? hex[2 * i] : hex[2 * i + 1];
                return refuse(first >= 'a' && first <= 'f' ? "\"bytes\" is not upper-case hexadecimal"
                                                           : "\"bytes\" is not hexadecimal");
            }
            out[i] = static_cast<uint8_t>((high << 4) | low);
        }
    }

    bool readValues(JsonText& json) {
        const std::string tooMany =
            "\"values\" is not a list of at most " + std::to_string(velmarnrd::kMaxValues) + " numbers";
        Scalar v;
        if (!json.take('[')) {
            if (!readScalar(json, v, scratch_)) return false;
            if (v.kind == Scalar::Kind::Null) record.values.clear();
            else refuse(tooMany);
            return true;
        }
        std::array<int32_t, velmarnrd::kMaxValues> values{};
        std::size_t count = 0;
        bool wrong = false;  // a value that is no 32-bit whole number
        if (!json.take(']')) {
            do {
                if (!readScalar(json, v, scratch_)) return false;
                int32_t value = 0;
                if (v.kind == Scalar::Kind::Integer && v.integer >= std::numeric_limits<int32_t>::min() &&
                    v.integer <= std::numeric_limits<int32_t>::max())
                    value = static_cast<int32_t>(v.integer);
                else
                    wrong = true;
                if (count < values.size()) values[count] = value;
                ++count;
            } while (json.take(','));
            if (!json.take(']')) return false;
        }
        if (count > values.size()) refuse(tooMany);
        else if (wrong) refuse("\"values\" is not a number in range");
        else record.values.assign(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(count));
        return true;
    }

    std::string scratch_;  // a text value with escapes
};

bool digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
    if (at + count > text.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

std::optional<int64_t> readIsoTime(std::string_view t) {
    // YYYY-MM-DDTHH:MM:SS.ffffffZ
    int year, month, day, hour, minute, second, micros;
    if (t.size() != 27 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' ||
        t[19] != '.' || t[26] != 'Z' || !digits(t, 0, 4, year) || !digits(t, 5, 2, month) ||
        !digits(t, 8, 2, day) || !digits(t, 11, 2, hour) || !digits(t, 14, 2, minute) ||
        !digits(t, 17, 2, second) || !digits(t, 20, 6, micros))
        return std::nullopt;
    // The days of each month, February's in a leap year; a time is one the clock shows (the
    // microseconds records count have no leap seconds).
    static constexpr int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    if (month < 1 || month > 12 || day < 1 || day > kMonthDays[month - 1] || (month == 2 && day == 29 && !leap) ||
        hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    return ((days * 24 + hour) * 60 + minute) * 60 * 1000000 + int64_t{second} * 1000000 + micros;
}

bool isBlankLine(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

std::optional<Record> readRecord(std::string_view line, std::string& error) {
    JsonText json(line);
    if (json.peek() != '{') {
        // Whole JSON of another kind, or none.
        error = json.skipValue() && json.atEnd() ? "not a JSON object" : "not JSON";
        return std::nullopt;
    }
    json.take('{');
    RecordFields fields;
    std::string nameScratch;
    bool whole = true;
    if (!json.take('}')) {
        do {
            std::string_view name;
            if (!json.string(name, nameScratch) || !json.take(':') || !fields.read(name, json)) {
                whole = false;
                break;
            }
        } while (json.take(','));
        whole = whole && json.take('}');
    }
    // A line cut short is told as such, whatever its fields before the cut held.
    if (!whole || !json.atEnd()) {
        error = "not JSON";
        return std::nullopt;
    }
    if (!fields.bad.empty()) {
        error = std::move(fields.bad);
        return std::nullopt;
    }
    static constexpr std::pair<unsigned, const char*> kRequired[] = {{RecordFields::kTime, "time"},
                                                                      {RecordFields::kPort, "port"},
                                                                      {RecordFields::kDirection, "direction"},
                                                                      {RecordFields::kAttempt, "attempt"},
                                                                      {RecordFields::kBytes, "bytes"}};
    for (const auto& [bit, name] : kRequired) {
        if ((fields.seen & bit) == 0) {
            error = std::string("no \"") + name + "\"";
            return std::nullopt;
        }
    }
    return std::move(fields.record);
}

}  // namespace velmar::traffic
