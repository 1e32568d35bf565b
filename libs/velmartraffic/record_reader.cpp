#include "record_reader.h"

#include <charconv>
#include <limits>
#include <utility>

#include <rapidjson/document.h>

#include <velmar/proto/frame.h>

namespace velmar::traffic {
namespace {

using Value = rapidjson::Value;

// Thrown with the field's name when a field is missing or of the wrong kind.
struct BadField {
    std::string what;
};

template <typename T>
T number(const Value& value, const char* name, int64_t low = std::numeric_limits<T>::min(),
         int64_t high = std::numeric_limits<T>::max()) {
    if (value.IsInt64()) {
        const int64_t v = value.GetInt64();
        if (v >= low && v <= high) return static_cast<T>(v);
    }
    throw BadField{std::string("\"") + name + "\" is not a number in range"};
}

std::string text(const Value& value, const char* name) {
    if (!value.IsString()) throw BadField{std::string("\"") + name + "\" is not a text"};
    return std::string(value.GetString(), value.GetStringLength());
}

// Refuses a field that holds none of the texts a record may state in it (or null).
[[noreturn]] void notOneOf(const char* name, const auto& known, const auto& text, const char* unknown = nullptr) {
    std::string allowed;
    for (const auto& each : known) allowed += std::string("\"") + text(each) + "\", ";
    if (unknown != nullptr) allowed += std::string("\"") + unknown + "\", ";
    allowed.resize(allowed.size() - 2);
    throw BadField{std::string("\"") + name + "\" is not " + allowed + " or null"};
}

// A format's name, or "" for a format a sniffer could not tell.
std::optional<velmarnrd::Format> formatOf(const std::string& name) {
    if (name.empty()) return std::nullopt;
    const auto format = velmarnrd::formatNamed(name);
    if (!format) notOneOf("format", velmarnrd::kFormats, velmarnrd::formatName, "");
    return format;
}

velmarnrd::Kind kindOf(const std::string& letter) {
    const auto kind = letter.size() == 1 ? velmarnrd::kindOfLetter(letter.front()) : std::nullopt;
    if (!kind) notOneOf("kind", velmarnrd::kKinds, [](velmarnrd::Kind k) { return std::string(1, velmarnrd::kindLetter(k)); });
    return *kind;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::vector<uint8_t> bytesOf(const std::string& hex) {
    if (hex.size() % 2 != 0) throw BadField{"\"bytes\" has an odd number of digits"};
    std::vector<uint8_t> bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = hexDigit(hex[i]);
        const int low = hexDigit(hex[i + 1]);
        if (high < 0 || low < 0) throw BadField{"\"bytes\" is not hexadecimal"};
        bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return bytes;
}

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
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    const int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    return ((days * 24 + hour) * 60 + minute) * 60 * 1000000 + int64_t{second} * 1000000 + micros;
}

std::optional<Record> readRecord(std::string_view line, std::string& error) {
    try {
        // A record fits in the buffers on the stack: parsing one allocates nothing else.
        char valueBuffer[16384];
        char parseBuffer[2048];
        using Pool = rapidjson::MemoryPoolAllocator<>;
        Pool valueAllocator(valueBuffer, sizeof valueBuffer);
        Pool parseAllocator(parseBuffer, sizeof parseBuffer);
        rapidjson::GenericDocument<rapidjson::UTF8<>, Pool, Pool> object(&valueAllocator, sizeof parseBuffer,
                                                                         &parseAllocator);
        object.Parse(line.data(), line.size());
        if (object.HasParseError()) throw BadField{"not JSON"};
        if (!object.IsObject()) throw BadField{"not a JSON object"};

        // One pass over the fields, in whatever order they come; unknown fields are passed over.
        Record r;
        enum Required : unsigned { kTime = 1, kPort = 2, kDirection = 4, kAttempt = 8, kBytes = 16 };
        unsigned seen = 0;
        // Read through the const view: Clang refuses to compare rapidjson's mutable member
        // iterators under C++20 (the reversed operator== is ambiguous with theirs).
        for (const auto& member : std::as_const(object).GetObject()) {
            const std::string_view name(member.name.GetString(), member.name.GetStringLength());
            const Value& v = member.value;
            if (name == "time") {
                const auto time = readIsoTime(text(v, "time"));
                if (!time) throw BadField{"\"time\" is not a UTC time with microseconds"};
                r.timeUs = *time;
                seen |= kTime;
            } else if (name == "port") {
                r.port = text(v, "port");
                seen |= kPort;
            } else if (name == "direction") {
                const std::string direction = text(v, "direction");
                if (direction != "tx" && direction != "rx")
                    throw BadField{"\"direction\" is neither \"tx\" nor \"rx\""};
                r.direction = direction == "tx" ? Direction::Tx : Direction::Rx;
                seen |= kDirection;
            } else if (name == "attempt") {
                r.attempt = number<int>(v, "attempt", 0, 1000);
                seen |= kAttempt;
            } else if (name == "bytes") {
                r.bytes = bytesOf(text(v, "bytes"));
                seen |= kBytes;
            } else if (v.IsNull()) {
                continue;  // every other field may be null: it stays unset
            } else if (name == "program") {
                r.program = text(v, "program");
            } else if (name == "pid") {
                r.pid = number<int64_t>(v, "pid");
            } else if (name == "device") {
                r.device = text(v, "device");
            } else if (name == "format") {
                r.format = formatOf(text(v, "format"));
            } else if (name == "skipped") {
                r.skipped = number<uint64_t>(v, "skipped", 0, INT64_MAX);
            } else if (name == "verification") {
                const std::string verification = text(v, "verification");
                if (verification == "ok") r.verification = Verification::Ok;
                else if (verification == "bad") r.verification = Verification::Bad;
                else throw BadField{"\"verification\" is neither \"ok\", \"bad\" nor null"};
            } else if (name == "kind") {
                r.kind = kindOf(text(v, "kind"));
            } else if (name == "sequence") {
                r.sequence = number<int>(v, "sequence", 0, 255);
            } else if (name == "address") {
                r.address = number<int32_t>(v, "address");
            } else if (name == "command") {
                r.command = number<int32_t>(v, "command");
            } else if (name == "values") {
                if (!v.IsArray() || v.Size() > velmarnrd::kMaxValues)
                    throw BadField{"\"values\" is not a list of at most " + std::to_string(velmarnrd::kMaxValues) +
                                   " numbers"};
                r.values.reserve(v.Size());
                for (const Value& value : v.GetArray()) r.values.push_back(number<int32_t>(value, "values"));
            } else if (name == "status") {
                r.status = number<int>(v, "status", -32768, 32767);
            } else if (name == "rtt_us") {
                r.rttUs = number<int64_t>(v, "rtt_us", 0, INT64_MAX);
            } else if (name == "dropped") {
                r.dropped = number<uint64_t>(v, "dropped", 0, INT64_MAX);
            }
        }
        static constexpr std::pair<unsigned, const char*> kRequired[] = {
            {kTime, "time"}, {kPort, "port"}, {kDirection, "direction"}, {kAttempt, "attempt"}, {kBytes, "bytes"}};
        for (const auto& [bit, name] : kRequired)
            if ((seen & bit) == 0) throw BadField{std::string("no \"") + name + "\""};
        return r;
    } catch (const BadField& bad) {
        error = bad.what;
    }
    return std::nullopt;
}

}  // namespace velmar::traffic
