#include "exchange_command.h"

#include <time.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ostream>

#include <nlohmann/json.hpp>

#include "port_mapping.h"
#include "round_trip_stats.h"
#include "status_words.h"
#include "velmarnrd.h"

namespace velmar::cli {

const UtilityDefaults kTavixDefaults{true, 19200, 19200, 1.0f, 1, VELMARNRD_FORMAT_TAVIX,
                                     VELMARNRD_VERIFICATION_CHECKSUM256};
const UtilityDefaults kNimbalDefaults{false, 19200, 115200, 1.0f, 1, VELMARNRD_FORMAT_BINARY,
                                      VELMARNRD_VERIFICATION_CRC16};

namespace {

std::atomic<bool> gStop{false};

bool startsWithIgnoringCase(const std::string& text, const char* prefix) {
    for (std::size_t i = 0; prefix[i] != '\0'; ++i)
        if (i >= text.size() || std::toupper(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

// Waits `ms` milliseconds, or until the poll is stopped.
void pause(long ms) {
    timespec left{ms / 1000, (ms % 1000) * 1000000};
    while (!gStop && nanosleep(&left, &left) != 0) {
    }
}

int16_t open(const ExchangeOptions& o, int32_t& handle) {
    const int32_t baud = o.baud.value_or(o.port.kind == PortChoice::Tq3 ? o.defaults.tq3Baud : o.defaults.comBaud);
    switch (o.port.kind) {
    case PortChoice::Com:
        return velmarNrdPortOpenWinApi(&handle, o.port.number, baud, o.timeOut, o.retries, o.format, o.verify);
    case PortChoice::Tq3:
        return velmarNrdPortOpenTQ3(&handle, o.port.number, baud, o.timeOut, o.retries, o.format, o.verify);
    case PortChoice::Device:
        return velmarNrdPortOpenDevice(&handle, o.port.device.c_str(), baud, o.timeOut, o.retries, o.format,
                                       o.verify);
    }
    return VELMARNRD_NULL_ARGUMENT;
}

// One exchange; `answer` gets the 16 values that came back (or are left).
int16_t exchange(const ExchangeOptions& o, int32_t handle, std::vector<int32_t>& answer) {
    std::vector<int32_t> positions = o.positions;
    if (o.defaults.tavix) {
        answer = o.values;
        std::vector<int32_t> modifiers = o.modifiers;
        return SendTavix(handle, o.address, o.command, positions.data(), modifiers.data(), answer.data());
    }
    std::vector<int32_t> send = o.values;
    answer.assign(16, 0);
    return SendNIO(handle, o.address, o.command, positions.data(), send.data(), answer.data());
}

void printExchange(std::ostream& out, bool json, int16_t status, const std::vector<int32_t>& values, uint64_t us) {
    if (json) {
        out << nlohmann::json{{"status", status}, {"text", statusText(status)}, {"values", values}, {"rtt_us", us}}
                   .dump()
            << '\n';
        return;
    }
    out << "status " << status << " (" << statusText(status) << "), " << us << " us:";
    for (int32_t v : values) out << ' ' << v;
    out << '\n';
}

void printStatistics(std::ostream& out, bool json, const RoundTripStats& stats) {
    if (json) {
        nlohmann::json failed = nlohmann::json::object();
        for (const auto& [status, count] : stats.failed()) failed[std::to_string(status)] = count;
        out << nlohmann::json{{"exchanges", stats.exchanges()},
                              {"ok", stats.ok()},
                              {"failed", failed},
                              {"rtt_us",
                               {{"min", stats.minUs()},
                                {"median", stats.percentileUs(0.5)},
                                {"p99", stats.percentileUs(0.99)},
                                {"max", stats.maxUs()}}}}
                   .dump()
            << '\n';
        return;
    }
    out << "--- " << stats.exchanges() << " exchanges, " << stats.ok() << " ok, "
        << stats.exchanges() - stats.ok() << " failed\n";
    for (const auto& [status, count] : stats.failed())
        out << "    status " << status << " (" << statusText(status) << "): " << count << '\n';
    out << "round trip us: min " << stats.minUs() << ", median " << stats.percentileUs(0.5) << ", p99 "
        << stats.percentileUs(0.99) << ", max " << stats.maxUs() << '\n';
}

}  // namespace

std::optional<PortChoice> readPortChoice(const std::string& text, std::string& error) {
    PortChoice choice;
    if (!text.empty() && text.front() == '/') {
        choice.kind = PortChoice::Device;
        choice.device = text;
        return choice;
    }
    if (startsWithIgnoringCase(text, "COM")) {
        if (const auto n = velmarnrd::readPortNumber(text.substr(3), 10)) return PortChoice{PortChoice::Com, *n, {}};
    } else if (startsWithIgnoringCase(text, "TQ3:")) {
        if (const auto a = velmarnrd::readPortNumber(text.substr(4), 16)) return PortChoice{PortChoice::Tq3, *a, {}};
    }
    error = "--port: \"" + text + "\" is no port (COM<n>, TQ3:<hexadecimal address>, or a device path)";
    return std::nullopt;
}

void stopPolling() { gStop = true; }

int runExchanges(const ExchangeOptions& o, std::ostream& out, std::ostream& err) {
    int32_t handle = 0;
    const int16_t opened = open(o, handle);
    if (opened != 0) {
        err << "velmar: the port cannot be opened: status " << opened << " (" << statusText(opened) << ")";
        const std::string why = velmarNrdLastErrorMessage();
        if (!why.empty()) err << ": " << why;
        err << '\n';
        return 1;
    }
    RoundTripStats stats;
    std::vector<int32_t> answer;
    std::optional<std::pair<int16_t, std::vector<int32_t>>> shown;
    const long count = o.repeat.value_or(1);
    for (long n = 0; (count == 0 || n < count) && !gStop; ++n) {
        if (n > 0 && o.intervalMs > 0) pause(o.intervalMs);  // a sleep of 0 still costs the timer's slack
        if (gStop) break;
        const auto start = std::chrono::steady_clock::now();
        const int16_t status = exchange(o, handle, answer);
        const auto us = static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
        stats.add(status, us);
        if (!o.changesOnly || !shown || shown->first != status || shown->second != answer) {
            printExchange(out, o.json, status, answer, us);
            if (o.repeat) out.flush();  // a poll's reader sees each exchange as it comes
            shown.emplace(status, answer);
        }
    }
    velmarNrdPortClose(handle);
    if (o.repeat) printStatistics(out, o.json, stats);
    out.flush();
    return stats.ok() == stats.exchanges() ? 0 : 1;
}

}  // namespace velmar::cli
