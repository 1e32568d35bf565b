/*
 * Turns a traffic record into one line of JSON, and supplies the clock, process id and time texts
 * that records carry. appendRecordLine writes every field in a fixed order through small
 * appenders: texts are quoted and escaped, numbers go through to_chars, absent optionals become
 * null, and the frame's bytes become upper-case hexadecimal. The ISO time keeps a per-thread text
 * of the last whole second it formatted, so records of the same second format only their
 * microseconds anew.
 */
#include "traffic_record.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <climits>
#include <cstdio>
#include <string_view>
#include <ctime>

namespace velmar::traffic {
namespace {

void appendString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += ch;  // bytes of 0x80 and above pass as they are (UTF-8 names)
        }
    }
    out += '"';
}

template <typename T>
void appendNumber(std::string& out, T value) {
    // 24 chars hold any 64-bit integer, which takes at most 20 characters (INT64_MIN with its
    // sign, or UINT64_MAX).
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out.append(text, end);
}

template <typename T>
void appendOptional(std::string& out, const std::optional<T>& value) {
    if (value) appendNumber(out, *value);
    else out += "null";
}

// Whole seconds and the microseconds past them (0 to 999999, also before 1970).
void splitSeconds(int64_t timeUs, int64_t& seconds, int64_t& micros) {
    seconds = timeUs / 1000000;
    micros = timeUs % 1000000;
    // Division truncates toward zero, so a time before 1970 leaves a negative remainder: -1 µs
    // gives 0 s and -1, which this turns into -1 s and 999999.
    if (micros < 0) {
        micros += 1000000;
        --seconds;
    }
}

// Appends "YYYY-MM-DDTHH:MM:SS.ffffffZ"; the text of the last second is kept, as records
// come many a second.
void appendIsoTime(std::string& out, int64_t timeUs) {
    int64_t seconds = 0;
    int64_t micros = 0;
    splitSeconds(timeUs, seconds, micros);
    // Kept per thread, so no lock is needed; INT64_MIN is far below any second splitSeconds can
    // give, so a thread's first call always formats.
    thread_local int64_t cachedSecond = INT64_MIN;
    thread_local char cachedText[80] = "";
    if (seconds != cachedSecond) {
        const auto t = static_cast<std::time_t>(seconds);
        std::tm utc{};
        // A second that gmtime_r cannot convert is written as 1970-01-01T00:00:00.
        if (gmtime_r(&t, &utc) == nullptr) utc = std::tm{0, 0, 0, 1, 0, 70, 0, 0, 0, 0, nullptr};
        std::snprintf(cachedText, sizeof cachedText, "%04d-%02d-%02dT%02d:%02d:%02d", utc.tm_year + 1900,
                      utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
        cachedSecond = seconds;
    }
    out += cachedText;
    char fraction[9] = {'.', '0', '0', '0', '0', '0', '0', 'Z', '\0'};
    // Fills the six digits from the last place back: 123456 µs gives .123456Z and 42 µs gives
    // .000042Z.
    for (int i = 6; i >= 1; --i, micros /= 10) fraction[i] = static_cast<char>('0' + micros % 10);
    // Eight chars: the point, six digits and Z, without the terminating null.
    out.append(fraction, 8);
}

void appendHex(std::string& out, const std::vector<uint8_t>& bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::size_t at = out.size();
    // Grows the string once, then writes each byte's two digits in place; {0x0A, 0xFF} appends
    // 0AFF.
    out.resize(at + 2 * bytes.size());
    char* p = out.data() + at;
    for (const uint8_t b : bytes) {
        *p++ = kHex[b >> 4];
        *p++ = kHex[b & 0xF];
    }
}

}  // namespace

const char* directionName(Direction direction) { return direction == Direction::Tx ? "tx" : "rx"; }

const char* verificationName(Verification verification) {
    switch (verification) {
    case Verification::Ok: return "ok";
    case Verification::Bad: return "bad";
    case Verification::None: break;
    }
    // None has no name; the JSON line writes null for it.
    return nullptr;
}

const char* formatField(const std::optional<velmarnrd::Format>& format) {
    return format ? velmarnrd::formatName(*format) : "";
}

int64_t thisProcessId() {
    static std::atomic<pid_t> known{0};
    // The fork handler is registered on the first call only; in a child it clears the cached pid,
    // so the child's next call asks getpid for its own. Relaxed order is enough, since every store
    // within one process writes the same pid.
    static const bool forgottenInChildren = [] {
        return ::pthread_atfork(nullptr, nullptr, [] { known.store(0, std::memory_order_relaxed); }) == 0;
    }();
    pid_t pid = known.load(std::memory_order_relaxed);
    if (pid == 0) {
        pid = ::getpid();
        // Without the fork handler, every call asks.
        if (forgottenInChildren) known.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

int64_t wallClockUs() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Nanoseconds are truncated: 1 s and 500999 ns give 1000500 µs.
    return int64_t{now.tv_sec} * 1'000'000 + now.tv_nsec / 1000;
}

std::string isoTime(int64_t timeUs) {
    std::string text;
    appendIsoTime(text, timeUs);
    return text;
}

std::string localTimeOfDay(int64_t timeUs) {
    int64_t seconds = 0;
    int64_t micros = 0;
    splitSeconds(timeUs, seconds, micros);
    const auto t = static_cast<std::time_t>(seconds);
    std::tm local{};
    char text[48] = "??:??:??.??????";
    // When localtime_r fails, the question-mark text is returned as it is.
    if (localtime_r(&t, &local) != nullptr)
        std::snprintf(text, sizeof text, "%02d:%02d:%02d.%06d", local.tm_hour, local.tm_min, local.tm_sec,
                      static_cast<int>(micros));
    return text;
}

std::string hexBytes(const std::vector<uint8_t>& bytes) {
    std::string out;
    out.reserve(2 * bytes.size());
    appendHex(out, bytes);
    return out;
}

void appendRecordLine(std::string& out, const Record& r) {
    // One reservation covers the fixed text, two hex chars per byte and about twelve chars per
    // value, so the appends below seldom reallocate.
    out.reserve(out.size() + 256 + 2 * r.bytes.size() + 12 * r.values.size());
    out += "{\"time\":\"";
    appendIsoTime(out, r.timeUs);
    out += "\",\"program\":";
    if (r.program) appendString(out, *r.program);
    else out += "null";
    out += ",\"pid\":";
    appendOptional(out, r.pid);
    out += ",\"port\":";
    appendString(out, r.port);
    out += ",\"device\":";
    appendString(out, r.device);
    out += ",\"format\":";
    // An unknown format is written as an empty string, not as null.
    appendString(out, formatField(r.format));
    out += ",\"direction\":\"";
    out += directionName(r.direction);
    out += "\",\"attempt\":";
    appendNumber(out, r.attempt);
    out += ",\"bytes\":\"";
    appendHex(out, r.bytes);
    out += "\",\"skipped\":";
    appendNumber(out, r.skipped);
    out += ",\"verification\":";
    if (const char* name = verificationName(r.verification)) {
        out += '"';
        out += name;
        out += '"';
    } else {
        out += "null";
    }
    out += ",\"kind\":";
    if (r.kind) {
        out += '"';
        // The kind is written as its one letter.
        out += velmarnrd::kindLetter(*r.kind);
        out += '"';
    } else {
        out += "null";
    }
    out += ",\"sequence\":";
    appendOptional(out, r.sequence);
    out += ",\"address\":";
    appendOptional(out, r.address);
    out += ",\"command\":";
    appendOptional(out, r.command);
    out += ",\"values\":[";
    for (std::size_t i = 0; i < r.values.size(); ++i) {
        if (i > 0) out += ',';
        appendNumber(out, r.values[i]);
    }
    out += "],\"status\":";
    appendOptional(out, r.status);
    out += ",\"rtt_us\":";
    appendOptional(out, r.rttUs);
    out += ",\"dropped\":";
    appendNumber(out, r.dropped);
    // The line feed ends each record, so lines appended one after another form a file of JSON
    // lines.
    out += "}\n";
}

std::string recordLine(const Record& record) {
    std::string out;
    appendRecordLine(out, record);
    return out;
}

}  // namespace velmar::traffic
